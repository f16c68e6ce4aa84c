#pragma once

// A round icon button of the window's chrome: a glyph in `PBXTheme.muted` centred in a square frame whose hit
// area is the inscribed circle, with the glass icon style (a soft disc on hover). Its help text is both the
// tooltip and the accessibility label.

#include "app/glyph.h"

#include <QAbstractButton>

#include <functional>

namespace tarnel {

class IconButton : public QAbstractButton {
    Q_OBJECT
public:
    // `side`: the frame in points; `glyphSize` and `weight`: the icon as a font size and weight.
    IconButton(const QString &symbol, const QString &help, qreal side, qreal glyphSize, QFont::Weight weight,
        QWidget *parent = nullptr);

    void setSymbol(const QString &symbol);
    QString symbol() const { return m_symbol; }
    void setHelp(const QString &help);
    QString help() const { return toolTip(); }

    QSize sizeHint() const override { return size(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    QString m_symbol;
    qreal m_glyphSize;
    QFont::Weight m_weight;
};

} // namespace tarnel
