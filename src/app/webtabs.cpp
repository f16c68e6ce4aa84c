/*
 * Lays out and paints a row of tabs and turns clicks and keys into choices. Painting, hit testing
 * and the size hints all take their geometry from a fresh call of faces(), so no layout is stored
 * that could go stale. A choice by the user ends in write(), which records the present look,
 * changes the selection and runs one motion from 0 to 1. Painting blends from the recorded look to
 * the selected one by that motion's value. setItems() and setSelection() put the motion at 1
 * instead, so their changes appear without a slide.
 */
#include "app/webtabs.h"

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

constexpr qreal tabSpacing = 22;
constexpr qreal titleBadgeGap = 6;
constexpr qreal rowUnderlineGap = 8;
constexpr qreal underlineHeight = 2;
constexpr qreal badgeHeight = 18;
// Applied on both sides, so a badge is 12 wider than its digits.
constexpr qreal badgePadding = 6;

// The heavier face makes a selected title wider, so a change of selection also moves the tabs
// after it.
QFont titleFont(bool selected)
{
    return PBXTheme::font(14, selected ? QFont::DemiBold : QFont::Normal);
}

QFont badgeFont()
{
    return PBXTheme::font(11, QFont::Bold);
}

QColor mix(const QColor &a, const QColor &b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
        float(a.greenF() + (b.greenF() - a.greenF()) * t), float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// Unlike mix(), this does not limit t: at 1.05 a move from x 0 to x 100 gives 105, so the
// underline follows a motion value that passes 1.
QRectF lerp(const QRectF &a, const QRectF &b, double t)
{
    return QRectF(a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t, a.width() + (b.width() - a.width()) * t,
        a.height() + (b.height() - a.height()) * t);
}

} // namespace

WebTabs::WebTabs(QWidget *parent)
    : QWidget(parent)
    , m_motion(Motion::spring(0.35, 0.85, 1.0, this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A click chooses without taking the keys, as a desktop tab bar does.
    setFocusPolicy(Qt::TabFocus);
    // The motion only repaints; what is drawn is worked out from its value in paintEvent().
    connect(m_motion, &Motion::valueChanged, this, qOverload<>(&QWidget::update));
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

WebTabs::WebTabs(const QList<Item> &items, const QVariant &selection, QWidget *parent)
    : WebTabs(parent)
{
    m_selection = selection;
    setItems(items);
}

void WebTabs::setItems(const QList<Item> &items)
{
    if (items == m_items)
        return;
    m_items = items;
    // The index belongs to the old list; kept, a release could choose a tab that was never
    // pressed.
    m_pressedTab = -1;
    // At 1 the blends give the target alone, so amounts and an underline recorded for the old
    // items no longer show.
    m_motion->jumpTo(1.0);
    updateGeometry();
    update();
}

void WebTabs::setSelection(const QVariant &value)
{
    if (value == m_selection)
        return;
    m_selection = value;
    m_motion->jumpTo(1.0);
    updateGeometry();
    update();
}

bool WebTabs::isSelected(int index) const
{
    return index >= 0 && index < m_items.size() && m_items[index].value == m_selection;
}

QString WebTabs::badgeText(std::optional<qint64> badge)
{
    if (!badge || *badge < 1)
        return QString();
    return QString::number(*badge);
}

// Places the tabs from left to right, with tops set last because they need the tallest tab. For a
// title 40 wide and 17 high with digits 7 wide, the badge is 7 + 12 = 19, the tab 40 + 6 + 19 = 65
// wide and the next one starts at 65 + 22 = 87. Its row is 18 high, the badge being taller than
// the title, and the whole tab 18 + 8 + 2 = 28; in a bar 40 high its top is at 6.
QList<WebTabs::Face> WebTabs::faces() const
{
    QList<Face> list;
    const QFontMetricsF badgeMetrics(badgeFont());
    qreal tallest = 0;
    qreal x = 0;
    for (int i = 0; i < m_items.size(); ++i) {
        const QFontMetricsF metrics(titleFont(isSelected(i)));
        Face face{};
        face.titleWidth = std::ceil(metrics.horizontalAdvance(m_items[i].title));
        face.titleHeight = std::ceil(metrics.height());
        const QString badge = badgeText(m_items[i].badge);
        face.badgeWidth = badge.isEmpty() ? 0 : std::ceil(badgeMetrics.horizontalAdvance(badge)) + 2 * badgePadding;
        face.rowHeight = std::max(face.titleHeight, badge.isEmpty() ? 0 : badgeHeight);
        const qreal width = face.titleWidth + (badge.isEmpty() ? 0 : titleBadgeGap + face.badgeWidth);
        const qreal height = face.rowHeight + rowUnderlineGap + underlineHeight;
        face.rect = QRectF(x, 0, width, height);
        x += width + tabSpacing;
        tallest = std::max(tallest, height);
        list.append(face);
    }
    // Tabs are centred vertically in the bar.
    const qreal barHeight = std::max<qreal>(height(), tallest);
    // The bar height is never taken as less than the tallest tab, so no top becomes negative in a
    // widget that is too low.
    for (Face &face : list)
        face.rect.moveTop((barHeight - face.rect.height()) / 2);
    return list;
}

// Reads only the heights of the faces, which, unlike their tops, do not depend on the widget's
// present height.
qreal WebTabs::naturalHeight() const
{
    qreal tallest = 1; // the hairline alone
    for (const Face &face : faces())
        tallest = std::max(tallest, face.rect.height());
    return tallest;
}

QSize WebTabs::sizeHint() const
{
    const QList<Face> list = faces();
    const qreal width = list.isEmpty() ? 0 : list.last().rect.right();
    return QSize(int(std::ceil(width)), int(std::ceil(naturalHeight())));
}

QSize WebTabs::minimumSizeHint() const
{
    // Zero width lets a layout make the bar narrower than its tabs.
    return QSize(0, sizeHint().height());
}

QRectF WebTabs::tabRect(int index) const
{
    const QList<Face> list = faces();
    return index >= 0 && index < list.size() ? list[index].rect : QRectF();
}

QRectF WebTabs::slotRect(const Face &face) const
{
    return QRectF(face.rect.left(), face.rect.bottom() - underlineHeight, face.rect.width(), underlineHeight);
}

// Follows the first selected tab. With no recorded underline there is nothing to slide from, so it
// stands at its target at once. Halfway from x 0, width 40 to x 62, width 50 it is at x 31, width
// 45.
QRectF WebTabs::underlineRect() const
{
    const QList<Face> list = faces();
    for (int i = 0; i < list.size(); ++i) {
        if (!isSelected(i))
            continue;
        const QRectF target = slotRect(list[i]);
        return m_fromUnderline.isEmpty() ? target : lerp(m_fromUnderline, target, m_motion->value());
    }
    return QRectF();
}

int WebTabs::tabAt(const QPointF &point) const
{
    // The spacing between tabs belongs to no face, so a point there gives -1; the underline slot
    // does count as its tab.
    const QList<Face> list = faces();
    for (int i = 0; i < list.size(); ++i)
        if (list[i].rect.contains(point))
            return i;
    return -1;
}

void WebTabs::mousePressEvent(QMouseEvent *event)
{
    m_pressedTab = event->button() == Qt::LeftButton ? tabAt(event->position()) : -1;
    event->accept();
}

void WebTabs::mouseReleaseEvent(QMouseEvent *event)
{
    // Cleared before anything else, so one press gives at most one choice. The release must fall
    // on the pressed tab; dragging off it cancels.
    const int pressed = std::exchange(m_pressedTab, -1);
    if (event->button() == Qt::LeftButton && pressed >= 0 && tabAt(event->position()) == pressed)
        write(pressed);
    event->accept();
}

void WebTabs::keyPressEvent(QKeyEvent *event)
{
    const int next = rowChoiceAfterKey(event, int(m_items.size()), [this](int i) { return isSelected(i); });
    if (next < 0) {
        // A key that makes no choice goes to the base class, which leaves it for the parent
        // widgets.
        QWidget::keyPressEvent(event);
        return;
    }
    write(next);
}

double WebTabs::shownAmount(int index) const
{
    const double to = isSelected(index) ? 1.0 : 0.0;
    // Before the first write() the list is empty, and the title then shows its target state
    // directly.
    const double from = index < m_fromAmount.size() ? m_fromAmount[index] : to;
    return from + (to - from) * std::clamp(m_motion->value(), 0.0, 1.0);
}

// Needs a valid index: tabAt() gives one for clicks, and setItems() drops a pending press.
void WebTabs::write(int index)
{
    // The change starts from what is drawn now, so a click during a slide continues from there.
    const QRectF underline = underlineRect();
    QList<double> amounts;
    for (int i = 0; i < m_items.size(); ++i)
        amounts.append(shownAmount(i));
    // A copy, since a listener that calls setItems() replaces the item that holds this value.
    const QVariant value = m_items[index].value;
    // Assigned only after all the reading above, because underlineRect() and shownAmount()
    // themselves use these fields, the selection and the motion. A title caught at 0.3 therefore
    // starts its next change at 0.3.
    m_fromAmount = amounts;
    m_fromUnderline = underline;
    m_selection = value;
    m_motion->jumpTo(0.0);
    m_motion->animateTo(1.0);
    updateGeometry();
    // Sent last, when the new state is complete. A page that answers with setSelection() of the
    // same value meets the early return there, so the slide goes on.
    Q_EMIT selectionWritten(value);
}

void WebTabs::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QList<Face> list = faces();
    const QColor ink = PBXTheme::ink.resolve();
    const QColor muted = PBXTheme::muted.resolve();

    for (int i = 0; i < list.size(); ++i) {
        const Face &face = list[i];
        // The weight changes at once with the selection; only the colour is blended over the
        // motion.
        painter.setFont(titleFont(isSelected(i)));
        painter.setPen(mix(muted, ink, shownAmount(i)));
        const QRectF titleRect(face.rect.left(), face.rect.top() + (face.rowHeight - face.titleHeight) / 2,
            face.titleWidth, face.titleHeight);
        painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_items[i].title);

        const QString badge = badgeText(m_items[i].badge);
        if (!badge.isEmpty()) {
            const QRectF capsule(titleRect.right() + titleBadgeGap,
                face.rect.top() + (face.rowHeight - badgeHeight) / 2, face.badgeWidth, badgeHeight);
            painter.setPen(Qt::NoPen);
            painter.setBrush(PBXTheme::accent.resolve());
            painter.drawRoundedRect(capsule, badgeHeight / 2, badgeHeight / 2);
            painter.setFont(badgeFont());
            painter.setPen(Qt::white);
            painter.drawText(capsule, Qt::AlignCenter | Qt::TextSingleLine, badge);
        }
    }

    const QRectF underline = underlineRect();
    if (!underline.isEmpty())
        painter.fillRect(underline, ink);
    // Any other selected tab (several items may carry the selected value) shows its own underline.
    bool first = true;
    for (int i = 0; i < list.size(); ++i) {
        if (!isSelected(i))
            continue;
        // The first selected tab is passed over, since underlineRect() already stands for it and
        // may still be on its way there.
        if (!first)
            painter.fillRect(slotRect(list[i]), ink);
        first = false;
    }

    // The hairline lies over the tabs, so the selected underline shows one point of ink above it.
    painter.fillRect(QRectF(0, height() - 1, width(), 1), PBXTheme::line.resolve());
}

} // namespace tarnel
