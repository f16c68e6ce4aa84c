#pragma once

// The two animations of a call ringing in: IncomingPulse, rings that grow and fade behind the phone icon, and
// RingShake, which rocks the icon it is installed on. Both compute each frame from the wall clock alone (seconds
// since 1 January 2001, 00:00:00 UTC), so every pulse and every shaking icon on screen moves in step and neither
// keeps animation state. Their frame timers run only while they are on screen and motion is allowed; under the
// theme's reduce-motion setting they hold still.

#include "app/frametimer.h"

#include <QGraphicsEffect>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace tarnel {

class OnScreenWatch;

// Seconds since 2001-01-01 00:00:00 UTC for a time in milliseconds since 1970 (UTC): the clock of both animations.
double ringingClock(qint64 msecsSinceEpoch);
// The same clock now.
double ringingClockNow();

// The incoming-call rings: three circle outlines in the theme's `ok` colour, centred in the widget. At scale 1
// they grow from 64 to 120 points; callers shrink them with setScale (the call strip 0.5, the in-call bar 0.6).
// The widget takes no clicks and is hidden from accessibility; the caller shows it only while a call rings in.
class IncomingPulse : public QWidget {
    Q_OBJECT
public:
    explicit IncomingPulse(QWidget *parent = nullptr);

    static constexpr int ringCount = 3;
    static constexpr double period = 1.8;
    static constexpr double smallestDiameter = 64;
    static constexpr double growth = 56;
    static constexpr double strokeWidth = 2;

    struct Ring {
        double phase; // 0 up to just under 1
        double diameter; // points, before the scale
        double opacity;
    };
    // Ring `index` (0, 1, 2) at clock time `t` (seconds, see ringingClock).
    static Ring ringAt(double t, int index);

    void setScale(double scale);
    double scale() const { return m_scale; }

    // The frame timer runs: on screen and motion allowed.
    bool isTicking() const { return m_timer.isActive(); }
    // The clock time the rings are held at while the timer is stopped (none until a still frame is drawn).
    std::optional<double> heldTime() const { return m_held; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    double m_scale = 1.0;
    std::optional<double> m_held;
    FrameTimer m_timer{FrameTimer::smooth};
    OnScreenWatch *m_onScreen;
};

// Rocks the widget it is installed on while a call rings in: during the first 0.7 s of every 1.4 s it swings about
// its centre at 9 Hz by up to 14 degrees, then rests upright for 0.7 s. Inactive, hidden or under reduce motion it
// draws the widget upright and its timer stops. A widget holds one graphics effect at a time.
class RingShake : public QGraphicsEffect {
    Q_OBJECT
public:
    // Installs itself on `target`, which owns it.
    RingShake(QWidget *target, bool active);

    static constexpr double cycle = 1.4;
    static constexpr double swing = 0.7;
    static constexpr double frequency = 9;
    static constexpr double amplitude = 14; // degrees

    // The rotation in degrees at clock time `t` (seconds, see ringingClock).
    static double angleAt(double t, bool active, bool reduceMotion);

    void setActive(bool active);
    bool isActive() const { return m_active; }
    // The rotation drawn now, in degrees.
    double currentAngle() const;
    // The frame timer runs: active, on screen and motion allowed.
    bool isTicking() const { return m_timer.isActive(); }

protected:
    QRectF boundingRectFor(const QRectF &sourceRect) const override;
    void draw(QPainter *painter) override;

private:
    void refresh();

    QPointer<QWidget> m_target;
    bool m_active;
    FrameTimer m_timer{FrameTimer::smooth};
    OnScreenWatch *m_onScreen = nullptr;
};

} // namespace tarnel
