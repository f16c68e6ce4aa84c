/*
 * Runs repeating timers off one QTimer per interval. Starting a timer looks up the clock of its
 * interval in a shared table, makes that clock if there is none, and joins its member list; each
 * tick then emits timeout() on the members in turn. The first member to join starts the clock and
 * the last to leave stops it.
 */
#include "app/frametimer.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTimer>

namespace tarnel {

namespace {

// One clock per interval. It belongs to the application, so it never outlives the event loop it ticks in.
class SharedClock : public QObject {
public:
    explicit SharedClock(int interval)
        : QObject(QCoreApplication::instance())
    {
        m_timer.setInterval(interval);
        connect(&m_timer, &QTimer::timeout, this, &SharedClock::tick);
    }

    void add(FrameTimer *timer)
    {
        m_members.append(timer);
        if (!m_timer.isActive())
            m_timer.start();
    }

    void remove(FrameTimer *timer)
    {
        m_members.removeOne(timer);
        if (m_members.isEmpty())
            m_timer.stop();
    }

    int count() const { return int(m_members.size()); }

private:
    void tick()
    {
        // A frame may stop, start or destroy other timers of this clock.
        const QList<FrameTimer *> members = m_members;
        // Checking the live list before each emit skips a timer that an earlier slot stopped or
        // destroyed. A timer missing from the copy waits for the next tick.
        for (FrameTimer *timer : members)
            if (m_members.contains(timer))
                Q_EMIT timer->timeout();
    }

    QTimer m_timer;
    QList<FrameTimer *> m_members;
};

QHash<int, QPointer<SharedClock>> &clocks()
{
    static QHash<int, QPointer<SharedClock>> all;
    return all;
}

SharedClock *clockOf(int interval, bool create)
{
    // The pointer turns null once the application has deleted the clock, so a timer that outlives
    // it finds nothing to leave.
    QPointer<SharedClock> &clock = clocks()[interval];
    if (!clock && create)
        clock = new SharedClock(interval);
    return clock;
}

} // namespace

FrameTimer::FrameTimer(int interval, QObject *parent)
    : QObject(parent)
    , m_interval(interval)
{
}

FrameTimer::~FrameTimer()
{
    stop();
}

void FrameTimer::start()
{
    if (m_active)
        return;
    m_active = true;
    clockOf(m_interval, true)->add(this);
}

void FrameTimer::stop()
{
    if (!m_active)
        return;
    m_active = false;
    if (SharedClock *clock = clockOf(m_interval, false))
        clock->remove(this);
}

int FrameTimer::running(int interval)
{
    const SharedClock *clock = clockOf(interval, false);
    return clock ? clock->count() : 0;
}

} // namespace tarnel
