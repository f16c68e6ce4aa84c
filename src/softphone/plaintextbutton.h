#pragma once

// A text button with no face: just its title in the theme font and a theme colour, like a link. Disabled it
// draws its title faded and ignores clicks.

#include "app/pbxtheme.h"

#include <QAbstractButton>

namespace tarnel {

class PlainTextButton : public QAbstractButton {
    Q_OBJECT
public:
    PlainTextButton(
        const QString &title, qreal size, QFont::Weight weight, const ThemeColor &color, QWidget *parent = nullptr);

    void setColor(const ThemeColor &color);
    ThemeColor color() const { return m_color; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QFont textFont() const;

    qreal m_size;
    QFont::Weight m_weight;
    ThemeColor m_color;
};

} // namespace tarnel
