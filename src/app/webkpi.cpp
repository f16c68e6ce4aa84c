#include "app/webkpi.h"

#include "app/effects.h"
#include "app/steadydigits.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace tarnel {

namespace {

constexpr qreal padding = 16;
constexpr qreal stackSpacing = 6;
constexpr int maxTagLines = 2;

QFont labelFont()
{
    return PBXTheme::font(12, QFont::Normal);
}

QFont valueFont()
{
    return PBXTheme::font(26, QFont::DemiBold);
}

QFont tagFont()
{
    return PBXTheme::font(11, QFont::Normal);
}

qreal valueWidth(const QString &value)
{
    return steadydigits::width(QFontMetricsF(valueFont()), value);
}

} // namespace

WebKpi::WebKpi(const QString &label, const QString &value, const QString &tag, const ThemeColor &tone, QWidget *parent)
    : QWidget(parent)
    , m_label(label)
    , m_value(value)
    , m_tag(tag)
    , m_tone(tone)
    , m_roll(Motion::spring(0.42, 0.86, 1.0, this))
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(m_roll, &Motion::valueChanged, this, qOverload<>(&QWidget::update));
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void WebKpi::setLabel(const QString &label)
{
    m_label = label;
    updateGeometry();
    update();
}

void WebKpi::setValue(const QString &value, bool animated)
{
    if (value == m_value)
        return;
    m_previousValue = m_value;
    m_value = value;
    if (animated) {
        m_roll->jumpTo(0.0);
        m_roll->animateTo(1.0);
    } else {
        m_roll->jumpTo(1.0);
    }
    updateGeometry();
    update();
}

void WebKpi::setTag(const QString &tag)
{
    m_tag = tag;
    updateGeometry();
    update();
}

void WebKpi::setTone(const ThemeColor &tone)
{
    m_tone = tone;
    update();
}

QStringList WebKpi::tagLines(qreal width) const
{
    QStringList lines;
    if (m_tag.isEmpty())
        return lines;
    const QFont font = tagFont();
    QTextLayout layout(m_tag, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QTextLine> made;
    while (made.size() <= maxTagLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max<qreal>(width, 1));
        made.append(line);
    }
    layout.endLayout();
    for (int i = 0; i < std::min<int>(made.size(), maxTagLines); ++i) {
        QString text = m_tag.mid(made[i].textStart(), made[i].textLength());
        if (i == maxTagLines - 1 && made.size() > maxTagLines)
            text = QFontMetricsF(font).elidedText(m_tag.mid(made[i].textStart()).simplified(), Qt::ElideRight, width);
        lines.append(text.trimmed());
    }
    return lines;
}

int WebKpi::heightForWidth(int width) const
{
    const qreal contentWidth = width - 2 * padding;
    const qreal height = 2 * padding + std::ceil(QFontMetricsF(labelFont()).height()) + stackSpacing
        + std::ceil(QFontMetricsF(valueFont()).height()) + stackSpacing
        + tagLines(contentWidth).size() * std::ceil(QFontMetricsF(tagFont()).height());
    return int(std::ceil(height));
}

QSize WebKpi::sizeHint() const
{
    const qreal content = std::max({QFontMetricsF(labelFont()).horizontalAdvance(m_label), valueWidth(m_value),
        std::min<qreal>(QFontMetricsF(tagFont()).horizontalAdvance(m_tag), 200)});
    const int width = int(std::ceil(content + 2 * padding));
    return QSize(width, heightForWidth(width));
}

QSize WebKpi::minimumSizeHint() const
{
    const int width = int(std::ceil(valueWidth(m_value) + 2 * padding));
    return QSize(width, heightForWidth(width));
}

void WebKpi::paintValue(QPainter &painter, const QString &text, QPointF origin, qreal shift, qreal opacity,
    const QString &other, bool drawUnchanged) const
{
    const QFontMetricsF metrics(painter.font());
    const qreal cell = steadydigits::cell(metrics);
    qreal x = origin.x();
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A character equal to the other text's at the same place stays put.
        const bool unchanged = i < other.size() && other[i] == c;
        if (!unchanged || drawUnchanged) {
            painter.setOpacity(unchanged ? 1.0 : opacity);
            const qreal centring = c.isDigit() ? (cell - metrics.horizontalAdvance(c)) / 2 : 0;
            painter.drawText(QPointF(x + centring, origin.y() + (unchanged ? 0 : shift)), QString(c));
        }
        x += steadydigits::advance(metrics, c, cell);
    }
    painter.setOpacity(1.0);
}

void WebKpi::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PBXTheme::card.resolve(0.85));
    painter.drawRoundedRect(tile, 14, 14);
    painter.setBrush(Qt::NoBrush);
    QPen border(PBXTheme::line.resolve(), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    border.setMiterLimit(10);
    painter.setPen(border);
    painter.drawRoundedRect(tile, 14, 14);

    const qreal left = padding;
    const qreal contentWidth = width() - 2 * padding;
    qreal y = padding;

    const QFontMetricsF labelMetrics(labelFont());
    painter.setFont(labelFont());
    painter.setPen(PBXTheme::muted.resolve());
    painter.drawText(
        QPointF(left, y + labelMetrics.ascent()), labelMetrics.elidedText(m_label, Qt::ElideRight, contentWidth));
    y += std::ceil(labelMetrics.height()) + stackSpacing;

    const QFontMetricsF valueMetrics(valueFont());
    const qreal valueHeight = std::ceil(valueMetrics.height());
    painter.save();
    painter.setClipRect(QRectF(0, y, width(), valueHeight));
    painter.setFont(valueFont());
    painter.setPen(m_tone.resolve());
    const QPointF baseline(left, y + valueMetrics.ascent());
    const double p = m_roll->value();
    if (m_roll->isRunning()) {
        // Counting up: the old characters leave upwards while the new ones rise from below.
        paintValue(painter, m_previousValue, baseline, -p * valueHeight, std::clamp(1.0 - p, 0.0, 1.0), m_value, false);
        paintValue(painter, m_value, baseline, (1.0 - p) * valueHeight, std::clamp(p, 0.0, 1.0), m_previousValue, true);
    } else {
        paintValue(painter, m_value, baseline, 0, 1.0, QString(), true);
    }
    painter.restore();
    y += valueHeight + stackSpacing;

    const QFontMetricsF tagMetrics(tagFont());
    painter.setFont(tagFont());
    painter.setPen(PBXTheme::muted.resolve());
    for (const QString &line : tagLines(contentWidth)) {
        painter.drawText(QPointF(left, y + tagMetrics.ascent()), line);
        y += std::ceil(tagMetrics.height());
    }
}

} // namespace tarnel
