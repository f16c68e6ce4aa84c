#pragma once

// The window's symbols from the Lucide icon set (ISC licence), installed with npm like the font and built in
// when present. One table maps every symbol name the window uses ("phone.fill", "calendar.badge.clock", ...) to
// an icon of the set; each icon is drawn once per size, colour, stroke and screen scale into the shape cache and
// afterwards only copied, so no picture is parsed on a repaint. The build requires the set; the few symbols it has
// no fitting icon for are the kit's own drawings (glyph.h). Main thread only.

#include <QColor>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

class QPainter;

namespace tarnel::iconset {

// How a row's icon is drawn: its outline, or its closed shapes filled (the solid ".fill" symbols).
enum class Fill { line, solid };

struct Row {
    QString symbol;
    // Empty where the kit keeps its own drawing.
    QString icon;
    Fill fill;
};

// The table, in its order.
const QList<Row> &rows();

// The set's icon for `symbol`, empty when the table has none for it.
QString iconOf(const QString &symbol);

// Whether `symbol` is drawn from the set (the table maps it to an icon, which the build embeds).
bool draws(const QString &symbol);

// The picture of `symbol`: `side` points square at `dpr`, in `colour`, its strokes `strokeWidth` on the set's
// 24-point grid. Null when the set does not draw the symbol. The same picture (one cache key) is returned for the
// same arguments.
QImage picture(const QString &symbol, qreal side, const QColor &colour, qreal strokeWidth, qreal dpr);

// Draws `symbol` centred in `box`; false (nothing drawn) when the set does not draw it.
bool paint(QPainter &painter, const QString &symbol, const QRectF &box, const QColor &colour, qreal strokeWidth);

} // namespace tarnel::iconset
