/*
 * Builds the visual pieces of the workspace pages: filled buttons, empty-state blocks, rounded
 * surfaces and rows that act as one button. The painted widgets keep theme colours and resolve
 * them in paintEvent(), so a repaint on appearanceChanged is enough; filled buttons hold them as
 * text in a style sheet, which has to be written again. A row gets its children first and is then
 * sealed, so that clicks on them reach the row.
 */
#include "workspace/workspacewidgets.h"

#include "app/effects.h"
#include "app/glyph.h"
#include "app/webempty.h"

#include <QLayout>
#include <QPainter>
#include <QPainterPath>

namespace tarnel::workspace {

// The result is plain text, fixed at the time of the call, with colour channels from 0 to 255 and
// alpha from 0 to 1. Whoever keeps it past an appearance change must build it again.
QString css(const ThemeColor &color, qreal opacity)
{
    const QColor c = color.resolve(opacity);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

QPushButton *filledButton(const QString &text, const ThemeColor &textColor, const ThemeColor &fill, int radius,
    int height, qreal fontSize, QFont::Weight weight, QWidget *parent, qreal fillOpacity, int padding)
{
    auto *button = new QPushButton(text, parent);
    button->setFont(PBXTheme::font(fontSize, weight));
    button->setFixedHeight(height);
    button->setCursor(Qt::PointingHandCursor);
    // Captures by value, since it runs again after this function has returned, when the colours
    // behind its reference parameters may be gone.
    const auto style = [button, textColor, fill, radius, fillOpacity, padding] {
        button->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:%2;border:none;border-radius:%3px;"
                                             "padding:0 %4px;}QPushButton:disabled{color:%5;}")
                                  .arg(css(textColor), css(fill, fillOpacity))
                                  .arg(radius)
                                  .arg(padding)
                                  .arg(css(textColor, 0.45)));
    };
    style();
    // With the button as context object the connection ends when the button is destroyed, so the
    // captured pointer is not used after that.
    QObject::connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, button, style);
    new PressScaleStyle(button);
    return button;
}

QWidget *emptyBlock(const QString &title, const QString &text, const QString &icon, QWidget *parent)
{
    auto *block = new WebEmpty(title, text, icon, parent);
    block->setMinimumHeight(230);
    block->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return block;
}

Surface::Surface(
    const ThemeColor &fill, qreal fillOpacity, int radius, std::optional<ThemeColor> border, QWidget *parent)
    : QFrame(parent)
    , m_fill(fill)
    , m_fillOpacity(fillOpacity)
    , m_radius(radius)
    , m_border(border)
{
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, [this] { update(); });
}

void Surface::setColors(
    const ThemeColor &fill, qreal fillOpacity, std::optional<ThemeColor> border, qreal borderOpacity)
{
    // The radius is not among the arguments and stays as constructed.
    m_fill = fill;
    m_fillOpacity = fillOpacity;
    m_border = border;
    m_borderOpacity = borderOpacity;
    update();
}

void Surface::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Half a pixel inwards on each side puts the 1-pixel border exactly on the outermost pixels,
    // where it is not clipped. A 100 by 40 widget gives a path from 0.5 to 99.5 across, and the
    // left border covers 0 to 1.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    painter.fillPath(path, m_fill.resolve(m_fillOpacity));
    if (m_border) {
        painter.setPen(QPen(m_border->resolve(m_borderOpacity), 1));
        painter.drawPath(path);
    }
}

RowButton::RowButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The labels inside take their text colour from the window roles, as anywhere else on the page.
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
    new NavItemStyle(this);
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void RowButton::setFace(
    const ThemeColor &fill, qreal fillOpacity, std::optional<ThemeColor> border, qreal borderOpacity, int radius)
{
    m_fill = fill;
    m_fillOpacity = fillOpacity;
    m_border = border;
    m_borderOpacity = borderOpacity;
    m_radius = radius;
    update();
}

void RowButton::seal()
{
    // Reaches nested children too, but only those that exist now: seal() belongs after the row's
    // content is built, and again after more is added.
    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize RowButton::sizeHint() const
{
    // The row is as large as its content asks for; the fixed size serves only a row without a
    // layout.
    return layout() ? layout()->sizeHint() : QSize(100, 40);
}

QSize RowButton::minimumSizeHint() const
{
    return layout() ? layout()->minimumSize() : QSize(40, 40);
}

void RowButton::paintEvent(QPaintEvent *)
{
    // Until setFace() is called the row may have neither fill nor border and then paints nothing
    // itself. After that call it has a fill, and the border stays optional.
    if (!m_fill && !m_border)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    if (m_fill)
        painter.fillPath(path, m_fill->resolve(m_fillOpacity));
    if (m_border) {
        painter.setPen(QPen(m_border->resolve(m_borderOpacity), 1));
        painter.drawPath(path);
    }
}

} // namespace tarnel::workspace
