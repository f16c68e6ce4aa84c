#pragma once

// The clock of the window's animations. A FrameTimer works like a repeating QTimer, but every FrameTimer of one
// interval rides a single shared clock: all the animations on screen advance in the same turn of the event loop,
// so the process wakes and the window repaints once per frame however many of them move, and nothing wakes at
// all when none runs. Main thread only.

#include <QObject>

namespace tarnel {

class FrameTimer : public QObject {
    Q_OBJECT
public:
    // The clock of the quiet animations (brand mark, level bars, typing, live markers, spinners): 20 frames a
    // second. Their motion is slow (a few points a second, a 0.4 s easing of bars 3 points wide), so a faster
    // clock looks no different and only costs more.
    static constexpr int calm = 50;
    // One redraw per display frame, for fast motion (the ringing animations, the scrolling announcement).
    static constexpr int smooth = 16;

    explicit FrameTimer(int interval, QObject *parent = nullptr);
    ~FrameTimer() override;

    // Idempotent: starting a running timer does not move its next frame.
    void start();
    void stop();
    bool isActive() const { return m_active; }
    int interval() const { return m_interval; }

    // How many timers of `interval` run now (0: the shared clock is stopped and wakes nobody).
    static int running(int interval);

Q_SIGNALS:
    // One frame of the shared clock.
    void timeout();

private:
    int m_interval;
    bool m_active = false;
};

} // namespace tarnel
