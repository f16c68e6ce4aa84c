/*
 * Shows a row of choices on a track, with a raised card under the selected one. Mouse and keyboard
 * choices both end in write(), which changes the selection, starts a cross-fade and emits
 * selectionWritten(); setSelection() and setItems() change state at once, without animation or
 * signal. The fade combines m_fromAmount, the card amounts at its start, with m_motion running
 * from 0 to 1. Drawing, hit testing and the size hint take their geometry from segments(), so they
 * cannot drift apart.
 */
#include "app/websegmented.h"

#include "app/effects.h"
#include "app/keyboard.h"
#include "app/pbxtheme.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tarnel {

namespace {

constexpr qreal trackPadding = 3;
constexpr qreal segmentSpacing = 2;
constexpr qreal segmentPadding = 12;
constexpr qreal segmentHeight = 28;

QFont segmentFont()
{
    return PBXTheme::font(12, QFont::Medium);
}

QColor mix(const QColor &a, const QColor &b, double t)
{
    // Values outside 0 to 1 would give colour components out of range. A component going from 0.2
    // to 0.6 is 0.3 at t = 0.25.
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
        float(a.greenF() + (b.greenF() - a.greenF()) * t), float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

} // namespace

WebSegmented::WebSegmented(QWidget *parent)
    : QWidget(parent)
    , m_motion(Motion::spring(0.3, 0.85, 1.0, this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A click chooses without taking the keys, as a desktop tab bar does.
    setFocusPolicy(Qt::TabFocus);
    connect(m_motion, &Motion::valueChanged, this, qOverload<>(&QWidget::update));
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

WebSegmented::WebSegmented(const QList<Item> &items, const QVariant &selection, QWidget *parent)
    : WebSegmented(parent)
{
    m_selection = selection;
    setItems(items);
}

void WebSegmented::setItems(const QList<Item> &items)
{
    m_items = items;
    // The pressed index and the fade amounts refer to positions in the old list, so both are
    // dropped and the motion jumps to its end.
    m_pressedSegment = -1;
    m_fromAmount.clear();
    m_motion->jumpTo(1.0);
    updateGeometry();
    update();
}

void WebSegmented::setSelection(const QVariant &value)
{
    // Also protects a running fade: write() stores the value before it emits, so an owner that
    // passes the same value back returns here instead of cutting the animation short.
    if (value == m_selection)
        return;
    m_selection = value;
    m_fromAmount.clear();
    m_motion->jumpTo(1.0);
    update();
}

bool WebSegmented::isSelected(int index) const
{
    // Compares values, not positions, so items with equal values are selected together.
    return index >= 0 && index < m_items.size() && m_items[index].value == m_selection;
}

// Lays the segments out from the left. Titles 40 and 50 wide give segments at x = 3, width 64, and
// x = 3 + 64 + 2 = 69, width 74; sizeHint() then adds the closing padding for 146.
QList<QRectF> WebSegmented::segments() const
{
    const QFontMetricsF metrics(segmentFont());
    QList<QRectF> list;
    qreal x = trackPadding;
    for (const Item &item : m_items) {
        const qreal width = std::ceil(metrics.horizontalAdvance(item.title)) + 2 * segmentPadding;
        list.append(QRectF(x, trackPadding, width, segmentHeight));
        x += width + segmentSpacing;
    }
    return list;
}

QRectF WebSegmented::segmentRect(int index) const
{
    const QList<QRectF> list = segments();
    return index >= 0 && index < list.size() ? list[index] : QRectF();
}

QSize WebSegmented::sizeHint() const
{
    const QList<QRectF> list = segments();
    if (list.isEmpty())
        return QSize(int(2 * trackPadding), int(2 * trackPadding));
    return QSize(int(std::ceil(list.last().right() + trackPadding)), int(segmentHeight + 2 * trackPadding));
}

// Returns -1 for the track's padding and the gaps between segments.
int WebSegmented::segmentAt(const QPointF &point) const
{
    const QList<QRectF> list = segments();
    for (int i = 0; i < list.size(); ++i)
        if (list[i].contains(point))
            return i;
    return -1;
}

// How far the card is raised, from 0 to 1. With no stored start amount it is the final state;
// otherwise a segment losing the selection goes from 1 to 0 and is at 0.5 when the motion reaches
// 0.5. The clamp absorbs a spring that overshoots.
double WebSegmented::shownAmount(int index) const
{
    const double to = isSelected(index) ? 1.0 : 0.0;
    const double from = index < m_fromAmount.size() ? m_fromAmount[index] : to;
    return std::clamp(from + (to - from) * m_motion->value(), 0.0, 1.0);
}

void WebSegmented::mousePressEvent(QMouseEvent *event)
{
    m_pressedSegment = event->button() == Qt::LeftButton ? segmentAt(event->position()) : -1;
    event->accept();
}

void WebSegmented::mouseReleaseEvent(QMouseEvent *event)
{
    // Cleared before the checks, so each release ends the press. A choice needs press and release
    // on the same segment; dragging off cancels it.
    const int pressed = std::exchange(m_pressedSegment, -1);
    event->accept();
    if (event->button() != Qt::LeftButton || pressed < 0 || segmentAt(event->position()) != pressed)
        return;
    write(pressed);
}

void WebSegmented::keyPressEvent(QKeyEvent *event)
{
    const int next = rowChoiceAfterKey(event, int(m_items.size()), [this](int i) { return isSelected(i); });
    if (next < 0) {
        // The base class ignores keys it does not handle, which lets them reach the parent.
        QWidget::keyPressEvent(event);
        return;
    }
    write(next);
}

// The index must be valid, as both callers ensure. There is no check for an unchanged selection,
// so clicking the selected segment emits again.
void WebSegmented::write(int index)
{
    // The raised card cross-fades from what is drawn now.
    QList<double> amounts;
    for (int i = 0; i < m_items.size(); ++i)
        amounts.append(shownAmount(i));
    // A copy, so the emitted value stays valid if a receiver replaces the items.
    const QVariant value = m_items[index].value;
    m_fromAmount = amounts;
    m_selection = value;
    m_motion->jumpTo(0.0);
    m_motion->animateTo(1.0);
    // Emitted last, so receivers find the new selection already in place.
    Q_EMIT selectionWritten(value);
}

void WebSegmented::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PBXTheme::soft.resolve());
    painter.drawRoundedRect(QRectF(rect()), 9, 9);

    const QList<QRectF> list = segments();
    const QColor ink = PBXTheme::ink.resolve();
    const QColor muted = PBXTheme::muted.resolve();
    painter.setFont(segmentFont());
    for (int i = 0; i < list.size(); ++i) {
        const double raised = shownAmount(i);
        if (raised > 0) {
            // A soft shadow (black, radius 2, one point down) under the card.
            painter.setPen(Qt::NoPen);
            // Stacks three translucent shapes, largest first. For a fully raised card their alphas
            // are 0.02, 0.02 and 0.04, so the shadow darkens towards the card.
            for (int ring = 2; ring >= 0; --ring) {
                painter.setBrush(QColor::fromRgbF(0, 0, 0, float(0.08 * raised * (ring == 0 ? 0.5 : 0.25))));
                painter.drawRoundedRect(
                    list[i].translated(0, 1).adjusted(-ring, -ring, ring, ring), 7 + ring, 7 + ring);
            }
            painter.setBrush(PBXTheme::card.resolve(raised));
            painter.drawRoundedRect(list[i], 7, 7);
        }
        // The title follows the same amount as the card, so text and card fade in step.
        painter.setPen(mix(muted, ink, raised));
        painter.drawText(list[i], Qt::AlignCenter | Qt::TextSingleLine, m_items[i].title);
    }
}

} // namespace tarnel
