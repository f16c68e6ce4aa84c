#pragma once

// One way for a region of a page to change with motion (a step of the call wizard, a reloaded list, a notice
// that comes and goes, a panel that enters): a picture of what the region showed and a picture of what it
// shows after the change are drawn, faded, slid or scaled, over the region for the length of the motion, and
// then the real widgets show again. The kit's buttons carry graphics effects of their own, which draw badly
// inside another effect; pictures have no such trouble, and nothing stays installed once the motion ends.
//
// The motion ticks on the shared frame clock, only while the region can be seen (a hidden, minimised or
// unexposed window ends it at once), and never under the desktop's reduce-motion setting. Main thread only.

#include "app/frametimer.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;
class QSpacerItem;

namespace tarnel {

class OnScreenWatch;

// How long a motion takes and how it eases.
struct MotionTiming {
    enum class Curve { easeInOut, easeOut, settle };
    double seconds;
    Curve curve;
    // Seconds before the motion starts, during which the region shows what it showed before (nothing, for an
    // entrance): the rows of a list that come in one after another.
    double delay = 0.0;

    static constexpr MotionTiming easeInOut(double seconds) { return {seconds, Curve::easeInOut}; }
    static constexpr MotionTiming easeOut(double seconds) { return {seconds, Curve::easeOut}; }
    // A spring (response in seconds, damping fraction) as a critically damped curve that settles in the same
    // time: no overshoot, which a picture of a whole region would only blur.
    static MotionTiming spring(double response, double dampingFraction);

    // The same motion, starting `seconds` later.
    constexpr MotionTiming after(double seconds) const { return {this->seconds, curve, seconds}; }

    // The eased value (0 to 1) at `progress` (0 to 1) of the duration.
    double at(double progress) const;
};

// The toolkit's standard motion, used where a change is animated without naming a curve.
inline constexpr MotionTiming standardMotion = MotionTiming::easeInOut(0.35);

// The identity of what a region shows (the ids of a list, in order): the region moves when it changes, but not
// when it is first shown nor when it is only redrawn.
class MotionKey {
public:
    // Whether `key` differs from the one given before; the first key never does.
    bool changes(const QString &key);

private:
    std::optional<QString> m_key;
};

// Says when a region of the window comes to rest after a motion, so that what waits for it (where the keys go, the
// Tab chain) acts once then instead of at every frame. The picture transitions and the revealed regions of the
// window (RevealBox) announce theirs.
class MotionRest : public QObject {
    Q_OBJECT
public:
    static MotionRest &shared();
    // Whether a picture is drawn over `widget` now: a motion runs on it or on a widget around it.
    static bool moving(const QWidget *widget);
    // Whether a motion runs on `region`, around it or inside it (a place that opens moves what lies below it).
    static bool touches(const QWidget *region);
    // Said by a motion once `area` (null: gone) rests.
    void announce(QWidget *area);

Q_SIGNALS:
    void rested(QWidget *area);
};

class PictureTransition : public QWidget {
    Q_OBJECT
public:
    enum class Kind {
        fade, // the old picture fades out while the new one fades in
        slideLeft, // the old leaves to the left, the new comes from the right, both fading
        slideRight, // the other way
        drop, // the new comes down from a few points above into place, fading in; the old fades out
        lift, // the new comes up from a few points below into place, fading in; the old fades out
        rise, // the new comes up from a few points below, from 0.94 of its size, fading in
        scale, // the new grows from 0.95 of its size about its centre, fading in
        // The new comes down from the top edge of its place, its whole height, fading in; entering, the place
        // opens with it, so what stands below moves along, and leaving, it goes back up as its place closes.
        topEdge,
    };

    // Runs `change`, which alters what `area` shows, and moves from the picture before to the picture after.
    // Without motion (reduce motion, `area` not on screen or without a parent) only `change` runs. A motion
    // still running on `area` ends first. `distance` (points) replaces the kind's own travel when above 0.
    static void run(
        QWidget *area, Kind kind, MotionTiming timing, const std::function<void()> &change, double distance = 0);
    // As `run` when `moves`, otherwise only `change`.
    static void runIf(bool moves, QWidget *area, Kind kind, MotionTiming timing, const std::function<void()> &change);
    // `area` (shown now) comes in from nothing. `openFrom`: the height of what it replaces in its place, from which
    // the place opens (or closes) to the region's own height with the motion; a topEdge place opens from nothing
    // otherwise, and another kind's takes its height at once.
    static void enter(QWidget *area, Kind kind, MotionTiming timing, double distance = 0, int openFrom = 0);
    // Runs `change`, which hides `area` or takes it away, and lets a picture of what it showed go from where it
    // was: the kind's motion played backwards, fading out. The page around it takes its new places at once, but
    // for topEdge, whose place closes with the motion; the picture is drawn in the nearest widget around it that
    // still holds the place, so a parent that shrank does not cut it away.
    static void leave(
        QWidget *area, Kind kind, MotionTiming timing, const std::function<void()> &change, double distance = 0);

    ~PictureTransition() override;

    // The motion running on `area`, null at rest.
    static PictureTransition *of(const QWidget *area);
    // How many run now.
    static int running();

    // Ends the motion: the real widgets show, the pictures go. The object deletes itself.
    void finish();
    Kind kind() const { return m_kind; }
    // The eased value drawn now (0 to 1): it changes at each frame.
    double value() const { return m_value; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PictureTransition(QWidget *area, Kind kind, MotionTiming timing, double distance, QPixmap before, QPixmap after);
    // A picture of `area`, gone from `host` at `geometry`, leaving.
    PictureTransition(
        QWidget *host, QWidget *area, QRect geometry, Kind kind, MotionTiming timing, double distance, QPixmap before);
    void start();
    void tick();
    // Sizes the place of a topEdge motion for the value drawn now.
    void followPlace();
    // The held place's own limits come back.
    void releasePlace();
    // A leaving picture moves up to the nearest widget around it that holds its whole place: its parent may have
    // shrunk at once, or later in the same turn, and would cut most of it away.
    void keepInSight();

    QPointer<QWidget> m_area;
    Kind m_kind;
    MotionTiming m_timing;
    double m_distance;
    QPixmap m_before;
    QPixmap m_after;
    QImage m_frame;
    FrameTimer m_clock{FrameTimer::smooth};
    QElapsedTimer m_elapsed;
    OnScreenWatch *m_onScreen;
    bool m_finished = false;
    bool m_leaving = false;
    bool m_rehoming = false;
    double m_value = 0.0;
    // topEdge: the height of the place at the start and at the end; entering, the region's own limits while its
    // height is held, and leaving, the room kept in the layout where the region was.
    int m_placeFrom = 0;
    int m_placeTo = 0;
    bool m_holdsHeight = false;
    int m_minimumHeight = 0;
    int m_maximumHeight = QWIDGETSIZE_MAX;
    QPointer<QBoxLayout> m_roomLayout;
    QSpacerItem *m_room = nullptr;
    int m_roomFrom = 0;
};

} // namespace tarnel
