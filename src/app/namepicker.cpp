/*
 * Keeps a combo box narrow by sizing it for a fixed number of characters and eliding the current
 * name to the style's edit field. The tooltip is refreshed on text change, resize and paint, by
 * comparing the elided name with the whole one.
 */
#include "app/namepicker.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace tarnel {

NamePicker::NamePicker(QWidget *parent)
    : QComboBox(parent)
{
    // The size hint now comes from the minimum contents length, not from the longest item.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(kShortName);
    connect(this, &QComboBox::currentTextChanged, this, &NamePicker::followShown);
}

QRect NamePicker::fieldRect() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
}

QSize NamePicker::minimumSizeHint() const
{
    QSize size = QComboBox::minimumSizeHint();
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // With an "x" 7 px wide this is 12 * 7 = 84 px, to which the style adds its frame and arrow;
    // the base hint still wins if smaller.
    const QSize shortName(fontMetrics().horizontalAdvance(QLatin1Char('x')) * kShortName, fontMetrics().height());
    size.setWidth(
        std::min(size.width(), style()->sizeFromContents(QStyle::CT_ComboBox, &option, shortName, this).width()));
    return size;
}

QString NamePicker::shownText() const
{
    return fontMetrics().elidedText(currentText(), Qt::ElideRight, fieldRect().width() - 2);
}

void NamePicker::followShown()
{
    setToolTip(shownText() == currentText() ? QString() : currentText());
}

void NamePicker::paintEvent(QPaintEvent *)
{
    // As the combo box draws itself, with the shown name elided to its field.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // Only the option's copy is cut, so the label is drawn short while currentText() stays whole.
    option.currentText = shownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    // Names refilled quietly (no signal) are drawn again: the tooltip follows what was drawn.
    const QString tip = option.currentText == currentText() ? QString() : currentText();
    // Setting a tooltip sends the widget an event, so an unchanged one is left alone on repaint.
    if (toolTip() != tip)
        setToolTip(tip);
}

void NamePicker::resizeEvent(QResizeEvent *event)
{
    QComboBox::resizeEvent(event);
    followShown();
}

} // namespace tarnel
