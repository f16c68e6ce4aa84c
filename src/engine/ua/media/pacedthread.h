#pragma once

// A thread that calls a function once per period at real time (absolute deadlines, so the rate
// does not drift with the time the function takes). The built-in audio devices use it to play
// and capture at the pace of a sound card.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tarnel::ua {

class PacedThread {
public:
    // `tick` returns false to end the thread early.
    PacedThread(std::chrono::microseconds period, std::function<bool()> tick);
    ~PacedThread(); // stops and joins; `tick` is not called after it returns

    PacedThread(const PacedThread &) = delete;
    PacedThread &operator=(const PacedThread &) = delete;

private:
    void run();

    std::chrono::microseconds m_period;
    std::function<bool()> m_tick;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace tarnel::ua
