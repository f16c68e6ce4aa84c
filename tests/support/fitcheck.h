#pragma once

// What a user sees of a window or page at a given size, as one check for the picture and fit tests: every visible
// button shows whole (where it is, or once its scroll area brings it into view), inside its window and with room
// for its text; a single-line label shows its whole text or ends in "…", whole in its tooltip then (so does a menu of
// names); a wrapped label is as tall as its lines.
// Each fault is one line naming the widget.

#include "app/namepicker.h"
#include "app/plaintext.h"
#include "app/themedlabel.h"
#include "support/tooltip.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSize>
#include <QStringList>
#include <QToolButton>

#include <algorithm>

namespace tarnel::testing {

// A name as the platform may send it, longer than any row has room for (more than 60 characters): pages showing it
// elide or wrap it rather than grow wider than their view.
inline const QString longName
    = QStringLiteral("María de los Ángeles Fernández-Castañeda Villalobos de la Santísima Trinidad Restrepo");

// A single word as long as a hostile name field may hold (140 characters): a wrapped text breaks it rather than widen
// its page.
inline const QString longWord = QStringLiteral("Wolfeschlegelsteinhausenbergerdorff").repeated(4);

// A caller's number as a SIP user part may carry it (60 digits).
inline const QString longNumber = QStringLiteral("3001234567").repeated(6);

// The windows an agent works in, by their inside: the program's own first window on the small desktops, as it places
// it under openbox (its frame takes 1 point left and right, 20 above and 5 below; 8 points kept clear of the screen's
// edges), and the same desktops with the window maximised.
struct FitWindow {
    const char *name;
    QSize size;
    QSize desktop;
};
inline const QList<FitWindow> fitWindows{{"first window 1280x720", QSize(1180, 679), QSize(1280, 720)},
    {"first window 1366x768", QSize(1180, 727), QSize(1366, 768)},
    {"maximised 1280x720", QSize(1278, 695), QSize(1280, 720)},
    {"maximised 1366x768", QSize(1364, 743), QSize(1366, 768)}};

// The room a page has in `window`: the sidebar and the top bar take theirs, and after a call on the phone page the
// softphone's column takes its own beside the page.
inline QSize pageRoom(QSize window, bool besideSoftphone = false)
{
    return window - QSize(240 + (besideSoftphone ? 401 : 0), 56);
}

inline QString widgetName(const QWidget *widget)
{
    QString text;
    if (auto *button = qobject_cast<const QAbstractButton *>(widget))
        text = button->text();
    else if (auto *label = qobject_cast<const QLabel *>(widget))
        text = label->text();
    if (text.isEmpty())
        text = widget->accessibleName();
    if (text.isEmpty())
        text = widget->objectName();
    return QStringLiteral("«%1» (%2)").arg(text.left(60), QString::fromLatin1(widget->metaObject()->className()));
}

inline QScrollArea *enclosingScrollArea(QWidget *widget, QWidget *top)
{
    for (QWidget *w = widget->parentWidget(); w && w != top; w = w->parentWidget()) {
        if (auto *scroll = qobject_cast<QScrollArea *>(w))
            return scroll;
    }
    return nullptr;
}

// The part of `widget` its ancestors leave in view, in the window's coordinates (children drawn over it count as
// part of it).
inline QRect shownRect(const QWidget *widget)
{
    const QWidget *window = widget->window();
    QRect shown(widget->mapTo(window, QPoint(0, 0)), widget->size());
    for (const QWidget *w = widget->parentWidget(); w && w != window; w = w->parentWidget())
        shown &= QRect(w->mapTo(window, QPoint(0, 0)), w->size());
    return shown & window->rect();
}

// Shown to the user: visible, in `top`'s window, with a size.
inline bool isShown(const QWidget *widget, const QWidget *top)
{
    return widget->isVisible() && widget->window() == top->window() && !widget->size().isEmpty();
}

inline QStringList fitFaults(QWidget *top)
{
    // Tooltips as the program's window shows them, whether or not the test built one.
    installPlainToolTips();
    QStringList faults;
    QWidget *window = top->window();
    const QRect windowRect = window->rect();

    // A page wider than its view hides its right side behind a sideways scroll, where buttons only show once the
    // user scrolls to them. A single row that scrolls sideways by design (a strip of chips: both bars hidden,
    // nothing to scroll up or down) is left to the button check below.
    const auto scrolls = top->findChildren<QScrollArea *>();
    for (QScrollArea *scroll : scrolls) {
        const bool strip = scroll->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
            && scroll->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff && scroll->widget()
            && scroll->widget()->height() <= scroll->viewport()->height();
        if (isShown(scroll, top) && scroll->widget() && !strip && scroll->horizontalScrollBar()->maximum() > 0)
            faults << QStringLiteral("%1 is %2 wide in a view of %3")
                          .arg(widgetName(scroll))
                          .arg(scroll->widget()->width())
                          .arg(scroll->viewport()->width());
    }

    for (QAbstractButton *button : top->findChildren<QAbstractButton *>()) {
        if (!isShown(button, top))
            continue;
        // Every scroll area that holds it brings it into view, the innermost first (a strip of chips inside a page).
        for (QScrollArea *scroll = enclosingScrollArea(button, window); scroll;
             scroll = enclosingScrollArea(scroll, window)) {
            scroll->ensureWidgetVisible(button, 0, 0);
            QCoreApplication::processEvents();
        }
        const QRect shown = button->visibleRegion().boundingRect();
        if (shown != button->rect())
            faults << QStringLiteral("%1 shows %2x%3 of %4x%5")
                          .arg(widgetName(button))
                          .arg(shown.width())
                          .arg(shown.height())
                          .arg(button->width())
                          .arg(button->height());
        else if (!windowRect.contains(QRect(button->mapTo(window, QPoint(0, 0)), button->size())))
            faults << widgetName(button) + QStringLiteral(" lies outside the window");
        // Qt's own buttons say what their text needs.
        if ((qobject_cast<QPushButton *>(button) || qobject_cast<QToolButton *>(button)) && !button->text().isEmpty()
            && button->sizeHint().width() > button->width() + 1)
            faults << QStringLiteral("%1 has %2 of the %3 its text needs")
                          .arg(widgetName(button))
                          .arg(button->width())
                          .arg(button->sizeHint().width());
    }

    for (QLabel *label : top->findChildren<QLabel *>()) {
        if (!isShown(label, top) || label->text().isEmpty() || label->textFormat() == Qt::RichText
            || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
            continue;
        const int room = label->contentsRect().width() - 2 * label->margin() - label->indent();
        auto *themed = qobject_cast<ThemedLabel *>(label);
        // Under a line limit the lines break anywhere in a long word.
        const bool limited = themed && themed->maximumLines() > 0;
        if (label->wordWrap() || limited) {
            if (!limited) {
                // Qt wraps at blanks only: a longer word runs past the label's edge, over whatever lies beside it.
                int widest = 0;
                for (const QString &word : label->text().split(QRegularExpression(QStringLiteral("\\s+"))))
                    widest = std::max(widest, label->fontMetrics().horizontalAdvance(word));
                if (widest > room + 1)
                    faults << QStringLiteral("%1 has %2 for a word of %3").arg(widgetName(label)).arg(room).arg(widest);
            }
            const int needed
                = limited ? themed->heightForWidth(label->width()) : label->QLabel::heightForWidth(label->width());
            if (needed > label->height() + 1)
                faults << QStringLiteral("%1 is %2 high of the %3 its lines need")
                              .arg(widgetName(label))
                              .arg(label->height())
                              .arg(needed);
            else if (limited && themed->shortened() && shownToolTip(label) != label->text())
                faults << widgetName(label) + QStringLiteral(" ends in \u2026 without its whole text as tooltip");
            continue;
        }
        if (themed && themed->elideMode() != Qt::ElideNone) {
            const QString shown = themed->shownText();
            if (shown != label->text() && !shown.contains(QChar(0x2026)))
                faults << widgetName(label) + QStringLiteral(" is cut without an ellipsis: ") + shown;
            else if (shown != label->text() && shownToolTip(label) != label->text())
                faults << widgetName(label) + QStringLiteral(" ends in \u2026 without its whole text as tooltip");
            continue;
        }
        int needed = 0;
        for (const QString &line : label->text().split(QLatin1Char('\n')))
            needed = std::max(needed, label->fontMetrics().horizontalAdvance(line));
        if (needed > room + 1)
            faults << QStringLiteral("%1 has %2 of the %3 its text needs").arg(widgetName(label)).arg(room).arg(needed);
    }
    for (NamePicker *picker : top->findChildren<NamePicker *>()) {
        if (isShown(picker, top) && picker->shownText() != picker->currentText()
            && shownToolTip(picker) != picker->currentText())
            faults
                << QStringLiteral("the menu showing «%1» has not its whole name as tooltip").arg(picker->shownText());
    }
    return faults;
}

} // namespace tarnel::testing
