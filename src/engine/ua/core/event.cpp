// The registry of event handlers and the delivery of events.

#include "engine/ua/core/uasig.h"

#include <cerrno>

namespace tarnel::ua {

namespace {

struct Handler {
    bevent_h handler;
    void *arg;
    bool removed;
};

std::list<Handler> g_handlers;
int g_dispatching = 0;

} // namespace

int bevent_register(bevent_h handler, void *arg)
{
    if (!handler)
        return EINVAL;
    for (const Handler &h : g_handlers)
        if (h.handler == handler && !h.removed)
            return EALREADY;
    g_handlers.push_back({handler, arg, false});
    return 0;
}

void bevent_unregister(bevent_h handler)
{
    for (auto it = g_handlers.begin(); it != g_handlers.end();) {
        if (it->handler != handler) {
            ++it;
        } else if (g_dispatching) {
            // A handler may unregister itself while an event is being delivered.
            it->removed = true;
            ++it;
        } else {
            it = g_handlers.erase(it);
        }
    }
}

Call *bevent_get_call(const Event *event)
{
    return event ? event->call : nullptr;
}

int bevent_get_value(const Event *event)
{
    return event ? event->value : 0;
}

void raiseEvent(EventType type, Call *call, int value)
{
    Event event{type, call, value};
    ++g_dispatching;
    // Handlers added during the delivery see the next event, not this one.
    const size_t count = g_handlers.size();
    size_t index = 0;
    for (auto it = g_handlers.begin(); it != g_handlers.end() && index < count; ++it, ++index) {
        if (!it->removed)
            it->handler(type, &event, it->arg);
    }
    if (--g_dispatching == 0)
        g_handlers.remove_if([](const Handler &h) { return h.removed; });
}

} // namespace tarnel::ua
