/*
 * Paints a circle that fills the widget, with an optional ring over its edge, and passes changes
 * on to a GlowPulse once enablePulse() has made one. Until then setPulsing() has no effect.
 */
#include "app/statusdot.h"

#include <QPainter>

#include <cmath>

namespace tarnel {

StatusDot::StatusDot(qreal diameter, const ThemeColor &color, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
{
    // The circle fills this rounded frame, so a diameter of 7.5 is painted 8 across.
    const int side = int(std::ceil(diameter));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void StatusDot::setColor(const ThemeColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    if (m_pulse)
        m_pulse->setColor(color);
    update();
}

void StatusDot::setRing(const ThemeColor &color, qreal width)
{
    m_ring = color;
    m_ringWidth = width;
    if (m_pulse)
        m_pulse->markerChanged();
    update();
}

void StatusDot::enablePulse(bool active)
{
    if (m_pulse) {
        m_pulse->setActive(active);
        return;
    }
    m_pulse = new GlowPulse(this, active, m_color);
}

void StatusDot::setPulsing(bool active)
{
    if (m_pulse)
        m_pulse->setActive(active);
}

void StatusDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color.resolve());
    painter.drawEllipse(frame);
    // A width of 0 has to be skipped here, as Qt draws a pen of width 0 one pixel wide.
    if (m_ring && m_ringWidth > 0) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(m_ring->resolve(), m_ringWidth));
        // Half the stroke falls outside its path: a ring 2 wide is moved in by 1 to stay
        // unclipped.
        const qreal inset = m_ringWidth / 2;
        painter.drawEllipse(frame.adjusted(inset, inset, -inset, -inset));
    }
}

} // namespace tarnel
