/*
 * Turns button, timer and theme signals into animated drawing. For a button style, a press or
 * hover sets a flag and retargets a Motion; each step the Motion emits makes the effect redraw,
 * and draw() reads the current values back through virtual getters. The pulse keeps no Motion: its
 * phase comes from the clock, a timer tick stores it and marks the area to redraw, and draw() uses
 * the stored phase. The backdrop paints itself once into a pixmap and copies exposed parts from
 * it. Colours are resolved while painting, so an appearance change needs a redraw and the dropping
 * of pictures already painted.
 */
#include "app/effects.h"

#include "app/onscreenwatch.h"
#include "app/shapecache.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnel {

namespace {

// Reference date of the pulse clock: 1 January 2001, 00:00:00 UTC, in seconds since 1970.
constexpr double pulseEpoch = 978307200.0;

// One coordinate of the curve at parameter m. The end points are 0 and 1, so the first Bernstein
// term vanishes and the last has factor 1: bezier(0, 0.58, 0.5) = 0.2175 + 0.125 = 0.3425.
double bezier(double a, double b, double m)
{
    const double n = 1.0 - m;
    return 3 * n * n * m * a + 3 * n * m * m * b + m * m * m;
}

} // namespace

// Bisection needs the curve's x to rise with the parameter, which holds while x1 and x2 lie within
// 0...1; y1 and y2 are free. With (0, 0, 0.58, 1), x = 0.3425 is reached at parameter 0.5, where y
// is 0.5: half the way after about a third of the time.
double timingCurve(double x1, double y1, double x2, double y2, double x)
{
    double low = 0.0;
    double high = 1.0;
    for (int i = 0; i < 16; ++i) {
        const double m = (low + high) / 2;
        if (bezier(x1, x2, m) < x)
            low = m;
        else
            high = m;
    }
    // The bracket is now 1/65536 wide, so its midpoint is off by at most half of that.
    return bezier(y1, y2, (low + high) / 2);
}

// ---- Motion

Motion::Motion(double initial, QObject *parent)
    : QObject(parent)
    , m_animation(new QVariantAnimation(this))
    , m_from(initial)
    , m_to(initial)
    , m_value(initial)
{
    // The animation runs over plain progress 0...1; the handler below maps it onto m_from and
    // m_to, so a retarget needs no new key values.
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &progress) {
        const double p = progress.toDouble();
        // The last step takes m_to itself, because a spring is still up to a thousandth of the
        // distance away when its duration ends. The isAtRest() tests compare with exactly 0.0 and
        // rely on this.
        m_value = p >= 1.0 ? m_to : m_from + (m_to - m_from) * curve(p);
        Q_EMIT valueChanged(m_value);
    });
    // The step at progress 1 is signalled while the animation still counts as running. This second
    // signal comes once it has stopped, so listeners that ask isRunning() can then find the style
    // at rest and disable it.
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        m_value = m_to;
        Q_EMIT valueChanged(m_value);
    });
}

// The duration follows from the spring, not from the distance: response 0.25 and damping 0.75 give
// omega 25.13 and a settling time of 0.3884 s, so 389 ms. `response` must be above zero, as it is
// a divisor.
Motion *Motion::spring(double response, double dampingFraction, double initial, QObject *parent)
{
    auto *motion = new Motion(initial, parent);
    motion->m_spring = true;
    motion->m_response = response;
    // Without the lower bound, a damping of 0 would divide by zero in the settling time; above 1
    // the spring is treated as critically damped.
    motion->m_damping = std::clamp(dampingFraction, 0.05, 1.0);
    // `response` is the period of the undamped oscillation. The critically damped case has no
    // envelope formula; at omega * t = 9.3 the remainder (1 + 9.3) * exp(-9.3) is about 0.00094,
    // also under a thousandth.
    const double omega = 2 * std::numbers::pi / response;
    const double zeta = motion->m_damping;
    // Until the oscillation's envelope is within a thousandth of the distance.
    const double settle = zeta < 1.0 ? std::log(1000.0 / std::sqrt(1 - zeta * zeta)) / (zeta * omega) : 9.3 / omega;
    motion->m_animation->setDuration(int(std::ceil(settle * 1000)));
    return motion;
}

Motion *Motion::easeOut(double seconds, double initial, QObject *parent)
{
    auto *motion = new Motion(initial, parent);
    motion->m_spring = false;
    motion->m_animation->setDuration(int(std::lround(seconds * 1000)));
    return motion;
}

// Closed form for a spring released at rest, so any moment can be computed without the previous
// frame. A damping of 0.75 overshoots by about 2.8 percent and 0.7 by about 4.6 percent, which is
// why callers clamp opacities.
double Motion::springStep(double seconds, double response, double dampingFraction)
{
    const double omega = 2 * std::numbers::pi / response;
    const double zeta = dampingFraction;
    // At a damping of 1 omegaD below would be zero and a divisor, so critical damping has its own
    // formula.
    if (zeta >= 1.0)
        return 1 - std::exp(-omega * seconds) * (1 + omega * seconds);
    const double omegaD = omega * std::sqrt(1 - zeta * zeta);
    return 1
        - std::exp(-zeta * omega * seconds)
        * (std::cos(omegaD * seconds) + zeta * omega / omegaD * std::sin(omegaD * seconds));
}

double Motion::curve(double progress) const
{
    // Progress is a share of the duration, while the spring formula wants seconds: half of 389 ms
    // is 0.1945 s.
    if (m_spring)
        return springStep(progress * m_animation->duration() / 1000.0, m_response, m_damping);
    // The platform's ease-out curve.
    return timingCurve(0.0, 0.0, 0.58, 1.0, progress);
}

bool Motion::isRunning() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

// Retargeting keeps the value but not the speed: the new curve starts again from standstill at
// m_value. m_from and m_to must be set before start(), since the progress handler reads them.
void Motion::animateTo(double target)
{
    m_animation->stop();
    m_from = m_value;
    m_to = target;
    // With no distance to cover nothing is started, but listeners still get one signal and can
    // settle their state.
    if (m_from == m_to) {
        Q_EMIT valueChanged(m_value);
        return;
    }
    m_animation->start();
}

// Stops first, so a listener that asks isRunning() during the signal gets false.
void Motion::jumpTo(double value)
{
    m_animation->stop();
    m_from = m_to = m_value = value;
    Q_EMIT valueChanged(m_value);
}

// ---- Button styles

ButtonStyleEffect::ButtonStyleEffect(QAbstractButton *button)
    : m_button(button)
{
    button->setAttribute(Qt::WA_Hover);
    // The filter supplies enter, leave and hide; presses come from the button's signals.
    // Installing the effect itself is left to the derived constructors, which first create the
    // motions that drawing reads.
    button->installEventFilter(this);
    connect(button, &QAbstractButton::pressed, this, [this] {
        // The order matters: pressedChanged() reads the flag and starts the motion, and restyle()
        // must come after it, because before the start the style would still look at rest and stay
        // disabled.
        m_pressed = true;
        pressedChanged();
        restyle();
    });
    connect(button, &QAbstractButton::released, this, [this] {
        m_pressed = false;
        pressedChanged();
        restyle();
    });
}

bool ButtonStyleEffect::eventFilter(QObject *watched, QEvent *event)
{
    // Reading the guarded pointer casts what it holds to a button, and the button's destructor still sends events
    // (its last hide) when the object is a plain widget: compare only an object that is a button now.
    if (qobject_cast<QAbstractButton *>(watched) && watched == m_button) {
        switch (event->type()) {
        case QEvent::Enter:
            setHovering(true);
            break;
        case QEvent::Leave:
            setHovering(false);
            break;
        case QEvent::Hide:
            // Shown again, the button starts without hover, with nothing fading out.
            m_hovering = false;
            // The flag was set directly, not through setHovering(), whose hoveringChanged() would
            // start a fade. resetHover() jumps the motions instead, and their signals cause the
            // redraw.
            resetHover();
            break;
        default:
            break;
        }
    }
    // The event is observed, not consumed; the button still handles it.
    return QGraphicsEffect::eventFilter(watched, event);
}

void ButtonStyleEffect::restyle()
{
    setEnabled(!isAtRest());
    update();
}

// Repeated events with the same state are dropped, as they would restart a running motion from
// standstill.
void ButtonStyleEffect::setHovering(bool hovering)
{
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    hoveringChanged();
    restyle();
}

void ButtonStyleEffect::draw(QPainter *painter)
{
    // Always through the source pixmap: drawing the source straight into the painter breaks any graphics
    // effect of a child (a pulsing dot or a pressable button inside a styled row).
    const double scale = currentScale();
    const double opacity = currentOpacity();
    const QRectF rect = sourceBoundingRect(Qt::LogicalCoordinates);
    QPoint offset;
    // `offset` is where the pixmap's top left corner belongs in the widget's logical coordinates.
    const QPixmap label = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Scales about the centre instead of the top left corner: at scale 0.98 the left edge of a row
    // 100 wide moves from 0 to 50 - 50 * 0.98 = 1, and the right edge to 99.
    painter->translate(rect.center());
    painter->scale(scale, scale);
    painter->translate(-rect.center());
    drawBehind(painter, rect);
    const qreal base = painter->opacity();
    // The style's opacity is multiplied into what the painter already has and applies to the label
    // alone; what drawBehind() and drawOver() paint shares the scale but not this fade.
    painter->setOpacity(base * opacity);
    painter->drawPixmap(offset, label);
    painter->setOpacity(base);
    drawOver(painter, rect);
    painter->restore();
}

PressScaleStyle::PressScaleStyle(QAbstractButton *button)
    : ButtonStyleEffect(button)
    , m_press(Motion::spring(0.25, 0.7, 0.0, this))
{
    connect(m_press, &Motion::valueChanged, this, [this] { restyle(); });
    // The widget takes ownership of the effect and deletes one it held before.
    button->setGraphicsEffect(this);
    // Called here and not in the base constructor because isAtRest() needs m_press; a fresh button
    // thus starts with the effect disabled.
    restyle();
}

double PressScaleStyle::currentScale() const
{
    return 1.0 - 0.04 * m_press->value();
}

double PressScaleStyle::currentOpacity() const
{
    // On release the spring swings below zero, to about -0.046, which would give an opacity of
    // 1.007; the clamp keeps it in range.
    return std::clamp(1.0 - 0.15 * m_press->value(), 0.0, 1.0);
}

bool PressScaleStyle::isAtRest() const
{
    // Both tests are needed: the value is also 0 in the first instant of a press, when the motion
    // is already running.
    return !m_press->isRunning() && m_press->value() == 0.0;
}

void PressScaleStyle::pressedChanged()
{
    m_press->animateTo(m_pressed ? 1.0 : 0.0);
}

GlassIconStyle::GlassIconStyle(QAbstractButton *button)
    : ButtonStyleEffect(button)
    , m_press(Motion::spring(0.25, 0.75, 0.0, this))
    , m_hover(Motion::spring(0.25, 0.75, 0.0, this))
    , m_disc(Motion::spring(0.25, 0.75, 0.0, this))
{
    // Calls update() and not restyle(): this style keeps the base's isAtRest(), which is false,
    // since its outline must be drawn even when idle.
    for (Motion *motion : {m_press, m_hover, m_disc})
        connect(motion, &Motion::valueChanged, this, [this] { update(); });
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, [this] { update(); });
    button->setGraphicsEffect(this);
}

double GlassIconStyle::currentScale() const
{
    return 1.0 - 0.06 * m_press->value();
}

double GlassIconStyle::discOpacity() const
{
    return std::clamp(m_disc->value(), 0.0, 1.0);
}

double GlassIconStyle::ringOpacity() const
{
    return std::clamp(0.7 + 0.3 * m_hover->value(), 0.0, 1.0);
}

void GlassIconStyle::pressedChanged()
{
    m_press->animateTo(m_pressed ? 1.0 : 0.0);
    // The disc has its own motion because two causes share it. Releasing while the pointer is
    // still over the button leaves its target at 1, so it does not flicker.
    m_disc->animateTo(m_pressed || m_hovering ? 1.0 : 0.0);
}

void GlassIconStyle::hoveringChanged()
{
    m_hover->animateTo(m_hovering ? 1.0 : 0.0);
    m_disc->animateTo(m_pressed || m_hovering ? 1.0 : 0.0);
}

namespace {

// The largest centred square: a 40 × 30 rectangle at the origin gives side 30 starting at x = 5,
// so the disc stays a circle on a button that is not square.
QRectF inscribedSquare(const QRectF &rect)
{
    const qreal side = std::min(rect.width(), rect.height());
    return QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
}

} // namespace

void GlassIconStyle::resetHover()
{
    m_hover->jumpTo(0.0);
    // A button hidden while held down keeps its disc, as the press is still a cause for it.
    m_disc->jumpTo(m_pressed ? 1.0 : 0.0);
}

void GlassIconStyle::drawBehind(QPainter *painter, const QRectF &rect)
{
    if (discOpacity() <= 0.0)
        return;
    // Saved so that the pen, brush and antialiasing set here do not leak into the label drawn
    // next.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(PBXTheme::soft.resolve(discOpacity()));
    painter->drawEllipse(inscribedSquare(rect));
    painter->restore();
}

void GlassIconStyle::drawOver(QPainter *painter, const QRectF &rect)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(PBXTheme::line.resolve(ringOpacity()), 1.0));
    // The outline lies inside the button's frame.
    painter->drawEllipse(inscribedSquare(rect).adjusted(0.5, 0.5, -0.5, -0.5));
    painter->restore();
}

NavItemStyle::NavItemStyle(QAbstractButton *button)
    : ButtonStyleEffect(button)
    , m_press(Motion::spring(0.25, 0.75, 0.0, this))
    , m_hover(Motion::easeOut(0.18, 0.0, this))
{
    // Each step goes through restyle(), so the row's effect is disabled as soon as the last of the
    // two motions ends at 0.
    for (Motion *motion : {m_press, m_hover})
        connect(motion, &Motion::valueChanged, this, [this] { restyle(); });
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, [this] { update(); });
    button->setGraphicsEffect(this);
    restyle();
}

double NavItemStyle::currentScale() const
{
    return 1.0 - 0.02 * m_press->value();
}

bool NavItemStyle::isAtRest() const
{
    // A row under a resting pointer is not at rest: its hover value stays at 1 and the fill needs
    // the effect.
    return !m_press->isRunning() && m_press->value() == 0.0 && !m_hover->isRunning() && m_hover->value() == 0.0;
}

double NavItemStyle::fillOpacity() const
{
    return std::clamp(0.6 * m_hover->value(), 0.0, 0.6);
}

void NavItemStyle::pressedChanged()
{
    m_press->animateTo(m_pressed ? 1.0 : 0.0);
}

void NavItemStyle::hoveringChanged()
{
    m_hover->animateTo(m_hovering ? 1.0 : 0.0);
}

void NavItemStyle::resetHover()
{
    // The jump's signal reaches restyle(), which disables the effect at once unless a press is
    // still showing.
    m_hover->jumpTo(0.0);
}

void NavItemStyle::drawBehind(QPainter *painter, const QRectF &rect)
{
    if (fillOpacity() <= 0.0)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(PBXTheme::soft.resolve(fillOpacity()));
    painter->drawRoundedRect(rect, 10, 10);
    painter->restore();
}

// ---- GlowPulse

GlowPulse::GlowPulse(QWidget *marker, bool active, const ThemeColor &color)
    : m_marker(marker)
    , m_active(active)
    , m_color(color)
{
    connect(&m_timer, &FrameTimer::timeout, this, &GlowPulse::tick);
    connect(PBXTheme::instance(), &PBXTheme::reduceMotionChanged, this, [this] { refresh(); });
    // The kept marker picture may hold the old colours, so a redraw alone would not be enough.
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, [this] { markerChanged(); });
    // Must exist before the refresh() below, which asks it whether the marker is on screen.
    m_onScreen = new OnScreenWatch(marker, this, [this] { refresh(); });
    marker->setGraphicsEffect(this);
    refresh();
}

void GlowPulse::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    refresh();
}

void GlowPulse::setColor(const ThemeColor &color)
{
    m_color = color;
    markerChanged();
}

void GlowPulse::markerChanged()
{
    // A null picture is what tells draw() to render the marker again.
    m_markerPicture = QPixmap();
    update();
}

bool GlowPulse::isShowing() const
{
    return m_active && !PBXTheme::reduceMotion();
}

double GlowPulse::phaseAt(qint64 msecsSinceEpoch)
{
    // Four seconds after the reference date is 2.5 cycles, so the phase is 0.5. Subtracting the
    // floor, not truncating, keeps earlier dates within 0...1 too.
    const double cycles = (msecsSinceEpoch / 1000.0 - pulseEpoch) / period;
    return cycles - std::floor(cycles);
}

GlowPulse::Ring GlowPulse::ringAt(const QRectF &frame, double phase)
{
    // For an 8 × 8 marker at phase 0.5: grow 1.7, side 13.6, line width 2.55, opacity 0.225. At
    // phase 1 the side is 19.2 and the opacity 0.
    const double grow = 1.0 + 1.4 * phase;
    const double side = std::min(frame.width(), frame.height()) * grow;
    const QPointF centre = frame.center();
    return {QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), 1.5 * grow, (1.0 - phase) * 0.45};
}

QRectF GlowPulse::boundingRectFor(const QRectF &sourceRect) const
{
    if (!isShowing())
        return sourceRect;
    // Size and line width both grow with the phase, so the ring at phase 1 encloses the others.
    // Half the line lies outside the circle, and one more unit leaves room for antialiasing.
    const Ring largest = ringAt(sourceRect, 1.0);
    const double pen = largest.lineWidth / 2 + 1;
    return sourceRect.united(largest.rect.adjusted(-pen, -pen, pen, pen));
}

QRect GlowPulse::ringBox(double phase) const
{
    if (!m_marker)
        return {};
    const Ring ring = ringAt(QRectF(m_marker->rect()), phase);
    const double pen = ring.lineWidth / 2 + 1;
    // Rounded outwards to whole pixels, so partly covered edge pixels are redrawn as well.
    return ring.rect.adjusted(-pen, -pen, pen, pen).toAlignedRect();
}

void GlowPulse::tick()
{
    // Only where the ring was and now is, not the whole reach of the largest ring: at rest the labels beside a
    // marker are then redrawn only in the last faint frames of each cycle.
    m_phase = phaseAt(QDateTime::currentMSecsSinceEpoch());
    const QRect now = ringBox(m_phase);
    // The previous box is what erases the old ring, above all when the phase wraps and the ring
    // falls back from largest to smallest. After a start that box is null and adds nothing to the
    // union.
    const QRect dirty = now.united(m_lastRingBox);
    m_lastRingBox = now;
    if (!m_marker)
        return;
    // The ring reaches beyond the marker, so the area is redrawn through the parent, shifted into
    // its coordinates.
    if (QWidget *parent = m_marker->parentWidget())
        parent->update(dirty.translated(m_marker->pos()));
    else
        update();
}

void GlowPulse::draw(QPainter *painter)
{
    // Through a pixmap, like the button styles: drawing the source straight into the painter breaks effects
    // nested inside this one. The marker's picture is kept between frames: rendering a widget walks its whole
    // window, and only the ring moves.
    if (m_markerPicture.isNull() || !m_marker || m_markerSize != m_marker->size()
        || m_markerPicture.devicePixelRatio() != m_marker->devicePixelRatioF()) {
        // The offset belongs to this picture and is renewed with it; the size is remembered to
        // notice a later resize.
        m_markerPicture = sourcePixmap(Qt::LogicalCoordinates, &m_markerOffset, QGraphicsEffect::NoPad);
        m_markerSize = m_marker ? m_marker->size() : QSize();
    }
    const QPoint offset = m_markerOffset;
    const QPixmap &marker = m_markerPicture;
    if (isShowing()) {
        const QRectF frame = sourceBoundingRect(Qt::LogicalCoordinates);
        // The phase of the last tick, so that the ring stays inside the area that tick asked to redraw.
        const Ring ring = ringAt(frame, m_timer.isActive() ? m_phase : phaseAt(QDateTime::currentMSecsSinceEpoch()));
        // The ring, per quarter point of size, is drawn once and then copied at the frame's opacity: stroking an
        // ellipse costs more than the rest of the frame.
        const QColor colour = m_color.resolve();
        // A width of 13.6 becomes 54 quarters, hence side 13.5; with line width 2.55 the box is
        // ceil(18.05) = 19.
        const qint64 quarters = std::lround(ring.rect.width() * 4);
        const double side = quarters / 4.0;
        const double pen = ring.lineWidth;
        const double box = std::ceil(side + pen + 2);
        // The key holds what shapes the picture: quarters in 16 bits, line width in sixteenths in
        // 8 bits, colour with alpha in the low 32. The line is at most 3.6 wide, 58 sixteenths, so
        // it fits. Opacity is left out, as it is applied on copying.
        const quint64 key = quint64(5) << 56 | quint64(quarters & 0xFFFF) << 40
            | quint64(std::lround(pen * 16) & 0xFF) << 32 | colour.rgba();
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QImage image = cachedShape(key, QSizeF(box, box), dpr, [&](QPainter &shape) {
            shape.setBrush(Qt::NoBrush);
            shape.setPen(QPen(colour, pen));
            shape.drawEllipse(QPointF(box / 2, box / 2), side / 2, side / 2);
        });
        painter->save();
        painter->setOpacity(painter->opacity() * ring.opacity);
        const QPointF centre = ring.rect.center();
        painter->drawImage(QPointF(centre.x() - box / 2, centre.y() - box / 2), image);
        painter->restore();
    }
    // Drawn last, so the marker covers the ring's inner part.
    painter->drawPixmap(offset, marker);
}

void GlowPulse::refresh()
{
    const bool ticking = isShowing() && m_onScreen->isOnScreen();
    if (ticking && !m_timer.isActive()) {
        // Set before the timer starts, since draw() trusts m_phase as soon as the timer is active.
        // A timer already running is left alone.
        m_phase = phaseAt(QDateTime::currentMSecsSinceEpoch());
        m_lastRingBox = QRect();
        m_timer.start();
    } else if (!ticking) {
        m_timer.stop();
    }
    // Without its ring the marker is drawn directly, not through a pixmap of it on every repaint.
    setEnabled(isShowing());
    // boundingRectFor() depends on isShowing(), so Qt has to be told when that may have changed,
    // or the ring would be clipped to the marker.
    updateBoundingRect();
    update();
}

// ---- GlassBackdrop

GlassBackdrop::GlassBackdrop(QWidget *parent)
    : QWidget(parent)
{
    // Qt then does not erase the area first, so paintEvent() must cover each exposed pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, [this] {
        m_cache = QPixmap();
        update();
    });
}

GlassBackdrop::Glow GlassBackdrop::accentGlow(const QSizeF &size)
{
    const double w = size.width();
    const double h = size.height();
    // A 1000 × 600 layer gives the centre (800, 150) and the diameter 500.
    return {QPointF(0.25 * w + 0.55 * w, 0.5 * h - 0.25 * h), std::min(0.5 * w, h)};
}

GlassBackdrop::Glow GlassBackdrop::infoGlow(const QSizeF &size)
{
    const double w = size.width();
    const double h = size.height();
    // A 1000 × 600 layer gives the centre (175, 660) and the diameter 450: the centre lies below
    // the lower edge, so just the upper part shows.
    return {QPointF(0.225 * w - 0.05 * w, 0.5 * h + 0.6 * h), std::min(0.45 * w, h)};
}

void GlassBackdrop::resizeEvent(QResizeEvent *event)
{
    m_cache = QPixmap();
    QWidget::resizeEvent(event);
}

namespace {

// A disc blurred with a Gaussian of deviation `sigma`, as a radial gradient: the edge profile of a wide disc.
void paintBlurredDisc(QPainter &painter, const GlassBackdrop::Glow &glow, const QColor &colour, double sigma)
{
    const double radius = glow.diameter / 2;
    // Three deviations past the rim coverage is down to about 0.1 percent, so ending there leaves
    // no visible edge. A diameter of 500 with sigma 120 reaches 250 + 360 = 610.
    const double reach = radius + 3 * sigma;
    if (reach <= 0)
        return;
    QRadialGradient gradient(glow.centre, reach);
    constexpr int stops = 32;
    for (int i = 0; i <= stops; ++i) {
        const double r = reach * i / stops;
        // Half at the disc's rim, near 1 well inside and near 0 well outside; it scales the
        // colour's own alpha.
        const double coverage = 0.5 * std::erfc((r - radius) / (sigma * std::numbers::sqrt2));
        QColor c = colour;
        c.setAlphaF(float(colour.alphaF() * std::clamp(coverage, 0.0, 1.0)));
        gradient.setColorAt(double(i) / stops, c);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(glow.centre, reach, reach);
}

} // namespace

void GlassBackdrop::paintEvent(QPaintEvent *event)
{
    const qreal dpr = devicePixelRatioF();
    // The pixmap's size is in device pixels, hence the factor: 800 × 600 at ratio 1.5 is 1200 ×
    // 900. Moving to a screen with another ratio therefore rebuilds it.
    if (m_cache.isNull() || m_cache.size() != size() * dpr) {
        m_cache = QPixmap(size() * dpr);
        // Set before the painter opens, so the glows can be placed in logical coordinates.
        m_cache.setDevicePixelRatio(dpr);
        m_cache.fill(PBXTheme::background.resolve());
        QPainter cache(&m_cache);
        cache.setRenderHint(QPainter::Antialiasing);
        paintBlurredDisc(cache, accentGlow(size()), PBXTheme::accent.resolve(0.11), 120);
        paintBlurredDisc(cache, infoGlow(size()), PBXTheme::info.resolve(0.08), 130);
    }
    // Only what is exposed: the small animations above it (a pulsing marker, the brand mark) repaint the backdrop
    // under them on every frame, and copying the whole window's picture for each would cost more than the frame.
    QPainter painter(this);
    // The target is in logical and the source in device pixels: at ratio 2 the exposed rectangle
    // (10, 20, 30 × 40) is copied from (20, 40, 60 × 80).
    for (const QRect &rect : event->region())
        painter.drawPixmap(rect, m_cache, QRectF(QRectF(rect).topLeft() * dpr, QSizeF(rect.size()) * dpr).toRect());
}

} // namespace tarnel
