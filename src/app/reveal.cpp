#include "app/reveal.h"

#include <QPointer>
#include <QScrollArea>

namespace tarnel {

void revealWhenPlaced(QWidget *widget)
{
    QMetaObject::invokeMethod(
        widget,
        [target = QPointer<QWidget>(widget)] {
            if (!target || !target->isVisible())
                return;
            // Innermost first: an outer area then sees where the inner one put the widget.
            for (QWidget *w = target->parentWidget(); w; w = w->parentWidget()) {
                if (auto *area = qobject_cast<QScrollArea *>(w))
                    area->ensureWidgetVisible(target, 0, 24);
            }
        },
        Qt::QueuedConnection);
}

} // namespace tarnel
