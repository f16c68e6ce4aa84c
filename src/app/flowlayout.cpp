#include "app/flowlayout.h"

#include <QWidget>

#include <algorithm>

namespace tarnel {

namespace {

// Hidden widgets take no place; spacers always do (they count as "empty" to Qt).
bool takesPlace(QLayoutItem *item)
{
    return item->spacerItem() || !item->isEmpty();
}

} // namespace

FlowLayout::FlowLayout(QWidget *parent, int spacing)
    : QLayout(parent)
{
    setSpacing(spacing);
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::FlowLayout(int spacing)
    : FlowLayout(nullptr, spacing)
{
}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

int FlowLayout::gap() const
{
    return std::max(spacing(), 0);
}

QSize FlowLayout::sizeThatFits(std::optional<int> proposed) const
{
    const QMargins margins = contentsMargins();
    const int width = proposed.value_or(unspecifiedWidth);
    const int available = width - margins.left() - margins.right();
    const int s = gap();
    int x = 0;
    int y = 0;
    int rowHeight = 0;
    for (QLayoutItem *item : m_items) {
        if (!takesPlace(item))
            continue;
        const QSize ideal = item->sizeHint();
        // The first item of a row stays there, even when it is wider than the row.
        if (x > 0 && x + ideal.width() > available) {
            y += rowHeight + s;
            x = 0;
            rowHeight = 0;
        }
        x += ideal.width() + s;
        rowHeight = std::max(rowHeight, ideal.height());
    }
    return QSize(width, y + rowHeight + margins.top() + margins.bottom());
}

int FlowLayout::heightForWidth(int width) const
{
    return sizeThatFits(width).height();
}

QSize FlowLayout::sizeHint() const
{
    return sizeThatFits(std::nullopt);
}

QSize FlowLayout::minimumSize() const
{
    // Any width will do (rows wrap); the widest item still gets room so that it is not cut.
    const QMargins margins = contentsMargins();
    int widest = 0;
    for (QLayoutItem *item : m_items)
        if (takesPlace(item))
            widest = std::max(widest, item->sizeHint().width());
    return QSize(widest + margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QRect bounds = contentsRect();
    const int s = gap();
    int x = bounds.left();
    int y = bounds.top();
    int rowHeight = 0;
    for (QLayoutItem *item : m_items) {
        if (!takesPlace(item))
            continue;
        const QSize ideal = item->sizeHint();
        // x + w beyond the right edge (QRect's right() is the last pixel inside).
        if (x + ideal.width() > bounds.left() + bounds.width() && x > bounds.left()) {
            x = bounds.left();
            y += rowHeight + s;
            rowHeight = 0;
        }
        item->setGeometry(QRect(QPoint(x, y), ideal));
        x += ideal.width() + s;
        rowHeight = std::max(rowHeight, ideal.height());
    }
}

} // namespace tarnel
