#pragma once

// A KPI tile: a small label, a big value with tabular digits and a tag of at most two lines, on a card.

#include "app/pbxtheme.h"

#include <QStringList>
#include <QWidget>

namespace tarnel {

class Motion;

class WebKpi : public QWidget {
    Q_OBJECT
public:
    // `value` is already formatted by the caller; `tone` colours it.
    WebKpi(const QString &label, const QString &value, const QString &tag, const ThemeColor &tone = PBXTheme::ink,
        QWidget *parent = nullptr);

    QString label() const { return m_label; }
    QString value() const { return m_value; }
    QString tag() const { return m_tag; }
    const ThemeColor &tone() const { return m_tone; }

    void setLabel(const QString &label);
    // Animated, the characters that change roll upwards (counting up).
    void setValue(const QString &value, bool animated = false);
    void setTag(const QString &tag);
    void setTone(const ThemeColor &tone);

    // The tag as drawn in a content width: wrapped at words, at most two lines, the second one cut with an
    // ellipsis when more text follows.
    QStringList tagLines(qreal width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintValue(QPainter &painter, const QString &text, QPointF origin, qreal shift, qreal opacity,
        const QString &other, bool drawUnchanged) const;

    QString m_label;
    QString m_value;
    QString m_previousValue;
    QString m_tag;
    ThemeColor m_tone;
    Motion *m_roll;
};

} // namespace tarnel
