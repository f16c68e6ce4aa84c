/*
 * Lets QTextLayout break the text and copies the resulting lines out as strings. With a limit, one
 * line more than allowed is laid out, only to learn whether text is left over.
 */
#include "app/wrappedlines.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include <algorithm>

namespace tarnel {

QStringList wrappedLines(const QString &text, const QFont &font, qreal width, int most)
{
    QStringList lines;
    if (text.isEmpty())
        return lines;
    // A line break in the text starts a new line, as in a label Qt wraps itself.
    QString laid = text;
    laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laid, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QTextLine> made;
    // With a limit of 2, a text that needs 5 lines stops at 3 made and 2 shown.
    while (most == 0 || made.size() <= most) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max<qreal>(width, 1));
        made.append(line);
    }
    layout.endLayout();
    const int shown = most == 0 ? int(made.size()) : std::min<int>(made.size(), most);
    for (int i = 0; i < shown; ++i) {
        QString line = laid.mid(made[i].textStart(), made[i].textLength());
        // Elides all the remaining text, not just this line, which fits by itself and would get no
        // ellipsis. simplified() turns line breaks in the rest into spaces.
        if (i == shown - 1 && made.size() > shown)
            line = QFontMetricsF(font).elidedText(laid.mid(made[i].textStart()).simplified(), Qt::ElideRight, width);
        lines.append(line.trimmed());
    }
    return lines;
}

} // namespace tarnel
