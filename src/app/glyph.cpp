#include "app/glyph.h"

#include "app/iconset.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>
#include <numbers>

namespace tarnel {

namespace glyph {

namespace {

// Every icon is drawn on a 24 × 24 grid, scaled to its box.
constexpr qreal grid = 24.0;

qreal strokeWidth(QFont::Weight weight)
{
    if (weight >= QFont::Bold)
        return 2.6;
    if (weight >= QFont::DemiBold)
        return 2.3;
    if (weight >= QFont::Medium)
        return 2.05;
    if (weight <= QFont::Light)
        return 1.5;
    return 1.8;
}

struct Pen {
    QPainter &p;
    QColor colour;
    qreal width;

    void stroke(const QPainterPath &path) const
    {
        p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    void fill(const QPainterPath &path) const
    {
        // A thin outline of the same colour softens the corners of solid shapes.
        p.setPen(QPen(colour, 0.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(colour);
        p.drawPath(path);
    }
    void line(qreal x1, qreal y1, qreal x2, qreal y2) const
    {
        QPainterPath path(QPointF(x1, y1));
        path.lineTo(x2, y2);
        stroke(path);
    }
    void circle(qreal cx, qreal cy, qreal r) const
    {
        QPainterPath path;
        path.addEllipse(QPointF(cx, cy), r, r);
        stroke(path);
    }
    void dot(qreal cx, qreal cy, qreal r) const
    {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QPointF(cx, cy), r, r);
    }
};

// An arc of the circle around (cx, cy), angles in degrees counter-clockwise from three o'clock.
QPainterPath arc(qreal cx, qreal cy, qreal r, qreal start, qreal sweep)
{
    const QRectF circle(cx - r, cy - r, 2 * r, 2 * r);
    QPainterPath path;
    path.arcMoveTo(circle, start);
    path.arcTo(circle, start, sweep);
    return path;
}

QPointF onCircle(qreal cx, qreal cy, qreal r, qreal degrees)
{
    const qreal a = degrees * std::numbers::pi / 180.0;
    return QPointF(cx + r * std::cos(a), cy - r * std::sin(a));
}

// An arrowhead at `tip`, pointing along `direction` (not normalised), with arms of length `arm`.
QPainterPath arrowhead(QPointF tip, QPointF direction, qreal arm)
{
    const qreal length = std::hypot(direction.x(), direction.y());
    const QPointF d = direction / length;
    const QPointF n(-d.y(), d.x());
    QPainterPath path(tip - arm * (d - n) / std::numbers::sqrt2);
    path.lineTo(tip);
    path.lineTo(tip - arm * (d + n) / std::numbers::sqrt2);
    return path;
}

// A handset lying from the earpiece (top left) to the mouthpiece (bottom right).
QPainterPath handset()
{
    QPainterPath path(QPointF(6.0, 2.6));
    path.lineTo(9.6, 6.2);
    path.quadTo(9.9, 6.6, 9.6, 7.0);
    path.lineTo(8.2, 8.6);
    path.cubicTo(9.2, 11.6, 12.4, 14.8, 15.4, 15.8);
    path.lineTo(17.0, 14.4);
    path.quadTo(17.4, 14.1, 17.8, 14.4);
    path.lineTo(21.4, 18.0);
    path.quadTo(21.7, 18.4, 21.4, 18.8);
    path.lineTo(19.6, 20.6);
    path.cubicTo(12.0, 22.6, 1.4, 12.0, 3.4, 4.4);
    path.lineTo(5.2, 2.6);
    path.quadTo(5.6, 2.3, 6.0, 2.6);
    path.closeSubpath();
    return path;
}

// A handset lying face down, as on a hook.
QPainterPath handsetDown()
{
    QPainterPath path(QPointF(2.4, 14.6));
    path.cubicTo(2.2, 11.2, 7.0, 8.6, 12.0, 8.6);
    path.cubicTo(17.0, 8.6, 21.8, 11.2, 21.6, 14.6);
    path.lineTo(21.4, 15.8);
    path.quadTo(21.3, 16.4, 20.7, 16.4);
    path.lineTo(17.6, 16.0);
    path.quadTo(17.0, 15.9, 17.0, 15.3);
    path.lineTo(16.9, 13.6);
    path.cubicTo(13.8, 12.6, 10.2, 12.6, 7.1, 13.6);
    path.lineTo(7.0, 15.3);
    path.quadTo(7.0, 15.9, 6.4, 16.0);
    path.lineTo(3.3, 16.4);
    path.quadTo(2.7, 16.4, 2.6, 15.8);
    path.closeSubpath();
    return path;
}

QPainterPath roundedRect(qreal x, qreal y, qreal w, qreal h, qreal r)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, w, h), r, r);
    return path;
}

// A head and shoulders inside a circle of radius `r` around (cx, cy).
void personInCircle(const Pen &pen, qreal cx, qreal cy, qreal r)
{
    const qreal k = r / 9.5;
    pen.circle(cx, cy, r);
    pen.circle(cx, cy - 2.6 * k, 3.1 * k);
    QPainterPath shoulders(QPointF(cx - 6.2 * k, cy + 6.6 * k));
    shoulders.cubicTo(cx - 4.4 * k, cy + 3.2 * k, cx + 4.4 * k, cy + 3.2 * k, cx + 6.2 * k, cy + 6.6 * k);
    pen.stroke(shoulders);
}

// A line from `from` to `to` with an open arrowhead at `to`.
void arrowLine(const Pen &pen, QPointF from, QPointF to, qreal arm)
{
    pen.line(from.x(), from.y(), to.x(), to.y());
    pen.stroke(arrowhead(to, to - from, arm));
}

// A microphone capsule on its stand; the muted form is solid and struck through.
void microphone(const Pen &pen, bool muted)
{
    const QPainterPath capsule = roundedRect(8.8, 2.4, 6.4, 12.2, 3.2);
    if (muted)
        pen.fill(capsule);
    else
        pen.stroke(capsule);
    QPainterPath holder(QPointF(5.4, 11.2));
    holder.arcTo(QRectF(5.4, 4.6, 13.2, 13.2), 180, 180);
    pen.stroke(holder);
    pen.line(12, 17.8, 12, 21.2);
    pen.line(8.6, 21.2, 15.4, 21.2);
    if (muted)
        pen.line(4.2, 3.0, 20.2, 20.6);
}

void playTriangle(const Pen &pen)
{
    QPainterPath triangle(QPointF(7.2, 4.4));
    triangle.lineTo(19.6, 12);
    triangle.lineTo(7.2, 19.6);
    triangle.closeSubpath();
    pen.p.setPen(QPen(pen.colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    pen.p.setBrush(pen.colour);
    pen.p.drawPath(triangle);
}

void pauseBars(const Pen &pen, qreal bar)
{
    QPainterPath bars;
    bars.addRoundedRect(QRectF(9.2 - bar, 4.2, bar, 15.6), bar / 3, bar / 3);
    bars.addRoundedRect(QRectF(14.8, 4.2, bar, 15.6), bar / 3, bar / 3);
    pen.p.setPen(Qt::NoPen);
    pen.p.setBrush(pen.colour);
    pen.p.drawPath(bars);
}

// A sheet of paper with its upper right corner folded.
QPainterPath page()
{
    QPainterPath path(QPointF(14.2, 2.6));
    path.lineTo(6.6, 2.6);
    path.quadTo(4.6, 2.6, 4.6, 4.6);
    path.lineTo(4.6, 19.4);
    path.quadTo(4.6, 21.4, 6.6, 21.4);
    path.lineTo(17.4, 21.4);
    path.quadTo(19.4, 21.4, 19.4, 19.4);
    path.lineTo(19.4, 7.8);
    path.closeSubpath();
    path.moveTo(14.2, 2.6);
    path.lineTo(14.2, 7.8);
    path.lineTo(19.4, 7.8);
    return path;
}

// Two links of a chain, lying from the lower left to the upper right.
void chain(const Pen &pen)
{
    QTransform turn;
    turn.translate(12, 12);
    turn.rotate(-45);
    turn.translate(-12, -12);
    pen.stroke(turn.map(roundedRect(3.0, 9.0, 10.4, 6.0, 3.0)));
    pen.stroke(turn.map(roundedRect(10.6, 9.0, 10.4, 6.0, 3.0)));
}

// An in-tray: an open box with a notch in its front.
void tray(const Pen &pen)
{
    QPainterPath box(QPointF(2.8, 13.4));
    box.lineTo(5.6, 4.6 + 7.0);
    box.moveTo(2.8, 13.4);
    box.lineTo(2.8, 19.0);
    box.quadTo(2.8, 20.6, 4.4, 20.6);
    box.lineTo(19.6, 20.6);
    box.quadTo(21.2, 20.6, 21.2, 19.0);
    box.lineTo(21.2, 13.4);
    box.lineTo(18.4, 11.6);
    pen.stroke(box);
    QPainterPath notch(QPointF(2.8, 13.4));
    notch.lineTo(8.2, 13.4);
    notch.lineTo(9.4, 16.0);
    notch.lineTo(14.6, 16.0);
    notch.lineTo(15.8, 13.4);
    notch.lineTo(21.2, 13.4);
    pen.stroke(notch);
}

using Drawing = std::function<void(const Pen &)>;

const QHash<QString, Drawing> &drawings()
{
    static const QHash<QString, Drawing> table{
        {QStringLiteral("phone"), [](const Pen &pen) { pen.stroke(handset()); }},
        {QStringLiteral("phone.fill"), [](const Pen &pen) { pen.fill(handset()); }},
        {QStringLiteral("phone.down.fill"), [](const Pen &pen) { pen.fill(handsetDown()); }},
        {QStringLiteral("phone.arrow.down.left.fill"),
            [](const Pen &pen) {
                pen.fill(handset());
                pen.line(21.6, 2.4, 14.4, 9.6);
                pen.stroke(arrowhead(QPointF(14.4, 9.6), QPointF(-1, 1), 5.0));
            }},
        {QStringLiteral("chart.pie"),
            [](const Pen &pen) {
                pen.stroke(arc(11.0, 13.0, 8.5, 90, 270));
                QPainterPath wedge(QPointF(11.0, 4.5));
                wedge.lineTo(11.0, 13.0);
                wedge.lineTo(19.5, 13.0);
                pen.stroke(wedge);
                // The slice taken out, a little apart from the rest.
                QPainterPath slice(QPointF(13.0, 2.5));
                slice.arcTo(QRectF(4.5, 2.5, 17.0, 17.0), 90, -90);
                slice.lineTo(13.0, 11.0);
                slice.closeSubpath();
                pen.stroke(slice);
            }},
        {QStringLiteral("dot.radiowaves.left.and.right"),
            [](const Pen &pen) {
                pen.dot(12, 12, 2.2);
                pen.stroke(arc(12, 12, 5.5, 140, 80));
                pen.stroke(arc(12, 12, 5.5, -40, 80));
                pen.stroke(arc(12, 12, 9.5, 145, 70));
                pen.stroke(arc(12, 12, 9.5, -35, 70));
            }},
        {QStringLiteral("chart.bar.xaxis"),
            [](const Pen &pen) {
                pen.line(3, 20.5, 21, 20.5);
                pen.line(7, 16.5, 7, 11);
                pen.line(12, 16.5, 12, 5);
                pen.line(17, 16.5, 17, 13);
            }},
        {QStringLiteral("arrow.uturn.backward"),
            [](const Pen &pen) {
                QPainterPath path(QPointF(4.5, 9.5));
                path.lineTo(15.0, 9.5);
                path.cubicTo(18.6, 9.5, 21.0, 12.0, 21.0, 15.2);
                path.cubicTo(21.0, 18.4, 18.6, 20.8, 15.0, 20.8);
                path.lineTo(11.5, 20.8);
                pen.stroke(path);
                pen.stroke(arrowhead(QPointF(4.5, 9.5), QPointF(-1, 0), 6.0));
            }},
        {QStringLiteral("person.crop.rectangle.stack"),
            [](const Pen &pen) {
                pen.line(6.5, 3.2, 17.5, 3.2);
                pen.stroke(roundedRect(3.2, 6.5, 17.6, 14.5, 2.6));
                pen.circle(12, 11.6, 2.6);
                QPainterPath shoulders(QPointF(7.4, 18.6));
                shoulders.cubicTo(8.6, 15.6, 15.4, 15.6, 16.6, 18.6);
                pen.stroke(shoulders);
            }},
        {QStringLiteral("calendar"),
            [](const Pen &pen) {
                pen.stroke(roundedRect(3.2, 4.8, 17.6, 16.2, 2.8));
                pen.line(3.2, 9.8, 20.8, 9.8);
                pen.line(8, 2.8, 8, 6.4);
                pen.line(16, 2.8, 16, 6.4);
                for (int row = 0; row < 2; ++row)
                    for (int column = 0; column < 3; ++column)
                        pen.dot(8 + 4 * column, 13.6 + 3.8 * row, 0.95);
            }},
        {QStringLiteral("clock.arrow.circlepath"),
            [](const Pen &pen) {
                // A clock face left open at the lower left, where an arrow turns it backwards.
                pen.stroke(arc(12.6, 12, 8.6, 215, -290));
                const QPointF tip = onCircle(12.6, 12, 8.6, 215);
                pen.stroke(arrowhead(tip, QPointF(0.4, 1.0), 4.2));
                QPainterPath hands(QPointF(12.6, 7.6));
                hands.lineTo(12.6, 12.4);
                hands.lineTo(15.6, 14.2);
                pen.stroke(hands);
            }},
        {QStringLiteral("person.2"),
            [](const Pen &pen) {
                pen.circle(9.0, 8.4, 3.3);
                QPainterPath front(QPointF(2.6, 20.0));
                front.cubicTo(3.2, 14.8, 14.8, 14.8, 15.4, 20.0);
                pen.stroke(front);
                pen.stroke(arc(16.6, 8.8, 2.8, 120, -230));
                QPainterPath back(QPointF(17.4, 14.6));
                back.cubicTo(19.8, 14.9, 21.2, 16.8, 21.4, 19.6);
                pen.stroke(back);
            }},
        {QStringLiteral("clock"),
            [](const Pen &pen) {
                pen.circle(12, 12, 9);
                QPainterPath hands(QPointF(12, 7));
                hands.lineTo(12, 12.4);
                hands.lineTo(15.4, 14.4);
                pen.stroke(hands);
            }},
        {QStringLiteral("person.crop.circle"), [](const Pen &pen) { personInCircle(pen, 12, 12, 9.5); }},
        {QStringLiteral("person.crop.circle.badge.plus"),
            [](const Pen &pen) {
                personInCircle(pen, 10.2, 13.2, 8.4);
                pen.line(19.4, 2.4, 19.4, 8.6);
                pen.line(16.3, 5.5, 22.5, 5.5);
            }},
        {QStringLiteral("rectangle.portrait.and.arrow.right"),
            [](const Pen &pen) {
                QPainterPath door(QPointF(13.0, 3.6));
                door.lineTo(6.4, 3.6);
                door.quadTo(4.0, 3.6, 4.0, 6.0);
                door.lineTo(4.0, 18.0);
                door.quadTo(4.0, 20.4, 6.4, 20.4);
                door.lineTo(13.0, 20.4);
                pen.stroke(door);
                pen.line(10.0, 12.0, 20.8, 12.0);
                pen.stroke(arrowhead(QPointF(20.8, 12.0), QPointF(1, 0), 5.0));
            }},
        {QStringLiteral("slider.horizontal.3"),
            [](const Pen &pen) {
                const struct {
                    qreal y;
                    qreal knob;
                } rows[] = {{5.5, 15.5}, {12.0, 8.0}, {18.5, 13.0}};
                for (const auto &row : rows) {
                    pen.line(3.0, row.y, row.knob - 2.6, row.y);
                    pen.line(row.knob + 2.6, row.y, 21.0, row.y);
                    pen.circle(row.knob, row.y, 2.2);
                }
            }},
        {QStringLiteral("chevron.left"),
            [](const Pen &pen) {
                QPainterPath path(QPointF(15.0, 4.5));
                path.lineTo(7.5, 12.0);
                path.lineTo(15.0, 19.5);
                pen.stroke(path);
            }},
        {QStringLiteral("chevron.right"),
            [](const Pen &pen) {
                QPainterPath path(QPointF(9.0, 4.5));
                path.lineTo(16.5, 12.0);
                path.lineTo(9.0, 19.5);
                pen.stroke(path);
            }},
        {QStringLiteral("chevron.down"),
            [](const Pen &pen) {
                QPainterPath path(QPointF(4.5, 9.0));
                path.lineTo(12.0, 16.5);
                path.lineTo(19.5, 9.0);
                pen.stroke(path);
            }},
        {QStringLiteral("sun.max"),
            [](const Pen &pen) {
                pen.circle(12, 12, 4.2);
                for (int i = 0; i < 8; ++i) {
                    const QPointF from = onCircle(12, 12, 7.2, i * 45.0);
                    const QPointF to = onCircle(12, 12, 9.8, i * 45.0);
                    pen.line(from.x(), from.y(), to.x(), to.y());
                }
            }},
        {QStringLiteral("moon"),
            [](const Pen &pen) {
                QPainterPath disc;
                disc.addEllipse(QPointF(11.4, 12.6), 8.6, 8.6);
                QPainterPath bite;
                bite.addEllipse(QPointF(16.6, 7.4), 7.0, 7.0);
                pen.stroke(disc.subtracted(bite));
            }},
        {QStringLiteral("headphones"),
            [](const Pen &pen) {
                QPainterPath band(QPointF(4.0, 15.0));
                band.lineTo(4.0, 12.0);
                band.cubicTo(4.0, 7.4, 7.6, 3.8, 12.0, 3.8);
                band.cubicTo(16.4, 3.8, 20.0, 7.4, 20.0, 12.0);
                band.lineTo(20.0, 15.0);
                pen.stroke(band);
                pen.stroke(roundedRect(3.2, 13.6, 4.6, 7.0, 1.8));
                pen.stroke(roundedRect(16.2, 13.6, 4.6, 7.0, 1.8));
            }},
        {QStringLiteral("arrow.counterclockwise"),
            [](const Pen &pen) {
                // Open at the upper left; the head ends the counter-clockwise run at the upper right.
                pen.stroke(arc(12, 12.6, 8.0, 150, 270));
                const qreal end = 150 + 270;
                const QPointF tip = onCircle(12, 12.6, 8.0, end);
                const qreal a = end * std::numbers::pi / 180.0;
                pen.stroke(arrowhead(tip, QPointF(-std::sin(a), -std::cos(a)), 4.2));
            }},
        {QStringLiteral("magnifyingglass"),
            [](const Pen &pen) {
                pen.circle(10.4, 10.4, 6.6);
                pen.line(15.2, 15.2, 20.4, 20.4);
            }},
        {QStringLiteral("info.circle"),
            [](const Pen &pen) {
                pen.circle(12, 12, 9.2);
                pen.dot(12, 7.7, 1.25);
                pen.line(12, 11.0, 12, 16.8);
            }},
        {QStringLiteral("phone.arrow.down.left"),
            [](const Pen &pen) {
                pen.stroke(handset());
                arrowLine(pen, QPointF(21.6, 2.4), QPointF(14.4, 9.6), 5.0);
            }},
        {QStringLiteral("phone.arrow.up.right"),
            [](const Pen &pen) {
                pen.stroke(handset());
                arrowLine(pen, QPointF(14.4, 9.6), QPointF(21.6, 2.4), 5.0);
            }},
        // The panel names a few outlined forms that have no drawing of their own; they are drawn solid.
        {QStringLiteral("phone.down"), [](const Pen &pen) { pen.fill(handsetDown()); }},
        {QStringLiteral("mic"), [](const Pen &pen) { microphone(pen, false); }},
        {QStringLiteral("mic.slash"), [](const Pen &pen) { microphone(pen, true); }},
        {QStringLiteral("mic.slash.fill"), [](const Pen &pen) { microphone(pen, true); }},
        {QStringLiteral("play"), [](const Pen &pen) { playTriangle(pen); }},
        {QStringLiteral("play.fill"), [](const Pen &pen) { playTriangle(pen); }},
        {QStringLiteral("pause"), [](const Pen &pen) { pauseBars(pen, 3.0); }},
        {QStringLiteral("pause.fill"), [](const Pen &pen) { pauseBars(pen, 4.6); }},
        {QStringLiteral("stop.fill"), [](const Pen &pen) { pen.fill(roundedRect(6.0, 6.0, 12.0, 12.0, 2.0)); }},
        {QStringLiteral("square.grid.3x3"),
            [](const Pen &pen) {
                QPainterPath cells;
                for (int row = 0; row < 3; ++row)
                    for (int column = 0; column < 3; ++column)
                        cells.addRoundedRect(QRectF(3.2 + 6.4 * column, 3.2 + 6.4 * row, 4.4, 4.4), 1.0, 1.0);
                Pen{pen.p, pen.colour, pen.width * 0.75}.stroke(cells);
            }},
        {QStringLiteral("questionmark.bubble"),
            [](const Pen &pen) {
                QPainterPath tail(QPointF(6.4, 16.0));
                tail.lineTo(5.6, 21.4);
                tail.lineTo(11.6, 16.0);
                tail.closeSubpath();
                pen.stroke(roundedRect(2.8, 3.2, 18.4, 13.8, 4.2).united(tail).simplified());
                QPainterPath mark(QPointF(9.6, 8.2));
                mark.cubicTo(9.6, 5.0, 14.6, 5.0, 14.6, 8.0);
                mark.cubicTo(14.6, 10.0, 12.0, 10.2, 12.0, 12.2);
                pen.stroke(mark);
                pen.dot(12, 14.3, pen.width * 0.62);
            }},
        {QStringLiteral("arrow.right.arrow.left"),
            [](const Pen &pen) {
                arrowLine(pen, QPointF(3.6, 7.6), QPointF(20.2, 7.6), 3.8 * std::numbers::sqrt2);
                arrowLine(pen, QPointF(20.4, 16.4), QPointF(3.8, 16.4), 3.8 * std::numbers::sqrt2);
            }},
        {QStringLiteral("arrow.left.arrow.right"),
            [](const Pen &pen) {
                arrowLine(pen, QPointF(20.4, 7.6), QPointF(3.8, 7.6), 3.8 * std::numbers::sqrt2);
                arrowLine(pen, QPointF(3.6, 16.4), QPointF(20.2, 16.4), 3.8 * std::numbers::sqrt2);
            }},
        {QStringLiteral("delete.left"),
            [](const Pen &pen) {
                // A key pointing left with a cross in it.
                QPainterPath key(QPointF(8.4, 5));
                key.lineTo(19.4, 5);
                key.quadTo(21.6, 5, 21.6, 7.2);
                key.lineTo(21.6, 16.8);
                key.quadTo(21.6, 19, 19.4, 19);
                key.lineTo(8.4, 19);
                key.lineTo(2.4, 12);
                key.closeSubpath();
                pen.stroke(key);
                pen.line(11.4, 9.2, 17, 14.8);
                pen.line(17, 9.2, 11.4, 14.8);
            }},
        {QStringLiteral("checkmark"),
            [](const Pen &pen) {
                QPainterPath tick(QPointF(4.6, 12.8));
                tick.lineTo(9.6, 17.8);
                tick.lineTo(19.6, 6.2);
                pen.stroke(tick);
            }},
        {QStringLiteral("xmark"),
            [](const Pen &pen) {
                pen.line(6, 6, 18, 18);
                pen.line(18, 6, 6, 18);
            }},
        {QStringLiteral("plus"),
            [](const Pen &pen) {
                pen.line(12, 5, 12, 19);
                pen.line(5, 12, 19, 12);
            }},
        // The forms workspace: documents, links, the drafts tray, the lock of legal drafts.
        {QStringLiteral("doc"), [](const Pen &pen) { pen.stroke(page()); }},
        {QStringLiteral("doc.text"),
            [](const Pen &pen) {
                pen.stroke(page());
                pen.line(8.2, 12.2, 15.8, 12.2);
                pen.line(8.2, 15.6, 15.8, 15.6);
                pen.line(8.2, 8.8, 11.2, 8.8);
            }},
        {QStringLiteral("link"), [](const Pen &pen) { chain(pen); }},
        {QStringLiteral("link.badge.plus"),
            [](const Pen &pen) {
                chain(pen);
                pen.line(18.4, 14.2, 18.4, 21.4);
                pen.line(14.8, 17.8, 22.0, 17.8);
            }},
        {QStringLiteral("lock"),
            [](const Pen &pen) {
                pen.stroke(roundedRect(4.6, 10.6, 14.8, 10.6, 2.4));
                QPainterPath shackle(QPointF(8.0, 10.6));
                shackle.lineTo(8.0, 7.4);
                shackle.cubicTo(8.0, 2.4, 16.0, 2.4, 16.0, 7.4);
                shackle.lineTo(16.0, 10.6);
                pen.stroke(shackle);
            }},
        {QStringLiteral("tray"), [](const Pen &pen) { tray(pen); }},
        {QStringLiteral("tray.full"),
            [](const Pen &pen) {
                tray(pen);
                pen.line(7.6, 5.0, 16.4, 5.0);
                pen.line(6.8, 8.4, 17.2, 8.4);
            }},
        {QStringLiteral("arrow.clockwise"),
            [](const Pen &pen) {
                // Open at the upper right; the head ends the clockwise run at the upper left.
                pen.stroke(arc(12, 12.6, 8.0, 30, -270));
                const qreal end = 30 - 270;
                const QPointF tip = onCircle(12, 12.6, 8.0, end);
                const qreal a = end * std::numbers::pi / 180.0;
                pen.stroke(arrowhead(tip, QPointF(std::sin(a), std::cos(a)), 4.2));
            }},
        {QStringLiteral("arrow.right"), [](const Pen &pen) { arrowLine(pen, QPointF(4, 12), QPointF(20, 12), 6.0); }},
        {QStringLiteral("arrow.up.right.square"),
            [](const Pen &pen) {
                pen.stroke(roundedRect(3.4, 3.4, 17.2, 17.2, 4.0));
                arrowLine(pen, QPointF(8.6, 15.4), QPointF(15.4, 8.6), 5.0);
            }},
        {QStringLiteral("rectangle.and.pencil.and.ellipsis"),
            [](const Pen &pen) {
                QPainterPath frame(QPointF(12.0, 18.6));
                frame.lineTo(4.4, 18.6);
                frame.quadTo(2.4, 18.6, 2.4, 16.6);
                frame.lineTo(2.4, 7.4);
                frame.quadTo(2.4, 5.4, 4.4, 5.4);
                frame.lineTo(14.0, 5.4);
                pen.stroke(frame);
                pen.dot(6.4, 12.0, pen.width * 0.6);
                pen.dot(10.0, 12.0, pen.width * 0.6);
                QPainterPath pencil(QPointF(19.4, 4.2));
                pencil.lineTo(21.8, 6.6);
                pencil.lineTo(15.2, 13.2);
                pencil.lineTo(12.2, 14.0);
                pencil.lineTo(13.0, 11.0);
                pencil.closeSubpath();
                pen.stroke(pencil);
            }},
        {QStringLiteral("text.bubble"),
            [](const Pen &pen) {
                QPainterPath tail(QPointF(6.4, 16.0));
                tail.lineTo(5.6, 21.4);
                tail.lineTo(11.6, 16.0);
                tail.closeSubpath();
                pen.stroke(roundedRect(2.8, 3.2, 18.4, 13.8, 4.2).united(tail).simplified());
                pen.line(7.4, 8.2, 16.6, 8.2);
                pen.line(7.4, 11.8, 13.6, 11.8);
            }},
        {QStringLiteral("antenna.radiowaves.left.and.right"),
            [](const Pen &pen) {
                pen.dot(12, 9.4, 1.6);
                pen.line(12, 11.0, 12, 21.0);
                pen.stroke(arc(12, 9.4, 4.6, 135, 90));
                pen.stroke(arc(12, 9.4, 4.6, -45, 90));
                pen.stroke(arc(12, 9.4, 8.4, 140, 80));
                pen.stroke(arc(12, 9.4, 8.4, -40, 80));
            }},
        {QStringLiteral("waveform"),
            [](const Pen &pen) {
                const qreal heights[] = {4, 10, 16, 8, 13, 6, 3};
                for (int i = 0; i < 7; ++i)
                    pen.line(3.0 + 3.0 * i, 12 - heights[i] / 2, 3.0 + 3.0 * i, 12 + heights[i] / 2);
            }},
        {QStringLiteral("xmark.circle.fill"),
            [](const Pen &pen) {
                QPainterPath disc;
                disc.addEllipse(QPointF(12, 12), 9.6, 9.6);
                QPainterPathStroker stroker;
                stroker.setWidth(2.2);
                stroker.setCapStyle(Qt::RoundCap);
                QPainterPath lines(QPointF(8.4, 8.4));
                lines.lineTo(15.6, 15.6);
                lines.moveTo(15.6, 8.4);
                lines.lineTo(8.4, 15.6);
                pen.fill(disc.subtracted(stroker.createStroke(lines)));
            }},
    };
    return table;
}

} // namespace

QStringList names()
{
    QStringList list = drawings().keys();
    for (const iconset::Row &row : iconset::rows())
        if (!list.contains(row.symbol) && iconset::draws(row.symbol))
            list.append(row.symbol);
    list.sort();
    return list;
}

bool known(const QString &name)
{
    return iconset::draws(name) || drawings().contains(name);
}

qreal boxSide(qreal pointSize)
{
    return pointSize * 1.25;
}

bool paint(QPainter &painter, const QString &name, const QRectF &box, const QColor &colour, QFont::Weight weight)
{
    if (iconset::paint(painter, name, box, colour, strokeWidth(weight)))
        return true;
    const auto it = drawings().constFind(name);
    if (it == drawings().constEnd())
        return false;
    const qreal side = std::min(box.width(), box.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / grid, side / grid);
    (*it)(Pen{painter, colour, strokeWidth(weight)});
    painter.restore();
    return true;
}

} // namespace glyph

GlyphView::GlyphView(
    const QString &name, qreal pointSize, QFont::Weight weight, const ThemeColor &color, QWidget *parent)
    : QWidget(parent)
    , m_name(name)
    , m_pointSize(pointSize)
    , m_weight(weight)
    , m_color(color)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const int side = int(std::ceil(glyph::boxSide(pointSize)));
    setFixedSize(side, side);
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void GlyphView::setName(const QString &name)
{
    if (m_name == name)
        return;
    m_name = name;
    update();
}

void GlyphView::setColor(const ThemeColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

void GlyphView::setWeight(QFont::Weight weight)
{
    if (m_weight == weight)
        return;
    m_weight = weight;
    update();
}

QSize GlyphView::sizeHint() const
{
    return size();
}

void GlyphView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    glyph::paint(painter, m_name, QRectF(rect()), m_color.resolve(), m_weight);
}

} // namespace tarnel
