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
    // A single line that gives up width when its row is short, ending in "…" instead of being cut; the whole
    // text shows as its tooltip then. Qt::ElideNone (the default) never elides.
    void setElideMode(Qt::TextElideMode mode);
    Qt::TextElideMode elideMode() const { return m_elide; }
    // The text as drawn now.
    QString shownText() const;
    // Digits in cells of equal width (steadydigits.h), for clocks and counters: a single line, not elided.
    void setSteadyDigits(bool steady);
    bool hasSteadyDigits() const { return m_steadyDigits; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // A wrapped label narrower than its cell (a maximum width, an alignment in its layout) is laid out at the width
    // it will really get, so that it is given the height of all its lines.
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    void restyle();

    qreal m_size;
    QFont::Weight m_weight;
    std::optional<ThemeColor> m_color;
    qreal m_letterSpacing = 0;
    Qt::TextElideMode m_elide = Qt::ElideNone;
    bool m_steadyDigits = false;
};

} // namespace tarnel
