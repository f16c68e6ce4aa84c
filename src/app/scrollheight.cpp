#include "app/scrollheight.h"

#include <QLayout>
#include <QResizeEvent>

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

} // namespace tarnel
