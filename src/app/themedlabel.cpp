#include "app/themedlabel.h"

namespace tarnel {

ThemedLabel::ThemedLabel(
    const QString &text, qreal size, QFont::Weight weight, std::optional<ThemeColor> color, QWidget *parent)
    : QLabel(text, parent)
    , m_size(size)
    , m_weight(weight)
    , m_color(color)
{
    setTextFormat(Qt::PlainText);
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, &ThemedLabel::restyle);
    restyle();
}

void ThemedLabel::setColor(std::optional<ThemeColor> color)
{
    m_color = color;
    restyle();
}

void ThemedLabel::setLetterSpacing(qreal points)
{
    m_letterSpacing = points;
    restyle();
}

void ThemedLabel::restyle()
{
    QFont font = PBXTheme::font(m_size, m_weight);
    if (m_letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, m_letterSpacing);
    setFont(font);
    // Only the text role is set; every other role (and the text role when no colour is given) is inherited.
    QPalette p;
    if (m_color)
        p.setColor(QPalette::WindowText, m_color->resolve());
    setPalette(p);
}

} // namespace tarnel
