#include "app/pbxtheme.h"
#include "app/picturetransition.h"
#include "app/sidepanelslot.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QTest>

using namespace tarnel;

// A page of a list and a side panel's place: the list makes room for a panel that opens and takes it back from one
// that closes, on the page's spring, instead of jumping.
class TestSidePanelSlot : public QObject {
    Q_OBJECT
private:
    struct Page {
        QWidget window;
        QWidget *list = new QWidget;
        SidePanelSlot *slot = new SidePanelSlot(18);
        Page()
        {
            auto *row = new QHBoxLayout(&window);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(0);
            row->addWidget(list, 1);
            row->addWidget(slot, 0, Qt::AlignTop);
            window.resize(1000, 600);
        }
    };

    static QWidget *panel()
    {
        auto *panel = new QWidget;
        panel->setFixedWidth(360);
        panel->setMinimumHeight(200);
        return panel;
    }

private Q_SLOTS:
    void cleanup() { PBXTheme::setReduceMotion(false); }

    void opensAndClosesWithTheSpring_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<bool>("shown");
        QTest::newRow("moving") << false << true;
        QTest::newRow("reduce motion") << true << true;
        QTest::newRow("window not shown") << false << false;
    }
    void opensAndClosesWithTheSpring()
    {
        QFETCH(bool, reduceMotion);
        QFETCH(bool, shown);
        PBXTheme::setReduceMotion(reduceMotion);
        Page page;
        if (shown) {
            page.window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&page.window));
        }
        const bool moves = shown && !reduceMotion;
        QCOMPARE(page.slot->width(), 0);

        QPointer<QWidget> first = panel();
        page.slot->show(first);
        QCOMPARE(first->parentWidget(), page.slot);
        // Just after opening the slot is still narrow when it moves, at once full otherwise.
        QCoreApplication::processEvents();
        QCOMPARE(page.slot->width() < 378 / 2, moves);
        QTRY_COMPARE(page.slot->width(), 18 + 360);
        QCOMPARE(first->geometry().topLeft(), QPoint(18, 0));
        QCOMPARE(first->width(), 360);
        QTRY_COMPARE(PictureTransition::running(), 0);
        QCOMPARE(first->graphicsEffect(), nullptr);

        // Another panel replaces it: the place keeps its width.
        QPointer<QWidget> second = panel();
        page.slot->close([&first] { delete first; }, true);
        QVERIFY(!first);
        page.slot->show(second);
        QCoreApplication::processEvents();
        QCOMPARE(page.slot->width(), 18 + 360);
        QTRY_COMPARE(PictureTransition::running(), 0);

        // Closed: the picture of the panel fades where it was while the place narrows, keeping its height.
        const int height = page.slot->height();
        page.slot->close([&second] { delete second; }, false);
        QVERIFY(!second);
        QVERIFY(!page.slot->panel());
        QCoreApplication::processEvents();
        QCOMPARE(page.slot->width() > 378 / 2, moves);
        if (moves)
            QCOMPARE(page.slot->height(), height);
        QTRY_COMPARE(page.slot->width(), 0);
        QTRY_COMPARE(PictureTransition::running(), 0);
        QCOMPARE(page.slot->sizeHint().height(), 0);
    }
};

QTEST_MAIN(TestSidePanelSlot)
#include "tst_sidepanelslot.moc"
