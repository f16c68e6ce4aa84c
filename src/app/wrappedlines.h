#pragma once

// Text wrapped at words into at most a given number of lines, the last one ending in "…" when more text follows:
// what the kit's labels and tiles draw where a text may take a second line but no more.

#include <QFont>
#include <QString>
#include <QStringList>

namespace tarnel {

// As a line limit: as many lines as the text needs, a word longer than a line broken anywhere in it (Qt's own wrap
// lets such a word run past the label's edge).
inline constexpr int kAllLines = 1 << 16;

// The lines of `text` wrapped at words in `width` (anywhere in a word longer than the line); at most `most` lines
// (0: no limit).
QStringList wrappedLines(const QString &text, const QFont &font, qreal width, int most);

} // namespace tarnel
