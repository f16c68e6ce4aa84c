#pragma once

// Counts the kit's motions that start over the children of the widgets it watches. A motion shows itself over its
// region as it starts, so it is seen however short it is or however late the test looks.

#include "app/picturetransition.h"

#include <QChildEvent>
#include <QEvent>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace tarnel::testing {

class MotionCount : public QObject {
public:
    // Watches the children of `host`; call again for other hosts.
    void watch(QWidget *host) { host->installEventFilter(this); }
    int count() const { return m_count; }

protected:
    // A leaving picture can be carried up to an ancestor that still holds its place; it is still one motion. (Only
    // live motions are remembered: a later one may take a gone one's address.)
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::ChildPolished)
            return false;
        auto *motion = qobject_cast<PictureTransition *>(static_cast<QChildEvent *>(event)->child());
        if (!motion)
            return false;
        m_seen.removeAll(nullptr);
        if (!m_seen.contains(motion)) {
            m_seen.append(motion);
            ++m_count;
        }
        return false;
    }

private:
    int m_count = 0;
    QList<QPointer<QObject>> m_seen;
};

} // namespace tarnel::testing
