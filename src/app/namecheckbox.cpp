/*
 * Elides a check box's title when painting, measuring it as read, not with its doubled ampersands.
 * The minimum width and the elision share one reckoning of the room beside the indicator. Painting
 * also refreshes the tooltip, so it follows both text and width.
 */
#include "app/namecheckbox.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace tarnel {

namespace {

// The title as read: every "&&" of the button's text is one "&".
QString readTitle(const QString &text)
{
    QString title = text;
    title.replace(QLatin1String("&&"), QLatin1String("&"));
    return title;
}

} // namespace

NameCheckBox::NameCheckBox(QWidget *parent)
    : QCheckBox(parent)
{
    // A check box's default Minimum policy would hold it at its full size hint; Preferred lets a
    // layout shrink it further.
    QSizePolicy policy = sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Preferred);
    setSizePolicy(policy);
}

int NameCheckBox::titleRoom(int width) const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    return width - style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this)
        - style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, this) - 2;
}

QString NameCheckBox::shownText() const
{
    return fontMetrics().elidedText(readTitle(text()), Qt::ElideRight, titleRoom(width()));
}

QSize NameCheckBox::minimumSizeHint() const
{
    QSize size = QCheckBox::minimumSizeHint();
    const int full = sizeHint().width();
    // The subtraction leaves what everything but the title takes: with a 16 px indicator and 6 px
    // spacing, 24; a 10 px "…" then gives 36.
    const int least = full - titleRoom(full) + fontMetrics().horizontalAdvance(QStringLiteral("…")) + 2;
    size.setWidth(std::min(size.width(), least));
    return size;
}

void NameCheckBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString title = readTitle(text());
    const QString shown = shownText();
    if (shown != title) {
        option.text = shown;
        // The style reads a lone "&" as a shortcut mark, so the cut title is escaped again.
        option.text.replace(QLatin1Char('&'), QLatin1String("&&"));
    }
    painter.drawControl(QStyle::CE_CheckBox, option);
    const QString tip = shown == title ? QString() : title;
    if (toolTip() != tip)
        setToolTip(tip);
}

} // namespace tarnel
