// Figures that count up: a tile's value, a label's text and a navigation badge roll to their new text and then
// draw exactly as if set at once, with no frame clock left running; nothing rolls under reduce motion, off
// screen or for a change made at once; a roll ends when its widget leaves the screen; the characters that stay
// keep their place during a roll.

#include "app/frametimer.h"
#include "app/pbxtheme.h"
#include "app/rollingdigits.h"
#include "app/sidebar.h"
#include "app/steadydigits.h"
#include "app/themedlabel.h"
#include "app/webkpi.h"

#include <QTest>

#include <functional>
#include <memory>

using namespace tarnel;

namespace {

// One kind of widget whose figures roll: made with a text, changed to another with motion or at once.
struct Subject {
    // The widget is created as a child of `parent`, which then owns it, and gets a fixed size so
    // that two widgets made with different texts can be compared pixel by pixel.
    std::function<QWidget *(const QString &text, QWidget *parent)> make;
    // `roll` asks for motion. The navigation row has no such choice and ignores it.
    std::function<void(QWidget *widget, const QString &text, bool roll)> change;
};

// A kind other than "tile" or "label" falls through to the navigation row, so a misspelt kind in a
// data row would test badges without complaint.
Subject subject(const QString &kind)
{
    if (kind == u"tile")
        return {[](const QString &text, QWidget *parent) {
                    auto *tile = new WebKpi(
                        QStringLiteral("Agendadas"), text, QStringLiteral("este mes"), PBXTheme::ink, parent);
                    // The height is asked for the same width the tile is given, 220, so the two
                    // must change together.
                    tile->setGeometry(0, 0, 220, tile->heightForWidth(220));
                    return tile;
                },
            [](QWidget *widget, const QString &text, bool roll) {
                static_cast<WebKpi *>(widget)->setValue(text, roll);
            }};
    if (kind == u"label")
        return {[](const QString &text, QWidget *parent) {
                    auto *label = new ThemedLabel(text, 15, QFont::DemiBold, PBXTheme::ink, parent);
                    // Rolling is switched on before the label is handed back, because Host looks
                    // for the RollingDigits child as soon as `make` returns.
                    label->setRollingDigits(true);
                    label->setGeometry(0, 0, 220, 30);
                    return label;
                },
            [](QWidget *widget, const QString &text, bool roll) {
                auto *label = static_cast<ThemedLabel *>(widget);
                // An empty timing is how a label is told to change at once; with a timing it
                // rolls, here on a spring.
                label->rollText(text, roll ? std::optional(MotionTiming::spring(0.35, 0.85)) : std::nullopt);
            }};
    // A navigation row; "0" stands for no badge.
    return {[](const QString &text, QWidget *parent) {
                auto *row = new NavRow({QStringLiteral("callbacks"), QStringLiteral("Devoluciones"),
                                           QStringLiteral("arrow.uturn.backward"), false, text.toInt()},
                    parent);
                row->setGeometry(0, 0, 196, 36);
                return row;
            },
        [](QWidget *widget, const QString &text, bool) {
            // The row takes a whole entry, so the current one is copied and only its badge is
            // replaced. Id, label and icon stay equal, and whatever moves can only come from the
            // number.
            auto *row = static_cast<NavRow *>(widget);
            NavEntry entry = row->entry();
            entry.badge = text.toInt();
            row->setEntry(entry);
        }};
}

// A window holding `widget`'s kind of widget, made with `text`.
struct Host {
    // Declared first because members are built in this order: `widget` needs the window as its
    // parent, and `roll` is searched for inside `widget`. The window owns both, so the two raw
    // pointers are valid only as long as the Host.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QWidget *widget;
    RollingDigits *roll;

    // `roll` is null when the widget has no RollingDigits below it, which is why rollsToRest
    // checks it before use.
    Host(const Subject &subject, const QString &text)
        : widget(subject.make(text, window.get()))
        , roll(widget->findChild<RollingDigits *>())
    {
        window->resize(260, 140);
        // Away from the pointer, which would light a row up.
        widget->move(16, 60);
    }
    // Returns false if the window is not exposed in time. Tests that expect a roll must call this
    // first, since a widget that is off screen changes at once.
    bool show()
    {
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }
};

// Both sides of a comparison are brought to one pixel format, because QImage equality also looks
// at the format and not just at the colours.
QImage picture(QWidget *widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

class TestRollingDigits : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The setting is shared by the whole process. It is reset on both sides of a test because a
    // failed check returns early and would otherwise leave it on for the next one.
    void init() { PBXTheme::setReduceMotion(false); }
    void cleanup() { PBXTheme::setReduceMotion(false); }

    // Besides a plain change, the rows cover texts that grow by a digit, a title in which several
    // characters change, and a badge that appears or disappears, where one end of the roll has
    // nothing to draw.
    void rollsToRest_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("tile") << "tile"
                              << "1.249"
                              << "1.250";
        QTest::newRow("tile, one more digit") << "tile"
                                              << "99"
                                              << "100";
        QTest::newRow("period title") << "label"
                                      << "14 – 20 dic 2026"
                                      << "21 – 27 dic 2026";
        QTest::newRow("badge number") << "badge"
                                      << "3"
                                      << "4";
        QTest::newRow("badge past nine") << "badge"
                                         << "9"
                                         << "10";
        QTest::newRow("badge comes") << "badge"
                                     << "0"
                                     << "2";
        QTest::newRow("badge goes") << "badge"
                                    << "2"
                                    << "0";
    }
    void rollsToRest()
    {
        QFETCH(QString, kind);
        QFETCH(QString, before);
        QFETCH(QString, after);
        const Subject made = subject(kind);
        Host host(made, before);
        QVERIFY(host.roll);
        QVERIFY(host.show());
        made.change(host.widget, after, true);
        QVERIFY(host.roll->isRolling());
        // The event loop has not run since the change, so no frame can have moved the roll off its
        // start.
        QCOMPARE(host.roll->progress(), 0.0);
        // The count is static, not tied to this widget, so nothing else may be animating while it
        // is read.
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 1);

        // Waiting this way runs the event loop, which the roll needs in order to advance to its
        // end.
        QTRY_VERIFY(!host.roll->isRolling());
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
        QCOMPARE(host.roll->progress(), 1.0);
        // At rest it draws what a widget made with the new text draws.
        Host still(made, after);
        QVERIFY(still.show());
        // Both widgets have the same size and the same place in their windows, so a difference
        // would be something the roll left behind.
        QCOMPARE(picture(host.widget), picture(still.widget));
    }

    // Each row takes away one condition for rolling: motion allowed, widget on screen, or roll
    // asked for. The badge has no "set at once" row because its change function ignores `roll`.
    void changesAtOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("roll");
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<bool>("shown");
        QTest::newRow("tile, reduce motion") << "tile" << true << true << true;
        QTest::newRow("tile, not on screen") << "tile" << true << false << false;
        QTest::newRow("tile, set at once") << "tile" << false << false << true;
        QTest::newRow("label, reduce motion") << "label" << true << true << true;
        QTest::newRow("label, not on screen") << "label" << true << false << false;
        QTest::newRow("label, set at once") << "label" << false << false << true;
        QTest::newRow("badge, reduce motion") << "badge" << true << true << true;
        QTest::newRow("badge, not on screen") << "badge" << true << false << false;
    }
    void changesAtOnce()
    {
        QFETCH(QString, kind);
        QFETCH(bool, roll);
        QFETCH(bool, reduceMotion);
        QFETCH(bool, shown);
        const Subject made = subject(kind);
        Host host(made, QStringLiteral("7"));
        if (shown)
            QVERIFY(host.show());
        // Set after the window is shown and just before the change, so it is the change itself
        // that must look at the setting.
        PBXTheme::setReduceMotion(reduceMotion);
        made.change(host.widget, QStringLiteral("8"), roll);
        QVERIFY(!host.roll->isRolling());
        // Checked without running the event loop: the new text has to be in place as soon as the
        // change returns.
        QCOMPARE(host.roll->text(), QStringLiteral("8"));
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
    }

    void endsWhenHidden()
    {
        ThemedLabel label(QStringLiteral("Diciembre 2026"), 15, QFont::DemiBold, PBXTheme::ink);
        label.setRollingDigits(true);
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        label.rollText(QStringLiteral("Enero 2027"), MotionTiming::easeOut(30));
        auto *roll = label.findChild<RollingDigits *>();
        // Without this check the test would also pass if the roll had never started.
        QVERIFY(roll->isRolling());
        label.hide();
        // The end may arrive through the event loop; it need not happen inside hide().
        QTRY_VERIFY(!roll->isRolling());
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
        QCOMPARE(label.text(), QStringLiteral("Enero 2027"));
    }

    // A page taken down in the middle of a roll takes the roll with it.
    void destroyedMidRoll_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("tile") << "tile";
        QTest::newRow("label") << "label";
        QTest::newRow("badge") << "badge";
    }
    void destroyedMidRoll()
    {
        QFETCH(QString, kind);
        const Subject made = subject(kind);
        // Held by pointer so that the whole window can be destroyed at a chosen moment, with the
        // roll still under way.
        auto host = std::make_unique<Host>(made, QStringLiteral("3"));
        QVERIFY(host->show());
        made.change(host->widget, QStringLiteral("4"), true);
        QVERIFY(host->roll->isRolling());
        host.reset();
        // No events are processed after the window is destroyed, so the frame clock must already
        // have been released during destruction. The widget and its roll are gone by now, and only
        // the static count may be read.
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
    }

    // Midway through a roll, the characters before the one that changes are drawn exactly where they rest, while
    // the changing one is on its way.
    void stillCharactersStay()
    {
        // Each label is a window of its own, owned by the returned pointer. The resting label has
        // rolling digits on as well, so both pictures come from the same way of drawing.
        const auto made = [](const QString &text) {
            auto label = std::make_unique<ThemedLabel>(text, 15, QFont::DemiBold, PBXTheme::ink);
            label->setRollingDigits(true);
            label->resize(200, 30);
            label->show();
            return label;
        };
        const auto rolling = made(QStringLiteral("12:05"));
        const auto still = made(QStringLiteral("12:06"));
        QVERIFY(QTest::qWaitForWindowExposed(rolling.get()));
        QVERIFY(QTest::qWaitForWindowExposed(still.get()));
        rolling->rollText(QStringLiteral("12:06"), MotionTiming::easeOut(30));
        auto *roll = rolling->findChild<RollingDigits *>();
        // At least one frame must have passed, or the last digit would still be where it started.
        QTRY_VERIFY(roll->progress() > 0.0);
        const QImage moving = picture(rolling.get());
        const QImage rest = picture(still.get());
        // The width of "12:0" is where the last digit begins, cut down to whole pixels. The
        // comparison of still characters stops one pixel short of it, so that the edge of the
        // moving digit cannot spill in; the comparison of the moving digit starts at it.
        const int prefix = int(steadydigits::width(QFontMetricsF(rolling->font()), QStringLiteral("12:0")));
        QCOMPARE(moving.copy(0, 0, prefix - 1, moving.height()), rest.copy(0, 0, prefix - 1, rest.height()));
        // The two strips must differ. Otherwise the equality above could hold simply because the
        // roll had already finished.
        QVERIFY(moving.copy(prefix, 0, 40, moving.height()) != rest.copy(prefix, 0, 40, rest.height()));
        // Ends the roll without waiting for its timing, so the clock count and the final picture
        // can be checked straight away.
        roll->finish();
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
        QCOMPARE(picture(rolling.get()), rest);
    }
};

QTEST_MAIN(TestRollingDigits)
#include "tst_rollingdigits.moc"
