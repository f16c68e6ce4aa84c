#pragma once

// A small indeterminate spinner: an arc turning once a second, redrawn only while on screen.

#include "app/frametimer.h"
#include "app/pbxtheme.h"

#include <QWidget>

namespace tarnel {

class OnScreenWatch;

class Spinner : public QWidget {
    Q_OBJECT
public:
    Spinner(const ThemeColor &colour, int size, QWidget *parent = nullptr);

    bool isTicking() const { return m_timer.isActive(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemeColor m_colour;
    FrameTimer m_timer{FrameTimer::calm};
    OnScreenWatch *m_onScreen;
};

} // namespace tarnel
