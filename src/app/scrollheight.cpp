#include "app/scrollheight.h"

#include <QLayout>
#include <QResizeEvent>
#include <QScrollArea>

#include <algorithm>

namespace tarnel {

QSize ScrollContent::minimumSizeHint() const
{
    QSize size = QWidget::minimumSizeHint();
    if (layout() && layout()->hasHeightForWidth() && width() > 0)
        size.setHeight(std::max(size.height(), layout()->totalHeightForWidth(width())));
    return size;
}

void ScrollContent::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new width needs another height: the scroll area asks again.
    if (event->oldSize().width() != width())
        updateGeometry();
}

ViewRoom viewRoom(const QWidget *part)
{
    for (QWidget *ancestor = part->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        auto *scroll = qobject_cast<QScrollArea *>(ancestor);
        if (!scroll || !scroll->widget() || !scroll->widget()->isAncestorOf(part))
            continue;
        // What lies between the view's edges and the part stays: the rest is the view's.
        return {scroll->viewport()->width() - (scroll->widget()->width() - part->width()), scroll->viewport()};
    }
    return {part->width(), nullptr};
}

ViewRoom followViewRoom(const QWidget *part, QObject *watcher, QPointer<QWidget> &view)
{
    const ViewRoom room = viewRoom(part);
    if (room.view && view != room.view) {
        view = room.view;
        view->installEventFilter(watcher);
    }
    return room;
}

} // namespace tarnel
