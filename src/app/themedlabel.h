#pragma once

// A text label drawn in the theme font and a theme colour, restyled at once when the appearance changes.

#include "app/pbxtheme.h"

#include <QLabel>

#include <optional>

namespace tarnel {

class ThemedLabel : public QLabel {
    Q_OBJECT
public:
    // `color` none keeps the inherited text colour.
    ThemedLabel(const QString &text, qreal size, QFont::Weight weight, std::optional<ThemeColor> color,
        QWidget *parent = nullptr);

    void setColor(std::optional<ThemeColor> color);
    std::optional<ThemeColor> color() const { return m_color; }
    // Extra space between letters, in points (negative tightens).
    void setLetterSpacing(qreal points);

private:
    void restyle();

    qreal m_size;
    QFont::Weight m_weight;
    std::optional<ThemeColor> m_color;
    qreal m_letterSpacing = 0;
};

} // namespace tarnel
