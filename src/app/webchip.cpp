/*
 * Draws a capsule button whose on state belongs to its owner: a click runs the stored action and
 * leaves m_pressed alone until setPressed() is called. Colours and font are looked up again at
 * each paint, so a theme change needs no more than a repaint. The size hint and the painting share
 * one font and one padding, which keeps a whole title inside the capsule.
 */
#include "app/webchip.h"

#include "app/effects.h"
#include "app/plaintext.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tarnel {

namespace {

constexpr qreal chipPadding = 11;
constexpr qreal chipHeight = 28;

QFont chipFont()
{
    return PBXTheme::font(12, QFont::Medium);
}

} // namespace

WebChip::WebChip(QWidget *parent)
    : QAbstractButton(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    new PressScaleStyle(this);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Read at click time, so setAction() can replace it later. Calling an empty std::function
        // would throw.
        if (m_action)
            m_action();
    });
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

WebChip::WebChip(const QString &title, bool pressed, std::function<void()> action, QWidget *parent)
    : WebChip(parent)
{
    setPlainButtonText(this, title);
    m_pressed = pressed;
    m_action = std::move(action);
}

void WebChip::setPressed(bool pressed)
{
    if (m_pressed == pressed)
        return;
    m_pressed = pressed;
    update();
}

const ThemeColor &WebChip::textColor() const
{
    return m_pressed ? PBXTheme::background : PBXTheme::ink;
}

const ThemeColor &WebChip::fillColor() const
{
    return m_pressed ? PBXTheme::ink : PBXTheme::soft;
}

QSize WebChip::sizeHint() const
{
    // Rounding up keeps the int conversion from cutting the text short: 40.2 wide gives 41 + 2 *
    // 11 = 63.
    const qreal textWidth = std::ceil(QFontMetricsF(chipFont()).horizontalAdvance(text()));
    return QSize(int(textWidth + 2 * chipPadding), int(chipHeight));
}

void WebChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fillColor().resolve());
    const QRectF face(rect());
    // Half the height as radius makes the ends semicircles, 14 for a face 28 high.
    painter.drawRoundedRect(face, face.height() / 2, face.height() / 2);
    painter.setFont(chipFont());
    painter.setPen(textColor().resolve());
    // A chip held narrower than its text (a maximum width) ends its text in "…"; the whole text is its tooltip.
    const QRectF inside = face.adjusted(chipPadding, 0, -chipPadding, 0);
    const QString shown = QFontMetricsF(painter.font()).elidedText(text(), Qt::ElideRight, inside.width());
    painter.drawText(shown == text() ? face : inside, Qt::AlignCenter | Qt::TextSingleLine, shown);
}

} // namespace tarnel
