#pragma once

// The thin strip at the top of the workspace with the company's active announcements. A text that fits stands
// still at the left; a wider one scrolls left like a news ticker, a second copy following the first so that
// the loop has no seam. Nothing is shown (and no space taken) while the text is empty.
//
// The scroll position is computed from the clock (time since the text was set), never accumulated, so dropped
// frames cannot make it drift. The frame timer runs only while the text actually scrolls: on screen, wider than
// the track, and reduce motion off.

#include "app/frametimer.h"

#include <QString>
#include <QWidget>

namespace tarnel {

class OnScreenWatch;
class PBXClient;

class AnnouncementBanner : public QWidget {
    Q_OBJECT
public:
    // A banner that shows whatever text it is given (setText).
    explicit AnnouncementBanner(QWidget *parent = nullptr);
    // A banner that follows the client's active announcements, joined into one line.
    explicit AnnouncementBanner(PBXClient &pbx, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    // A different text restarts the scroll from its beginning; the same text changes nothing.
    void setText(const QString &text);

    // Distance between the end of one copy and the start of the next, and the scroll speed (points/second).
    static constexpr double gap = 56;
    static constexpr double speed = 60;
    // The leftward shift after `elapsedSeconds` of scrolling a text `textWidth` wide: it grows at `speed` and
    // starts again at 0 after one text width plus the gap (a time before the start counts as 0).
    static double scrollOffset(double elapsedSeconds, double textWidth);

    // Width of one copy of the text and of the visible track, in points (0 until measured).
    double textWidth() const { return m_textWidth; }
    double trackWidth() const { return m_trackWidth; }
    // Wider than the track, the track measured, and motion allowed.
    bool scrolls() const;
    // The frame timer runs (scrolling and on screen).
    bool isTicking() const { return m_frame.isActive(); }
    // The scroll's time origin, ms since 1970: when the current text was set.
    qint64 startMsecs() const { return m_start; }
    // The shift drawn at a moment: 0 while still.
    double offsetAt(qint64 msecsSinceEpoch) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    class Track;
    friend class Track;

    void refresh();
    void trackResized(double width);

    QString m_text;
    double m_textWidth = 0;
    double m_trackWidth = 0;
    qint64 m_start;
    Track *m_track;
    FrameTimer m_frame{FrameTimer::smooth};
    OnScreenWatch *m_onScreen;
};

} // namespace tarnel
