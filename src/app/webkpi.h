#pragma once

// A KPI tile: a small label, a big value with tabular digits and a short tag, on a card. Three looks: the kit's
// tile, the supervisor's indicator card (bigger value, three note lines, on the soft fill) and the workspace's
// metric tile (the indicator's value and fill with the kit tile's text and two note lines). The label wraps
// rather than losing words, and a value wider than the tile is drawn smaller rather than losing characters.

#include "app/pbxtheme.h"

#include <QStringList>
#include <QWidget>

namespace tarnel {

class RollingDigits;

class WebKpi : public QWidget {
    Q_OBJECT
public:
    // Sizes in points.
    struct Look {
        qreal labelSize;
        qreal valueSize;
        qreal tagSize;
        int tagLines;
        qreal spacing;
        qreal radius;
        // Filled with the soft colour, no stroke; otherwise the card colour with a hairline.
        bool softFill;
    };
    static constexpr Look tileLook{12, 26, 11, 2, 6, 14, false};
    static constexpr Look indicatorLook{11.5, 28, 11.5, 3, 8, 12, true};
    static constexpr Look metricLook{12, 28, 11, 2, 8, 12, true};

    // `value` is already formatted by the caller; `tone` colours it.
    WebKpi(const QString &label, const QString &value, const QString &tag, const ThemeColor &tone = PBXTheme::ink,
        QWidget *parent = nullptr);

    QString label() const { return m_label; }
    QString value() const;
    QString tag() const { return m_tag; }
    const ThemeColor &tone() const { return m_tone; }

    void setLabel(const QString &label);
    // Animated, the characters that change roll upwards (counting up).
    void setValue(const QString &value, bool animated = false);
    void setTag(const QString &tag);
    void setTone(const ThemeColor &tone);
    void setLook(const Look &look);
    const Look &look() const { return m_look; }

    // The label as drawn in a content width: wrapped at words, every word shown.
    QStringList labelLines(qreal width) const;
    // The tag as drawn in a content width: wrapped at words, at most the look's lines, the last one cut with an
    // ellipsis when more text follows.
    QStringList tagLines(qreal width) const;
    // The value's font at a content width: the look's size, smaller when the value would not fit otherwise.
    QFont valueFontFor(qreal width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    QString m_tag;
    ThemeColor m_tone;
    Look m_look = tileLook;
    RollingDigits *m_value;
};

} // namespace tarnel
