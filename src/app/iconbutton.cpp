/*
 * Paints a glyph in the middle of a fixed square button and takes clicks only within a circle. The
 * symbol is kept as a name and drawn anew at each paint, so a new symbol or appearance only asks
 * for a repaint.
 */
#include "app/iconbutton.h"

#include "app/effects.h"

#include <QPainter>

#include <cmath>

namespace tarnel {

IconButton::IconButton(
    const QString &symbol, const QString &help, qreal side, qreal glyphSize, QFont::Weight weight, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_glyphSize(glyphSize)
    , m_weight(weight)
{
    const int frame = int(std::lround(side));
    setFixedSize(frame, frame);
    setCursor(Qt::PointingHandCursor);
    setHelp(help);
    new GlassIconStyle(this);
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void IconButton::setSymbol(const QString &symbol)
{
    if (m_symbol == symbol)
        return;
    m_symbol = symbol;
    update();
}

void IconButton::setHelp(const QString &help)
{
    setToolTip(help);
    setAccessibleName(help);
}

void IconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!isEnabled())
        painter.setOpacity(0.4);
    const qreal side = glyph::boxSide(m_glyphSize);
    const QRectF box(width() / 2.0 - side / 2, height() / 2.0 - side / 2, side, side);
    glyph::paint(painter, m_symbol, box, PBXTheme::muted.resolve(), m_weight);
}

bool IconButton::hitButton(const QPoint &pos) const
{
    const qreal radius = std::min(width(), height()) / 2.0;
    // The floating-point rectangle gives the true centre, where QRect would round it to a whole
    // pixel. With a side of 28 the radius is 14: (14, 0) hits, while the corner (0, 0), about 19.8
    // away, misses.
    const QPointF d = QPointF(pos) - QRectF(rect()).center();
    return std::hypot(d.x(), d.y()) <= radius;
}

} // namespace tarnel
