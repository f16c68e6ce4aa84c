/*
 * Checks a layout that places children left to right and wraps them onto new rows, first on its
 * own and then installed in a widget. A table of cases measures each list of children for a width
 * and then places it in the measured rectangle, which holds both passes to the same rows. The
 * other cases cover the default width, a rectangle away from the origin, hidden children, a
 * container's height for its width, and removal. Spacer items stand in for children where only
 * geometry matters.
 */
#include "app/flowlayout.h"

#include <QSpacerItem>
#include <QTest>
#include <QWidget>

using namespace tarnel;

using Sizes = QList<QSize>;
using Rects = QList<QRect>;

class TestFlowLayout : public QObject {
    Q_OBJECT
private:
    // The layout takes ownership of the items. The Fixed policies leave each item exactly the size
    // given, so the expected rectangles can be worked out by hand.
    static void fill(FlowLayout &layout, const Sizes &sizes)
    {
        for (const QSize &size : sizes)
            layout.addItem(new QSpacerItem(size.width(), size.height(), QSizePolicy::Fixed, QSizePolicy::Fixed));
    }

private Q_SLOTS:
    void defaults()
    {
        FlowLayout layout;
        QCOMPARE(layout.spacing(), 6);
        QCOMPARE(layout.contentsMargins(), QMargins());
        QVERIFY(layout.hasHeightForWidth());
    }

    void measureAndPlace_data()
    {
        QTest::addColumn<int>("spacing");
        QTest::addColumn<Sizes>("children");
        QTest::addColumn<int>("width");
        QTest::addColumn<QSize>("measured");
        QTest::addColumn<Rects>("placed");

        QTest::newRow("no children") << 6 << Sizes{} << 100 << QSize(100, 0) << Rects{};
        // The third child would start at x = 92 and end at 132, so it wraps to y = 20 + 6 = 26;
        // the total height is 26 + 20 = 46.
        QTest::newRow("three of 40 in 100") << 6 << Sizes{{40, 20}, {40, 20}, {40, 20}} << 100 << QSize(100, 46)
                                            << Rects{{0, 0, 40, 20}, {46, 0, 40, 20}, {0, 26, 40, 20}};
        // The first child of a row never wraps, or an empty row would appear above it. The
        // measured width stays the 100 asked for.
        QTest::newRow("wider than the row stays on it")
            << 6 << Sizes{{150, 24}} << 100 << QSize(100, 24) << Rects{{0, 0, 150, 24}};
        QTest::newRow("wide child after a narrow one wraps")
            << 6 << Sizes{{30, 10}, {150, 24}, {30, 10}} << 100 << QSize(100, 10 + 6 + 24 + 6 + 10)
            << Rects{{0, 0, 30, 10}, {0, 16, 150, 24}, {0, 46, 30, 10}};
        // 47 + 6 + 47 = 100: exactly reaching the edge stays on the row.
        QTest::newRow("exactly reaching the edge")
            << 6 << Sizes{{47, 20}, {47, 20}} << 100 << QSize(100, 20) << Rects{{0, 0, 47, 20}, {53, 0, 47, 20}};
        // 47 + 6 + 48 = 101, so the second child wraps.
        QTest::newRow("one past the edge")
            << 6 << Sizes{{47, 20}, {48, 20}} << 100 << QSize(100, 46) << Rects{{0, 0, 47, 20}, {0, 26, 48, 20}};
        // The next row starts below the tallest child of the row above: 30 + 6 = 36, not 20 + 6.
        QTest::newRow("rows top-aligned") << 6 << Sizes{{20, 20}, {20, 30}, {80, 5}} << 100 << QSize(100, 30 + 6 + 5)
                                          << Rects{{0, 0, 20, 20}, {26, 0, 20, 30}, {0, 36, 80, 5}};
        // Two children of 50 fill the row exactly; even a child 1 wide would then reach 101 and
        // wraps.
        QTest::newRow("spacing 0") << 0 << Sizes{{50, 10}, {50, 10}, {1, 10}} << 100 << QSize(100, 20)
                                   << Rects{{0, 0, 50, 10}, {50, 0, 50, 10}, {0, 10, 1, 10}};
        QTest::newRow("spacing 10 between rows")
            << 10 << Sizes{{60, 10}, {60, 15}, {60, 20}} << 60 << QSize(60, 10 + 10 + 15 + 10 + 20)
            << Rects{{0, 0, 60, 10}, {0, 20, 60, 15}, {0, 45, 60, 20}};
    }

    void measureAndPlace()
    {
        QFETCH(int, spacing);
        QFETCH(Sizes, children);
        QFETCH(int, width);
        QFETCH(QSize, measured);
        QFETCH(Rects, placed);

        FlowLayout layout(spacing);
        fill(layout, children);
        QCOMPARE(layout.sizeThatFits(width), measured);
        QCOMPARE(layout.heightForWidth(width), measured.height());

        // The rows placed in the measured size are the rows measured.
        layout.setGeometry(QRect(QPoint(0, 0), measured));
        Rects actual;
        for (int i = 0; i < layout.count(); ++i)
            actual.append(layout.itemAt(i)->geometry());
        QCOMPARE(actual, placed);
    }

    void unspecifiedWidthIs600()
    {
        FlowLayout empty;
        // Without a width, 600 is assumed even when there is nothing to place; the size hint uses
        // the same default.
        QCOMPARE(empty.sizeThatFits(std::nullopt), QSize(600, 0));
        QCOMPARE(empty.sizeHint(), QSize(600, 0));

        FlowLayout layout;
        // 7 × (80 + 6) = 602: the seventh child no longer fits in 600 (x = 516, 516 + 80 > 600).
        fill(layout, Sizes(8, QSize(80, 30)));
        QCOMPARE(layout.sizeHint(), QSize(600, 30 + 6 + 30));
    }

    void placesFromTheGrantedRectangle()
    {
        FlowLayout layout;
        fill(layout, {{40, 20}, {40, 20}, {40, 20}});
        // The same three children as in the table, shifted by (10, 5): 46 becomes 56 and 26
        // becomes 31.
        layout.setGeometry(QRect(10, 5, 100, 46));
        QCOMPARE(layout.itemAt(0)->geometry(), QRect(10, 5, 40, 20));
        QCOMPARE(layout.itemAt(1)->geometry(), QRect(56, 5, 40, 20));
        QCOMPARE(layout.itemAt(2)->geometry(), QRect(10, 31, 40, 20));
    }

    void hiddenWidgetsTakeNoPlace()
    {
        QWidget container;
        auto *layout = new FlowLayout(&container);
        QList<QWidget *> children;
        for (int i = 0; i < 3; ++i) {
            auto *child = new QWidget;
            child->setFixedSize(40, 20);
            layout->addWidget(child);
            children.append(child);
        }
        // With all three the height would be 46; the two that remain take 40 + 6 + 40 = 86 and fit
        // on one row.
        children[1]->hide();
        QCOMPARE(layout->sizeThatFits(100), QSize(100, 20));
    }

    void containerHeightFollowsItsWidth()
    {
        QWidget container;
        auto *layout = new FlowLayout(&container);
        for (int i = 0; i < 5; ++i) {
            auto *child = new QWidget;
            child->setFixedSize(40, 20);
            layout->addWidget(child);
        }
        QVERIFY(container.hasHeightForWidth());
        // Two children fit in 100, so five make rows of 2, 2 and 1. At 300 all five fit, taking 5
        // × 40 + 4 × 6 = 224.
        QCOMPARE(container.heightForWidth(100), 20 + 6 + 20 + 6 + 20);
        QCOMPARE(container.heightForWidth(300), 20);
        container.resize(100, 80);
        container.show();
        QVERIFY(QTest::qWaitForWindowExposed(&container));
        // The fifth child is alone on the third row, at y = 2 × (20 + 6) = 52.
        QCOMPARE(layout->itemAt(4)->widget()->geometry(), QRect(0, 52, 40, 20));
    }

    void takeAt()
    {
        FlowLayout layout;
        fill(layout, {{40, 20}, {40, 20}, {40, 20}});
        // takeAt() hands the item over to the caller, who must delete it.
        delete layout.takeAt(0);
        QCOMPARE(layout.count(), 2);
        QCOMPARE(layout.sizeThatFits(100), QSize(100, 20));
        // An index past the end yields null instead of an item.
        QCOMPARE(layout.takeAt(5), nullptr);
    }
};

QTEST_MAIN(TestFlowLayout)
#include "tst_flowlayout.moc"
