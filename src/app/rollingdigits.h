#pragma once

// Figures that count up when they change in place (a tile's value, a badge's number, a period title): the
// characters that change leave upwards while the new ones rise from below, fading, and the characters that stay
// keep their place. Digits are drawn in steady cells (steadydigits.h) at rest and during a roll.
//
// The roll ticks on the shared frame clock only while it runs and its widget can be seen: it never starts under
// the desktop's reduce-motion setting nor off screen, and ends at once when the widget leaves the screen. Main
// thread only.

#include "app/frametimer.h"
#include "app/picturetransition.h"

#include <QElapsedTimer>
#include <QFont>
#include <QList>
#include <QObject>
#include <QString>

class QPainter;

namespace tarnel {

class OnScreenWatch;

class RollingDigits : public QObject {
    Q_OBJECT
public:
    // `owner` is redrawn at each frame of a roll and owns this object.
    explicit RollingDigits(QWidget *owner);

    const QString &text() const { return m_text; }
    // The text before the change being rolled; the text itself at rest.
    const QString &previous() const { return m_rolling ? m_previous : m_text; }
    // Sets the text. With `roll`, a different text rolls on `timing`, when motion is allowed and the owner is on
    // screen; otherwise it shows at once. A roll still running starts again from what it was going to.
    void setText(const QString &text, bool roll, MotionTiming timing);
    bool isRolling() const { return m_rolling; }
    // The eased progress of the roll (0 to 1); 1 at rest.
    double progress() const { return m_rolling ? m_progress : 1.0; }
    // Ends the roll: the text shows still.
    void finish();

    // Draws the text with the painter's font and pen, placed in `box` by `alignment` on one line; during a roll,
    // the characters that change travel `travel` points (the line's height, usually).
    void paint(QPainter &painter, const QRectF &box, Qt::Alignment alignment, qreal travel) const;

private:
    void tick();

    QWidget *m_owner;
    QString m_text;
    QString m_previous;
    MotionTiming m_timing = standardMotion;
    bool m_rolling = false;
    double m_progress = 1.0;
    FrameTimer m_clock{FrameTimer::smooth};
    QElapsedTimer m_elapsed;
    OnScreenWatch *m_onScreen;
    // Where each character of the two texts of a roll starts, measured once per roll and font rather than on
    // every frame.
    struct Places {
        QFont font;
        QString text;
        QString previous;
        QList<qreal> now;
        QList<qreal> before;
    };
    mutable Places m_places;
};

} // namespace tarnel
