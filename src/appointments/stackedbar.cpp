/*
 * Draws three counts as coloured parts of one capsule-shaped bar, each as wide as its share of the
 * total. paintEvent() hands the stored counts to paint(), which works on any painter and takes its
 * widths from segmentWidths().
 */
#include "appointments/stackedbar.h"

#include "app/pbxtheme.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tarnel {

StackedBar::StackedBar(const Counts &counts, qreal height, QWidget *parent)
    : QWidget(parent)
    , m_counts(counts)
    , m_height(height)
{
    // A fractional height is rounded up so the bar isn't cut off: 6.5 gives a widget 7 pixels
    // high, with the bar still painted 6.5 high.
    setFixedHeight(int(std::ceil(height)));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void StackedBar::setCounts(const Counts &counts)
{
    if (m_counts == counts)
        return;
    m_counts = counts;
    update();
}

QList<qreal> StackedBar::segmentWidths(const Counts &counts, qreal width)
{
    const qint64 total = counts.total();
    // Avoids dividing by zero: with no counts all widths are 0. With counts 3, 1 and 0, a total of
    // 4 and a width of 120, the result is 90, 30 and 0.
    const double divisor = total < 2 ? 1.0 : double(total);
    return {width * double(counts.open) / divisor, width * double(counts.booked) / divisor,
        width * double(counts.blocked) / divisor};
}

void StackedBar::paint(QPainter &painter, const QRectF &rect, const Counts &counts, qreal opacity)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    const qreal radius = rect.height() / 2;
    capsule.addRoundedRect(rect, radius, radius);
    // Intersecting keeps a clip the caller has already set; the restore at the end brings it back.
    painter.setClipPath(capsule, Qt::IntersectClip);
    painter.setPen(Qt::NoPen);
    // The track goes first and stays visible where no segment covers it.
    painter.fillRect(rect, PBXTheme::line.resolve(opacity));
    const QList<qreal> widths = segmentWidths(counts, rect.width());
    // Same order as the widths: open, booked, blocked.
    const ThemeColor colours[] = {PBXTheme::ok, PBXTheme::ink, PBXTheme::accent};
    qreal x = rect.left();
    for (int i = 0; i < 3; ++i) {
        if (widths[i] > 0)
            painter.fillRect(QRectF(x, rect.top(), widths[i], rect.height()), colours[i].resolve(opacity));
        x += widths[i];
    }
    painter.restore();
}

QSize StackedBar::sizeHint() const
{
    return QSize(120, int(std::ceil(m_height)));
}

QSize StackedBar::minimumSizeHint() const
{
    return QSize(10, int(std::ceil(m_height)));
}

void StackedBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(0, 0, width(), m_height), m_counts);
}

} // namespace tarnel
