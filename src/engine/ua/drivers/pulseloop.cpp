/*
 * Implements PulseAudio's main loop interface with three lists of events and one poll() per pass.
 * The library creates, changes and frees events through the function table filled in by the
 * constructor, whose userdata leads to the lists. iterate() runs the deferred events, waits, then
 * runs due timers and ready descriptors. Freeing only marks an event dead, so a callback may free
 * any event, its own included; sweepAll() deletes the dead ones after the deferred events and at
 * the end of the pass, when no list is being walked. Nothing here takes a lock.
 */
#include "engine/ua/drivers/pulseloop.h"

#include <poll.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

// The library declares these types and leaves their contents to each main loop implementation.
struct pa_io_event {
    tarnel::ua::PulseLoop::State *loop;
    int fd;
    pa_io_event_flags_t events;
    pa_io_event_cb_t callback;
    void *userdata;
    pa_io_event_destroy_cb_t destroy;
    bool dead;
};

struct pa_time_event {
    tarnel::ua::PulseLoop::State *loop;
    bool enabled;
    timeval when; // wall-clock time: a foreign loop gets wall-clock times from the library
    pa_time_event_cb_t callback;
    void *userdata;
    pa_time_event_destroy_cb_t destroy;
    bool dead;
};

struct pa_defer_event {
    tarnel::ua::PulseLoop::State *loop;
    bool enabled;
    pa_defer_event_cb_t callback;
    void *userdata;
    pa_defer_event_destroy_cb_t destroy;
    bool dead;
};

namespace tarnel::ua {

struct PulseLoop::State {
    pa_mainloop_api *api = nullptr;
    // Freed events stay, marked dead, until the dispatch that may be walking these lists is over.
    std::vector<pa_io_event *> io;
    std::vector<pa_time_event *> timers;
    std::vector<pa_defer_event *> defers;
    bool dirty = false;
    std::vector<pollfd> fds;
    // polled[i] is the event behind fds[i]; both are rebuilt before each wait.
    std::vector<pa_io_event *> polled;

    template <typename Event> void sweep(std::vector<Event *> &events)
    {
        // A destroy callback may create or free other events: it works on the list as it stands.
        std::vector<Event *> all;
        // With the old list moved out, a destroy callback can append new events to `events`
        // without disturbing this walk.
        all.swap(events);
        for (Event *e : all) {
            if (!e->dead) {
                events.push_back(e);
                continue;
            }
            if (e->destroy)
                e->destroy(api, e, e->userdata);
            delete e;
        }
    }

    void sweepAll()
    {
        // A destroy callback that frees another event sets dirty again. Clearing the flag before
        // the pass, not after it, makes sure that event gets another round.
        while (dirty) {
            dirty = false;
            sweep(io);
            sweep(timers);
            sweep(defers);
        }
    }
};

namespace {

PulseLoop::State *stateOf(pa_mainloop_api *api)
{
    return static_cast<PulseLoop::State *>(api->userdata);
}

int64_t microseconds(const timeval &tv)
{
    return int64_t(tv.tv_sec) * 1000000 + tv.tv_usec;
}

int64_t wallNow()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return microseconds(tv);
}

short pollEvents(pa_io_event_flags_t events)
{
    // Hang-ups and errors have no request bit: poll() reports them regardless.
    return short(((events & PA_IO_EVENT_INPUT) ? POLLIN : 0) | ((events & PA_IO_EVENT_OUTPUT) ? POLLOUT : 0));
}

pa_io_event_flags_t ioFlags(short revents)
{
    // A descriptor that is not open (POLLNVAL) reaches the library as an error, like POLLERR.
    return pa_io_event_flags_t(((revents & POLLIN) ? PA_IO_EVENT_INPUT : 0)
        | ((revents & POLLOUT) ? PA_IO_EVENT_OUTPUT : 0) | ((revents & POLLHUP) ? PA_IO_EVENT_HANGUP : 0)
        | ((revents & (POLLERR | POLLNVAL)) ? PA_IO_EVENT_ERROR : 0));
}

pa_io_event *ioNew(pa_mainloop_api *api, int fd, pa_io_event_flags_t events, pa_io_event_cb_t cb, void *userdata)
{
    auto *e = new pa_io_event{stateOf(api), fd, events, cb, userdata, nullptr, false};
    e->loop->io.push_back(e);
    return e;
}

void ioEnable(pa_io_event *e, pa_io_event_flags_t events)
{
    e->events = events;
}

void ioFree(pa_io_event *e)
{
    e->dead = true;
    e->loop->dirty = true;
}

void ioSetDestroy(pa_io_event *e, pa_io_event_destroy_cb_t cb)
{
    e->destroy = cb;
}

pa_time_event *timeNew(pa_mainloop_api *api, const timeval *tv, pa_time_event_cb_t cb, void *userdata)
{
    // Without a time the timer starts disarmed and waits for timeRestart() to give it one.
    auto *e = new pa_time_event{stateOf(api), tv != nullptr, tv ? *tv : timeval{}, cb, userdata, nullptr, false};
    e->loop->timers.push_back(e);
    return e;
}

void timeRestart(pa_time_event *e, const timeval *tv)
{
    e->enabled = tv != nullptr;
    if (tv)
        e->when = *tv;
}

void timeFree(pa_time_event *e)
{
    e->dead = true;
    e->loop->dirty = true;
}

void timeSetDestroy(pa_time_event *e, pa_time_event_destroy_cb_t cb)
{
    e->destroy = cb;
}

pa_defer_event *deferNew(pa_mainloop_api *api, pa_defer_event_cb_t cb, void *userdata)
{
    // A deferred event starts enabled and runs on every pass until it is disabled or freed.
    auto *e = new pa_defer_event{stateOf(api), true, cb, userdata, nullptr, false};
    e->loop->defers.push_back(e);
    return e;
}

void deferEnable(pa_defer_event *e, int enabled)
{
    e->enabled = enabled != 0;
}

void deferFree(pa_defer_event *e)
{
    e->dead = true;
    e->loop->dirty = true;
}

void deferSetDestroy(pa_defer_event *e, pa_defer_event_destroy_cb_t cb)
{
    e->destroy = cb;
}

void quit(pa_mainloop_api *, int)
{
    // Nobody runs this loop until told to stop: the driver decides when to iterate.
}

} // namespace

PulseLoop::PulseLoop()
    : m_api{}
    , m_state(std::make_unique<State>())
{
    m_api.userdata = m_state.get();
    m_api.io_new = ioNew;
    m_api.io_enable = ioEnable;
    m_api.io_free = ioFree;
    m_api.io_set_destroy = ioSetDestroy;
    m_api.time_new = timeNew;
    m_api.time_restart = timeRestart;
    m_api.time_free = timeFree;
    m_api.time_set_destroy = timeSetDestroy;
    m_api.defer_new = deferNew;
    m_api.defer_enable = deferEnable;
    m_api.defer_free = deferFree;
    m_api.defer_set_destroy = deferSetDestroy;
    m_api.quit = quit;
    m_state->api = &m_api;
}

PulseLoop::~PulseLoop()
{
    State &s = *m_state;
    // Marking the leftovers dead sends them through the same sweep as freed events, so their
    // destroy callbacks run while the lists and m_api still exist.
    for (pa_io_event *e : s.io)
        e->dead = true;
    for (pa_time_event *e : s.timers)
        e->dead = true;
    for (pa_defer_event *e : s.defers)
        e->dead = true;
    s.dirty = true;
    s.sweepAll();
}

int PulseLoop::iterate(int timeoutMs)
{
    State &s = *m_state;
    int ran = 0;

    // Deferred work first; while any is pending the poll does not wait.
    for (size_t i = 0, n = s.defers.size(); i < n; ++i) {
        // Indexing up to the count taken at the start tolerates a callback that adds events, which
        // may move the vector's storage; the new ones wait for the next pass.
        pa_defer_event *e = s.defers[i];
        if (e->enabled && !e->dead) {
            e->callback(&m_api, e, e->userdata);
            ++ran;
        }
    }
    s.sweepAll();
    const bool deferPending
        = std::any_of(s.defers.begin(), s.defers.end(), [](const pa_defer_event *e) { return e->enabled; });

    // Once something has run, the caller gets control back without waiting. A negative timeout
    // counts as 0.
    int64_t waitUs = deferPending || ran > 0 ? 0 : int64_t(std::max(timeoutMs, 0)) * 1000;
    const int64_t now = wallNow();
    for (const pa_time_event *e : s.timers) {
        // The nearest armed timer shortens the wait; an overdue one cuts it to 0.
        if (e->enabled)
            waitUs = std::min(waitUs, std::max<int64_t>(0, microseconds(e->when) - now));
    }

    s.fds.clear();
    s.polled.clear();
    for (pa_io_event *e : s.io) {
        s.fds.push_back({e->fd, pollEvents(e->events), 0});
        s.polled.push_back(e);
    }
    // Rounded up to whole milliseconds: a timer due in 1500 us gives (1500 + 999) / 1000 = 2 ms.
    // Rounding down would end the wait after 1 ms, before the timer is due.
    const int timeout = int(std::min<int64_t>((waitUs + 999) / 1000, INT_MAX));
    const int ready = ::poll(s.fds.data(), nfds_t(s.fds.size()), timeout);
    // A signal ends the pass early but is no failure; timers and descriptors are left to the next
    // call.
    if (ready < 0)
        return errno == EINTR ? ran : -1;

    // The poll may have waited, so timers are checked against a fresh reading of the clock.
    const int64_t after = wallNow();
    for (size_t i = 0, n = s.timers.size(); i < n; ++i) {
        pa_time_event *e = s.timers[i];
        if (e->enabled && !e->dead && microseconds(e->when) <= after) {
            // Timers fire once. Disarming comes before the callback, so that a timeRestart() made
            // inside it stays in force.
            e->enabled = false;
            // The callback gets a copy, because restarting the timer overwrites e->when.
            const timeval when = e->when;
            e->callback(&m_api, e, &when, e->userdata);
            ++ran;
        }
    }
    for (size_t i = 0; ready > 0 && i < s.fds.size(); ++i) {
        pa_io_event *e = s.polled[i];
        // A timer or an earlier descriptor callback may have freed this event since the poll; it
        // is still allocated until the sweep below, so the flag can be read.
        if (s.fds[i].revents && !e->dead) {
            e->callback(&m_api, e, e->fd, ioFlags(s.fds[i].revents), e->userdata);
            ++ran;
        }
    }
    s.sweepAll();
    return ran;
}

} // namespace tarnel::ua
