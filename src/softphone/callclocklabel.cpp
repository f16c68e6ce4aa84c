/*
 * Shows the time since a start moment and keeps it current with a single-shot timer, which
 * `tick()` sets anew from the system clock each time, so delays do not add up. Off screen the
 * timer is stopped, and the watch's callback runs `tick()` to pick the count up again.
 */
#include "softphone/callclocklabel.h"

#include "app/onscreenwatch.h"

namespace tarnel {

CallClockLabel::CallClockLabel(qreal size, QFont::Weight weight, const ThemeColor &color, QWidget *parent)
    : ThemedLabel(clockText(0), size, weight, color, parent)
{
    setSteadyDigits(true);
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &CallClockLabel::tick);
    m_onScreen = new OnScreenWatch(this, this, [this] { tick(); });
}

QString CallClockLabel::clockText(qint64 seconds)
{
    seconds = std::max<qint64>(seconds, 0);
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60 % 60;
    const QString secs = QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (hours > 0)
        return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(secs);
    return QStringLiteral("%1:%2").arg(minutes).arg(secs);
}

void CallClockLabel::setStart(const QDateTime &start)
{
    m_start = start;
    tick();
}

void CallClockLabel::tick()
{
    if (!m_start.isValid()) {
        setText(clockText(0));
        m_timer.stop();
        return;
    }
    const qint64 elapsed = m_start.msecsTo(QDateTime::currentDateTimeUtc());
    setText(clockText(elapsed / 1000));
    if (m_onScreen->isOnScreen()) {
        // Wake just after the next whole second since the start.
        const qint64 wait = 1000 - (std::max<qint64>(elapsed, 0) % 1000);
        // At 7300 ms elapsed the wait is 700, so the timer fires at about 8005 and the text
        // becomes 0:08; the 5 ms keep a slightly early wake-up from showing 0:07 again. A start in
        // the future counts as 0 and waits 1000.
        m_timer.start(int(wait) + 5);
    } else {
        m_timer.stop();
    }
}

} // namespace tarnel
