/*
 * Decides which controls Tab visits and in what order, and what Return and the row keys do on the
 * focused control. A TabChain watches a region's widgets and, on a change, queues one pass that
 * collects the Tab stops from the window's focus chain, orders them and links them again behind
 * the control before the region. The ordering sorts by geometry and recurses into reading groups.
 * Marks left on widgets as dynamic properties steer both, so they need to be set before the pass
 * that should honour them. Return is handled apart from this, by one event filter on the
 * application.
 */
#include "app/keyboard.h"

#include "app/picturetransition.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QChildEvent>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QScrollArea>
#include <QSet>
#include <QToolButton>
#include <QVariant>

#include <algorithm>

namespace tarnel {

namespace {

// The first property is read as a bool. The second counts by its presence alone, so a group with
// an empty list of parts is still a group.
const char *const kReadingOrder = "tarnelReadingOrder";
const char *const kReadingGroup = "tarnelReadingGroup";

// A control Tab stops at inside `region`, shown as far as the region goes.
bool isStop(const QWidget *widget, const QWidget *region)
{
    // TabFocus is compared as a whole because policies share bits: a plain non-zero test would
    // also let other policies through. A widget with a focus proxy is left out, since the proxy
    // takes the focus for it. Visibility is asked relative to the region, so the stops of a region
    // that is itself still hidden are found too. Being enabled is not checked here; callers that
    // need it filter the result.
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy()
        && region->isAncestorOf(widget) && widget->isVisibleTo(region);
}

// The outermost reading group around `stop` inside `frame` (not `frame` itself), or null.
QWidget *groupAround(QWidget *stop, const QWidget *frame)
{
    // The walk goes on after a match and overwrites it, which leaves the outermost group. Groups
    // nested inside it are found later, when groupOrder sorts with that group as the frame.
    QWidget *group = nullptr;
    for (QWidget *w = stop->parentWidget(); w && w != frame; w = w->parentWidget()) {
        if (w->property(kReadingGroup).isValid())
            group = w;
    }
    return group;
}

// Declared ahead because it and groupOrder call each other.
QList<QWidget *> sortedByReading(const QList<QWidget *> &stops, const QWidget *frame);

// The stops of a reading group: those of its parts first, part after part, then the others, each in reading order.
QList<QWidget *> groupOrder(QWidget *group, const QList<QWidget *> &stops)
{
    QList<QWidget *> ordered;
    QList<QWidget *> rest = stops;
    const auto parts = group->property(kReadingGroup).value<QList<QPointer<QWidget>>>();
    for (const QPointer<QWidget> &part : parts) {
        if (!part)
            continue;
        QList<QWidget *> inside;
        for (QWidget *stop : std::as_const(rest)) {
            if (part->isAncestorOf(stop))
                inside.append(stop);
        }
        // Stops taken by one part leave the rest, so overlapping parts cannot list a control
        // twice: the earlier part wins.
        for (QWidget *stop : std::as_const(inside))
            rest.removeOne(stop);
        ordered += sortedByReading(inside, part);
    }
    return ordered + sortedByReading(rest, group);
}

// Positions are mapped into `frame`, so controls with different parents compare in one coordinate
// system; `frame` must therefore be an ancestor of the stops. Stops are split into three: those in
// a group, those that contain other stops, and plain ones. Groups and plain stops are sorted into
// lines, and the containers are put in afterwards.
QList<QWidget *> sortedByReading(const QList<QWidget *> &stops, const QWidget *frame)
{
    struct Placed {
        QWidget *widget;
        QRect rect;
    };
    // A control around others (a scroll area that takes the keys) is no part of their lines: it takes its turn
    // right before what it holds. A reading group reads as one piece, where it shows, its controls together.
    QList<QWidget *> around;
    QList<Placed> placed;
    QHash<QWidget *, QList<QWidget *>> grouped;
    placed.reserve(stops.size());
    for (QWidget *stop : stops) {
        if (QWidget *group = groupAround(stop, frame)) {
            // The group gets one entry, with its own rectangle, when its first stop turns up;
            // later stops only join its list.
            if (!grouped.contains(group))
                placed.append({group, QRect(group->mapTo(frame, QPoint(0, 0)), group->size())});
            grouped[group].append(stop);
        } else if (std::any_of(stops.cbegin(), stops.cend(),
                       [stop](const QWidget *other) { return other != stop && stop->isAncestorOf(other); })) {
            around.append(stop);
        } else {
            placed.append({stop, QRect(stop->mapTo(frame, QPoint(0, 0)), stop->size())});
        }
    }
    const auto leftFirst = [](const Placed &a, const Placed &b) { return a.rect.left() < b.rect.left(); };
    // Sorting by top first makes the entry at `i` the highest one left, which the line test below
    // measures against. Entries at the same position keep the order they came in.
    std::stable_sort(placed.begin(), placed.end(), [](const Placed &a, const Placed &b) {
        return a.rect.top() < b.rect.top() || (a.rect.top() == b.rect.top() && a.rect.left() < b.rect.left());
    });
    QList<QWidget *> ordered;
    ordered.reserve(stops.size());
    for (qsizetype i = 0; i < placed.size();) {
        // A line: the controls beside its top one, one's middle within the other's height (a field and the taller
        // menu beside it, a link beside a button).
        const QRect first = placed.at(i).rect;
        qsizetype end = i + 1;
        // With a first control at top 0 and height 30 (bottom 29, centre 14), one at top 20 and
        // height 18 has its centre at 28 and joins. One at top 12 and height 60 has its centre at
        // 41 but joins by its top, 12 <= 14. One at top 24 and height 20 (centre 33) fails both
        // tests and starts the next line. Only the first control is compared, so a staircase of
        // overlapping controls does not run together into one line.
        while (end < placed.size()
            && (placed.at(end).rect.center().y() <= first.bottom() || placed.at(end).rect.top() <= first.center().y()))
            ++end;
        QList<Placed> line = placed.mid(i, end - i);
        // Within a line the height no longer counts: a control at left 10, top 2 goes before one
        // at left 200, top 0.
        std::stable_sort(line.begin(), line.end(), leftFirst);
        for (const Placed &p : std::as_const(line)) {
            if (const auto found = grouped.constFind(p.widget); found != grouped.constEnd())
                ordered += groupOrder(p.widget, *found);
            else
                ordered.append(p.widget);
        }
        i = end;
    }
    // Outer ones first, so that each goes before the inner ones it holds.
    const auto depth = [](const QWidget *w) {
        int n = 0;
        for (; w; w = w->parentWidget())
            ++n;
        return n;
    };
    std::stable_sort(
        around.begin(), around.end(), [&depth](const QWidget *a, const QWidget *b) { return depth(a) < depth(b); });
    for (QWidget *outer : std::as_const(around)) {
        // For A holding B holding x, the list grows from x to A, x and then to A, B, x: B's search
        // passes over A, which it does not contain, and stops at x.
        const auto held = std::find_if(
            ordered.begin(), ordered.end(), [outer](const QWidget *w) { return outer->isAncestorOf(w); });
        ordered.insert(held, outer);
    }
    return ordered;
}

// The nearest widget around `stop`, up to `bound`, whose controls go in reading order.
QWidget *readingUnit(QWidget *stop, QWidget *bound)
{
    // The mark is tested before the bound, so `bound` itself can be the unit.
    for (QWidget *w = stop->parentWidget(); w; w = w->parentWidget()) {
        if (w->property(kReadingOrder).toBool())
            return w;
        if (w == bound)
            break;
    }
    return nullptr;
}

// Its parent is the region, so it is deleted with the region and can keep a plain pointer to it.
// It only observes: the events it sees go on to their widgets.
class TabChain : public QObject {
public:
    TabChain(QWidget *region, const QList<QWidget *> &parts)
        : QObject(region)
        , m_region(region)
    {
        for (QWidget *part : parts)
            m_parts.append(part);
        watch(region);
        // A motion over the region moves what lies in it at every frame: the chain is laid once it rests.
        connect(&MotionRest::shared(), &MotionRest::rested, this, [this] {
            if (m_waitsForRest)
                schedule();
        });
        // The first pass is queued as well, so controls and marks added later in the same turn are
        // still taken into account.
        schedule();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ChildAdded:
            // The new child may bring a whole subtree with it, so watch() covers its descendants
            // too. Installing the filter again on a widget that has it does not double it.
            if (QObject *child = static_cast<QChildEvent *>(event)->child(); child->isWidgetType())
                watch(static_cast<QWidget *>(child));
            schedule();
            break;
        case QEvent::Move:
            // The region moving as a whole (a page sliding in) changes nothing inside it.
            if (watched != m_region)
                schedule();
            break;
        case QEvent::ChildRemoved:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
        case QEvent::ParentChange:
            schedule();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void watch(QWidget *widget)
    {
        widget->installEventFilter(this);
        for (QWidget *child : widget->findChildren<QWidget *>())
            child->installEventFilter(this);
    }

    // Many events in one turn lead to one queued pass, through m_pending. While the region is in
    // motion nothing new is queued; m_waitsForRest remembers the need, and the rested signal calls
    // here again, which checks the motion afresh.
    void schedule()
    {
        m_waitsForRest = MotionRest::touches(m_region);
        if (m_pending || m_waitsForRest)
            return;
        m_pending = true;
        QMetaObject::invokeMethod(
            this, [this] { lay(); }, Qt::QueuedConnection);
    }

    // The control before the region in the window's chain: its block goes right after it.
    QWidget *anchor() const
    {
        // Going backwards from the region, widgets that take no focus or pass it to a proxy are
        // skipped, as are the region's own. Null means the walk came round without finding one.
        for (QWidget *w = m_region->previousInFocusChain(); w && w != m_region; w = w->previousInFocusChain()) {
            if (w->focusPolicy() != Qt::NoFocus && !w->focusProxy() && !m_region->isAncestorOf(w))
                return w;
        }
        return nullptr;
    }

    void lay()
    {
        // Cleared before the work, so a change that arrives during the pass can queue another.
        m_pending = false;
        QWidget *region = m_region;
        QWidget *window = region->window();
        QList<QWidget *> chain;
        for (QWidget *w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
            if (isStop(w, region))
                chain.append(w);
        }
        QList<QWidget *> block;
        block.reserve(chain.size());
        QSet<QWidget *> placed;
        QSet<QWidget *> units;
        // Appends the stops of `part` not placed yet, in their present chain order. The first stop
        // met of a reading unit brings in the rest of that unit, sorted, at that point. The unit
        // is looked for no further out than `part`, so one part does not pull in the controls of
        // another through a shared outer unit.
        const auto take = [&](QWidget *part) {
            for (QWidget *stop : std::as_const(chain)) {
                if (placed.contains(stop) || (part != region && !part->isAncestorOf(stop)))
                    continue;
                QWidget *unit = readingUnit(stop, part);
                if (!unit) {
                    block.append(stop);
                    placed.insert(stop);
                    continue;
                }
                if (units.contains(unit))
                    continue;
                units.insert(unit);
                QList<QWidget *> inside;
                for (QWidget *other : std::as_const(chain)) {
                    if (!placed.contains(other) && unit->isAncestorOf(other))
                        inside.append(other);
                }
                for (QWidget *other : sortedByReading(inside, unit)) {
                    block.append(other);
                    placed.insert(other);
                }
            }
        };
        for (const QPointer<QWidget> &part : std::as_const(m_parts)) {
            if (part)
                take(part);
        }
        // Picks up what no part claimed; without parts this call does all the work.
        take(region);
        QWidget *previous = anchor();
        for (QWidget *stop : std::as_const(block)) {
            // Each call moves `stop` right behind `previous`, so with anchor A and block x, y the
            // chain reads A, x, y. With no anchor, x stays where it is and y is linked behind it.
            if (previous)
                QWidget::setTabOrder(previous, stop);
            previous = stop;
        }
    }

    QWidget *m_region;
    QList<QPointer<QWidget>> m_parts;
    bool m_pending = false;
    bool m_waitsForRest = false;
};

// Sits on the application object and so sees the events of its widgets before they do. Returning
// false leaves an event to its normal handling; returning true ends it here.
class ReturnActivation : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        // The keypad modifier is ignored so that the keypad's Enter counts, while Return with
        // Shift, Ctrl or another modifier passes through.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto *button = qobject_cast<QAbstractButton *>(watched);
        // Check boxes and radio buttons keep Space; Return there is the form's, not a toggle.
        if (!button || !button->hasFocus() || !button->isEnabled() || qobject_cast<QCheckBox *>(button)
            || qobject_cast<QRadioButton *>(button))
            return false;
        // The focused button takes Return before a window's own Return shortcut (a form's default action).
        if (event->type() == QEvent::ShortcutOverride) {
            // Once this is accepted, Qt sends the key as an ordinary KeyPress instead of running
            // the shortcut; that event comes back through this filter and does the click.
            key->accept();
            return true;
        }
        // Repeats of a held key are swallowed, so one press clicks once.
        if (key->isAutoRepeat())
            return true;
        if (auto *tool = qobject_cast<QToolButton *>(button);
            tool && tool->menu() && tool->popupMode() == QToolButton::InstantPopup) {
            tool->showMenu();
            return true;
        }
        button->click();
        return true;
    }
};

} // namespace

void installReturnActivation()
{
    // The pointer clears itself when the application object deletes the filter. A call made before
    // there is an application installs nothing and leaves the next call free to do it.
    static QPointer<ReturnActivation> installed;
    if (installed || !qApp)
        return;
    installed = new ReturnActivation(qApp);
    qApp->installEventFilter(installed);
}

void submitOnReturn(const QList<QLineEdit *> &fields, QAbstractButton *submit)
{
    for (QLineEdit *field : fields) {
        // With `submit` as the context, the connection ends when the button is deleted. Its state
        // is read at the moment of the key press, not when connecting.
        QObject::connect(field, &QLineEdit::returnPressed, submit, [submit] {
            if (submit->isEnabled() && submit->isVisible())
                submit->click();
        });
    }
}

QList<QWidget *> readingOrder(QWidget *region)
{
    QList<QWidget *> stops;
    for (QWidget *widget : region->findChildren<QWidget *>()) {
        if (isStop(widget, region))
            stops.append(widget);
    }
    return sortedByReading(stops, region);
}

void keepTabChain(QWidget *region, const QList<QWidget *> &parts)
{
    // Each call adds another chain keeper to the region, so call it once per region: two with
    // different parts would keep reordering the same controls.
    new TabChain(region, parts);
}

void setReadingOrder(QWidget *widget)
{
    // Setting the mark does not by itself start a new pass; it counts from the next one.
    widget->setProperty(kReadingOrder, true);
}

void scrollIntoView(QWidget *control, int margin)
{
    for (QWidget *w = control->parentWidget(); w && !w->isWindow(); w = w->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(w);
        // A control of the area outside its scrolled content, such as its scroll bar, is not
        // scrolled to. Going outwards lets an outer area work with the position the inner one has
        // already settled.
        if (area && area->widget() && area->widget()->isAncestorOf(control))
            area->ensureWidgetVisible(control, margin, margin);
    }
}

void setReadingGroup(QWidget *group, const QList<QWidget *> &parts)
{
    QList<QPointer<QWidget>> kept;
    // Kept as guarded pointers, so a part deleted later is skipped when the group is ordered.
    for (QWidget *part : parts)
        kept.append(part);
    group->setProperty(kReadingGroup, QVariant::fromValue(kept));
}

// With three choices and the last chosen, Right gives min(3, 2) = 2, the current one, so the
// result is -1: the ends do not wrap. With none chosen, Left and Right both give 0 and End gives
// 2. If `chosen` holds for several, the lowest index counts as current.
int rowChoiceAfterKey(const QKeyEvent *event, int count, const std::function<bool(int)> &chosen)
{
    if (count <= 0 || event->modifiers() != Qt::NoModifier)
        return -1;
    int current = -1;
    for (int i = 0; i < count && current < 0; ++i) {
        if (chosen(i))
            current = i;
    }
    int next = -1;
    switch (event->key()) {
    case Qt::Key_Left:
        next = current < 0 ? 0 : std::max(current - 1, 0);
        break;
    case Qt::Key_Right:
        next = current < 0 ? 0 : std::min(current + 1, count - 1);
        break;
    case Qt::Key_Home:
        next = 0;
        break;
    case Qt::Key_End:
        next = count - 1;
        break;
    default:
        return -1;
    }
    return next == current ? -1 : next;
}

void scrollByItsControls(QAbstractScrollArea *area)
{
    // Without a focus policy the area also fails isStop, so the orderings above no longer place it
    // before its controls.
    area->setFocusPolicy(Qt::NoFocus);
}

} // namespace tarnel
