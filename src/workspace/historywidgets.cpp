/*
 * Paints the history's capsule button, round icon button and rounded surface by hand. Theme
 * colours are kept as tokens and resolved at each paint, so a change of appearance needs just the
 * repaint that each constructor connects. Both buttons take a press-scale style and fall to 0.45
 * opacity when disabled, the round one only if no other colour was given for that state. The
 * capsule measures itself from the same font, icon box and padding that its painting uses, and the
 * two must change together.
 */
#include "workspace/historywidgets.h"

#include "app/effects.h"
#include "app/glyph.h"
#include "app/plaintext.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tarnel {

namespace {

constexpr qreal iconGap = 6;

} // namespace

CapsuleButton::CapsuleButton(const QString &symbol, const QString &title, qreal size, QFont::Weight weight,
    const ThemeColor &color, qreal padding, qreal height, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_size(size)
    , m_weight(weight)
    , m_color(color)
    , m_padding(padding)
    , m_height(height)
{
    setPlainButtonText(this, title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    // Fixed both ways, so a layout gives the button its sizeHint() and neither stretches nor
    // squeezes it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    new PressScaleStyle(this);
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void CapsuleButton::setSymbol(const QString &symbol)
{
    if (m_symbol == symbol)
        return;
    m_symbol = symbol;
    // Going between an empty and a real symbol changes the width by the icon box and its gap, so
    // the layout has to ask for the size again.
    updateGeometry();
    update();
}

void CapsuleButton::setFilled(bool filled)
{
    m_filled = filled;
    update();
}

QSize CapsuleButton::sizeHint() const
{
    const qreal textWidth = std::ceil(QFontMetricsF(PBXTheme::font(m_size, m_weight)).horizontalAdvance(text()));
    const qreal icon = m_symbol.isEmpty() ? 0 : glyph::boxSide(m_size) + iconGap;
    // With text 50.3 wide, an icon box of 16 and padding 10 this is 51 + 22 + 20 = 93; without a
    // symbol the gap goes too, leaving 71.
    return QSize(int(std::ceil(textWidth + icon + 2 * m_padding)), int(m_height));
}

void CapsuleButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.45);
    const QRectF face(rect());
    if (m_filled) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(PBXTheme::soft.resolve());
        painter.drawRoundedRect(face, face.height() / 2, face.height() / 2);
    }

    const QColor colour = m_color.resolve();
    qreal x = m_padding;
    if (!m_symbol.isEmpty()) {
        const qreal side = glyph::boxSide(m_size);
        glyph::paint(painter, m_symbol, QRectF(x, (face.height() - side) / 2, side, side), colour, m_weight);
        x += side + iconGap;
    }
    painter.setFont(PBXTheme::font(m_size, m_weight));
    painter.setPen(colour);
    // What remains after icon and paddings is the measured text width; the extra pixel is slack
    // against rounding, as text beyond the rectangle would be cut.
    painter.drawText(QRectF(x, 0, face.width() - x - m_padding + 1, face.height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

RoundIconButton::RoundIconButton(const QString &symbol, const QString &help, qreal side, qreal glyphSize,
    QFont::Weight weight, const ThemeColor &color, const ThemeColor &fill, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_side(side)
    , m_glyphSize(glyphSize)
    , m_weight(weight)
    , m_color(color)
    , m_fill(fill)
    , m_disabledColor(color)
{
    setToolTip(help);
    setAccessibleName(help);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(int(side), int(side));
    new PressScaleStyle(this);
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

// Giving the normal colour again brings back the fading, since paintEvent() takes equal colours as
// none set.
void RoundIconButton::setDisabledColor(const ThemeColor &color)
{
    m_disabledColor = color;
    update();
}

const ThemeColor &RoundIconButton::shownColor() const
{
    return isEnabled() ? m_color : m_disabledColor;
}

QSize RoundIconButton::sizeHint() const
{
    return QSize(int(m_side), int(m_side));
}

void RoundIconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A disabled button with no colour of its own for that state is drawn faded.
    if (!isEnabled() && m_disabledColor == m_color)
        painter.setOpacity(0.45);
    const QRectF face(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_fill.resolve());
    painter.drawEllipse(face);
    const qreal side = glyph::boxSide(m_glyphSize);
    glyph::paint(painter, m_symbol, QRectF(face.center() - QPointF(side / 2, side / 2), QSizeF(side, side)),
        shownColor().resolve(), m_weight);
}

void RoundIconButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    // The base class must see the event too: it releases a button that is disabled while held
    // down.
    QAbstractButton::changeEvent(event);
}

RoundedSurface::RoundedSurface(
    const ThemeColor &fill, qreal fillOpacity, qreal radius, std::optional<ThemeColor> stroke, QWidget *parent)
    : QWidget(parent)
    , m_fill(fill)
    , m_fillOpacity(fillOpacity)
    , m_radius(radius)
    , m_stroke(stroke)
{
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void RoundedSurface::setFill(const ThemeColor &fill, qreal opacity)
{
    m_fill = fill;
    m_fillOpacity = opacity;
    update();
}

void RoundedSurface::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen 1 wide lies half on each side of its path, so the inset of 0.5 keeps the outline
    // inside: width 100 spans 0.5 to 99.5 and the stroke 0 to 100.
    const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(m_fill.resolve(m_fillOpacity));
    if (m_stroke)
        painter.setPen(QPen(m_stroke->resolve(), 1));
    else
        painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(face, m_radius, m_radius);
}

} // namespace tarnel
