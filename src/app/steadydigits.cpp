/*
 * Measures, shortens, wraps and draws text whose digits each sit in a cell of one width. width()
 * is the common measure behind elided(), wrapped() and origin(), and draw() walks the text in the
 * same digits and runs. Text that was measured as fitting therefore fits when drawn, provided the
 * metrics belong to the painter's font.
 */
#include "app/steadydigits.h"

#include <QPainter>

namespace tarnel::steadydigits {

qreal cell(const QFontMetricsF &metrics)
{
    qreal widest = 0;
    for (char digit = '0'; digit <= '9'; ++digit)
        widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(digit)));
    return widest;
}

// The parameter hides the function of the same name; a caller can measure the cell once for a
// whole text instead of ten digits for each character.
qreal advance(const QFontMetricsF &metrics, QChar c, qreal cell)
{
    return c.isDigit() ? cell : metrics.horizontalAdvance(c);
}

qreal width(const QFontMetricsF &metrics, const QString &text)
{
    // With a cell of 8 and a colon 3 wide, "1:11" and "0:08" both come to 27.
    const qreal digit = cell(metrics);
    qreal total = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i].isDigit()) {
            total += digit;
            ++i;
            continue;
        }
        // Letters are measured by runs so that their kerning stays.
        qsizetype end = i;
        while (end < text.size() && !text[end].isDigit())
            ++end;
        total += metrics.horizontalAdvance(text.mid(i, end - i));
        i = end;
    }
    return total;
}

QString elided(const QFontMetricsF &metrics, const QString &text, Qt::TextElideMode mode, qreal available)
{
    if (mode == Qt::ElideNone || width(metrics, text) <= available)
        return text;
    const QString ellipsis = QStringLiteral("…");
    // The longest cut that fits; the texts shortened here are a line of a row, so trying each length is cheap.
    for (qsizetype kept = text.size() - 1; kept > 0; --kept) {
        // In the middle mode the head gets the odd character: 5 kept are 3 in front and 2 behind.
        const qsizetype head = mode == Qt::ElideLeft ? 0 : mode == Qt::ElideMiddle ? kept - kept / 2 : kept;
        const qsizetype tail = kept - head;
        // Never between the two halves of a character outside the basic plane (an emoji in a name).
        if ((head > 0 && text[head - 1].isHighSurrogate()) || (tail > 0 && text[text.size() - tail].isLowSurrogate()))
            continue;
        const QString candidate = text.left(head) + ellipsis + text.right(tail);
        if (width(metrics, candidate) <= available)
            return candidate;
    }
    // Nothing fits beside the ellipsis, so it is returned alone, even where it is itself wider
    // than the room.
    return ellipsis;
}

QStringList wrapped(const QFontMetricsF &metrics, const QString &text, qreal available, int most)
{
    QStringList lines;
    if (text.isEmpty())
        return lines;
    const auto fits = [&](const QString &line) { return width(metrics, line) <= available; };
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        QString line;
        // Skipping empty parts folds several blanks into one and drops those at the ends of a
        // paragraph.
        for (const QString &word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString joined = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            if (fits(joined)) {
                line = joined;
                continue;
            }
            if (!line.isEmpty())
                lines.append(line);
            // A word longer than a line breaks where the line is full, at least one character a line and never
            // between the two halves of a character outside the basic plane.
            QString rest = word;
            while (rest.size() > 1 && !fits(rest)) {
                qsizetype kept = 1;
                while (kept < rest.size() && fits(rest.left(kept + 1)))
                    ++kept;
                // The cut would part a pair: step back by one or, when the pair comes first, take
                // both halves so that the loop still advances.
                if (kept < rest.size() && rest[kept].isLowSurrogate())
                    kept = kept > 1 ? kept - 1 : kept + 1;
                lines.append(rest.left(kept));
                rest = rest.mid(kept);
            }
            // The remainder of a broken word stays open, so the next word may join it.
            line = rest;
        }
        // Also reached for an empty paragraph, whose empty line keeps the blank line of the text.
        lines.append(line);
    }
    if (most > 0 && lines.size() > most) {
        const QString last = lines.mid(most - 1).join(QLatin1Char(' ')).simplified();
        lines = lines.mid(0, most - 1);
        lines.append(elided(metrics, last, Qt::ElideRight, available));
    }
    return lines;
}

QPointF origin(const QFontMetricsF &metrics, const QRectF &box, Qt::Alignment alignment, const QString &text)
{
    const qreal total = width(metrics, text);
    qreal x = box.left();
    if (alignment & Qt::AlignRight)
        x = box.right() - total;
    else if (alignment & Qt::AlignHCenter)
        x = box.center().x() - total / 2;
    // The baseline lies one ascent below the top of the line. When centred in a box 20 high, a
    // font of height 14 and ascent 11 has it at 3 + 11 = 14.
    qreal baseline = box.top() + metrics.ascent();
    if (alignment & Qt::AlignBottom)
        baseline = box.bottom() - metrics.descent();
    else if (!(alignment & Qt::AlignTop))
        baseline = box.top() + (box.height() - metrics.height()) / 2 + metrics.ascent();
    return {x, baseline};
}

void draw(QPainter &painter, const QRectF &box, Qt::Alignment alignment, const QString &text)
{
    const QFontMetricsF metrics(painter.font());
    const qreal digit = cell(metrics);
    const QPointF start = origin(metrics, box, alignment, text);
    qreal x = start.x();
    const qreal baseline = start.y();
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c.isDigit()) {
            // A digit 6 wide in a cell of 8 starts 1 further right. x then moves by the cell and
            // not by the digit, so what follows keeps its place.
            painter.drawText(QPointF(x + (digit - metrics.horizontalAdvance(c)) / 2, baseline), QString(c));
            x += digit;
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && !text[end].isDigit())
            ++end;
        const QString run = text.mid(i, end - i);
        // Drawn as one piece, just as width() measures it, so that kerning cannot make the two
        // differ.
        painter.drawText(QPointF(x, baseline), run);
        x += metrics.horizontalAdvance(run);
        i = end;
    }
}

} // namespace tarnel::steadydigits
