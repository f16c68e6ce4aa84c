#include "app/plaintext.h"

#include "app/pbxtheme.h"
#include "app/themedlabel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QHelpEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocument>
#include <QToolButton>
#include <QToolTip>

namespace tarnel {

QLabel *plainTextLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QString literalAmpersands(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
    return escaped;
}

void setPlainButtonText(QAbstractButton *button, const QString &text)
{
    const bool styleDrawn = qobject_cast<QPushButton *>(button) || qobject_cast<QToolButton *>(button)
        || qobject_cast<QCheckBox *>(button) || qobject_cast<QRadioButton *>(button);
    if (styleDrawn) {
        button->setText(literalAmpersands(text));
        return;
    }
    button->setText(text);
    button->setShortcut(QKeySequence());
}

namespace {

// The whole text of a name that shows only in part at `pos` in `widget`: the widget itself or a label inside it
// (a row's labels leave the pointer to the row).
QString shortenedAt(QWidget *widget, const QPoint &pos)
{
    QList<ThemedLabel *> labels = widget->findChildren<ThemedLabel *>();
    if (auto *self = qobject_cast<ThemedLabel *>(widget))
        labels.prepend(self);
    for (ThemedLabel *label : std::as_const(labels)) {
        if (label->isVisibleTo(widget->window()) && label->shortened()
            && QRect(label->mapTo(widget, QPoint(0, 0)), label->size()).contains(pos))
            return label->text();
    }
    return {};
}

class PlainToolTips : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        auto *help = static_cast<QHelpEvent *>(event);
        QString text = widget->toolTip();
        // A menu's entries carry their own help, shown only where it says more than the entry.
        if (auto *menu = qobject_cast<QMenu *>(widget); menu && menu->toolTipsVisible()) {
            QAction *entry = menu->actionAt(help->pos());
            if (!entry || entry->toolTip() == entry->iconText())
                return false;
            text = entry->toolTip();
        }
        if (text.isEmpty())
            text = shortenedAt(widget, help->pos());
        // None: Qt hands the request on to the parent, as for any widget without help.
        if (text.isEmpty())
            return false;
        showPlainToolTip(help->globalPos(), text, widget);
        return true;
    }
};

} // namespace

void installPlainToolTips()
{
    static QPointer<PlainToolTips> installed;
    if (installed || !qApp)
        return;
    installed = new PlainToolTips(qApp);
    qApp->installEventFilter(installed);
}

void showPlainToolTip(const QPoint &globalPos, const QString &text, QWidget *widget)
{
    // The tip reads anything that looks like markup as markup: such a text goes as the markup of its characters.
    const QString shown = Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
    QToolTip::showText(globalPos, shown, widget, QRect(), widget ? widget->toolTipDuration() : -1);
    // The tip takes the theme's card and text colours in either appearance: left to itself it may take a palette
    // without a fill (the widget it explains is its parent), drawn black where no compositor blends it.
    for (QWidget *tip : QApplication::topLevelWidgets()) {
        if (!tip->inherits("QTipLabel") || !tip->isVisible())
            continue;
        QPalette palette = tip->palette();
        for (const QPalette::ColorRole role : {QPalette::ToolTipBase, QPalette::Window})
            palette.setColor(role, PBXTheme::card.resolve());
        for (const QPalette::ColorRole role : {QPalette::ToolTipText, QPalette::WindowText})
            palette.setColor(role, PBXTheme::ink.resolve());
        tip->setPalette(palette);
    }
}

} // namespace tarnel
