/*
 * Paints the call symbols as vector shapes chosen by name, in the caller's colour.
 * `paintCallSymbol()` maps the unit square onto the largest centred square of the box, then builds
 * paths with the helpers and strokes or fills them; lengths, line widths included, are therefore
 * in units and scale with the symbol. `CallSymbolView` is a widget that keeps a name, size, weight
 * and colour and calls it on each paint. A new symbol needs both an entry in `symbolNames()` and a
 * branch in `paintCallSymbol()`.
 */
#include "softphone/callsymbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QSet>

#include <cmath>

namespace tarnel {

namespace {

// Every symbol is drawn in a 24 × 24 unit square.
constexpr double units = 24;

// Line width in units: Normal and Medium both give 1.8, which comes to 1.2 pixels in a symbol 16
// pixels wide.
double strokeFor(QFont::Weight weight)
{
    if (weight <= QFont::Light)
        return 1.4;
    if (weight <= QFont::Medium)
        return 1.8;
    if (weight <= QFont::DemiBold)
        return 2.1;
    return 2.4;
}

// The handset: a thick curved grip from the earpiece (top left) round the lower left to the mouthpiece
// (bottom right), with a wider pad at each end.
QPainterPath handset()
{
    QPainterPath spine(QPointF(5.6, 4.4));
    spine.cubicTo(QPointF(2.6, 8.8), QPointF(10.0, 21.0), QPointF(19.6, 18.4));
    QPainterPathStroker grip;
    grip.setWidth(3.6);
    grip.setCapStyle(Qt::RoundCap);
    grip.setJoinStyle(Qt::RoundJoin);
    // The stroker turns the open curve into a closed outline 3.6 wide, which can be filled or
    // itself be stroked.
    QPainterPath shape = grip.createStroke(spine);

    auto pad = [](QPointF centre, double angle) {
        QPainterPath p;
        p.addRoundedRect(QRectF(-2.9, -2.1, 5.8, 4.2), 1.9, 1.9);
        // Transform calls act on a point in reverse order: the pad is first turned about its own
        // centre at the origin, then moved into place.
        QTransform place;
        place.translate(centre.x(), centre.y()).rotate(angle);
        return place.map(p);
    };
    shape = shape.united(pad(QPointF(5.4, 4.4), -55));
    shape = shape.united(pad(QPointF(19.6, 18.6), -35));
    // Merges the overlaps, so that the unfilled symbols, which stroke this path, show the outer
    // contour without lines inside it.
    return shape.simplified();
}

QPainterPath rotated(const QPainterPath &path, double degrees)
{
    QTransform turn;
    turn.translate(units / 2, units / 2).rotate(degrees).translate(-units / 2, -units / 2);
    return turn.map(path);
}

QPainterPath shrunkToLowerLeft(const QPainterPath &path, double factor)
{
    QTransform fit;
    // Scales about the lower left corner, which lands at (0.5, 23.5). With 0.78 the upper right
    // corner (24, 0) goes to about (19.2, 4.8), which leaves room for the arrow.
    fit.translate(0.5, units - 0.5).scale(factor, factor).translate(0, -units);
    return fit.map(path);
}

// A line with an open arrowhead at its end.
void arrow(QPainterPath &path, QPointF from, QPointF to, double head)
{
    path.moveTo(from);
    path.lineTo(to);
    const QPointF d = to - from;
    const double length = std::hypot(d.x(), d.y());
    // `from` and `to` must differ, or this divides by zero.
    const QPointF u = d / length;
    // `n` is at right angles to `u`, so each barb reaches `head` back and `head` sideways. A level
    // line ending at (20.2, 7.6) with `head` 3.8 gets barbs at (16.4, 11.4) and (16.4, 3.8).
    const QPointF n(-u.y(), u.x());
    path.moveTo(to - u * head + n * head);
    path.lineTo(to);
    path.lineTo(to - u * head - n * head);
}

QPainterPath questionMark()
{
    // Only the hook; the caller fills the dot separately.
    QPainterPath p;
    p.moveTo(9.6, 8.2);
    p.cubicTo(9.6, 5.0, 14.6, 5.0, 14.6, 8.0);
    p.cubicTo(14.6, 10.0, 12.0, 10.2, 12.0, 12.2);
    return p;
}

void strokePath(QPainter &painter, const QPainterPath &path, const QColor &colour, double width)
{
    painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

void fillPath(QPainter &painter, const QPainterPath &path, const QColor &colour)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPath(path);
}

const QSet<QString> &symbolNames()
{
    static const QSet<QString> names{
        QStringLiteral("phone.fill"),
        QStringLiteral("phone.arrow.down.left.fill"),
        QStringLiteral("phone.arrow.down.left"),
        QStringLiteral("phone.arrow.up.right"),
        QStringLiteral("phone.down.fill"),
        QStringLiteral("mic"),
        QStringLiteral("mic.slash.fill"),
        QStringLiteral("play.fill"),
        QStringLiteral("pause"),
        QStringLiteral("pause.fill"),
        QStringLiteral("square.grid.3x3"),
        QStringLiteral("questionmark.bubble"),
        QStringLiteral("arrow.right.arrow.left"),
        QStringLiteral("clock"),
    };
    return names;
}

} // namespace

bool hasCallSymbol(const QString &name)
{
    return symbolNames().contains(name);
}

double callSymbolSide(double pointSize)
{
    // Rounded up to whole pixels: 13 points give 15.6, so 16.
    return std::ceil(pointSize * 1.2);
}

void paintCallSymbol(
    QPainter &painter, const QString &name, const QRectF &box, const QColor &colour, QFont::Weight weight)
{
    // Leaves before `save()`, so the painter's state stack stays balanced.
    if (!hasCallSymbol(name) || box.isEmpty())
        return;
    const double side = std::min(box.width(), box.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / units, side / units);
    const double w = strokeFor(weight);

    if (name == u"phone.fill") {
        fillPath(painter, handset(), colour);
    } else if (name == u"phone.down.fill") {
        // The handset laid down: the grip arches over the two pads.
        QTransform lift;
        // The turn brings both pad centres to about 12.7 down, at 2.0 and 22.0 across; this shift
        // then lowers them to 15.1.
        lift.translate(0, 2.4);
        fillPath(painter, lift.map(rotated(handset(), 135)), colour);
    } else if (name.startsWith(u"phone.arrow.")) {
        const QPainterPath body = shrunkToLowerLeft(handset(), 0.78);
        if (name.endsWith(u".fill"))
            fillPath(painter, body, colour);
        else
            strokePath(painter, body, colour, w * 0.6);
        QPainterPath mark;
        // A prefix test, so it covers the filled and the plain name; the other arrow is the same
        // line run backwards. Dividing by the root of 2 makes each barb 3.6 long, and on this
        // diagonal one lies level and one upright.
        if (name.startsWith(u"phone.arrow.down.left"))
            arrow(mark, QPointF(21.5, 2.5), QPointF(14.8, 9.2), 3.6 / std::sqrt(2.0));
        else
            arrow(mark, QPointF(14.8, 9.2), QPointF(21.5, 2.5), 3.6 / std::sqrt(2.0));
        strokePath(painter, mark, colour, w);
    } else if (name == u"mic" || name == u"mic.slash.fill") {
        const bool filled = name == u"mic.slash.fill";
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(8.8, 2.4, 6.4, 12.2), 3.2, 3.2);
        if (filled)
            fillPath(painter, capsule, colour);
        else
            strokePath(painter, capsule, colour, w);
        QPainterPath holder;
        // Starts at the arc's left end, so `arcTo()` adds no joining line; the arc runs through
        // its lowest point (12, 17.8), where the stem begins.
        holder.moveTo(5.4, 11.2);
        holder.arcTo(QRectF(5.4, 4.6, 13.2, 13.2), 180, 180);
        holder.moveTo(12, 17.8);
        holder.lineTo(12, 21.2);
        holder.moveTo(8.6, 21.2);
        holder.lineTo(15.4, 21.2);
        strokePath(painter, holder, colour, w);
        if (filled) {
            QPainterPath slash;
            slash.moveTo(4.2, 3.0);
            slash.lineTo(20.2, 20.6);
            strokePath(painter, slash, colour, w);
        }
    } else if (name == u"play.fill") {
        QPainterPath triangle;
        triangle.moveTo(7.2, 4.4);
        triangle.lineTo(19.6, 12);
        triangle.lineTo(7.2, 19.6);
        triangle.closeSubpath();
        // The round-joined pen in the same colour softens the corners and adds 0.8 on each side.
        painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(colour);
        painter.drawPath(triangle);
    } else if (name == u"pause" || name == u"pause.fill") {
        const double bar = name == u"pause" ? 3.0 : 4.6;
        QPainterPath bars;
        // The inner edges stay at 9.2 and 14.8 and wider bars grow outwards: 6.2 to 17.8 overall
        // for `pause`, 4.6 to 19.4 for `pause.fill`.
        bars.addRoundedRect(QRectF(9.2 - bar, 4.2, bar, 15.6), bar / 3, bar / 3);
        bars.addRoundedRect(QRectF(14.8, 4.2, bar, 15.6), bar / 3, bar / 3);
        fillPath(painter, bars, colour);
    } else if (name == u"square.grid.3x3") {
        QPainterPath grid;
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                grid.addRoundedRect(QRectF(3.2 + 6.4 * column, 3.2 + 6.4 * row, 4.4, 4.4), 1.0, 1.0);
        strokePath(painter, grid, colour, w * 0.75);
    } else if (name == u"questionmark.bubble") {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(2.8, 3.2, 18.4, 13.8), 4.2, 4.2);
        // Reaches one unit above the bubble's lower edge at 17, so that uniting the two leaves a
        // single outline without a seam.
        QPainterPath tail;
        tail.moveTo(6.4, 16.0);
        tail.lineTo(5.6, 21.4);
        tail.lineTo(11.6, 16.0);
        tail.closeSubpath();
        strokePath(painter, bubble.united(tail).simplified(), colour, w);
        strokePath(painter, questionMark(), colour, w);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(12, 14.3), w * 0.62, w * 0.62);
    } else if (name == u"arrow.right.arrow.left") {
        QPainterPath arrows;
        arrow(arrows, QPointF(3.6, 7.6), QPointF(20.2, 7.6), 3.8);
        arrow(arrows, QPointF(20.4, 16.4), QPointF(3.8, 16.4), 3.8);
        strokePath(painter, arrows, colour, w);
    } else if (name == u"clock") {
        QPainterPath face;
        face.addEllipse(QPointF(12, 12), 9.4, 9.4);
        face.moveTo(12, 6.2);
        face.lineTo(12, 12);
        face.lineTo(15.8, 14.4);
        strokePath(painter, face, colour, w);
    }
    painter.restore();
}

// ---- CallSymbolView

CallSymbolView::CallSymbolView(
    const QString &name, double pointSize, QFont::Weight weight, const ThemeColor &color, QWidget *parent)
    : QWidget(parent)
    , m_name(name)
    , m_pointSize(pointSize)
    , m_weight(weight)
    , m_color(color)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Mouse events pass through to the widget beneath, such as a button holding the symbol.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void CallSymbolView::setName(const QString &name)
{
    if (m_name == name)
        return;
    // The size depends on the point size alone, so a new name needs a repaint but no new layout.
    m_name = name;
    update();
}

void CallSymbolView::setColor(const ThemeColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

QSize CallSymbolView::sizeHint() const
{
    const int side = int(callSymbolSide(m_pointSize));
    return QSize(side, side);
}

void CallSymbolView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintCallSymbol(painter, m_name, QRectF(rect()), m_color.resolve(), m_weight);
}

} // namespace tarnel
