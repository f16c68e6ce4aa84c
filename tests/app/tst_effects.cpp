/*
 * Tests the animated styles and drawings of the interface, from the timing curve and spring they
 * move by to the finished widgets. Much of the drawing is exposed as functions of time or size,
 * such as GlowPulse::ringAt and PBXBrandMark::frameAt, so exact frames are checked without
 * waiting. The widget tests send input events and wait for the springs to reach their targets.
 * Others check that tickers stop when a widget is hidden or motion is reduced, and that repaints
 * stay small.
 */
#include "app/brandmark.h"
#include "app/effects.h"

#include <QDateTime>
#include <QEnterEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>

using namespace tarnel;

class TestEffects : public QObject {
    Q_OBJECT
private:
    // Sends the event straight to the widget, so hover is tested without moving the real pointer.
    static void enter(QWidget *widget)
    {
        QEnterEvent event(QPointF(1, 1), QPointF(1, 1), widget->mapToGlobal(QPointF(1, 1)));
        QCoreApplication::sendEvent(widget, &event);
    }
    static void leave(QWidget *widget)
    {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(widget, &event);
    }

    // Count their repaints.
    class CountingWidget : public QWidget {
    public:
        int paints = 0;

    protected:
        // Paints nothing itself; the count is all the test needs.
        void paintEvent(QPaintEvent *) override { ++paints; }
    };
    // Counts like the widget above but still draws its text, so the label stays a normal one.
    class CountingLabel : public QLabel {
    public:
        using QLabel::QLabel;
        int paints = 0;

    protected:
        void paintEvent(QPaintEvent *event) override
        {
            ++paints;
            QLabel::paintEvent(event);
        }
    };

private Q_SLOTS:
    // Reduce motion is global, and a test that fails midway leaves it switched on.
    void cleanup() { PBXTheme::setReduceMotion(false); }

    void timingCurve_data()
    {
        // The four numbers are the two inner control points, x1, y1, x2, y2; the curve itself runs
        // from (0, 0) to (1, 1).
        QTest::addColumn<QList<double>>("points");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::newRow("start") << QList<double>{0.42, 0, 0.58, 1} << 0.0 << 0.0;
        QTest::newRow("end") << QList<double>{0.42, 0, 0.58, 1} << 1.0 << 1.0;
        QTest::newRow("symmetric middle") << QList<double>{0.42, 0, 0.58, 1} << 0.5 << 0.5;
        // With the control points at thirds of the diagonal, the curve is the straight line y = x.
        QTest::newRow("linear") << QList<double>{1.0 / 3, 1.0 / 3, 2.0 / 3, 2.0 / 3} << 0.3 << 0.3;
        // The ring curve rises fast: already past 0.7 at a third of the way.
        // At the curve's parameter 0.5: X = 0.275, Y = 0.7625.
        QTest::newRow("ring curve") << QList<double>{0.2, 0.7, 0.2, 1.0} << 0.275 << 0.7625;
    }

    void timingCurve()
    {
        QFETCH(QList<double>, points);
        QFETCH(double, x);
        QFETCH(double, y);
        // The namespace is needed: inside the class the plain name means this test method, which
        // hides the function.
        QVERIFY2(std::abs(tarnel::timingCurve(points[0], points[1], points[2], points[3], x) - y) < 1e-3,
            qPrintable(QString::number(tarnel::timingCurve(points[0], points[1], points[2], points[3], x))));
    }

    void springStep()
    {
        // The arguments are the time, the response and the damping. The result is progress from 0
        // at the start towards 1, the target.
        QCOMPARE(Motion::springStep(0, 0.3, 0.85), 0.0);
        QVERIFY(std::abs(Motion::springStep(2.0, 0.3, 0.85) - 1.0) < 1e-4);
        // Under-damped springs overshoot a little; a critically damped one does not.
        double peak = 0;
        for (double t = 0; t < 1; t += 0.005)
            peak = std::max(peak, Motion::springStep(t, 0.25, 0.7));
        // With a damping of 0.7 the value must pass the target, but by less than a tenth of the
        // way.
        QVERIFY(peak > 1.0 && peak < 1.1);
        for (double t = 0; t < 1; t += 0.005)
            QVERIFY(Motion::springStep(t, 0.25, 1.0) <= 1.0);
    }

    void motionSettlesOnTheTarget()
    {
        Motion *motion = Motion::spring(0.25, 0.7, 0.0, this);
        motion->animateTo(1.0);
        QVERIFY(motion->isRunning());
        QTRY_VERIFY(!motion->isRunning());
        QCOMPARE(motion->value(), 1.0);
        // A jump sets the value within the call and starts no animation, so nothing has to be
        // waited for.
        motion->jumpTo(0.25);
        QCOMPARE(motion->value(), 0.25);
        QVERIFY(!motion->isRunning());
    }

    void pressScaleWhilePressed()
    {
        QPushButton button(QStringLiteral("Llamar"));
        auto *style = new PressScaleStyle(&button);
        // The style installs itself as the button's graphics effect. A widget has one such effect
        // and owns it, so the test does not delete it.
        QCOMPARE(button.graphicsEffect(), style);
        button.show();
        QCOMPARE(style->currentScale(), 1.0);
        QCOMPARE(style->currentOpacity(), 1.0);

        QTest::mousePress(&button, Qt::LeftButton);
        QVERIFY(style->isPressed());
        QTRY_VERIFY(std::abs(style->currentScale() - 0.96) < 1e-9);
        // Checked without waiting: once the scale has arrived at 0.96, the opacity must have
        // arrived too.
        QVERIFY(std::abs(style->currentOpacity() - 0.85) < 1e-9);

        QTest::mouseRelease(&button, Qt::LeftButton);
        QVERIFY(!style->isPressed());
        QTRY_COMPARE(style->currentScale(), 1.0);
        QCOMPARE(style->currentOpacity(), 1.0);
        // The style has no hover effect of its own.
        enter(&button);
        QCOMPARE(style->currentScale(), 1.0);
    }

    void glassIconDiscAndRing()
    {
        QPushButton button;
        button.setFixedSize(32, 32);
        auto *style = new GlassIconStyle(&button);
        button.show();
        // At rest there is no disc and the ring is at 0.7; hovering brings both to 1.
        QCOMPARE(style->discOpacity(), 0.0);
        QCOMPARE(style->ringOpacity(), 0.7);

        enter(&button);
        QVERIFY(style->isHovering());
        QTRY_VERIFY(std::abs(style->ringOpacity() - 1.0) < 1e-9);
        QCOMPARE(style->discOpacity(), 1.0);
        leave(&button);
        QTRY_VERIFY(std::abs(style->ringOpacity() - 0.7) < 1e-9);
        QTRY_COMPARE(style->discOpacity(), 0.0);

        // Pressed without hover: the disc shows.
        QTest::mousePress(&button, Qt::LeftButton);
        // Makes sure that the press alone brings up the disc, not a hover left over from the steps
        // above.
        QVERIFY(!style->isHovering());
        QTRY_COMPARE(style->discOpacity(), 1.0);
        QTRY_VERIFY(std::abs(style->currentScale() - 0.94) < 1e-9);
        QTest::mouseRelease(&button, Qt::LeftButton);
        QTRY_COMPARE(style->discOpacity(), 0.0);
    }

    void navItemHoverFill()
    {
        QPushButton row(QStringLiteral("Inicio"));
        auto *style = new NavItemStyle(&row);
        row.show();
        QCOMPARE(style->fillOpacity(), 0.0);
        enter(&row);
        QTRY_VERIFY(std::abs(style->fillOpacity() - 0.6) < 1e-9);
        // Hidden (and so shown again later), the row drops its hover at once.
        row.hide();
        QVERIFY(!style->isHovering());
        // Compared without a retry, as the fill must be gone at once and not fade out while the
        // row is hidden.
        QCOMPARE(style->fillOpacity(), 0.0);
        row.show();
        QTest::mousePress(&row, Qt::LeftButton);
        QTRY_VERIFY(std::abs(style->currentScale() - 0.98) < 1e-9);
        QTest::mouseRelease(&row, Qt::LeftButton);
    }

    void pulsePhaseFollowsTheClock_data()
    {
        QTest::addColumn<qint64>("msecs");
        QTest::addColumn<double>("phase");
        const qint64 reference = 978307200000; // 1 January 2001 UTC
        QTest::newRow("reference") << reference << 0.0;
        // The phase is the time since the reference, modulo a period of 1600 ms, as a fraction of
        // it: 800 / 1600 = 0.5.
        QTest::newRow("half a period") << reference + 800 << 0.5;
        QTest::newRow("one period later") << reference + 1600 << 0.0;
        // Ten whole periods drop out, which leaves 400 / 1600.
        QTest::newRow("a quarter") << reference + 16000 + 400 << 0.25;
        // Times before the reference wrap round: −400 ms stands 1200 ms into the period before, so
        // 0.75 and not −0.25.
        QTest::newRow("before the reference") << reference - 400 << 0.75;
    }

    void pulsePhaseFollowsTheClock()
    {
        QFETCH(qint64, msecs);
        QFETCH(double, phase);
        QVERIFY(std::abs(GlowPulse::phaseAt(msecs) - phase) < 1e-6);
    }

    void pulseRing_data()
    {
        QTest::addColumn<double>("phase");
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<double>("lineWidth");
        QTest::addColumn<double>("opacity");
        QTest::newRow("start") << 0.0 << QRectF(0, 0, 10, 10) << 1.5 << 0.45;
        QTest::newRow("half") << 0.5 << QRectF(-3.5, -3.5, 17, 17) << 2.55 << 0.225;
        QTest::newRow("end") << 1.0 << QRectF(-7, -7, 24, 24) << 3.6 << 0.0;
    }

    void pulseRing()
    {
        QFETCH(double, phase);
        QFETCH(QRectF, rect);
        QFETCH(double, lineWidth);
        QFETCH(double, opacity);
        // A 10 × 10 marker (a wider frame inscribes its circle in the shorter side).
        const GlowPulse::Ring ring = GlowPulse::ringAt(QRectF(0, 0, 10, 10), phase);
        QCOMPARE(ring.rect, rect);
        QVERIFY(std::abs(ring.lineWidth - lineWidth) < 1e-9);
        QVERIFY(std::abs(ring.opacity - opacity) < 1e-9);
        // The circle takes the shorter side, 10, and is centred in the width: (30 − 10) / 2 = 10
        // from the left.
        QCOMPARE(GlowPulse::ringAt(QRectF(0, 0, 30, 10), 0).rect, QRectF(10, 0, 10, 10));
    }

    void pulseTicksOnlyWhileLiveShownAndMoving()
    {
        QWidget window;
        auto *dot = new QWidget(&window);
        dot->setGeometry(40, 40, 8, 8);
        // Created inactive, so it neither shows nor ticks although its window is visible.
        auto *pulse = new GlowPulse(dot, false, PBXTheme::ok);
        window.show();
        QVERIFY(!pulse->isShowing());
        QVERIFY(!pulse->isTicking());

        pulse->setActive(true);
        QVERIFY(pulse->isShowing());
        QVERIFY(pulse->isTicking());

        PBXTheme::setReduceMotion(true);
        // Under reduce motion this pulse disappears altogether instead of holding still.
        QVERIFY(!pulse->isShowing());
        QVERIFY(!pulse->isTicking());
        PBXTheme::setReduceMotion(false);
        QVERIFY(pulse->isTicking());

        // Hiding the marker alone is enough to stop the ticker; the window stays visible.
        dot->hide();
        QVERIFY(!pulse->isTicking());
        dot->show();
        QVERIFY(pulse->isTicking());
        pulse->setActive(false);
        QVERIFY(!pulse->isTicking());
    }

    void pulseRedrawsOnlyWhereTheRingIs()
    {
        // The top bar's case: a label beside the dot, inside the reach of the largest ring, which only the last,
        // faintest frames of each cycle reach. Redrawing the whole reach on every frame repainted (and laid out)
        // that text 20 times a second at rest.
        CountingWidget window;
        window.resize(200, 80);
        auto *dot = new QWidget(&window);
        dot->setGeometry(40, 40, 8, 8);
        auto *label = new CountingLabel(QStringLiteral("Registrada"), &window);
        label->setGeometry(55, 36, 100, 16);
        auto *pulse = new GlowPulse(dot, true, PBXTheme::ok);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(pulse->isTicking());
        // Guards the setup: if the label lay outside the pulse's full reach, the comparison at the
        // end would prove nothing.
        QVERIFY(label->geometry().intersects(pulse->boundingRect().translated(dot->pos()).toAlignedRect()));
        QTest::qWait(100);
        // The counts start after the first paints have settled, so that showing the window is not
        // taken for animation.
        label->paints = 0;
        window.paints = 0;
        // Two whole cycles.
        QTest::qWait(int(2 * GlowPulse::period * 1000));
        QVERIFY2(window.paints > 20, qPrintable(QString::number(window.paints)));
        // The label begins 7 pixels from the dot. By the proportions in pulseRing_data() a ring
        // around 8 pixels spreads at most 5.6 to each side, plus part of its line, so just the end
        // of a cycle can touch the label.
        QVERIFY2(label->paints < window.paints / 2,
            qPrintable(QStringLiteral("%1 of %2 frames").arg(label->paints).arg(window.paints)));
    }

    void pulseInsideAStyledRowRenders()
    {
        // The sidebar's live row: a pulsing dot inside a row that has a style of its own.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QPushButton row;
        row.setFixedSize(160, 36);
        auto *dot = new QLabel(&row);
        dot->setGeometry(14, 14, 8, 8);
        auto *button = new QPushButton(QStringLiteral("Llamar"), &row);
        button->setGeometry(90, 4, 60, 28);
        new NavItemStyle(&row);
        new GlowPulse(dot, true, PBXTheme::ok);
        new PressScaleStyle(button);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        const QImage image = row.grab().toImage();
        QCOMPARE(image.size(), QSize(160, 36) * row.devicePixelRatioF());
        QTest::mousePress(button, Qt::LeftButton);
        QTest::qWait(50);
        QTest::mouseRelease(button, Qt::LeftButton);
        // The image is not used. Rendering once more after the press has to pass without a
        // warning.
        row.grab();
    }

    void backdropGlows()
    {
        const GlassBackdrop::Glow accent = GlassBackdrop::accentGlow(QSizeF(1000, 800));
        QCOMPARE(accent.centre, QPointF(800, 200));
        QCOMPARE(accent.diameter, 500.0);
        const GlassBackdrop::Glow info = GlassBackdrop::infoGlow(QSizeF(1000, 800));
        // The centre lies below the 800-high backdrop. With a radius of 225 the glow starts at
        // 655, so only its upper part is seen.
        QCOMPARE(info.centre, QPointF(175, 880));
        QCOMPARE(info.diameter, 450.0);
        // Much wider than tall: the height limits the diameter.
        QCOMPARE(GlassBackdrop::accentGlow(QSizeF(3000, 400)).diameter, 400.0);
    }

    void brandMarkFirstFrame()
    {
        const PBXBrandMark::Frame frame = PBXBrandMark::frameAt(0, false);
        QCOMPARE(frame.rings.size(), 1);
        QVERIFY(std::abs(frame.rings[0].radius - 11.2) < 1e-3);
        QVERIFY(std::abs(frame.rings[0].opacity - 0.7) < 1e-3);
        const auto lines = PBXBrandMark::strokes(frame, QPointF(20, 23));
        // At time zero the strokes are at their resting amplitude, 0.45 of full height: 8 × 0.45 =
        // 3.6 for the side ones and 14 × 0.45 = 6.3 for the middle one.
        QVERIFY(std::abs(lines[1].length() - 3.6) < 1e-6);
        QVERIFY(std::abs(lines[2].length() - 6.3) < 1e-6);
        QVERIFY(std::abs(lines[3].length() - 3.6) < 1e-6);
        // The first and last strokes are flat, 2 long, and keep that length in this frame although
        // they have amplitudes too.
        QCOMPARE(lines[0], QLineF(13, 23, 15, 23));
        QCOMPARE(lines[4], QLineF(25, 23, 27, 23));
        QVERIFY(std::abs(lines[2].y1() - (23 - 3.15)) < 1e-6);
        QCOMPARE(lines[2].x1(), 20.0);
    }

    void brandMarkRings_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("rings");
        QTest::newRow("before the second ring") << 1.29 << 1;
        // The limit is inclusive: at exactly 1.3 seconds the second ring is already in the list.
        QTest::newRow("second ring starts") << 1.3 << 2;
        QTest::newRow("later") << 10.0 << 2;
        QTest::newRow("clock set back") << -5.0 << 1;
    }

    void brandMarkRings()
    {
        QFETCH(double, seconds);
        QFETCH(int, rings);
        const PBXBrandMark::Frame frame = PBXBrandMark::frameAt(seconds, false);
        QCOMPARE(frame.rings.size(), rings);
        for (const PBXBrandMark::Ring &ring : frame.rings) {
            // A ring stays between its starting radius of 11.2 and 23.2, and is no stronger than
            // its starting opacity of 0.7.
            QVERIFY(ring.radius >= 11.2 - 1e-9 && ring.radius <= 23.2 + 1e-9);
            QVERIFY(ring.opacity >= 0 && ring.opacity <= 0.7 + 1e-9);
        }
    }

    void brandMarkStrokesBreathe()
    {
        // A clock set back is drawn as the first frame.
        QCOMPARE(PBXBrandMark::frameAt(-3, false).amplitudes, PBXBrandMark::frameAt(0, false).amplitudes);
        // The middle stroke peaks half a period after its lag; the last one is still at rest before its lag.
        const PBXBrandMark::Frame frame = PBXBrandMark::frameAt(0.3 + 0.8, false);
        QVERIFY(std::abs(frame.amplitudes[2] - 1.0) < 1e-3);
        QVERIFY(std::abs(PBXBrandMark::frameAt(0.59, false).amplitudes[4] - 0.45) < 1e-9);
        QVERIFY(PBXBrandMark::frameAt(1.0, false).amplitudes[4] > 0.5);
        // Covers about three periods in steps that do not divide the period evenly, so the samples
        // fall on different phases.
        for (double t = 0; t < 5; t += 0.07)
            for (const double a : PBXBrandMark::frameAt(t, false).amplitudes)
                QVERIFY(a >= 0.45 - 1e-9 && a <= 1.0 + 1e-9);
    }

    void brandMarkUnderReduceMotion()
    {
        // The time should not matter here: no rings are drawn, and the strokes stand at full
        // height, 8, 14 and 8.
        const PBXBrandMark::Frame frame = PBXBrandMark::frameAt(3.7, true);
        QVERIFY(frame.rings.isEmpty());
        const auto lines = PBXBrandMark::strokes(frame, QPointF(20, 23));
        QCOMPARE(lines[1], QLineF(17, 19, 17, 27));
        QCOMPARE(lines[2], QLineF(20, 16, 20, 30));
        QCOMPARE(lines[3], QLineF(23, 19, 23, 27));

        PBXBrandMark mark;
        QCOMPARE(mark.size(), QSize(40, 46));
        mark.show();
        // The mark ticks when it is shown and motion is allowed; each condition is taken away in
        // turn below.
        QVERIFY(mark.isTicking());
        PBXTheme::setReduceMotion(true);
        QVERIFY(!mark.isTicking());
        PBXTheme::setReduceMotion(false);
        QVERIFY(mark.isTicking());
        mark.hide();
        QVERIFY(!mark.isTicking());
    }

    void brandLockup()
    {
        PBXBrand brand;
        QCOMPARE(brand.accessibleName(), QStringLiteral("Tarnel, Plataforma"));
        QStringList texts;
        for (const QLabel *label : brand.findChildren<QLabel *>())
            texts.append(label->text());
        // findChildren() lists the labels in the order they were added, so this also fixes that
        // the name comes before the word below it. That word is in capitals on screen, but in
        // normal case in the accessible name.
        QCOMPARE(texts, (QStringList{QStringLiteral("Tarnel"), QStringLiteral("PLATAFORMA")}));
        QVERIFY(brand.findChild<PBXBrandMark *>());
    }
};

QTEST_MAIN(TestEffects)
#include "tst_effects.moc"
