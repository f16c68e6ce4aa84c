#pragma once

// Digits that keep their place while they change, for clocks and counters: every digit takes a cell as wide as
// the font's widest digit and is centred in it, so "1:11" and "0:08" line up and a ticking clock does not shake
// the text beside it. The faces here have tabular figures, but Qt cannot switch them on, so the cells are laid
// out by hand. Other characters keep their own advance.

#include <QFontMetricsF>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace tarnel::steadydigits {

// The width of one digit cell.
qreal cell(const QFontMetricsF &metrics);
// The advance of one character: `cell` for a digit, its own advance otherwise.
qreal advance(const QFontMetricsF &metrics, QChar c, qreal cell);
// The width of `text` drawn with steady digits.
qreal width(const QFontMetricsF &metrics, const QString &text);
// Where `text` drawn with steady digits starts in `box` by `alignment`: its left edge and its baseline.
QPointF origin(const QFontMetricsF &metrics, const QRectF &box, Qt::Alignment alignment, const QString &text);
// `text` shortened with "…" (at `mode`'s side) until it fits `available` with steady digits; whole when it fits.
QString elided(const QFontMetricsF &metrics, const QString &text, Qt::TextElideMode mode, qreal available);
// The lines of `text` wrapped at blanks (anywhere in a word longer than a line) so that each fits `available` with
// steady digits; at most `most` lines (0: no limit), the last ending in "…" when more text follows. A line break in
// the text starts a new line.
QStringList wrapped(const QFontMetricsF &metrics, const QString &text, qreal available, int most);
// Draws `text` on one line with the painter's font and pen, placed in `box` by `alignment`.
void draw(QPainter &painter, const QRectF &box, Qt::Alignment alignment, const QString &text);

} // namespace tarnel::steadydigits
