#pragma once

// Small pieces shared by the workspace pages: colours for style sheets, filled buttons, the busy spinner,
// the empty-state block and a rounded surface.

#include "app/glyph.h"
#include "app/pbxtheme.h"

#include <QAbstractButton>
#include <QFrame>
#include <QIcon>
#include <QPushButton>
#include <QWidget>

namespace tarnel::workspace {

// "rgba(...)" of a token in the current appearance.
QString css(const ThemeColor &color, qreal opacity = 1.0);

// A flat button with its own face (press-scale style): text colour, fill, corner radius, height, and `padding`
// points on either side of its content.
QPushButton *filledButton(const QString &text, const ThemeColor &textColor, const ThemeColor &fill, int radius,
    int height, qreal fontSize, QFont::Weight weight, QWidget *parent = nullptr, qreal fillOpacity = 1.0,
    int padding = 12);

// The workspace's empty state: the kit's block with the "tray" symbol, full width, at least 230 high.
QWidget *emptyBlock(
    const QString &title, const QString &text, const QString &icon = QStringLiteral("tray"), QWidget *parent = nullptr);

// A rounded surface: fill, corner radius and an optional border.
class Surface : public QFrame {
    Q_OBJECT
public:
    Surface(const ThemeColor &fill, qreal fillOpacity, int radius, std::optional<ThemeColor> border = std::nullopt,
        QWidget *parent = nullptr);
    void setColors(
        const ThemeColor &fill, qreal fillOpacity, std::optional<ThemeColor> border, qreal borderOpacity = 1.0);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemeColor m_fill;
    qreal m_fillOpacity;
    int m_radius;
    std::optional<ThemeColor> m_border;
    qreal m_borderOpacity = 1.0;
};

// A clickable row that lays out child widgets: a rounded fill and border of its own, and the kit's
// navigation hover. Children take no clicks.
class RowButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit RowButton(QWidget *parent = nullptr);
    void setFace(
        const ThemeColor &fill, qreal fillOpacity, std::optional<ThemeColor> border, qreal borderOpacity, int radius);
    // Children added after this point ignore the mouse.
    void seal();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<ThemeColor> m_fill;
    qreal m_fillOpacity = 1;
    std::optional<ThemeColor> m_border;
    qreal m_borderOpacity = 1;
    int m_radius = 0;
};

} // namespace tarnel::workspace
