// What an idle window costs: the shared frame clock (every animation of one interval advances in the same frame,
// and the clock stops when none runs); the kit's animations, which run only while on screen (not when their
// window is hidden or minimised, nor when they are hidden themselves, and again as soon as they are back); and
// their frames, which redraw only what moves.

#include "app/announcementbanner.h"
#include "app/brandmark.h"
#include "app/effects.h"
#include "app/frametimer.h"
#include "app/loginbrandpanel.h"
#include "app/onscreenwatch.h"
#include "app/pbxtheme.h"
#include "app/ringinganimations.h"
#include "app/spinner.h"
#include "app/statusdot.h"
#include "app/useravatar.h"
#include "platform/pbxclient.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

using namespace tarnel;

namespace {

// An animated widget of the kit placed in a window, and whether its frame clock runs.
struct Animated {
    QWidget *widget;
    std::function<bool()> ticking;
};
using Factory = std::function<Animated(QWidget *window)>;

// Timers of both frame clocks that run now: 0 means nothing in the process wakes for an animation.
int runningFrameTimers()
{
    return FrameTimer::running(FrameTimer::calm) + FrameTimer::running(FrameTimer::smooth);
}

// Every paint region a widget receives.
class PaintLog : public QObject {
public:
    explicit PaintLog(QWidget *widget) { widget->installEventFilter(this); }
    QList<QRegion> regions;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            regions << static_cast<QPaintEvent *>(event)->region();
        return false;
    }
};

// A window that says when its destructor has begun: its own class is then torn down, and code that runs on it or
// reads from it would meet what is left.
class GoingWindow : public QWidget {
public:
    explicit GoingWindow(bool *gone)
        : m_gone(gone)
    {
    }
    ~GoingWindow() override { *m_gone = true; }

private:
    bool *m_gone;
};

// Who watches what in a window: the window itself, the window its child, or the child itself (reading from its
// window, as the sign-in panel's headline does).
enum class Watch { windowItself, windowItsChild, childItself };

} // namespace

Q_DECLARE_METATYPE(Factory)
Q_DECLARE_METATYPE(Watch)

class TestOnScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        PBXTheme::setReduceMotion(false);
        QCOMPARE(runningFrameTimers(), 0);
    }

    void timersOfOneIntervalShareEachFrame()
    {
        FrameTimer first(FrameTimer::calm);
        FrameTimer second(FrameTimer::calm);
        int a = 0;
        int b = 0;
        connect(&first, &FrameTimer::timeout, this, [&] { ++a; });
        connect(&second, &FrameTimer::timeout, this, [&] { ++b; });
        QCOMPARE(FrameTimer::running(FrameTimer::calm), 0);
        first.start();
        second.start();
        second.start(); // idempotent
        QCOMPARE(FrameTimer::running(FrameTimer::calm), 2);
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
        QVERIFY(QTest::qWaitFor([&] { return a >= 3; }));
        // Both advance in the same frames: seen from outside a frame they have had the same number.
        QCOMPARE(b, a);

        first.stop();
        QVERIFY(!first.isActive());
        QCOMPARE(FrameTimer::running(FrameTimer::calm), 1);
        second.stop();
        QCOMPARE(FrameTimer::running(FrameTimer::calm), 0);
    }

    void aFrameMayStopOrDestroyAnotherTimer()
    {
        FrameTimer first(FrameTimer::calm);
        auto second = std::make_unique<FrameTimer>(FrameTimer::calm);
        FrameTimer third(FrameTimer::calm);
        int a = 0;
        int b = 0;
        int c = 0;
        connect(&first, &FrameTimer::timeout, this, [&] {
            ++a;
            second.reset();
            third.stop();
        });
        connect(second.get(), &FrameTimer::timeout, this, [&] { ++b; });
        connect(&third, &FrameTimer::timeout, this, [&] { ++c; });
        first.start();
        second->start();
        third.start();
        QVERIFY(QTest::qWaitFor([&] { return a >= 2; }));
        QCOMPARE(b, 0);
        QCOMPARE(c, 0);
        QCOMPARE(FrameTimer::running(FrameTimer::calm), 1);
        first.stop();
    }

    void animationsRunOnlyOnScreen_data()
    {
        QTest::addColumn<Factory>("make");
        QTest::addColumn<int>("interval");
        QTest::newRow("brand mark") << Factory([](QWidget *window) {
            auto *mark = new PBXBrandMark(window);
            return Animated{mark, [mark] { return mark->isTicking(); }};
        }) << int(FrameTimer::calm);
        QTest::newRow("sign-in brand mark") << Factory([](QWidget *window) {
            auto *panel = new LoginBrandPanel(window);
            return Animated{panel, [panel] { return panel->markTicking(); }};
        }) << int(FrameTimer::calm);
        QTest::newRow("level bars") << Factory([](QWidget *window) {
            auto *panel = new LoginBrandPanel(window);
            return Animated{panel, [panel] { return panel->barsTicking(); }};
        }) << int(FrameTimer::calm);
        QTest::newRow("typed headline") << Factory([](QWidget *window) {
            auto *panel = new LoginBrandPanel(window);
            return Animated{panel, [panel] { return panel->headlineTicking(); }};
        }) << int(FrameTimer::calm);
        QTest::newRow("spinner") << Factory([](QWidget *window) {
            auto *spinner = new Spinner(PBXTheme::muted, 16, window);
            return Animated{spinner, [spinner] { return spinner->isTicking(); }};
        }) << int(FrameTimer::calm);
        QTest::newRow("live marker") << Factory([](QWidget *window) {
            auto *dot = new StatusDot(8, PBXTheme::ok, window);
            dot->enablePulse(true);
            return Animated{dot, [dot] { return dot->pulse()->isTicking(); }};
        }) << int(FrameTimer::calm);
        QTest::newRow("incoming rings") << Factory([](QWidget *window) {
            auto *pulse = new IncomingPulse(window);
            return Animated{pulse, [pulse] { return pulse->isTicking(); }};
        }) << int(FrameTimer::smooth);
        QTest::newRow("ringing icon") << Factory([](QWidget *window) {
            auto *icon = new QWidget(window);
            icon->setFixedSize(30, 30);
            auto *shake = new RingShake(icon, true);
            return Animated{icon, [shake] { return shake->isTicking(); }};
        }) << int(FrameTimer::smooth);
        QTest::newRow("scrolling announcement") << Factory([](QWidget *window) {
            auto *banner = new AnnouncementBanner(window);
            banner->setText(
                QStringLiteral("Mantenimiento programado de la central el sábado de 22:00 a 23:00. ").repeated(4));
            return Animated{banner, [banner] { return banner->isTicking(); }};
        }) << int(FrameTimer::smooth);
    }

    void animationsRunOnlyOnScreen()
    {
        QFETCH(Factory, make);
        QFETCH(int, interval);
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        const Animated animated = make(&window);
        column->addWidget(animated.widget);
        window.resize(900, 700);
        QVERIFY(!animated.ticking());

        window.show();
        QVERIFY(animated.ticking());
        QVERIFY(FrameTimer::running(interval) > 0);

        // Minimised, every widget stays "visible"; the clocks stop all the same.
        window.showMinimized();
        QVERIFY(window.isVisible());
        QVERIFY(!animated.ticking());
        QCOMPARE(runningFrameTimers(), 0);
        window.showNormal();
        QVERIFY(animated.ticking());

        window.hide();
        QVERIFY(!animated.ticking());
        QCOMPARE(runningFrameTimers(), 0);
        window.show();
        QVERIFY(animated.ticking());

        animated.widget->hide();
        QVERIFY(!animated.ticking());
        QCOMPARE(runningFrameTimers(), 0);
        animated.widget->show();
        QVERIFY(animated.ticking());

        // Moved to another window that is not shown.
        QWidget other;
        new QVBoxLayout(&other);
        animated.widget->setParent(&other);
        other.layout()->addWidget(animated.widget);
        animated.widget->show();
        QVERIFY(!animated.ticking());
        other.show();
        QVERIFY(animated.ticking());
        other.showMinimized();
        QVERIFY(!animated.ticking());
        other.hide();
    }

    // Destroying a shown window hides it and its children from QWidget's destructor, after the window's own class
    // is gone; no watch calls back then.
    void noCallbackOnceGoing_data()
    {
        QTest::addColumn<Watch>("watch");
        QTest::addColumn<bool>("minimised");
        QTest::newRow("window watching itself") << Watch::windowItself << false;
        QTest::newRow("window watching itself, minimised") << Watch::windowItself << true;
        QTest::newRow("window watching its child") << Watch::windowItsChild << false;
        QTest::newRow("child watching itself") << Watch::childItself << false;
    }

    void noCallbackOnceGoing()
    {
        QFETCH(Watch, watch);
        QFETCH(bool, minimised);
        bool gone = false;
        int late = 0;
        int calls = 0;
        const auto counting = [&gone, &late, &calls] {
            ++calls;
            if (gone)
                ++late;
        };
        auto *window = new GoingWindow(&gone);
        auto *child = new QWidget;
        child->setMinimumSize(20, 20);
        new QVBoxLayout(window);
        window->layout()->addWidget(child);
        if (watch == Watch::windowItself)
            new OnScreenWatch(window, window, counting);
        else if (watch == Watch::windowItsChild)
            new OnScreenWatch(child, window, counting);
        else
            new OnScreenWatch(child, child, counting);
        window->resize(200, 100);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        if (minimised)
            window->showMinimized();
        QVERIFY(calls > 0);
        delete window;
        QCOMPARE(late, 0);
    }

    void signInPanelRedrawsOnlyWhatMoves()
    {
        LoginBrandPanel panel;
        panel.resize(470, 800);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.repaint();
        // The mark, the level bars (the one child of their fixed size) and the headline while it types.
        QRegion moving;
        for (const QWidget *child : panel.findChildren<QWidget *>()) {
            if (child->inherits("tarnel::PBXBrandMark") || child->size() == QSize(28 * 3 + 27 * 4, 44)
                || child->accessibleName() == LoginBrandPanel::hero)
                moving += QRect(child->mapTo(&panel, QPoint(0, 0)), child->size());
        }
        QCOMPARE(moving.rectCount(), 3);
        PaintLog log(&panel);
        QVERIFY(QTest::qWaitFor([&] { return log.regions.size() >= 5; }));
        for (const QRegion &region : std::as_const(log.regions)) {
            const QRect outside = (region - moving).boundingRect();
            QVERIFY2(outside.isEmpty(),
                qPrintable(QStringLiteral("repainted outside the moving parts: %1,%2 %3x%4")
                               .arg(outside.x())
                               .arg(outside.y())
                               .arg(outside.width())
                               .arg(outside.height())));
        }
    }

    // A live marker inside a styled button (the line status, the user card): its frames redraw the ring, not the
    // button's texts. The style steps aside while it changes nothing and draws the button again while pressed.
    void liveMarkerInStyledButtonRedrawsOnlyItsRing()
    {
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *button = new QPushButton(&window);
        button->setFixedSize(240, 44);
        auto *row = new QHBoxLayout(button);
        row->setSpacing(24);
        auto *dot = new StatusDot(8, PBXTheme::ok, button);
        dot->enablePulse(true);
        auto *label = new QLabel(QStringLiteral("Conectado"), button);
        row->addWidget(dot);
        row->addWidget(label, 1);
        auto *style = new PressScaleStyle(button);
        column->addWidget(button);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!style->isEnabled());
        window.repaint();

        // Each frame repaints the button under the ring only, around the marker.
        PaintLog buttonPaints(button);
        PaintLog labelPaints(label);
        QVERIFY(QTest::qWaitFor([&] { return buttonPaints.regions.size() >= 5; }));
        const QRect ringArea = dot->geometry().adjusted(-12, -12, 12, 12);
        for (const QRegion &region : std::as_const(buttonPaints.regions))
            QVERIFY2(ringArea.contains(region.boundingRect()),
                qPrintable(QStringLiteral("%1,%2 %3x%4 outside %5,%6 %7x%8")
                               .arg(region.boundingRect().x())
                               .arg(region.boundingRect().y())
                               .arg(region.boundingRect().width())
                               .arg(region.boundingRect().height())
                               .arg(ringArea.x())
                               .arg(ringArea.y())
                               .arg(ringArea.width())
                               .arg(ringArea.height())));
        QCOMPARE(labelPaints.regions.size(), 0);

        QTest::mousePress(button, Qt::LeftButton);
        QVERIFY(style->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return labelPaints.regions.size() > 0; }));
        QTest::mouseRelease(button, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !style->isEnabled(); }));
        QCOMPARE(style->currentScale(), 1.0);
    }

    // Pictures kept between frames (the pulsing marker's, the avatar's) follow every change of what they show.
    void keptPicturesFollowTheirWidgets()
    {
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *dot = new StatusDot(10, PBXTheme::ok, &window);
        dot->enablePulse(true);
        PBXClient pbx;
        auto *avatar = new UserAvatar(pbx, QStringLiteral("Laura Gómez"), 38, &window);
        column->addWidget(dot);
        column->addWidget(avatar);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto centreOf = [&](QWidget *widget) {
            const QImage image = window.grab().toImage();
            const qreal dpr = image.devicePixelRatio();
            const QPoint centre = widget->geometry().center();
            return image.pixelColor(QPoint(int(centre.x() * dpr), int(centre.y() * dpr))).rgb();
        };
        QCOMPARE(centreOf(dot), PBXTheme::ok.resolve().rgb());
        dot->setColor(PBXTheme::warn);
        QCOMPARE(centreOf(dot), PBXTheme::warn.resolve().rgb());
        PBXTheme::setColorScheme(ColorScheme::dark);
        QCOMPARE(centreOf(dot), PBXTheme::warn.resolve(ColorScheme::dark).rgb());
        PBXTheme::setColorScheme(std::nullopt);

        const QImage before = avatar->grab().toImage();
        avatar->setName(QStringLiteral("Marta Díaz"));
        QVERIFY(avatar->grab().toImage() != before);
        avatar->setName(QStringLiteral("Laura Gómez"));
        QCOMPARE(avatar->grab().toImage(), before);
    }
};

QTEST_MAIN(TestOnScreen)
#include "tst_onscreen.moc"
