/*
 * Draws a faint full ring with a stronger arc on it, whose angle comes from the clock and not from
 * a counter. The timer only asks for repaints while the watch reports the widget on screen, so
 * skipped frames do not slow the turn.
 */
#include "app/spinner.h"

#include "app/onscreenwatch.h"

#include <QDateTime>
#include <QPainter>

#include <algorithm>

namespace tarnel {

Spinner::Spinner(const ThemeColor &colour, int size, QWidget *parent)
    : QWidget(parent)
    , m_colour(colour)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QObject::connect(&m_timer, &FrameTimer::timeout, this, qOverload<>(&QWidget::update));
    QObject::connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    m_onScreen = new OnScreenWatch(this, this, [this] {
        if (m_onScreen->isOnScreen())
            m_timer.start();
        else
            m_timer.stop();
    });
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double stroke = std::max(1.5, width() / 9.0);
    // The pen straddles its path, so the inset keeps the stroke inside the widget.
    const QRectF ring = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    const double turn = (QDateTime::currentMSecsSinceEpoch() % 1000) / 1000.0;
    QPen track(m_colour.resolve(0.25), stroke);
    painter.setPen(track);
    painter.drawEllipse(ring);
    QPen arc(m_colour.resolve(), stroke, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(arc);
    // Sixteenths of a degree, negative for clockwise: at 250 ms the arc starts at -1440, six
    // o'clock.
    painter.drawArc(ring, int(-turn * 360 * 16), 100 * 16);
}

} // namespace tarnel
