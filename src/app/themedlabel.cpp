#include "app/themedlabel.h"

#include "app/plaintext.h"
#include "app/steadydigits.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QLayout>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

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

void ThemedLabel::setElideMode(Qt::TextElideMode mode)
{
    m_elide = mode;
    if (mode != Qt::ElideNone) {
        setWordWrap(false);
        QSizePolicy policy = sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Preferred);
        setSizePolicy(policy);
    }
    updateGeometry();
    update();
}

QString ThemedLabel::shownText() const
{
    if (m_elide == Qt::ElideNone)
        return text();
    const QRect box = contentsRect();
    return fontMetrics().elidedText(text(), m_elide, box.width());
}

void ThemedLabel::setSteadyDigits(bool steady)
{
    m_steadyDigits = steady;
    if (steady)
        setWordWrap(false);
    updateGeometry();
    update();
}

QSize ThemedLabel::sizeHint() const
{
    QSize size = QLabel::sizeHint();
    if (m_steadyDigits) {
        const QMargins margins = contentsMargins();
        size.setWidth(int(std::ceil(steadydigits::width(QFontMetricsF(font()), text()))) + margins.left()
            + margins.right() + 2 * margin());
    }
    return size;
}

QSize ThemedLabel::minimumSizeHint() const
{
    if (m_steadyDigits)
        return sizeHint();
    QSize size = QLabel::minimumSizeHint();
    if (m_elide != Qt::ElideNone) {
        const QMargins margins = contentsMargins();
        size.setWidth(fontMetrics().horizontalAdvance(QStringLiteral("…")) + margins.left() + margins.right());
    }
    return size;
}

namespace {

// The alignment the label's own layout item carries (none when it fills its cell).
Qt::Alignment alignmentInLayout(const QWidget *widget, const QLayout *layout)
{
    if (!layout)
        return {};
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() == widget)
            return item->alignment();
        if (const QLayout *inner = item->layout()) {
            if (const Qt::Alignment found = alignmentInLayout(widget, inner))
                return found;
        }
    }
    return {};
}

} // namespace

int ThemedLabel::heightForWidth(int width) const
{
    int given = std::min(width, maximumWidth());
    // An aligned item is given no more than its preferred width.
    if (parentWidget() && (alignmentInLayout(this, parentWidget()->layout()) & Qt::AlignHorizontal_Mask))
        given = std::min(given, sizeHint().width());
    return QLabel::heightForWidth(given);
}

void ThemedLabel::paintEvent(QPaintEvent *event)
{
    if (m_elide == Qt::ElideNone && !m_steadyDigits) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const QRect box = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    if (m_steadyDigits)
        steadydigits::draw(painter, box, alignment(), text());
    else
        painter.drawText(box, int(alignment()) | Qt::TextSingleLine, shownText());
}

bool ThemedLabel::event(QEvent *event)
{
    // The whole text stays reachable while the row is too short for it.
    if (event->type() == QEvent::ToolTip && m_elide != Qt::ElideNone && toolTip().isEmpty() && shownText() != text()) {
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), plainToolTip(text()), this);
        return true;
    }
    return QLabel::event(event);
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
