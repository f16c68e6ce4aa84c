// The ringing animations: ring geometry and shake angle as functions of the clock, and when their frame timers
// run (shown, active, motion allowed).

#include "app/pbxtheme.h"
#include "app/ringinganimations.h"

#include <QDateTime>
#include <QTest>

#include <cmath>
#include <numbers>

using namespace tarnel;

// Checks the ringing animations on two levels. The clock, the ring geometry and the shake angle
// are plain functions of their arguments, so they are compared with worked values at fixed times.
// The pulse and the shake are then put in real windows, and their ticking is read straight after
// each change, without a turn of the event loop. Reduce motion is a setting shared by all the
// tests here, so it is put back between them.
class TestRingingAnimations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs after each data row too, and also when a check fails and returns early, so a row that
    // turned reduce motion on cannot stop the timers of the next.
    void cleanup() { PBXTheme::setReduceMotion(false); }

    void clockCountsFrom2001()
    {
        // Fixed to UTC so that the result does not depend on the time zone of the machine.
        const qint64 reference = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
        QCOMPARE(ringingClock(reference), 0.0);
        QCOMPARE(ringingClock(reference + 1500), 1.5);
        QCOMPARE(ringingClock(reference - 2000), -2.0);
    }

    // The rows follow phase = fraction of (t / 1.8 + index / 3), diameter = 64 + 56 * phase and
    // opacity = 0.55 * (1 - phase). Ring 2 at 0.9 gives 0.5 + 2/3, which wraps to 1/6.
    void rings_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("phase");
        QTest::addColumn<double>("diameter");
        QTest::addColumn<double>("opacity");
        QTest::newRow("phase 0") << 0.0 << 0 << 0.0 << 64.0 << 0.55;
        QTest::newRow("half period") << 0.9 << 0 << 0.5 << 92.0 << 0.275;
        QTest::newRow("whole periods later") << 1.8 * 1000 << 0 << 0.0 << 64.0 << 0.55;
        QTest::newRow("ring 1 a third ahead") << 0.0 << 1 << 1.0 / 3 << 64 + 56.0 / 3 << 0.55 * 2 / 3;
        QTest::newRow("ring 2 two thirds ahead") << 0.0 << 2 << 2.0 / 3 << 64 + 56.0 * 2 / 3 << 0.55 / 3;
        QTest::newRow("ring 2 wraps") << 0.9 << 2 << 1.0 / 6 << 64 + 56.0 / 6 << 0.55 * 5 / 6;
        QTest::newRow("a quarter past whole periods") << 1.8 * 1000 + 0.45 << 0 << 0.25 << 78.0 << 0.4125;
        // -0.45 / 1.8 is -0.25, which must wrap up to 0.75; a remainder that kept the sign would
        // give a diameter of 50, below the smallest ring.
        QTest::newRow("negative clock") << -0.45 << 0 << 0.75 << 106.0 << 0.1375;
    }

    void rings()
    {
        QFETCH(double, t);
        QFETCH(int, index);
        QFETCH(double, phase);
        QFETCH(double, diameter);
        QFETCH(double, opacity);
        const IncomingPulse::Ring ring = IncomingPulse::ringAt(t, index);
        QVERIFY2(std::abs(ring.phase - phase) < 1e-9, qPrintable(QString::number(ring.phase)));
        QVERIFY(std::abs(ring.diameter - diameter) < 1e-6);
        QVERIFY(std::abs(ring.opacity - opacity) < 1e-9);
    }

    void ringJustBeforeTheEndIsLargeAndFaint()
    {
        // One microsecond before the wrap the phase is about 1 - 5.6e-7, so the opacity is about
        // 3e-7: nearly gone, but not yet back to the small, strong ring of phase 0.
        const IncomingPulse::Ring ring = IncomingPulse::ringAt(1.8 - 1e-6, 0);
        QVERIFY(ring.phase < 1.0);
        QVERIFY(ring.diameter > 119.99 && ring.diameter < 120.0);
        QVERIFY(ring.opacity > 0 && ring.opacity < 1e-5);
    }

    void shakeAngle_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<double>("angle");
        const double quarter = 1.0 / 36; // a quarter of a 9 Hz swing
        QTest::newRow("inactive") << quarter << false << false << 0.0;
        QTest::newRow("reduce motion") << quarter << true << true << 0.0;
        QTest::newRow("peak") << quarter << true << false << 14.0;
        QTest::newRow("trough") << 3 * quarter << true << false << -14.0;
        QTest::newRow("start of a period") << 0.0 << true << false << 0.0;
        // The swinging half excludes its end: the sine at 0.7 would still give about 13.3 degrees,
        // so a boundary taken the other way shows here.
        QTest::newRow("exactly 0.7 rests") << 0.7 << true << false << 0.0;
        QTest::newRow("resting half") << 1.0 << true << false << 0.0;
        // The sine runs on the whole clock and does not restart with each 1.4 s period: 9 * (1.4 +
        // 1/36) is 12.85 turns, about -11.3 degrees, where a restart would give 14.
        QTest::newRow("next period swings")
            << 1.4 + quarter << true << false << std::sin(2 * (1.4 + quarter) * std::numbers::pi * 9) * 14;
    }

    void shakeAngle()
    {
        QFETCH(double, t);
        QFETCH(bool, active);
        QFETCH(bool, reduceMotion);
        QFETCH(double, angle);
        QVERIFY2(std::abs(RingShake::angleAt(t, active, reduceMotion) - angle) < 1e-6,
            qPrintable(QString::number(RingShake::angleAt(t, active, reduceMotion))));
    }

    void pulseTicksOnlyWhileShownWithMotion()
    {
        QWidget window;
        auto *pulse = new IncomingPulse(&window);
        QVERIFY(!pulse->isTicking());
        window.show();
        QVERIFY(pulse->isTicking());
        PBXTheme::setReduceMotion(true);
        QVERIFY(!pulse->isTicking());
        PBXTheme::setReduceMotion(false);
        QVERIFY(pulse->isTicking());
        window.hide();
        QVERIFY(!pulse->isTicking());
    }

    void pulseUnderReduceMotionShowsStillRings()
    {
        // Set before the pulse exists, so that it never runs and its first picture is already the
        // held one.
        PBXTheme::setReduceMotion(true);
        QWidget window;
        auto *pulse = new IncomingPulse(&window);
        pulse->setScale(0.6);
        pulse->resize(pulse->sizeHint());
        window.show();
        QVERIFY(pulse->isVisible());
        const QImage first = pulse->grab().toImage();
        QVERIFY(pulse->heldTime().has_value());
        const double held = *pulse->heldTime();
        // Lets the real clock move on, so that rings drawn from it instead of the held time would
        // differ in the second picture.
        QTest::qWait(50);
        const QImage second = pulse->grab().toImage();
        QCOMPARE(*pulse->heldTime(), held);
        QCOMPARE(first, second);
        // Three rings are drawn, not nothing.
        bool painted = false;
        // A ring centred in the widget crosses the middle row, so scanning that row is enough.
        for (int x = 0; x < first.width() && !painted; ++x)
            painted = qAlpha(first.pixel(x, first.height() / 2)) > 0;
        QVERIFY(painted);
    }

    void pulseScalesItsSize()
    {
        IncomingPulse pulse;
        QCOMPARE(pulse.sizeHint(), QSize(122, 122));
        pulse.setScale(0.5);
        QCOMPARE(pulse.sizeHint(), QSize(61, 61));
    }

    // Takes away one condition at a time while the others hold, so each stop has a single cause,
    // and gives it back to see the ticking resume without another setActive.
    void shakeTicksOnlyWhileActiveShownWithMotion()
    {
        QWidget window;
        auto *icon = new QWidget(&window);
        auto *shake = new RingShake(icon, false);
        window.show();
        QVERIFY(!shake->isTicking());
        QCOMPARE(shake->currentAngle(), 0.0);
        shake->setActive(true);
        QVERIFY(shake->isTicking());
        PBXTheme::setReduceMotion(true);
        QVERIFY(!shake->isTicking());
        QCOMPARE(shake->currentAngle(), 0.0);
        PBXTheme::setReduceMotion(false);
        QVERIFY(shake->isTicking());
        icon->hide();
        QVERIFY(!shake->isTicking());
        icon->show();
        QVERIFY(shake->isTicking());
        window.hide();
        QVERIFY(!shake->isTicking());
        // Shown again before the shake is made inactive; in a hidden window it would be still
        // anyway and the last check would prove nothing.
        window.show();
        shake->setActive(false);
        QVERIFY(!shake->isTicking());
    }
};

QTEST_MAIN(TestRingingAnimations)
#include "tst_ringinganimations.moc"
