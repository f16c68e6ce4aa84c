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

qreal advance(const QFontMetricsF &metrics, QChar c, qreal cell)
{
    return c.isDigit() ? cell : metrics.horizontalAdvance(c);
}

qreal width(const QFontMetricsF &metrics, const QString &text)
{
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
        const qsizetype head = mode == Qt::ElideLeft ? 0 : mode == Qt::ElideMiddle ? kept - kept / 2 : kept;
        const qsizetype tail = kept - head;
        // Never between the two halves of a character outside the basic plane (an emoji in a name).
        if ((head > 0 && text[head - 1].isHighSurrogate()) || (tail > 0 && text[text.size() - tail].isLowSurrogate()))
            continue;
        const QString candidate = text.left(head) + ellipsis + text.right(tail);
        if (width(metrics, candidate) <= available)
            return candidate;
    }
    return ellipsis;
}

QPointF origin(const QFontMetricsF &metrics, const QRectF &box, Qt::Alignment alignment, const QString &text)
{
    const qreal total = width(metrics, text);
    qreal x = box.left();
    if (alignment & Qt::AlignRight)
        x = box.right() - total;
    else if (alignment & Qt::AlignHCenter)
        x = box.center().x() - total / 2;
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
            painter.drawText(QPointF(x + (digit - metrics.horizontalAdvance(c)) / 2, baseline), QString(c));
            x += digit;
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && !text[end].isDigit())
            ++end;
        const QString run = text.mid(i, end - i);
        painter.drawText(QPointF(x, baseline), run);
        x += metrics.horizontalAdvance(run);
        i = end;
    }
}

} // namespace tarnel::steadydigits
