#pragma once

// The soft drop shadow of raised panels, painted by the panel itself in a margin around its card rather than
// by a graphics effect: an effect redraws the panel and every child into a new picture on each repaint, draws
// the children's own effects badly, and is cut off where the panel's parent ends. Main thread only.

#include <QColor>
#include <QMargins>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace tarnel {

struct SoftShadow {
    QColor colour;
    qreal blur; // how far the shadow spreads beyond the card's edge, in points
    QPointF offset;
    qreal radius; // the card's corner radius

    // The room the shadow needs around the card, on each side.
    QMargins margins() const;
    // Paints the shadow of a card filling `card`; blurred once per size and kept in the shape cache.
    void paint(QPainter &painter, const QRectF &card) const;
};

} // namespace tarnel
