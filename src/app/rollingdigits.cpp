#include "app/rollingdigits.h"

#include "app/onscreenwatch.h"
#include "app/pbxtheme.h"
#include "app/steadydigits.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tarnel {

namespace {

// Where each character of `text` starts from the text's start, as the whole text places it (letters keep their
// kerning).
QList<qreal> placesOf(const QFontMetricsF &metrics, const QString &text)
{
    QList<qreal> places;
    places.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i)
        places.append(steadydigits::width(metrics, text.left(i)));
    return places;
}

// Draws `text` from `start` one character at a time, each at its place in `places`. A character that `other`,
// drawn from `otherStart` at `otherPlaces`, has at the same place stays still, or is left out when `drawStill` is
// false; the others are shifted by `shift` and drawn at `moving` times the painter's opacity.
void drawText(QPainter &painter, const QString &text, const QList<qreal> &places, QPointF start, qreal shift,
    qreal moving, const QString &other, const QList<qreal> &otherPlaces, QPointF otherStart, bool drawStill)
{
    const qreal opacity = painter.opacity();
    const QFontMetricsF metrics(painter.font());
    const qreal cell = steadydigits::cell(metrics);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const qreal x = start.x() + places[i];
        const bool still = i < other.size() && other[i] == c && std::abs(otherStart.x() + otherPlaces[i] - x) < 0.01;
        if (still && !drawStill)
            continue;
        painter.setOpacity(still ? opacity : opacity * moving);
        const qreal centring = c.isDigit() ? (cell - metrics.horizontalAdvance(c)) / 2 : 0;
        painter.drawText(QPointF(x + centring, start.y() + (still ? 0 : shift)), QString(c));
    }
    painter.setOpacity(opacity);
}

} // namespace

RollingDigits::RollingDigits(QWidget *owner)
    : QObject(owner)
    , m_owner(owner)
{
    connect(&m_clock, &FrameTimer::timeout, this, &RollingDigits::tick);
    m_onScreen = new OnScreenWatch(owner, this, [this] {
        if (!m_onScreen->isOnScreen())
            finish();
    });
}

void RollingDigits::setText(const QString &text, bool roll, MotionTiming timing)
{
    if (text == m_text)
        return;
    const QString before = m_text;
    m_text = text;
    if (!roll || PBXTheme::reduceMotion() || !m_onScreen->isOnScreen()) {
        finish();
        m_owner->update();
        return;
    }
    m_previous = before;
    m_timing = timing;
    m_rolling = true;
    m_progress = 0.0;
    m_elapsed.start();
    m_clock.start();
    m_owner->update();
}

void RollingDigits::tick()
{
    const double elapsed = m_elapsed.elapsed() / 1000.0;
    if (elapsed >= m_timing.seconds) {
        finish();
        return;
    }
    m_progress = m_timing.at(elapsed / m_timing.seconds);
    m_owner->update();
}

void RollingDigits::finish()
{
    m_clock.stop();
    m_progress = 1.0;
    m_previous.clear();
    if (!m_rolling)
        return;
    m_rolling = false;
    m_owner->update();
}

void RollingDigits::paint(QPainter &painter, const QRectF &box, Qt::Alignment alignment, qreal travel) const
{
    if (!m_rolling) {
        steadydigits::draw(painter, box, alignment, m_text);
        return;
    }
    const QFontMetricsF metrics(painter.font());
    const QPointF now = steadydigits::origin(metrics, box, alignment, m_text);
    const QPointF before = steadydigits::origin(metrics, box, alignment, m_previous);
    if (m_places.font != painter.font() || m_places.text != m_text || m_places.previous != m_previous)
        m_places = {painter.font(), m_text, m_previous, placesOf(metrics, m_text), placesOf(metrics, m_previous)};
    const double p = std::clamp(m_progress, 0.0, 1.0);
    // Counting up: the old characters leave upwards while the new ones rise from below.
    drawText(painter, m_previous, m_places.before, before, -p * travel, 1.0 - p, m_text, m_places.now, now, false);
    drawText(painter, m_text, m_places.now, now, (1.0 - p) * travel, p, m_previous, m_places.before, before, true);
}

} // namespace tarnel
