#include "app/plaintext.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocument>
#include <QToolButton>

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

QString plainToolTip(const QString &text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

} // namespace tarnel
