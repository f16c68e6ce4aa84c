#pragma once

// A call clock: text that counts up from a stored moment ("0:07", "12:34", "1:02:03"), in the theme font and a
// theme colour. It redraws once a second, on the second, and only while it is on screen (shown, its window not
// minimised or unexposed); back on screen it shows the time at once.

#include "app/themedlabel.h"

#include <QDateTime>
#include <QTimer>

namespace tarnel {

class OnScreenWatch;

class CallClockLabel : public ThemedLabel {
    Q_OBJECT
public:
    CallClockLabel(qreal size, QFont::Weight weight, const ThemeColor &color, QWidget *parent = nullptr);

    // The moment the clock counts from; an invalid date shows "0:00".
    void setStart(const QDateTime &start);
    QDateTime start() const { return m_start; }

    // The text for `seconds` elapsed: minutes and seconds, with hours in front from one hour on; negative
    // times show as 0.
    static QString clockText(qint64 seconds);

    bool isTicking() const { return m_timer.isActive(); }

private:
    void tick();

    QDateTime m_start;
    QTimer m_timer;
    OnScreenWatch *m_onScreen;
};

} // namespace tarnel
