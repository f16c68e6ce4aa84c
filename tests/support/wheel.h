#pragma once

// Turns the mouse wheel over a widget as the window system does: the event reaches the window spontaneously,
// which finds the widget under the pointer; the application gives the focus as the widgets' policies say and
// hands a refused wheel on to the parents, as for a real mouse. (Qt's sendEvent marks every event as the
// program's own, and those never go on to the parents.)

#include <QApplication>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

namespace tarnel::testing {

// `notches` down (negative: up) over the middle of `target`, which must be shown.
inline void turnWheel(QWidget *target, int notches)
{
    QWidget *window = target->window();
    const QPoint centre = target->rect().center();
    QWheelEvent event(QPointF(target->mapTo(window, centre)), QPointF(target->mapToGlobal(centre)), QPoint(),
        QPoint(0, -120 * notches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(window->windowHandle(), &event);
}

} // namespace tarnel::testing
