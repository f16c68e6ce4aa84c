/*
 * Paints a button as its title alone and measures it with the same font it paints with. A change
 * of colour, enabled state or theme appearance only asks for a repaint; the colour is resolved
 * afresh in each paint.
 */
#include "softphone/plaintextbutton.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tarnel {

PlainTextButton::PlainTextButton(
    const QString &title, qreal size, QFont::Weight weight, const ThemeColor &color, QWidget *parent)
    : QAbstractButton(parent)
    , m_size(size)
    , m_weight(weight)
    , m_color(color)
{
    setText(title);
    setToolTip(QString());
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(textFont());
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void PlainTextButton::setColor(const ThemeColor &color)
{
    m_color = color;
    update();
}

QFont PlainTextButton::textFont() const
{
    return PBXTheme::font(m_size, m_weight);
}

QSize PlainTextButton::sizeHint() const
{
    // Rounding up keeps a fractional width from being cut, with 2 to spare across and 4 down: an
    // advance of 40.3 gives 41 + 2 = 43.
    const QFontMetricsF metrics(textFont());
    return QSize(int(std::ceil(metrics.horizontalAdvance(text()))) + 2, int(std::ceil(metrics.height())) + 4);
}

void PlainTextButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

void PlainTextButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(textFont());
    // Disabled is tested first, so 0.6 shows only on an enabled button that is held down.
    const double opacity = !isEnabled() ? 0.45 : (isDown() ? 0.6 : 1.0);
    painter.setPen(m_color.resolve(opacity));
    painter.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, text());
}

} // namespace tarnel
