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
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QTextLine> made;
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
        QString line = text.mid(made[i].textStart(), made[i].textLength());
        if (i == shown - 1 && made.size() > shown)
            line = QFontMetricsF(font).elidedText(text.mid(made[i].textStart()).simplified(), Qt::ElideRight, width);
        lines.append(line.trimmed());
    }
    return lines;
}

} // namespace tarnel
