#include "appointments/boardkit.h"

#include "app/themedlabel.h"
#include "wizard/wizkit.h"

#include <QPainter>

namespace tarnel {

namespace boardkit {

ThemedLabel *text(
    const QString &content, qreal size, QFont::Weight weight, const ThemeColor &colour, bool elide, QWidget *parent)
{
    auto *label = new ThemedLabel(content, size, weight, colour, parent);
    // Names and notes come from the platform: never read as markup.
    label->setTextFormat(Qt::PlainText);
    if (elide)
        label->setElideMode(Qt::ElideRight);
    return label;
}

ThemedLabel *failure(QWidget *parent)
{
    auto *label = text(QString(), 13, QFont::Normal, failureRed, false, parent);
    label->setObjectName(QStringLiteral("boardError"));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->hide();
    return label;
}

} // namespace boardkit

WizPill *pill(const QString &text, const ThemeColor &colour, QWidget *parent)
{
    return new WizPill(text, colour, parent);
}

BoardCard::BoardCard(QWidget *parent)
    : QFrame(parent)
{
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void BoardCard::paintEvent(QPaintEvent *)
{
    paintBoardCard(this);
}

void paintBoardCard(QWidget *widget)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(PBXTheme::line.resolve(), 1));
    painter.setBrush(PBXTheme::card.resolve(0.85));
    painter.drawRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

} // namespace tarnel
