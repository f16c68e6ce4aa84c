#include "app/growingtextbox.h"

#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace tarnel {

void growWithText(QPlainTextEdit *box, int fewest, int most, int padding)
{
    const auto fit = [box, fewest, most, padding] {
        // A plain text box's document measures its height in lines, wrapped lines included.
        const int lines = int(std::ceil(box->document()->documentLayout()->documentSize().height()));
        box->setFixedHeight(box->fontMetrics().lineSpacing() * std::clamp(lines, fewest, most) + padding);
    };
    fit();
    QObject::connect(box->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, box, fit);
}

} // namespace tarnel
