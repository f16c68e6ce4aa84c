/*
 * Draws named icons into a painter, a QIcon or a small widget. The widget and the icon builder
 * both end in glyph::paint, which asks the icon set first and turns to the table of hand-made
 * paths only when the set draws nothing. Those paths use grid units, and the painter is scaled to
 * the target box before they run. Theme colours are resolved at drawing time, so a change of
 * appearance needs just a repaint or, for a button, a newly built icon.
 */
#include "app/glyph.h"

#include "app/iconset.h"

#include <QAbstractButton>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>

namespace tarnel {

namespace glyph {

namespace {

// Every icon is drawn on a 24 × 24 grid, scaled to its box.
constexpr qreal grid = 24.0;

qreal strokeWidth(QFont::Weight weight)
{
    // The heaviest weights are tested first, so each test catches what lies between it and the one
    // above. Weights between Light and Medium, Normal among them, fall through to 1.8. The widths
    // are in grid units: 1.8 in a box of side 20 comes out 1.5 wide.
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

// Carries the painter, colour and line width to a drawing. It holds the painter by reference, so
// it must not outlive the paint call that made it.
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
};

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

// Two links of a chain, lying from the lower left to the upper right.
void chain(const Pen &pen)
{
    QTransform turn;
    // Points pass through these steps from last to first: the grid's centre moves to the origin,
    // the shape turns there, and the centre moves back. Both links are laid out flat around (12,
    // 12), spanning x 3.0 to 13.4 and 10.6 to 21.0, so they still overlap by 2.8 and stay centred
    // after the turn.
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
    // Back to the left corner: the slanted edge stays a stroke of its own, and the outline runs on
    // from here around the base.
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

// The kit's own drawings, for the symbols the icon set has no icon for (the rows without one in iconset.cpp).
const QHash<QString, Drawing> &drawings()
{
    static const QHash<QString, Drawing> table{
        {QStringLiteral("phone.down"), [](const Pen &pen) { pen.fill(handsetDown()); }},
        {QStringLiteral("phone.down.fill"), [](const Pen &pen) { pen.fill(handsetDown()); }},
        {QStringLiteral("tray.full"),
            [](const Pen &pen) {
                tray(pen);
                pen.line(7.6, 5.0, 16.4, 5.0);
                pen.line(6.8, 8.4, 17.2, 8.4);
            }},
        {QStringLiteral("link.badge.plus"),
            [](const Pen &pen) {
                chain(pen);
                pen.line(18.4, 14.2, 18.4, 21.4);
                pen.line(14.8, 17.8, 22.0, 17.8);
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
                // The cross is a real hole, so whatever lies behind the icon shows through it. The
                // outline that fill() adds also runs along the cut and takes 0.3 from each side,
                // leaving a gap of 1.6 from the 2.2 cut here.
                pen.fill(disc.subtracted(stroker.createStroke(lines)));
            }},
    };
    return table;
}

} // namespace

QStringList names()
{
    // The kit's own names go in first, and the check below keeps a symbol found in both sources
    // from being listed twice. A hash gives its keys in no fixed order, hence the sort at the end.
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
    // The set also declines a symbol whose row has no icon or whose picture file is absent, and
    // the kit's table then gets its turn.
    if (iconset::paint(painter, name, box, colour, strokeWidth(weight)))
        return true;
    const auto it = drawings().constFind(name);
    if (it == drawings().constEnd())
        return false;
    // The shorter side decides the scale, so the icon keeps its proportions. In a box 30 × 20 at
    // the origin, the side is 20, the drawing starts at (5, 0) and each grid unit measures 20/24.
    // The translation comes before the scaling because its offsets are in the box's units.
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

QIcon glyphIcon(const QString &name, const ThemeColor &color, qreal pointSize, QFont::Weight weight)
{
    const qreal side = glyph::boxSide(pointSize);
    const int pixels = int(std::ceil(side));
    // Twice the pixels at a ratio of 2 keep the icon sharp on dense screens while the painter
    // still works in points. Point size 13 gives a side of 16.25, rounded up to 17, and so a
    // pixmap of 34 × 34 pixels.
    QPixmap pixmap(QSize(pixels, pixels) * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    glyph::paint(painter, name, QRectF(0, 0, side, side), color.resolve(), weight);
    // The painter must let go of the pixmap before the icon takes its copy.
    painter.end();
    return QIcon(pixmap);
}

void setGlyphIcon(
    QAbstractButton *button, const QString &name, const ThemeColor &color, qreal pointSize, QFont::Weight weight)
{
    // The captures are copies, because this runs again long after the call has returned. The
    // button is the connection's context, so the connection ends with it and the raw pointer is
    // not used afterwards.
    const auto draw
        = [button, name, color, pointSize, weight] { button->setIcon(glyphIcon(name, color, pointSize, weight)); };
    draw();
    QObject::connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, button, draw);
}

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
    // Rounded up so that the glyph is not cut. The size is settled here once; later changes of
    // name, colour or weight only repaint.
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
