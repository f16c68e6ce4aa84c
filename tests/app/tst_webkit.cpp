/*
 * Exercises five small widgets on their own: a row of tabs, a segmented control, a chip, an
 * empty-state panel and a figure tile. The tests send mouse and key events and compare the
 * signals, the geometry accessors and single drawn pixels. Tabs and segments keep the same
 * contract: a choice by the user emits selectionWritten, even for the value already selected,
 * while setSelection() from the page is silent. The chip differs in that it only runs its action
 * and leaves its state to its owner.
 */
#include "app/webchip.h"
#include "app/webempty.h"
#include "app/webkpi.h"
#include "app/websegmented.h"
#include "app/webtabs.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace tarnel;

using Badge = std::optional<qint64>;
// The alias gives the optional a name without template brackets, and the declaration lets it
// travel through QVariant as a test column.
Q_DECLARE_METATYPE(Badge)

class TestWebKit : public QObject {
    Q_OBJECT
private:
    // Only the middle tab has a badge, so one list covers tabs with and without a capsule. Tests
    // address the tabs by their index in this order.
    static QList<WebTabs::Item> threeTabs()
    {
        return {{QStringLiteral("attentions"), QStringLiteral("Atenciones"), std::nullopt},
            {QStringLiteral("callbacks"), QStringLiteral("Devoluciones"), qint64(3)},
            {QStringLiteral("contacts"), QStringLiteral("Contactos"), std::nullopt}};
    }

    // Expects the rectangle in the widget's own coordinates, as tabRect() and segmentRect() return
    // it, and aims at its centre to stay clear of edges and gaps.
    static void click(QWidget *widget, const QRectF &rect)
    {
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, rect.center().toPoint());
    }

    // The colour drawn at a point of a widget, in the current appearance.
    static QColor pixel(QWidget *widget, const QPoint &point)
    {
        // The grabbed image is in device pixels, so the logical point is scaled: at a ratio of 1.5
        // the point (10, 8) is read at (15, 12).
        const QImage image = widget->grab().toImage();
        const qreal dpr = image.devicePixelRatio();
        return image.pixelColor(QPoint(int(point.x() * dpr), int(point.y() * dpr)));
    }

private Q_SLOTS:
    // Runs after every row, failed ones included, so a forced light or dark scheme does not carry
    // over.
    void cleanup() { PBXTheme::setColorScheme(std::nullopt); }

    // Zero and negative counts are treated like no badge at all and give an empty text. Larger
    // counts are written as plain digits, so 1250 gets no thousands separator.
    void badgeText_data()
    {
        QTest::addColumn<Badge>("badge");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << Badge() << QString();
        QTest::newRow("zero") << Badge(0) << QString();
        QTest::newRow("negative") << Badge(-3) << QString();
        QTest::newRow("one") << Badge(1) << QStringLiteral("1");
        QTest::newRow("no grouping") << Badge(1250) << QStringLiteral("1250");
    }

    void badgeText()
    {
        QFETCH(Badge, badge);
        QFETCH(QString, text);
        QCOMPARE(WebTabs::badgeText(badge), text);
    }

    void tabsWriteTheClickedValue()
    {
        WebTabs tabs(threeTabs(), QStringLiteral("attentions"));
        // Wider than the hint at a fixed 500, so clicks need not rely on the tabs filling the
        // widget; they are aimed with tabRect().
        tabs.resize(500, tabs.sizeHint().height());
        tabs.show();
        QSignalSpy written(&tabs, &WebTabs::selectionWritten);
        QVERIFY(tabs.isSelected(0));

        click(&tabs, tabs.tabRect(1));
        QCOMPARE(written.size(), 1);
        // What is written is the item's value, neither its index nor its title.
        QCOMPARE(written.at(0).at(0), QVariant(QStringLiteral("callbacks")));
        // The row takes the new value itself; nobody is connected here who would hand it back
        // through setSelection().
        QCOMPARE(tabs.selection(), QVariant(QStringLiteral("callbacks")));
        QVERIFY(tabs.isSelected(1));
        QVERIFY(!tabs.isSelected(0));

        // Clicking the selected tab writes the same value again.
        click(&tabs, tabs.tabRect(1));
        QCOMPARE(written.size(), 2);
        QCOMPARE(written.at(1).at(0), QVariant(QStringLiteral("callbacks")));

        // Between tabs (the 22-point gap) nothing happens.
        const QRectF first = tabs.tabRect(0);
        // 11 is half of the 22-wide gap, so the click lands midway between the first two tabs.
        QTest::mouseClick(
            &tabs, Qt::LeftButton, Qt::NoModifier, QPoint(int(first.right() + 11), int(first.center().y())));
        QCOMPARE(written.size(), 2);

        // The page setting the value itself is not a write.
        tabs.setSelection(QStringLiteral("contacts"));
        QCOMPARE(written.size(), 2);
        QVERIFY(tabs.isSelected(2));
    }

    void tabsPressAcrossNewItems_data()
    {
        QTest::addColumn<bool>("changed");
        QTest::addColumn<int>("writes");
        // A publication that sets the same items (a refresh of another list) leaves the press alone.
        QTest::newRow("same items") << false << 1;
        // Other tabs in between: the press no longer points at what was pressed.
        QTest::newRow("other items") << true << 0;
    }

    // Replaces the items between the press and the release, as a refresh from the page would.
    // Equal items leave the press alive and the release completes the click; a badge going from 3
    // to 4 makes the list different, and the press is dropped.
    void tabsPressAcrossNewItems()
    {
        QFETCH(bool, changed);
        QFETCH(int, writes);
        WebTabs tabs(threeTabs(), QStringLiteral("attentions"));
        tabs.resize(500, tabs.sizeHint().height());
        tabs.show();
        QSignalSpy written(&tabs, &WebTabs::selectionWritten);
        const QPoint at = tabs.tabRect(1).center().toPoint();
        QTest::mousePress(&tabs, Qt::LeftButton, Qt::NoModifier, at);
        QList<WebTabs::Item> items = threeTabs();
        if (changed)
            items[1].badge = 4;
        // This has to fall between press and release: it is the step that decides whether the
        // press is kept.
        tabs.setItems(items);
        QTest::mouseRelease(&tabs, Qt::LeftButton, Qt::NoModifier, at);
        QCOMPARE(written.size(), writes);
        // The write count also tells the expected selection, because without a write the first tab
        // stays selected.
        QCOMPARE(tabs.isSelected(1), writes == 1);
    }

    void tabsLayout()
    {
        WebTabs tabs(threeTabs(), QStringLiteral("attentions"));
        // The widget is never shown in this test, so the rectangles have to be available from the
        // layout alone, without a paint.
        tabs.resize(tabs.sizeHint());
        const QRectF a = tabs.tabRect(0);
        const QRectF b = tabs.tabRect(1);
        const QRectF c = tabs.tabRect(2);
        QCOMPARE(a.left(), 0.0);
        QCOMPARE(b.left() - a.right(), 22.0);
        QCOMPARE(c.left() - b.right(), 22.0);
        // The badge (6 + 18-high capsule) makes the second tab's row at least 18 high.
        QVERIFY(b.height() >= 18 + 8 + 2);
        // The hint takes the tallest tab and rounds up, as font metrics can be fractional and
        // rounding down would cut the row.
        QCOMPARE(tabs.sizeHint().height(), int(std::ceil(std::max({a.height(), b.height(), c.height()}))));
        // The underline is the selected tab's 2-high slot at the bottom of its face.
        const QRectF underline = tabs.underlineRect();
        QCOMPARE(underline.height(), 2.0);
        QCOMPARE(underline.width(), a.width());
        QCOMPARE(underline.bottom(), a.bottom());
    }

    // A value that matches no item is allowed. It selects nothing and leaves the underline empty,
    // and the next click still chooses normally.
    void tabsWithAnUnknownValue()
    {
        WebTabs tabs(threeTabs(), QStringLiteral("nothing"));
        tabs.resize(500, tabs.sizeHint().height());
        tabs.show();
        for (int i = 0; i < 3; ++i)
            QVERIFY(!tabs.isSelected(i));
        QVERIFY(tabs.underlineRect().isEmpty());
        click(&tabs, tabs.tabRect(2));
        QVERIFY(tabs.isSelected(2));
        // The underline appears under the clicked tab (there is none to slide from).
        QCOMPARE(tabs.underlineRect().left(), tabs.tabRect(2).left());
    }

    // Without tabs only the thin line under the row remains. The hint is 0 wide and 1 high, and
    // the row draws that line across whatever width it is given, here tested at the middle of 200.
    void tabsWithNoItems()
    {
        WebTabs tabs({}, QVariant());
        QCOMPARE(tabs.sizeHint(), QSize(0, 1));
        tabs.resize(200, 1);
        QCOMPARE(pixel(&tabs, QPoint(100, 0)), PBXTheme::line.resolve());
    }

    void tabsUnderlineSlides()
    {
        WebTabs tabs(threeTabs(), QStringLiteral("attentions"));
        tabs.resize(500, tabs.sizeHint().height());
        tabs.show();
        click(&tabs, tabs.tabRect(2));
        // The underline travels from the first tab's slot and comes to rest under the third.
        QTRY_COMPARE(tabs.underlineRect().left(), tabs.tabRect(2).left());
        // Checked once without waiting: the width must have reached its target by the time the
        // left edge has.
        QCOMPARE(tabs.underlineRect().width(), tabs.tabRect(2).width());
    }

    void segmentedWritesTheClickedValue()
    {
        // The values are integers here and strings in the tabs; both are held in a QVariant, and
        // the written value comes back as the same 90 that went in.
        WebSegmented control(
            {{7, QStringLiteral("7 días")}, {30, QStringLiteral("30 días")}, {90, QStringLiteral("90 días")}}, 30);
        control.show();
        QSignalSpy written(&control, &WebSegmented::selectionWritten);
        QVERIFY(control.isSelected(1));
        click(&control, control.segmentRect(2));
        QCOMPARE(written.size(), 1);
        QCOMPARE(written.at(0).at(0), QVariant(90));
        QVERIFY(control.isSelected(2));
        click(&control, control.segmentRect(2));
        QCOMPARE(written.size(), 2);
        QCOMPARE(written.at(1).at(0), QVariant(90));
    }

    // Tabs and segments take one Tab turn (a click leaves the keys where they were); on it the arrows, Home and End
    // choose as a click does, and a key at the row's end, or with a modifier, writes nothing.
    void rowsChooseByKeys_data()
    {
        QTest::addColumn<bool>("tabs");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QVariantList>("written");
        // The keys are kept as plain integers so that a row can join a key and its modifiers in
        // one number.
        const int left = Qt::Key_Left;
        const int right = Qt::Key_Right;
        // Both widgets get the same five cases, ten rows in all, so a difference in key handling
        // between them shows up as one failing half.
        for (const bool tabs : {true, false}) {
            const char *kind = tabs ? "tabs" : "segments";
            // Only the first two presses have somewhere to go, attentions to callbacks to
            // contacts, so three keys give two writes.
            QTest::addRow("%s: Right, Right, Right stops at the end", kind)
                << tabs << "attentions" << QList<int>{right, right, right} << QVariantList{"callbacks", "contacts"};
            QTest::addRow("%s: Left from the first writes nothing", kind)
                << tabs << "attentions" << QList<int>{left} << QVariantList{};
            QTest::addRow("%s: End, then Home", kind) << tabs << "callbacks" << QList<int>{Qt::Key_End, Qt::Key_Home}
                                                      << QVariantList{"contacts", "attentions"};
            // With nothing selected there is no place to step from, so the first item is taken and
            // the key is not lost.
            QTest::addRow("%s: none chosen, Left takes the first", kind)
                << tabs << "unknown" << QList<int>{left} << QVariantList{"attentions"};
            QTest::addRow("%s: Ctrl+Right is left to the window", kind)
                << tabs << "attentions" << QList<int>{int(Qt::ControlModifier) | right} << QVariantList{};
        }
    }
    void rowsChooseByKeys()
    {
        QFETCH(bool, tabs);
        QFETCH(QString, selected);
        QFETCH(QList<int>, keys);
        QFETCH(QVariantList, written);
        // The row needs a real window and a neighbour for the Tab key to come from. The line edit
        // is created first, which puts it ahead of the row in the focus order.
        QWidget window;
        auto *before = new QLineEdit(&window);
        QWidget *row = nullptr;
        // Hides which widget is under test: after the branch below, the code uses only the row,
        // the list of seen values and this function.
        std::function<void()> restore;
        QVariantList seen;
        if (tabs) {
            auto *control = new WebTabs(threeTabs(), selected, &window);
            connect(control, &WebTabs::selectionWritten, [&seen](const QVariant &value) { seen << value; });
            restore = [control, selected] { control->setSelection(selected); };
            row = control;
        } else {
            // Builds the segments from the tabs' values and titles, without the badges, so the
            // expected values hold for either widget.
            QList<WebSegmented::Item> items;
            for (const WebTabs::Item &tab : threeTabs())
                items.append({tab.value, tab.title});
            auto *control = new WebSegmented(items, selected, &window);
            connect(control, &WebSegmented::selectionWritten, [&seen](const QVariant &value) { seen << value; });
            restore = [control, selected] { control->setSelection(selected); };
            row = control;
        }
        // Moves the row below the line edit so that the click further down reaches the row.
        row->move(0, 40);
        row->resize(500, row->sizeHint().height());
        window.resize(520, 120);
        window.show();
        // Keyboard focus belongs to the active window, so the hasFocus() checks depend on this one
        // being active.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        before->setFocus();
        // A point 4 from the left falls in the first item of either widget, as segments begin at
        // 3. The click must leave the focus in the line edit.
        QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, QPoint(4, row->height() / 2));
        QVERIFY(before->hasFocus());
        // The click may have written and changed the selection, so the record is emptied and the
        // starting value put back. The order matters: clearing first means that a write caused by
        // setSelection() would be caught in the final comparison.
        seen.clear();
        restore();
        QTest::keyClick(before, Qt::Key_Tab);
        QVERIFY(row->hasFocus());
        // Splits each number into key and modifiers again. Ctrl+Right is 0x05000014: the mask
        // keeps 0x04000000 as the modifier and leaves 0x01000014 as the key.
        for (const int key : keys)
            QTest::keyClick(
                row, Qt::Key(key & ~Qt::KeyboardModifierMask), Qt::KeyboardModifiers(key & Qt::KeyboardModifierMask));
        QCOMPARE(seen, written);
    }

    void segmentedGeometry()
    {
        WebSegmented control({{1, QStringLiteral("Día")}, {2, QStringLiteral("Semana")}}, 1);
        const QRectF first = control.segmentRect(0);
        const QRectF second = control.segmentRect(1);
        QCOMPARE(first.topLeft(), QPointF(3, 3));
        QCOMPARE(first.height(), 28.0);
        QCOMPARE(second.left() - first.right(), 2.0);
        // The 3-point margin surrounds the segments on all sides: 3 + 28 + 3 gives the height of
        // 34, and the width is the last segment's right edge plus 3, rounded up, so an edge at
        // 120.4 gives 124.
        QCOMPARE(control.sizeHint(), QSize(int(std::ceil(second.right() + 3)), 34));
        // Only as wide as its segments.
        QCOMPARE(control.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    }

    // Being the only segment does not make it selected. The selection depends on the value alone,
    // so it starts off and turns on when the page sets a matching one.
    void segmentedSingleItemFollowsTheBinding()
    {
        WebSegmented control({{QStringLiteral("a"), QStringLiteral("Todo")}}, QStringLiteral("b"));
        control.show();
        QVERIFY(!control.isSelected(0));
        control.setSelection(QStringLiteral("a"));
        QVERIFY(control.isSelected(0));
        // The raised card of the selected segment, in the card colour.
        QCOMPARE(pixel(&control, control.segmentRect(0).topLeft().toPoint() + QPoint(3, 14)), PBXTheme::card.resolve());
    }

    void chipRunsItsActionOnly_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("pressed");
        QTest::newRow("light, off") << false << false;
        QTest::newRow("light, on") << false << true;
        QTest::newRow("dark, off") << true << false;
        QTest::newRow("dark, on") << true << true;
    }

    // The pressed state is given by the owner. A click runs the action once and leaves the state
    // as it was, so an owner that wants a toggle has to apply the change itself.
    void chipRunsItsActionOnly()
    {
        QFETCH(bool, dark);
        QFETCH(bool, pressed);
        PBXTheme::setColorScheme(dark ? ColorScheme::dark : ColorScheme::light);
        int runs = 0;
        // The action holds a reference to the counter, which is declared before the chip and so
        // outlives it.
        WebChip chip(QStringLiteral("Pendientes"), pressed, [&runs] { ++runs; });
        chip.show();
        QCOMPARE(chip.text(), QStringLiteral("Pendientes"));
        QCOMPARE(chip.sizeHint().height(), 28);
        // Pressed inverts the chip: ink becomes the fill and the background colour the text. Both
        // accessors give theme tokens, which are resolved for the current scheme only when
        // compared with a pixel.
        QCOMPARE(chip.textColor(), pressed ? PBXTheme::background : PBXTheme::ink);
        QCOMPARE(chip.fillColor(), pressed ? PBXTheme::ink : PBXTheme::soft);
        // The capsule's fill, just inside its top edge in the middle.
        QCOMPARE(pixel(&chip, QPoint(chip.width() / 2, 2)), chip.fillColor().resolve());

        QTest::mouseClick(&chip, Qt::LeftButton);
        QCOMPARE(runs, 1);
        QCOMPARE(chip.isPressed(), pressed);
    }

    void chipFollowsTheAppearance()
    {
        PBXTheme::setColorScheme(ColorScheme::light);
        // An empty action is accepted; this chip is only looked at, not clicked.
        WebChip chip(QStringLiteral("Hoy"), false, {});
        chip.show();
        // Compares with literal values and not with a token, so it also fixes what the chip's fill
        // resolves to in each appearance.
        QCOMPARE(pixel(&chip, QPoint(chip.width() / 2, 2)), QColor(QRgb(0xF1F1F1)));
        PBXTheme::setColorScheme(ColorScheme::dark);
        QCOMPARE(pixel(&chip, QPoint(chip.width() / 2, 2)), QColor(QRgb(0x1A1A1A)));
    }

    void emptyState()
    {
        WebEmpty empty(QStringLiteral("Sin citas"), QStringLiteral("No hay citas para este día."));
        // No icon was passed to the constructor, so this is the default.
        QCOMPARE(empty.icon(), QStringLiteral("calendar"));
        QCOMPARE(empty.title(), QStringLiteral("Sin citas"));
        QCOMPARE(empty.text(), QStringLiteral("No hay citas para este día."));
        const QList<QLabel *> labels = empty.findChildren<QLabel *>();
        QCOMPARE(labels.size(), 3);
        // The symbol is drawn (not blank) in the dim colour.
        const QImage symbol = WebEmpty::symbol(QStringLiteral("calendar"), 26, QColor(Qt::red), 1.0).toImage();
        // Looks for one pixel that is nearly opaque and strongly red. Red is passed in for this
        // check alone, so a hit proves both that something was drawn and that the given colour was
        // used; both loops stop at the first hit.
        bool inked = false;
        for (int y = 0; y < symbol.height() && !inked; ++y)
            for (int x = 0; x < symbol.width() && !inked; ++x)
                inked = symbol.pixelColor(x, y).alpha() > 200 && symbol.pixelColor(x, y).red() > 200;
        QVERIFY(inked);
        QCOMPARE(empty.layout()->contentsMargins(), QMargins(0, 40, 0, 40));
    }

    void kpiTexts()
    {
        WebKpi kpi(QStringLiteral("Llamadas"), QStringLiteral("1.250"), QStringLiteral("últimos 7 días"));
        QCOMPARE(kpi.label(), QStringLiteral("Llamadas"));
        QCOMPARE(kpi.value(), QStringLiteral("1.250"));
        QCOMPARE(kpi.tag(), QStringLiteral("últimos 7 días"));
        QCOMPARE(kpi.tone(), PBXTheme::ink);
        QCOMPARE(kpi.tagLines(300), QStringList{QStringLiteral("últimos 7 días")});
        // The new text is reported straight after the call, with no waiting.
        kpi.setValue(QStringLiteral("1.251"), true);
        QCOMPARE(kpi.value(), QStringLiteral("1.251"));
        // An empty tag yields an empty list of lines and not one blank line. The tone is given
        // here, while the tile above fell back to ink.
        WebKpi warned(QStringLiteral("Perdidas"), QStringLiteral("12"), QString(), PBXTheme::warn);
        QCOMPARE(warned.tone(), PBXTheme::warn);
        QVERIFY(warned.tagLines(300).isEmpty());
    }

    void kpiTagStopsAfterTwoLines()
    {
        // Long enough to overflow two lines at a width of 80, yet a single line at 10000.
        const QString tag = QStringLiteral(
            "uno dos tres cuatro cinco seis siete ocho nueve diez once doce trece catorce quince dieciséis");
        WebKpi kpi(QStringLiteral("Total"), QStringLiteral("9"), tag);
        const QStringList lines = kpi.tagLines(80);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].startsWith(QStringLiteral("uno")));
        // 0x2026 is the ellipsis character, which marks that text was left out after the second
        // line.
        QVERIFY(lines[1].endsWith(QChar(0x2026)));
        // Two lines fit at their own width.
        const QStringList wide = kpi.tagLines(10000);
        QCOMPARE(wide, QStringList{tag});
        // The tile grows with the tag's lines, up to two.
        QVERIFY(kpi.heightForWidth(112) > kpi.heightForWidth(10000));
        // Both widths need more than two lines and are cut at two, so the height stops growing;
        // without the limit the narrower tile would be taller.
        QCOMPARE(kpi.heightForWidth(112), kpi.heightForWidth(60));
    }

    // Three widths for each of the two looks make six rows, 150 being the narrowest.
    void kpiShowsItsWholeLabelAndValue_data()
    {
        QTest::addColumn<bool>("indicator");
        QTest::addColumn<int>("width");
        for (const bool indicator : {false, true}) {
            for (const int width : {150, 190, 400})
                QTest::addRow("%s %d", indicator ? "indicator" : "tile", width) << indicator << width;
        }
    }

    // However narrow the tile, the label wraps with every word and the value keeps every character, drawn smaller
    // when it must; the indicator card's note runs to three lines.
    void kpiShowsItsWholeLabelAndValue()
    {
        QFETCH(bool, indicator);
        QFETCH(int, width);
        const QString label = QStringLiteral("Más llamadas contestadas por el agente");
        const QString value = QStringLiteral("45 min 0 s");
        const QString note = QStringLiteral(
            "máximo 31 s · desde que le suena al agente, en la cola de ventas y en la de soporte técnico del día");
        WebKpi kpi(label, value, note);
        if (indicator)
            kpi.setLook(WebKpi::indicatorLook);
        const WebKpi::Look look = indicator ? WebKpi::indicatorLook : WebKpi::tileLook;
        // The side margins take 32 of the width, so a tile 150 wide has 118 left for its text.
        const qreal content = width - 32;
        // Joining the lines must give the label back word for word; a word dropped, cut or
        // shortened by the wrapping would make the texts differ.
        QCOMPARE(kpi.labelLines(content).join(u' ').simplified(), label);
        const QFont font = kpi.valueFontFor(content);
        // Measures the value in the very font the tile picked for it, so the shrinking has to be
        // enough for the whole text. The next check sets the upper bound: the font may get smaller
        // than the look's size but not larger.
        QVERIFY(QFontMetricsF(font).horizontalAdvance(value) <= content);
        QVERIFY(font.pointSizeF() <= PBXTheme::font(look.valueSize).pointSizeF());
        QVERIFY(kpi.tagLines(content).size() <= look.tagLines);
        // At the narrowest width the note has to use every line the look grants, which shows that
        // the limit is actually reached and not merely respected.
        if (width == 150)
            QCOMPARE(kpi.tagLines(content).size(), look.tagLines);
    }
};

QTEST_MAIN(TestWebKit)
#include "tst_webkit.moc"
