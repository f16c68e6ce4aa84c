#pragma once

// A ring chart: coloured arcs in proportion to a list of amounts, from 12 o'clock clockwise, over a background
// ring. It draws no text; a page lays its own figure over it.
//
// The ring's stroke is centred on the circle that fits the size × size frame, so half of it lies outside that
// frame; a widget cannot paint outside itself, so the widget is larger by the thickness and the frame sits
// in its middle (frameRect()).

#include "app/pbxtheme.h"

#include <QList>
#include <QPair>
#include <QWidget>

namespace tarnel {

class Motion;

class Donut : public QWidget {
    Q_OBJECT
public:
    struct Segment {
        double amount;
        ThemeColor color;
    };

    explicit Donut(
        const QList<Segment> &segments = {}, qreal size = 104, qreal thickness = 11, QWidget *parent = nullptr);

    // A change of the total moves the arc ends under a spring; a change that keeps the total jumps.
    void setSegments(const QList<Segment> &segments);
    const QList<Segment> &segments() const { return m_segments; }
    qreal chartSize() const { return m_size; }
    qreal thickness() const { return m_thickness; }

    // Start and end of each arc as fractions of the circle from 12 o'clock clockwise; nothing when the total
    // is 0 or less.
    static QList<QPair<double, double>> arcs(const QList<double> &amounts);
    // The arcs drawn now (during an animation, between the old and the new ones).
    QList<QPair<double, double>> shownArcs() const;
    // The size × size frame the ring is centred on.
    QRectF frameRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static double total(const QList<Segment> &segments);

    QList<Segment> m_segments;
    qreal m_size;
    qreal m_thickness;
    QList<double> m_fromEnds; // arc ends when the running change began
    Motion *m_motion;
};

} // namespace tarnel
