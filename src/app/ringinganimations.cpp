/*
 * Turns the wall clock into ring sizes and swing angles and paints them. The motion lies wholly in
 * the static functions ringAt and angleAt; the frame timers just ask for repaints, so a late or
 * dropped frame doesn't shift the motion. Changes of visibility or of the reduce-motion setting
 * arrive in refresh, which starts or stops the timer, and painting looks at that timer to choose
 * between moving and still.
 */
#include "app/ringinganimations.h"

#include "app/onscreenwatch.h"
#include "app/pbxtheme.h"

#include <QDateTime>
#include <QPainter>
#include <QTransform>

#include <cmath>
#include <numbers>

namespace tarnel {

namespace {

// 1 January 2001, 00:00:00 UTC, in seconds since 1970.
constexpr double clockEpoch = 978307200.0;
// A 9 Hz swing needs one frame per display frame, more than the calm clock of the live markers.
static_assert(FrameTimer::smooth <= 17);

} // namespace

double ringingClock(qint64 msecsSinceEpoch)
{
    // Dividing by 1000.0 keeps the milliseconds as a fraction: 978307201500 gives 1.5. Whole
    // seconds would make the motion jump.
    return msecsSinceEpoch / 1000.0 - clockEpoch;
}

double ringingClockNow()
{
    return ringingClock(QDateTime::currentMSecsSinceEpoch());
}

// ---- IncomingPulse

IncomingPulse::IncomingPulse(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&m_timer, &FrameTimer::timeout, this, qOverload<>(&QWidget::update));
    connect(PBXTheme::instance(), &PBXTheme::reduceMotionChanged, this, [this] { refresh(); });
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    m_onScreen = new OnScreenWatch(this, this, [this] { refresh(); });
}

IncomingPulse::Ring IncomingPulse::ringAt(double t, int index)
{
    // Each ring runs a third of a period ahead of the one before. At t = 0.9, ring 1 has 0.5 +
    // 0.333 cycles, so phase 0.833, diameter about 110.7 and opacity about 0.09. Taking off the
    // floor keeps the phase from 0 to below 1 for negative times too.
    const double cycles = t / period + double(index) / ringCount;
    const double phase = cycles - std::floor(cycles);
    return {phase, smallestDiameter + growth * phase, (1.0 - phase) * 0.55};
}

void IncomingPulse::setScale(double scale)
{
    m_scale = scale;
    // The size hint depends on the scale, and the fixed size policy makes layouts follow it, so
    // they have to ask again.
    updateGeometry();
    update();
}

QSize IncomingPulse::sizeHint() const
{
    // Half the stroke falls outside the outline on either side, hence one whole stroke width on
    // top of the largest diameter: 122 at scale 1, 61 at 0.5.
    const int side = int(std::ceil((smallestDiameter + growth + strokeWidth) * m_scale));
    return QSize(side, side);
}

void IncomingPulse::refresh()
{
    const bool tick = m_onScreen->isOnScreen() && !PBXTheme::reduceMotion();
    if (tick && !m_timer.isActive()) {
        // Dropping the held time lets the next stop freeze the rings at its own moment instead of
        // an earlier one.
        m_held.reset();
        m_timer.start();
    } else if (!tick && m_timer.isActive()) {
        m_timer.stop();
    }
    update();
}

void IncomingPulse::paintEvent(QPaintEvent *)
{
    // While the timer is stopped the rings stay where the first still frame put them.
    double t;
    if (m_timer.isActive()) {
        t = ringingClockNow();
    } else {
        if (!m_held)
            m_held = ringingClockNow();
        t = *m_held;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const QPointF centre = QRectF(rect()).center();
    for (int i = 0; i < ringCount; ++i) {
        const Ring ring = ringAt(t, i);
        const double radius = ring.diameter * m_scale / 2;
        painter.setPen(QPen(PBXTheme::ok.resolve(ring.opacity), strokeWidth * m_scale));
        painter.drawEllipse(centre, radius, radius);
    }
}

// ---- RingShake

RingShake::RingShake(QWidget *target, bool active)
    : m_target(target)
    , m_active(active)
{
    connect(&m_timer, &FrameTimer::timeout, this, [this] { update(); });
    connect(PBXTheme::instance(), &PBXTheme::reduceMotionChanged, this, [this] { refresh(); });
    m_onScreen = new OnScreenWatch(target, this, [this] { refresh(); });
    // The target takes ownership here, and Qt deletes any effect it had before.
    target->setGraphicsEffect(this);
    refresh();
}

double RingShake::angleAt(double t, bool active, bool reduceMotion)
{
    if (!active || reduceMotion)
        return 0;
    // With t = 2.0 the remainder is 0.6, inside the swing; with t = 2.2 it is 0.8, so the angle is
    // 0.
    if (std::fmod(t, cycle) >= swing)
        return 0;
    // The sine runs on the clock itself, not on the remainder: t = 0.25 is 2.25 turns, a sine of 1
    // and so the full 14 degrees.
    return std::sin(2 * t * std::numbers::pi * frequency) * amplitude;
}

void RingShake::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    refresh();
}

double RingShake::currentAngle() const
{
    if (!isTicking())
        return 0;
    return angleAt(ringingClockNow(), m_active, PBXTheme::reduceMotion());
}

QRectF RingShake::boundingRectFor(const QRectF &sourceRect) const
{
    if (!m_active || PBXTheme::reduceMotion())
        return sourceRect;
    // Room for the content turned by the full amplitude either way.
    QTransform turn;
    const QPointF centre = sourceRect.center();
    // Points go through these steps from last to first: centre to the origin, turn, then back. One
    // direction is enough, since the opposite turn has the same bounding box; a 40 by 40 icon
    // needs about 48.5 each way.
    turn.translate(centre.x(), centre.y()).rotate(amplitude).translate(-centre.x(), -centre.y());
    return sourceRect.united(turn.mapRect(sourceRect));
}

void RingShake::draw(QPainter *painter)
{
    // Always through a pixmap, like the button styles: drawing the source straight into the painter misplaces
    // it when a parent is rendered with an offset.
    const double angle = currentAngle();
    QPoint offset;
    const QPixmap content = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    const QPointF centre = sourceBoundingRect(Qt::LogicalCoordinates).center();
    // Rest gives exactly 0, so the comparison is reliable, and the upright icon is drawn without
    // resampling.
    if (angle == 0) {
        painter->drawPixmap(offset, content);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(centre);
    painter->rotate(angle);
    painter->translate(-centre);
    painter->drawPixmap(offset, content);
    painter->restore();
}

void RingShake::refresh()
{
    const bool tick = m_active && !PBXTheme::reduceMotion() && m_onScreen->isOnScreen();
    if (tick && !m_timer.isActive())
        m_timer.start();
    else if (!tick)
        m_timer.stop();
    // Upright for good, the icon is drawn directly, not through a pixmap of it on every repaint.
    setEnabled(m_active && !PBXTheme::reduceMotion());
    // boundingRectFor depends on the active state and reduce motion, so Qt must be told when
    // either may have changed.
    updateBoundingRect();
    update();
}

} // namespace tarnel
