// Where the keys go after a change (app/keyboard.h): one object for the whole application watches the focus, and
// it alone moves the keys when what held them goes or when a region asks for them.

#include "app/keyboard.h"
#include "app/picturetransition.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QVariant>

namespace tarnel {

namespace {

const char *const kFocusHome = "tarnelFocusHome";
const char *const kHoldsKeys = "tarnelHoldsKeys";

bool takesKeys(const QWidget *widget)
{
    return widget && widget->isVisible() && widget->isEnabled();
}

bool isControl(const QWidget *widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy();
}

QWidget *homeOf(const QWidget *view)
{
    const QVariant value = view->property(kFocusHome);
    QWidget *target = value.isValid() ? value.value<QPointer<QWidget>>().data() : nullptr;
    return takesKeys(target) ? target : nullptr;
}

// The reason the keys are given to `stop` with when they move on by themselves: a button shows that it has them
// only when they came by keyboard (its focus ring); a field shows its caret and keeps its text unselected.
Qt::FocusReason movedKeysReason(const QWidget *stop)
{
    return qobject_cast<const QAbstractButton *>(stop) ? Qt::TabFocusReason : Qt::OtherFocusReason;
}

using Regions = QList<QPointer<QWidget>>;

// The regions that hold keys around `widget`, the nearest first.
Regions regionsAround(const QWidget *widget)
{
    Regions regions;
    for (QWidget *w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (w->property(kHoldsKeys).toBool())
            regions.append(w);
        if (w->isWindow())
            break;
    }
    return regions;
}

// A home named by `view` that does not show yet (a body built this turn, shown by its layout at the next).
bool homeToCome(const QWidget *view)
{
    const QVariant value = view->property(kFocusHome);
    const QWidget *target = value.isValid() ? value.value<QPointer<QWidget>>().data() : nullptr;
    return target && !takesKeys(target);
}

struct Destination {
    QWidget *widget = nullptr;
    // The keys wait there for the home to show.
    bool waits = false;
};

// Where the keys go when `lost` (null once deleted) goes: the home of the nearest region around it that shows, else
// the home of a view inside that region, else the region itself, where no stray key acts.
Destination destination(const Regions &regions, const QWidget *lost)
{
    for (const QPointer<QWidget> &around : regions) {
        QWidget *region = around.data();
        if (!region || !region->isVisible())
            continue;
        if (QWidget *home = homeOf(region); home && home != lost) {
            if (home == region || isControl(home))
                return {home};
            QWidget *stop = firstStop(home);
            return stop ? Destination{stop} : Destination{home, true};
        }
        if (homeToCome(region))
            return {region, true};
        if (QWidget *home = focusHomeFor(region, const_cast<QWidget *>(lost)))
            return {home};
        return {region};
    }
    return {};
}

class KeysKeeper : public QObject {
public:
    static KeysKeeper &shared()
    {
        static QPointer<KeysKeeper> keeper;
        if (!keeper)
            keeper = new KeysKeeper(qApp);
        return *keeper;
    }

    // The keys wait where they were put for a control of `region` that went busy or hid.
    bool waitsFor(const QWidget *region) const
    {
        return m_parked && (m_parked == region || region->isAncestorOf(m_parked)) && m_lastMoved
            && m_lastMoved->window()->focusWidget() == m_lastMoved;
    }

    void request(QWidget *region)
    {
        m_request = region;
        // A region at rest with a stop to take them takes them now; any other waits for what it waits for.
        if (region->isVisible() && !MotionRest::moving(region) && firstStop(region)) {
            resolve();
            return;
        }
        if (!m_watching) {
            m_watching = true;
            qApp->installEventFilter(this);
        }
        schedule();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::LayoutRequest:
            // Something came or moved inside the region waiting for the keys: it may show its first stop now.
            if (!m_request) {
                stopWatching();
            } else if (watched->isWidgetType()
                && (watched == m_request || m_request->isAncestorOf(static_cast<QWidget *>(watched)))) {
                schedule();
            }
            if (event->type() == QEvent::Show && watched == m_parked)
                scheduleReturn();
            break;
        case QEvent::EnabledChange:
            if (watched == m_parked)
                scheduleReturn();
            break;
        case QEvent::KeyPress:
            if (watched == m_spot && m_spot->hasFocus() && !isControl(m_spot))
                return tabInside(static_cast<QKeyEvent *>(event));
            break;
        default:
            break;
        }
        return false;
    }

private:
    explicit KeysKeeper(QObject *parent)
        : QObject(parent)
    {
        connect(qApp, &QApplication::focusChanged, this, &KeysKeeper::focusChanged);
        connect(&MotionRest::shared(), &MotionRest::rested, this, [this] {
            if (m_request)
                schedule();
        });
    }

    void focusChanged(QWidget *old, QWidget *now)
    {
        if (m_moving || !old)
            return;
        if (now) {
            // Another window (a menu's list, a sheet) takes them and gives them back: nothing went.
            if (now->window() != old->window())
                return;
            if (takesKeys(old)) {
                userMoved(now);
                return;
            }
            handOn(old, now);
            return;
        }
        // Nowhere: the control was deleted, or hidden with nothing after it. A window that loses its activation
        // keeps its keys for when it comes back.
        QWidget *window = old->window();
        if (QApplication::activeWindow() != window)
            return;
        // What was around the control is looked at once this turn has finished taking things down.
        m_lost = regionsAround(old);
        m_lostWindow = window;
        schedule();
    }

    // Qt sent the keys on to `now` because `old` hid or was disabled (a button that went busy).
    void handOn(QWidget *old, QWidget *now)
    {
        if (m_request && m_request->isVisible()) {
            park(m_request);
            schedule();
            return;
        }
        const Destination to = destination(regionsAround(old), old);
        if (!to.widget)
            return;
        if (to.widget != now)
            move(to.widget);
        place(to);
        // The control gets them back once it is ready, unless the user moves them meanwhile.
        if (m_parked)
            m_parked->removeEventFilter(this);
        m_parked = old;
        m_returnTo = to.widget;
        old->installEventFilter(this);
    }

    void userMoved(QWidget *now)
    {
        if (m_request && now != m_request) {
            m_request = nullptr;
            stopWatching();
        }
        if (now != m_spot)
            m_spot = nullptr;
        if (now != m_returnTo) {
            if (m_parked)
                m_parked->removeEventFilter(this);
            m_parked = nullptr;
        }
    }

    void schedule()
    {
        if (m_scheduled)
            return;
        m_scheduled = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_scheduled = false;
                resolve();
            },
            Qt::QueuedConnection);
    }

    void resolve()
    {
        const Regions lost = std::exchange(m_lost, {});
        const QPointer<QWidget> lostWindow = std::exchange(m_lostWindow, nullptr);
        if (QWidget *region = m_request) {
            if (!region->isVisible() || MotionRest::moving(region)) {
                parkIfAdrift(region);
                return;
            }
            QWidget *stop = firstStop(region);
            if (!stop) {
                parkIfAdrift(region);
                return;
            }
            m_request = nullptr;
            stopWatching();
            // A button Qt focused by itself (a dialog's default) wears no ring: it takes the keys again, as by Tab.
            if (region->window()->focusWidget() == stop && qobject_cast<QAbstractButton *>(stop)) {
                m_moving = true;
                stop->clearFocus();
                m_moving = false;
            }
            if (region->window()->focusWidget() != stop)
                move(stop);
            if (!isControl(stop))
                park(stop);
            return;
        }
        if (!lostWindow || lostWindow->focusWidget() || QApplication::activeWindow() != lostWindow)
            return;
        if (const Destination to = destination(lost, nullptr); to.widget) {
            move(to.widget);
            place(to);
        }
    }

    // Keys put on a region that is no control wait there; for its home, when it is still to show.
    void place(const Destination &to)
    {
        if (isControl(to.widget))
            return;
        park(to.widget);
        if (to.waits)
            request(to.widget);
    }

    // While the region waits to rest, keys that have nowhere to be wait on it.
    void parkIfAdrift(QWidget *region)
    {
        const QWidget *focused = region->window()->focusWidget();
        if (region->isVisible() && (!focused || !takesKeys(focused)))
            park(region);
    }

    void move(QWidget *to)
    {
        m_lastMoved = to;
        m_moving = true;
        to->setFocus(isControl(to) ? movedKeysReason(to) : Qt::OtherFocusReason);
        m_moving = false;
        // What takes the keys shows them: a control scrolled out of view is brought in, as Tab brings it.
        if (!isControl(to))
            return;
        scrollIntoView(to, 8);
    }

    // The keys wait on `region` itself: nothing acts on a stray key there, and Tab goes on inside it.
    void park(QWidget *region)
    {
        if (!region->hasFocus())
            move(region);
        if (m_spot && m_spot != region)
            m_spot->removeEventFilter(this);
        m_spot = region;
        region->installEventFilter(this);
    }

    bool tabInside(QKeyEvent *key)
    {
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        const bool backward
            = key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
        if (!backward && key->key() != Qt::Key_Tab)
            return false;
        QList<QWidget *> stops = readingOrder(m_spot);
        stops.removeIf([](const QWidget *stop) { return !takesKeys(stop); });
        if (stops.isEmpty())
            return false;
        if (backward)
            stops.last()->setFocus(Qt::BacktabFocusReason);
        else
            stops.first()->setFocus(Qt::TabFocusReason);
        return true;
    }

    void scheduleReturn()
    {
        QMetaObject::invokeMethod(
            this,
            [this, control = m_parked] {
                if (!control || control != m_parked || !takesKeys(control))
                    return;
                control->removeEventFilter(this);
                m_parked = nullptr;
                // Still where they were put (the user did not move them): they go back, and what waited for the
                // region's home no longer does.
                const QWidget *focused = control->window()->focusWidget();
                if (focused && focused != m_returnTo && focused != m_lastMoved)
                    return;
                if (m_request && m_request == m_returnTo) {
                    m_request = nullptr;
                    stopWatching();
                }
                move(control);
            },
            Qt::QueuedConnection);
    }

    void stopWatching()
    {
        if (!m_watching)
            return;
        m_watching = false;
        qApp->removeEventFilter(this);
    }

    QPointer<QWidget> m_request;
    bool m_watching = false;
    bool m_scheduled = false;
    bool m_moving = false;
    Regions m_lost;
    QPointer<QWidget> m_lostWindow;
    // The region the keys wait on, where Tab stays inside.
    QPointer<QWidget> m_spot;
    // A control that went busy under the keys, and where they wait for it.
    QPointer<QWidget> m_parked;
    QPointer<QWidget> m_returnTo;
    // Where the keys were last put here.
    QPointer<QWidget> m_lastMoved;
};

} // namespace

void setFocusHome(QWidget *view, QWidget *target)
{
    view->setProperty(kFocusHome, QVariant::fromValue(QPointer<QWidget>(target)));
    KeysKeeper::shared();
}

void holdKeys(QWidget *region)
{
    region->setProperty(kHoldsKeys, true);
    KeysKeeper::shared();
}

bool holdsKeys(const QWidget *region)
{
    const QWidget *focused = region->window()->focusWidget();
    return !focused || focused == region || region->isAncestorOf(focused) || KeysKeeper::shared().waitsFor(region);
}

QWidget *focusHomeFor(QWidget *page, QWidget *lost)
{
    if (!page)
        return nullptr;
    const QList<QWidget *> views = page->findChildren<QWidget *>();
    for (QWidget *view : views) {
        QWidget *target = homeOf(view);
        if (!target || !view->isVisible())
            continue;
        if (lost && (lost == view || view->isAncestorOf(lost)))
            continue;
        return target;
    }
    return nullptr;
}

QWidget *firstStop(QWidget *region)
{
    if (!region)
        return nullptr;
    if (isControl(region))
        return takesKeys(region) ? region : nullptr;
    if (QWidget *home = homeOf(region))
        return home == region || isControl(home) ? home : firstStop(home);
    // The home it names is still to show (a body built this turn): nothing else takes its place meanwhile.
    if (homeToCome(region))
        return nullptr;
    if (QWidget *home = focusHomeFor(region, nullptr))
        return home;
    for (QWidget *stop : readingOrder(region)) {
        if (takesKeys(stop))
            return stop;
    }
    return nullptr;
}

void focusFirstStopWhenShown(QWidget *region)
{
    KeysKeeper::shared().request(region);
}

} // namespace tarnel
