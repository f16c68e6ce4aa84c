#include "app/spinner.h"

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
    m_timer.setInterval(33);
    QObject::connect(&m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    QObject::connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double stroke = std::max(1.5, width() / 9.0);
    const QRectF ring = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    const double turn = (QDateTime::currentMSecsSinceEpoch() % 1000) / 1000.0;
    QPen track(m_colour.resolve(0.25), stroke);
    painter.setPen(track);
    painter.drawEllipse(ring);
    QPen arc(m_colour.resolve(), stroke, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(arc);
    painter.drawArc(ring, int(-turn * 360 * 16), 100 * 16);
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void Spinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

} // namespace tarnel
