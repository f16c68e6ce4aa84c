#pragma once

// A view's refresh, run once per event-loop turn however many writes asked for it. A model notifies on
// every write (resuming a parked call writes some twenty times), and a view that redrew on each would
// redraw as often, each time on a half-updated model. Main thread only.

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <utility>

namespace tarnel {

class CoalescedRefresh {
public:
    // `owner` is the view: a refresh still queued when it goes is dropped with it.
    CoalescedRefresh(QObject *owner, std::function<void()> refresh)
        : m_owner(owner)
        , m_refresh(std::move(refresh))
    {
    }

    CoalescedRefresh(const CoalescedRefresh &) = delete;
    CoalescedRefresh &operator=(const CoalescedRefresh &) = delete;

    // Asks for a refresh at the end of this turn; further requests until then add nothing.
    void request()
    {
        if (m_pending || !m_owner)
            return;
        m_pending = true;
        QMetaObject::invokeMethod(
            m_owner.data(),
            [this] {
                m_pending = false;
                m_refresh();
            },
            Qt::QueuedConnection);
    }

    bool isPending() const { return m_pending; }

    // Connects a notifier's signal to `request`, for as long as the owner lives.
    template <typename Sender, typename Signal> void follow(const Sender *sender, Signal signal)
    {
        QObject::connect(sender, signal, m_owner.data(), [this] { request(); });
    }

private:
    QPointer<QObject> m_owner;
    std::function<void()> m_refresh;
    bool m_pending = false;
};

} // namespace tarnel
