/*
 * Paints a tile of wrapped label, single-line value and wrapped tag, stacked from the top inside a
 * fixed padding. labelLines(), valueFontFor() and tagLines() turn a content width into what is
 * drawn. heightForWidth() adds up the same pieces that paintEvent() steps through, so a change to
 * the stacking in one has to be made in the other. The value's text is held by the RollingDigits
 * object, which also paints it, while label, tag, tone and look are plain fields. Setters that can
 * alter the size also call updateGeometry().
 */
#include "app/webkpi.h"

#include "app/rollingdigits.h"
#include "app/steadydigits.h"
#include "app/wrappedlines.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tarnel {

namespace {

constexpr qreal padding = 16;

qreal valueWidth(const QString &value, const QFont &font)
{
    // The size hints and the font fitting both measure the value here, so they agree on when it is
    // too wide.
    return steadydigits::width(QFontMetricsF(font), value);
}

} // namespace

WebKpi::WebKpi(const QString &label, const QString &value, const QString &tag, const ThemeColor &tone, QWidget *parent)
    : QWidget(parent)
    , m_label(label)
    , m_tag(tag)
    , m_tone(tone)
    , m_value(new RollingDigits(this))
{
    m_value->setText(value, false, standardMotion);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Label and tag wrap, so the height depends on the width; without this flag a layout would not
    // ask heightForWidth().
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void WebKpi::setLabel(const QString &label)
{
    m_label = label;
    updateGeometry();
    update();
}

QString WebKpi::value() const
{
    return m_value->text();
}

void WebKpi::setValue(const QString &value, bool animated)
{
    // An unchanged value must not start another roll.
    if (value == m_value->text())
        return;
    m_value->setText(value, animated, MotionTiming::spring(0.42, 0.86));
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

void WebKpi::setLook(const Look &look)
{
    m_look = look;
    updateGeometry();
    update();
}

QStringList WebKpi::labelLines(qreal width) const
{
    // The limit of 0 lets the label take as many lines as it needs, unlike the tag, which passes
    // the look's limit.
    return wrappedLines(m_label, PBXTheme::font(m_look.labelSize, QFont::Normal), width, 0);
}

QFont WebKpi::valueFontFor(qreal width) const
{
    QFont font = PBXTheme::font(m_look.valueSize, QFont::DemiBold);
    const qreal needed = valueWidth(m_value->text(), font);
    // A width of zero or less keeps the full size, since scaling by it would give no usable font.
    if (needed > width && width > 0) {
        // During a roll both texts fit.
        const qreal widest = std::max(needed, valueWidth(m_value->previous(), font));
        const qreal scale = width / widest;
        // Rounds down to a quarter point, so rounding never widens the text: a 26-point value 180
        // wide in a width of 150 scales to 21.67 and becomes 21.5. The floor of 1 keeps the size
        // positive, as setPointSizeF() requires.
        font.setPointSizeF(std::max<qreal>(1, std::floor(font.pointSizeF() * scale * 4) / 4));
    }
    return font;
}

QStringList WebKpi::tagLines(qreal width) const
{
    return wrappedLines(m_tag, PBXTheme::font(m_look.tagSize, QFont::Normal), width, m_look.tagLines);
}

int WebKpi::heightForWidth(int width) const
{
    // A tile 200 wide leaves 168 for the texts.
    const qreal contentWidth = width - 2 * padding;
    // The value's line keeps the look's height when the value is drawn smaller, so tiles in a row stay aligned.
    const qreal height = 2 * padding
        + labelLines(contentWidth).size() * std::ceil(QFontMetricsF(PBXTheme::font(m_look.labelSize)).height())
        + m_look.spacing + std::ceil(QFontMetricsF(PBXTheme::font(m_look.valueSize, QFont::DemiBold)).height())
        + m_look.spacing
        + tagLines(contentWidth).size() * std::ceil(QFontMetricsF(PBXTheme::font(m_look.tagSize)).height());
    return int(std::ceil(height));
}

QSize WebKpi::sizeHint() const
{
    // The tag counts for at most 200, so a long one wraps instead of stretching the tile: label
    // 80, value 120 and tag 350 give 200 + 32 = 232.
    const qreal content = std::max({QFontMetricsF(PBXTheme::font(m_look.labelSize)).horizontalAdvance(m_label),
        valueWidth(m_value->text(), PBXTheme::font(m_look.valueSize, QFont::DemiBold)),
        std::min<qreal>(QFontMetricsF(PBXTheme::font(m_look.tagSize)).horizontalAdvance(m_tag), 200)});
    const int width = int(std::ceil(content + 2 * padding));
    return QSize(width, heightForWidth(width));
}

// The value's width counts up to 96: a value 60 wide asks for 60 + 32 = 92, one 300 wide for 96 +
// 32 = 128. The height is the one needed at that width, so it grows with the extra wrapping.
QSize WebKpi::minimumSizeHint() const
{
    // Narrower tiles draw their value smaller: the minimum is what keeps it readable.
    const int width = int(
        std::ceil(std::min<qreal>(valueWidth(m_value->text(), PBXTheme::font(m_look.valueSize, QFont::DemiBold)), 96)
            + 2 * padding));
    return QSize(width, heightForWidth(width));
}

void WebKpi::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-pixel border on whole pixels, which keeps it sharp and
    // inside the widget.
    const QRectF tile = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    if (m_look.softFill) {
        painter.setBrush(PBXTheme::soft.resolve());
        painter.drawRoundedRect(tile, m_look.radius, m_look.radius);
    } else {
        painter.setBrush(PBXTheme::card.resolve(0.85));
        painter.drawRoundedRect(tile, m_look.radius, m_look.radius);
        painter.setBrush(Qt::NoBrush);
        QPen border(PBXTheme::line.resolve(), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        border.setMiterLimit(10);
        painter.setPen(border);
        painter.drawRoundedRect(tile, m_look.radius, m_look.radius);
    }

    const qreal left = padding;
    const qreal contentWidth = width() - 2 * padding;
    qreal y = padding;

    const QFont labelFont = PBXTheme::font(m_look.labelSize);
    const QFontMetricsF labelMetrics(labelFont);
    painter.setFont(labelFont);
    painter.setPen(PBXTheme::muted.resolve());
    for (const QString &line : labelLines(contentWidth)) {
        // drawText() at a point takes the baseline, so the ascent is added to the line's top.
        painter.drawText(QPointF(left, y + labelMetrics.ascent()), line);
        y += std::ceil(labelMetrics.height());
    }
    y += m_look.spacing;

    const QFont valueFont = valueFontFor(contentWidth);
    const QFontMetricsF valueMetrics(valueFont);
    // Taken from the look's full size, not from the fitted font, to match the room
    // heightForWidth() reserves.
    const qreal lineHeight = std::ceil(QFontMetricsF(PBXTheme::font(m_look.valueSize, QFont::DemiBold)).height());
    const qreal valueHeight = std::ceil(valueMetrics.height());
    painter.save();
    // Keeps rolling characters within the value's own line, off the label and the tag. The
    // restore() below lifts the clip before the tag is drawn.
    painter.setClipRect(QRectF(0, y, width(), lineHeight));
    painter.setFont(valueFont);
    painter.setPen(m_tone.resolve());
    // A smaller value sits on the line's baseline.
    m_value->paint(painter, QRectF(left, y + (lineHeight - valueHeight), contentWidth, valueHeight),
        Qt::AlignLeft | Qt::AlignTop, valueHeight);
    painter.restore();
    // Advances by the full line even for a smaller value, so the tag's position does not depend on
    // the fitting.
    y += lineHeight + m_look.spacing;

    const QFont tagFont = PBXTheme::font(m_look.tagSize);
    const QFontMetricsF tagMetrics(tagFont);
    painter.setFont(tagFont);
    painter.setPen(PBXTheme::muted.resolve());
    for (const QString &line : tagLines(contentWidth)) {
        painter.drawText(QPointF(left, y + tagMetrics.ascent()), line);
        y += std::ceil(tagMetrics.height());
    }
}

} // namespace tarnel
