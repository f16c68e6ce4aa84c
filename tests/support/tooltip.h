#pragma once

// What a tooltip shows, read as the user reads it: the pointer rests on a widget, the widget under it (as Qt finds it:
// a row's labels leave the pointer to the row) is asked for its help, and the tip's text is taken as drawn, its markup
// read as markup. Also how readable the tip is on its own fill.

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace tarnel::testing {

// The tip on screen now, if any.
inline QLabel *toolTipLabel()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QTipLabel") && widget->isVisible())
            return qobject_cast<QLabel *>(widget);
    }
    return nullptr;
}

// Takes the tip away at once, so that the next one read is new.
inline void dropToolTip()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QTipLabel"))
            delete widget;
    }
}

// The text a tip shows as drawn: a tip reads markup as markup.
inline QString asDrawn(const QLabel *tip)
{
    const QString text = tip->text();
    if (tip->textFormat() == Qt::PlainText || (tip->textFormat() == Qt::AutoText && !Qt::mightBeRichText(text)))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText().replace(QChar(0x00A0), QLatin1Char(' '));
}

// Asks for the help at `pos` in `widget` (its middle when none is given) and leaves the tip on screen; null when none
// comes.
inline QLabel *pointAtForTip(QWidget *widget, QPoint pos = QPoint(-1, -1))
{
    dropToolTip();
    if (pos == QPoint(-1, -1))
        pos = widget->rect().center();
    QWidget *window = widget->window();
    const QPoint inWindow = widget->mapTo(window, pos);
    // The widget under the pointer takes it, as from the window system; one out of view there is asked itself.
    QWidget *receiver = window->childAt(inWindow);
    if (!receiver)
        receiver = window;
    if (receiver != widget && !widget->isAncestorOf(receiver) && !receiver->isAncestorOf(widget))
        receiver = widget;
    QHelpEvent help(QEvent::ToolTip, receiver->mapFrom(window, inWindow), widget->mapToGlobal(pos));
    QApplication::sendEvent(receiver, &help);
    return toolTipLabel();
}

// The tooltip's text where the pointer rests on `widget`, as drawn; empty when no tip comes.
inline QString shownToolTip(QWidget *widget, QPoint pos = QPoint(-1, -1))
{
    const QLabel *tip = pointAtForTip(widget, pos);
    const QString shown = tip ? asDrawn(tip) : QString();
    dropToolTip();
    return shown;
}

inline qreal luminance(QColor colour)
{
    const auto channel = [](qreal c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

// The contrast of the tip's text on its fill, as drawn: the fill is its colour inside the border, the text its
// pixel that stands out most from it (1: unreadable; 4.5 is the usual least for text).
inline qreal drawnContrast(QLabel *tip)
{
    const QImage image = tip->grab().toImage();
    const QColor fill = image.pixelColor(2, image.height() / 2);
    const qreal fillLight = luminance(fill);
    qreal best = 1;
    // Inside the frame: a border may stand out more than the text.
    for (int y = 2; y < image.height() - 2; ++y) {
        for (int x = 2; x < image.width() - 2; ++x) {
            const qreal light = luminance(image.pixelColor(x, y));
            best = std::max(best, (std::max(light, fillLight) + 0.05) / (std::min(light, fillLight) + 0.05));
        }
    }
    return best;
}

} // namespace tarnel::testing
