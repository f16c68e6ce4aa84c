#pragma once

// The call panels' pictograms, drawn as vector paths so that they look alike on every desktop whatever its icon
// theme. Each is named by its meaning, with the names the panels use: "phone.fill", "phone.arrow.down.left.fill",
// "phone.arrow.down.left", "phone.arrow.up.right", "phone.down.fill", "mic", "mic.slash.fill", "play.fill",
// "pause", "pause.fill", "square.grid.3x3", "questionmark.bubble", "arrow.right.arrow.left", "clock".

#include "app/pbxtheme.h"

#include <QFont>
#include <QString>
#include <QWidget>

class QPainter;

namespace tarnel {

// Whether `name` is one of the pictograms above.
bool hasCallSymbol(const QString &name);

// Paints symbol `name` fitted into `box` in `colour`; the stroke follows `weight` (light to bold). Unknown
// names paint nothing.
void paintCallSymbol(QPainter &painter, const QString &name, const QRectF &box, const QColor &colour,
    QFont::Weight weight = QFont::DemiBold);

// The side of the square a symbol occupies next to text of `pointSize` (the symbol's "font size").
double callSymbolSide(double pointSize);

// One symbol as a widget, in a theme colour, repainted when the appearance changes.
class CallSymbolView : public QWidget {
    Q_OBJECT
public:
    CallSymbolView(const QString &name, double pointSize, QFont::Weight weight, const ThemeColor &color,
        QWidget *parent = nullptr);

    void setName(const QString &name);
    QString name() const { return m_name; }
    void setColor(const ThemeColor &color);
    ThemeColor color() const { return m_color; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    double m_pointSize;
    QFont::Weight m_weight;
    ThemeColor m_color;
};

} // namespace tarnel
