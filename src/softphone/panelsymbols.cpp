/*
 * Draws a symbol by name from one of three sources: two shapes built here as paths, the call
 * symbols, or the glyph set. The own shapes are tried first; then the name as given is looked up
 * in both sets, and its solid form only if neither has it. The check and the painter cover the
 * same names, so a name that passes the check also has a branch that draws it.
 */
#include "softphone/panelsymbols.h"

#include "app/glyph.h"
#include "softphone/callsymbols.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tarnel {

namespace {

// The panel's own symbols are drawn in a 24 × 24 unit square.
constexpr double units = 24;

QString solidForm(const QString &name)
{
    if (name == u"phone.down" || name == u"mic.slash" || name == u"play")
        return name + QStringLiteral(".fill");
    return name;
}

bool ownSymbol(const QString &name)
{
    return name == u"delete.left" || name == u"checkmark";
}

double strokeFor(QFont::Weight weight)
{
    if (weight <= QFont::Normal)
        return 1.7;
    if (weight <= QFont::Medium)
        return 1.9;
    return 2.3;
}

void paintOwn(QPainter &painter, const QString &name, const QRectF &box, const QColor &colour, QFont::Weight weight)
{
    const double side = std::min(box.width(), box.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Centres the square in a box of any shape: a 30 × 20 box at the origin gives a side of 20 and
    // a shift of (5, 0). This comes before the scale, which would otherwise multiply the shift
    // too.
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / units, side / units);
    painter.setPen(QPen(colour, strokeFor(weight), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    QPainterPath path;
    if (name == u"delete.left") {
        // A key pointing left with a cross in it.
        path.moveTo(8.4, 5);
        path.lineTo(19.4, 5);
        path.quadTo(21.6, 5, 21.6, 7.2);
        path.lineTo(21.6, 16.8);
        path.quadTo(21.6, 19, 19.4, 19);
        path.lineTo(8.4, 19);
        path.lineTo(2.4, 12);
        path.closeSubpath();
        path.moveTo(11.4, 9.2);
        path.lineTo(17, 14.8);
        path.moveTo(17, 9.2);
        path.lineTo(11.4, 14.8);
    } else {
        // The tick. Any name but "delete.left" ends here, so a third own symbol needs a branch of
        // its own.
        path.moveTo(4.6, 12.8);
        path.lineTo(9.6, 17.8);
        path.lineTo(19.6, 6.2);
    }
    painter.drawPath(path);
    painter.restore();
}

} // namespace

bool hasPanelSymbol(const QString &name)
{
    const QString solid = solidForm(name);
    return ownSymbol(name) || hasCallSymbol(name) || glyph::known(name) || hasCallSymbol(solid) || glyph::known(solid);
}

void paintPanelSymbol(
    QPainter &painter, const QString &name, const QRectF &box, const QColor &colour, QFont::Weight weight)
{
    // A box without width or height would make the scale zero or negative.
    if (box.isEmpty())
        return;
    if (ownSymbol(name)) {
        paintOwn(painter, name, box, colour, weight);
        return;
    }
    for (const QString &candidate : {name, solidForm(name)}) {
        if (hasCallSymbol(candidate)) {
            paintCallSymbol(painter, candidate, box, colour, weight);
            return;
        }
        if (glyph::known(candidate)) {
            glyph::paint(painter, candidate, box, colour, weight);
            return;
        }
    }
}

double panelSymbolSide(double pointSize)
{
    return callSymbolSide(pointSize);
}

} // namespace tarnel
