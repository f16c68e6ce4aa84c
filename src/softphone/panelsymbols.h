#pragma once

// The symbols of the softphone panel by name. Most are the call panels' pictograms (callsymbols.h) or the
// window's icons (app/glyph.h); the panel adds the erase-left key of the dial field and the tick of the
// transfer picker. An outlined name that neither set draws ("phone.down", "mic.slash", "play") is drawn
// with its solid form.

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace tarnel {

// Whether `name` can be drawn.
bool hasPanelSymbol(const QString &name);

// Paints symbol `name` fitted into `box` in `colour`; unknown names paint nothing.
void paintPanelSymbol(QPainter &painter, const QString &name, const QRectF &box, const QColor &colour,
    QFont::Weight weight = QFont::Normal);

// The side of the square a symbol takes next to text of `pointSize`.
double panelSymbolSide(double pointSize);

} // namespace tarnel
