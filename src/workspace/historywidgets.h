#pragma once

// Small pieces the history views share: a capsule button with an icon and a title, a round icon button and a
// rounded surface. They draw with the theme's tokens and repaint when the appearance changes.

#include "app/pbxtheme.h"
#include "app/themedlabel.h"

#include <QAbstractButton>
#include <QWidget>

#include <optional>

namespace tarnel {

// The desktop's red for error lines (the theme has no error token).
inline constexpr ThemeColor systemRed = ThemeColor(0xD70015, 0xFF453A);

// An icon and a title on a soft capsule (the "Actualizar" button and its kind), with the press-scale style.
class CapsuleButton : public QAbstractButton {
    Q_OBJECT
public:
    CapsuleButton(const QString &symbol, const QString &title, qreal size, QFont::Weight weight,
        const ThemeColor &color, qreal padding, qreal height, QWidget *parent = nullptr);

    void setSymbol(const QString &symbol);
    QString symbol() const { return m_symbol; }
    // Without the capsule only the icon and the title show.
    void setFilled(bool filled);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    qreal m_size;
    QFont::Weight m_weight;
    ThemeColor m_color;
    qreal m_padding;
    qreal m_height;
    bool m_filled = true;
};

// An icon centred in a filled circle, with the press-scale style. Its help text is the tooltip and the
// accessibility label. Disabled it draws its icon in `disabledColor`.
class RoundIconButton : public QAbstractButton {
    Q_OBJECT
public:
    RoundIconButton(const QString &symbol, const QString &help, qreal side, qreal glyphSize, QFont::Weight weight,
        const ThemeColor &color, const ThemeColor &fill, QWidget *parent = nullptr);

    void setDisabledColor(const ThemeColor &color);
    QString symbol() const { return m_symbol; }
    // The icon's colour as drawn now.
    const ThemeColor &shownColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_symbol;
    qreal m_side;
    qreal m_glyphSize;
    QFont::Weight m_weight;
    ThemeColor m_color;
    ThemeColor m_fill;
    ThemeColor m_disabledColor;
};

// A rounded rectangle filled with a token (at an opacity) and optionally outlined; its children lie on it.
class RoundedSurface : public QWidget {
    Q_OBJECT
public:
    RoundedSurface(const ThemeColor &fill, qreal fillOpacity, qreal radius, std::optional<ThemeColor> stroke,
        QWidget *parent = nullptr);

    void setFill(const ThemeColor &fill, qreal opacity = 1.0);
    const ThemeColor &fill() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemeColor m_fill;
    qreal m_fillOpacity;
    qreal m_radius;
    std::optional<ThemeColor> m_stroke;
};

} // namespace tarnel
