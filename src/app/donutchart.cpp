/*
 * Draws amounts as arcs that together close the circle, and moves them when the total changes.
 * setSegments() stores the arc ends drawn at that moment and runs the motion from 0 to 1; each
 * step repaints, and shownArcs() blends the stored ends with the new ones. When no ends are
 * stored, the new arcs are drawn as they are.
 */
#include "app/donutchart.h"

#include "app/effects.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tarnel {

Donut::Donut(const QList<Segment> &segments, qreal size, qreal thickness, QWidget *parent)
    : QWidget(parent)
    , m_segments(segments)
    , m_size(size)
    , m_thickness(thickness)
    , m_motion(Motion::spring(0.6, 0.85, 1.0, this))
{
    const QSize whole = sizeHint();
    setFixedSize(whole);
    connect(m_motion, &Motion::valueChanged, this, qOverload<>(&QWidget::update));
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

QSize Donut::sizeHint() const
{
    // Half the thickness is added on each side: 104 and 11 give 115, and frameRect() then starts
    // 5.5 in from the edge, just where the stroke's outer half fits.
    const int side = int(std::ceil(m_size + m_thickness));
    return QSize(side, side);
}

QRectF Donut::frameRect() const
{
    const QPointF centre = QRectF(rect()).center();
    return QRectF(centre.x() - m_size / 2, centre.y() - m_size / 2, m_size, m_size);
}

double Donut::total(const QList<Segment> &segments)
{
    double sum = 0;
    for (const Segment &segment : segments)
        sum += segment.amount;
    return sum;
}

QList<QPair<double, double>> Donut::arcs(const QList<double> &amounts)
{
    double sum = 0;
    for (const double amount : amounts)
        sum += amount;
    QList<QPair<double, double>> list;
    // Guards the division below, and written this way it also catches a sum that is NaN. Amounts 1
    // and 3 give the arcs 0 to 0.25 and 0.25 to 1.
    if (!(sum > 0))
        return list;
    double start = 0;
    for (const double amount : amounts) {
        const double end = start + amount / sum;
        list.append({start, end});
        start = end;
    }
    return list;
}

void Donut::setSegments(const QList<Segment> &segments)
{
    const double before = total(m_segments);
    const double after = total(segments);
    // Read before m_segments is replaced, since shownArcs() depends on it. Taking the drawn ends
    // and not the final ones lets a change in mid-animation carry on without a jump.
    QList<double> ends;
    for (const auto &arc : shownArcs())
        ends.append(arc.second);
    m_segments = segments;
    if (after != before && before > 0 && after > 0 && !ends.isEmpty()) {
        // Keyed on the total: the arc ends move from where they are drawn now.
        m_fromEnds = ends;
        m_motion->jumpTo(0.0);
        m_motion->animateTo(1.0);
    } else {
        // Clearing the stored ends makes shownArcs() return the new arcs directly, and the jump to
        // 1 leaves the motion at its end value.
        m_fromEnds.clear();
        m_motion->jumpTo(1.0);
    }
    update();
}

QList<QPair<double, double>> Donut::shownArcs() const
{
    QList<double> amounts;
    for (const Segment &segment : m_segments)
        amounts.append(segment.amount);
    QList<QPair<double, double>> target = arcs(amounts);
    if (m_fromEnds.isEmpty() || target.isEmpty())
        return target;
    const double p = m_motion->value();
    double start = 0;
    for (int i = 0; i < target.size(); ++i) {
        // Arcs beyond the old count grow out of the last old end: going from two arcs to three,
        // the third starts from 1. Each arc begins where the previous one ends, so no gap opens on
        // the way; halfway from 0.25 to 0.5 the end lies at 0.375.
        const double from = i < m_fromEnds.size() ? m_fromEnds[i] : m_fromEnds.last();
        const double end = from + (target[i].second - from) * p;
        target[i] = {start, end};
        start = end;
    }
    return target;
}

void Donut::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const QRectF frame = frameRect();
    const auto pen = [this](const QColor &colour) {
        // Flat caps end exactly at the arc's fraction; round or square ones would reach half the
        // thickness into the neighbouring arc.
        QPen p(colour, m_thickness, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        p.setMiterLimit(10);
        return p;
    };
    painter.setPen(pen(PBXTheme::line.resolve()));
    painter.drawEllipse(frame);

    const QList<QPair<double, double>> shown = shownArcs();
    for (int i = 0; i < shown.size() && i < m_segments.size(); ++i) {
        const auto [start, end] = shown[i];
        // An amount of 0 gives an arc without length, which is skipped.
        if (!(end > start))
            continue;
        // Fraction 0 at 12 o'clock, running clockwise (Qt's angles run counter-clockwise from 3 o'clock).
        QPainterPath arc;
        arc.arcMoveTo(frame, 90.0 - 360.0 * start);
        // The sweep is negative to run clockwise: the arc from 0.25 to 0.5 starts at angle 0, 3
        // o'clock, and turns by -90 to 6 o'clock.
        arc.arcTo(frame, 90.0 - 360.0 * start, -360.0 * (end - start));
        painter.strokePath(arc, pen(m_segments[i].color.resolve()));
    }
}

} // namespace tarnel
