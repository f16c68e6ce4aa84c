#pragma once

// Counts the kit's motions that start over the children of the widgets it watches. A motion shows itself over its
// region as it starts, so it is seen however short it is or however late the test looks.

#include "app/picturetransition.h"

#include <QChildEvent>
#include <QEvent>
#include <QObject>
#include <QWidget>

namespace tarnel::testing {

class MotionCount : public QObject {
public:
    // Watches the children of `host`; call again for other hosts.
    void watch(QWidget *host) { host->installEventFilter(this); }
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ChildPolished
            && qobject_cast<PictureTransition *>(static_cast<QChildEvent *>(event)->child()))
            ++m_count;
        return false;
    }

private:
    int m_count = 0;
};

} // namespace tarnel::testing
