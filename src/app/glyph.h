#pragma once

// The window's small line icons, in any theme colour and size without an icon theme installed: the icon set's
// pictures (iconset.h), and the kit's own vector paths drawn here for the few symbols the set has no icon for. Each
// icon is named by the symbol name the window's layout gives it ("phone", "chart.pie", "xmark", ...) or the call panels
// give it ("mic", "pause.fill", "delete.left", ...); the ".fill" variants are solid.

#include "app/pbxtheme.h"

#include <QFont>
#include <QIcon>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QPainter;

namespace tarnel {

namespace glyph {

// The names that can be drawn.
QStringList names();
bool known(const QString &name);

// The side of the square an icon of the given point size occupies (a glyph is a little wider than the text
// of the same size).
qreal boxSide(qreal pointSize);

// Draws the icon centred in `box`, its strokes as heavy as `weight` asks. Unknown names draw nothing and
// return false.
bool paint(QPainter &painter, const QString &name, const QRectF &box, const QColor &colour,
    QFont::Weight weight = QFont::Normal);

} // namespace glyph

// A glyph as an icon, in the current appearance.
QIcon glyphIcon(const QString &name, const ThemeColor &color, qreal pointSize, QFont::Weight weight = QFont::Medium);
// Gives `button` the glyph as its icon, drawn again when the appearance changes.
void setGlyphIcon(QAbstractButton *button, const QString &name, const ThemeColor &color, qreal pointSize,
    QFont::Weight weight = QFont::Medium);

// An icon in a theme colour, repainted when the appearance changes.
class GlyphView : public QWidget {
    Q_OBJECT
public:
    GlyphView(
        const QString &name, qreal pointSize, QFont::Weight weight, const ThemeColor &color, QWidget *parent = nullptr);

    void setName(const QString &name);
    QString name() const { return m_name; }
    void setColor(const ThemeColor &color);
    const ThemeColor &color() const { return m_color; }
    void setWeight(QFont::Weight weight);
    QFont::Weight weight() const { return m_weight; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    qreal m_pointSize;
    QFont::Weight m_weight;
    ThemeColor m_color;
};

} // namespace tarnel
