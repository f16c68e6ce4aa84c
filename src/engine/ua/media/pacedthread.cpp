/*
 * Runs the tick on its own thread against steady-clock deadlines, until it returns false or the
 * destructor wakes and joins the thread.
 */
#include "engine/ua/media/pacedthread.h"

namespace tarnel::ua {

PacedThread::PacedThread(std::chrono::microseconds period, std::function<bool()> tick)
    : m_period(period.count() > 0 ? period : std::chrono::milliseconds(20))
    , m_tick(std::move(tick))
{
    m_thread = std::thread([this] { run(); });
}

PacedThread::~PacedThread()
{
    {
        // Without the lock, the stop could slip between the predicate check and the sleep,
        // delaying the join by up to a period.
        std::lock_guard guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void PacedThread::run()
{
    using clock = std::chrono::steady_clock;
    auto due = clock::now() + m_period;
    for (;;) {
        {
            std::unique_lock lock(m_lock);
            if (m_wake.wait_until(lock, due, [this] { return m_stop; }))
                return;
        }
        if (!m_tick())
            return;
        due += m_period;
        // After a long stall (a suspended machine) start afresh instead of bursting to catch up.
        const auto now = clock::now();
        // At 20 ms, lag up to 200 ms is made up with back-to-back ticks; beyond that, missed ticks
        // are dropped.
        if (now - due > 10 * m_period)
            due = now + m_period;
    }
}

} // namespace tarnel::ua
