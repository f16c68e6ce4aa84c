#pragma once

// A main loop for the PulseAudio client library, run by hand from one thread at a time. PulseAudio's
// own pa_mainloop writes to a wake-up pipe whenever an event is enabled or moved, in case another
// thread waits in its poll; a loop that is only ever iterated from the thread that changes it needs
// none of that, and the driver iterates its loops fifty times a second.

#include <pulse/mainloop-api.h>

#include <memory>
#include <vector>

namespace tarnel::ua {

class PulseLoop {
public:
    PulseLoop();
    ~PulseLoop(); // frees what the library left, calling its destroy callbacks

    PulseLoop(const PulseLoop &) = delete;
    PulseLoop &operator=(const PulseLoop &) = delete;

    pa_mainloop_api *api() { return &m_api; }

    // Runs what is due, waiting up to `timeoutMs` (0: not at all) for something to become due.
    // Returns how many callbacks ran, or -1 when the wait failed.
    int iterate(int timeoutMs);

    struct State;

private:
    pa_mainloop_api m_api;
    std::unique_ptr<State> m_state;
};

} // namespace tarnel::ua
