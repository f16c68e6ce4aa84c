#include "app/picturetransition.h"

#include "app/effects.h"
#include "app/onscreenwatch.h"
#include "app/pbxtheme.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QLayout>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace tarnel {

namespace {

// How far a slide moves the pictures, and a drop or a rise the new one, unless told otherwise.
constexpr double kSlide = 24.0;
constexpr double kRise = 8.0;
constexpr double kSmallest = 0.94;
// Where a scaling entrance starts: near enough to its size that it reads as settling, not growing.
constexpr double kScaleFrom = 0.95;

QHash<const QWidget *, PictureTransition *> &registry()
{
    static QHash<const QWidget *, PictureTransition *> all;
    return all;
}

// Takes a motion off the registry, whichever region it was listed for.
void forget(const PictureTransition *motion)
{
    for (auto it = registry().begin(); it != registry().end();) {
        if (it.value() == motion)
            it = registry().erase(it);
        else
            ++it;
    }
}

// Motions not yet finished, including pictures whose region is gone.
int &liveCount()
{
    static int count = 0;
    return count;
}

bool holds(const QLayout *layout, const QWidget *widget)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() == widget || (item->layout() && holds(item->layout(), widget)))
            return true;
    }
    return false;
}

// The box layout that places `widget` itself (a nested one included), and the widget's index there.
std::pair<QBoxLayout *, int> boxOf(QLayout *layout, const QWidget *widget)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() == widget)
            return {qobject_cast<QBoxLayout *>(layout), i};
        if (item->layout())
            if (const auto found = boxOf(item->layout(), widget); found.first)
                return found;
    }
    return {nullptr, -1};
}

// Lays out `widget` and every widget around it now, as showing a widget does: a layout posts its request to the
// one around it only when it runs, so one pass over the posted requests settles only the innermost.
void settle(QWidget *widget)
{
    for (QWidget *level = widget; level; level = level->parentWidget()) {
        if (level->layout())
            level->layout()->activate();
        if (level->isWindow())
            break;
    }
}

bool vertical(const QBoxLayout *box)
{
    return box->direction() == QBoxLayout::TopToBottom || box->direction() == QBoxLayout::BottomToTop;
}

// A widget just added to a layout on screen is shown by the layout at the next turn of the event loop; the
// picture of the new content is taken before that, so those widgets are shown now, as the layout would.
void showPending(QWidget *area)
{
    const auto pending = [](QWidget *widget) {
        const QWidget *parent = widget->parentWidget();
        return !widget->isWindow() && widget->isHidden() && !widget->testAttribute(Qt::WA_WState_ExplicitShowHide)
            && parent && parent->isVisible() && parent->layout() && holds(parent->layout(), widget);
    };
    if (pending(area))
        area->show();
    for (QWidget *child : area->findChildren<QWidget *>())
        if (pending(child))
            child->show();
}

bool canAnimate(QWidget *area)
{
    if (PBXTheme::reduceMotion() || !area || !area->parentWidget() || !area->isVisible() || area->size().isEmpty())
        return false;
    // A region that draws through an effect of its own is left to change at once: it has room for one only.
    if (area->graphicsEffect())
        return false;
    const OnScreenWatch probe(area, area, [] {});
    return probe.isOnScreen();
}

// Ends a motion still running on `area` and takes the picture it shows before a change. Where nothing may move,
// the change runs here and there is no picture.
std::optional<QPixmap> pictureBefore(QWidget *area, const std::function<void()> &change)
{
    if (PictureTransition *previous = PictureTransition::of(area))
        previous->finish();
    if (!canAnimate(area)) {
        change();
        return std::nullopt;
    }
    return area->grab();
}

} // namespace

MotionRest &MotionRest::shared()
{
    static auto *rest = new MotionRest;
    return *rest;
}

bool MotionRest::moving(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (PictureTransition::of(w))
            return true;
        if (w->isWindow())
            break;
    }
    return false;
}

bool MotionRest::touches(const QWidget *region)
{
    if (!region || liveCount() == 0)
        return false;
    if (moving(region))
        return true;
    for (auto it = registry().cbegin(); it != registry().cend(); ++it) {
        if (region->isAncestorOf(it.key()))
            return true;
    }
    return false;
}

void MotionRest::announce(QWidget *area)
{
    Q_EMIT rested(area);
}

MotionTiming MotionTiming::spring(double response, double dampingFraction)
{
    const double omega = 2 * M_PI / response;
    const double zeta = std::clamp(dampingFraction, 0.05, 1.0);
    // Until the oscillation's envelope is within a thousandth of the distance, as the spring itself settles.
    const double settle = zeta < 1.0 ? std::log(1000.0 / std::sqrt(1 - zeta * zeta)) / (zeta * omega) : 9.3 / omega;
    return {settle, Curve::settle};
}

double MotionTiming::at(double progress) const
{
    const double p = std::clamp(progress, 0.0, 1.0);
    if (p <= 0.0 || p >= 1.0)
        return p;
    switch (curve) {
    case Curve::easeInOut:
        return timingCurve(0.42, 0.0, 0.58, 1.0, p);
    case Curve::easeOut:
        return timingCurve(0.0, 0.0, 0.58, 1.0, p);
    case Curve::settle: {
        // A critically damped step that is within a thousandth of its end at the end of the duration.
        const double t = 9.3 * p;
        return 1.0 - std::exp(-t) * (1.0 + t);
    }
    }
    return p;
}

void PictureTransition::run(
    QWidget *area, Kind kind, MotionTiming timing, const std::function<void()> &change, double distance)
{
    std::optional<QPixmap> before = pictureBefore(area, change);
    if (!before)
        return;
    const QPointer<QWidget> guard(area);
    change();
    // The new content is shown and laid out now rather than at the next turn of the event loop, so that its
    // picture is the one the region will show.
    if (guard)
        showPending(area);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (!guard || !canAnimate(area))
        return;
    new PictureTransition(area, kind, timing, distance, std::move(*before), area->grab());
}

void PictureTransition::runIf(
    bool moves, QWidget *area, Kind kind, MotionTiming timing, const std::function<void()> &change)
{
    if (moves)
        run(area, kind, timing, change);
    else
        change();
}

bool MotionKey::changes(const QString &key)
{
    const bool changed = m_key.has_value() && *m_key != key;
    m_key = key;
    return changed;
}

void PictureTransition::enter(QWidget *area, Kind kind, MotionTiming timing, double distance, int openFrom)
{
    if (PictureTransition *previous = of(area))
        previous->finish();
    if (!area)
        return;
    showPending(area);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (!canAnimate(area))
        return;
    auto *motion = new PictureTransition(area, kind, timing, distance, QPixmap(), area->grab());
    if (kind != Kind::topEdge && openFrom <= 0)
        return;
    // The region's height is held from the place it had to its own, so its layout opens the place with the motion.
    motion->m_holdsHeight = true;
    motion->m_minimumHeight = area->minimumHeight();
    motion->m_maximumHeight = area->maximumHeight();
    motion->m_placeFrom = std::max(0, openFrom);
    motion->m_placeTo = area->height();
    motion->followPlace();
    if (QWidget *parent = area->parentWidget())
        settle(parent);
}

void PictureTransition::leave(
    QWidget *area, Kind kind, MotionTiming timing, const std::function<void()> &change, double distance)
{
    std::optional<QPixmap> before = pictureBefore(area, change);
    if (!before)
        return;
    const QPointer<QWidget> guard(area);
    const QPointer<QWidget> host(area->parentWidget());
    const QRect geometry = area->geometry();
    QPointer<QBoxLayout> roomLayout;
    int heightBefore = 0;
    if (kind == Kind::topEdge && host->layout()) {
        roomLayout = boxOf(host->layout(), area).first;
        if (roomLayout && vertical(roomLayout))
            heightBefore = roomLayout->sizeHint().height();
        else
            roomLayout = nullptr;
    }
    change();
    // Only what went away leaves: a region still shown, or a page no longer on screen, has nothing to show.
    if ((guard && guard->isVisible()) || !host || !host->isVisible())
        return;
    // What the layout gave up stays as room where the region was, and closes with the motion.
    QSpacerItem *room = nullptr;
    int roomHeight = 0;
    if (const auto [box, index] = guard && roomLayout ? boxOf(roomLayout, guard) : std::pair<QBoxLayout *, int>();
        box && box == roomLayout && index >= 0) {
        box->invalidate();
        roomHeight = heightBefore - box->sizeHint().height();
        if (roomHeight > 0) {
            room = new QSpacerItem(0, roomHeight, QSizePolicy::Minimum, QSizePolicy::Fixed);
            box->insertItem(index, room);
        }
    }
    settle(host);
    auto *ghost = new PictureTransition(host, guard, geometry, kind, timing, distance, std::move(*before));
    host->installEventFilter(ghost);
    ghost->keepInSight();
    if (kind == Kind::topEdge) {
        ghost->m_placeFrom = geometry.height();
        ghost->m_roomLayout = roomLayout;
        ghost->m_room = room;
        ghost->m_roomFrom = roomHeight;
    }
    if (!ghost->m_onScreen->isOnScreen())
        ghost->finish();
}

PictureTransition *PictureTransition::of(const QWidget *area)
{
    return registry().value(area);
}

int PictureTransition::running()
{
    return liveCount();
}

PictureTransition::PictureTransition(
    QWidget *area, Kind kind, MotionTiming timing, double distance, QPixmap before, QPixmap after)
    : QWidget(area->parentWidget())
    , m_area(area)
    , m_kind(kind)
    , m_timing(timing)
    , m_distance(distance)
    , m_before(std::move(before))
    , m_after(std::move(after))
{
    registry().insert(area, this);
    setGeometry(area->geometry());
    // The real widgets stay in place, laid out, focused and clickable, but draw nothing until the end: an
    // effect at zero opacity draws neither the region nor its children's own effects.
    auto *veil = new QGraphicsOpacityEffect;
    veil->setOpacity(0.0);
    area->setGraphicsEffect(veil);
    area->installEventFilter(this);
    connect(area, &QObject::destroyed, this, [this] {
        // The region is half gone: nothing of it is touched any more.
        m_area = nullptr;
        finish();
    });
    start();
}

PictureTransition::PictureTransition(
    QWidget *host, QWidget *area, QRect geometry, Kind kind, MotionTiming timing, double distance, QPixmap before)
    : QWidget(host)
    , m_area(area)
    , m_kind(kind)
    , m_timing(timing)
    , m_distance(distance)
    , m_before(std::move(before))
    , m_leaving(true)
{
    setGeometry(geometry);
    if (area) {
        registry().insert(area, this);
        // Shown again at once, the region is its own picture; taken away, its picture still goes.
        area->installEventFilter(this);
        connect(area, &QObject::destroyed, this, [this] {
            registry().remove(registry().key(this));
            m_area = nullptr;
        });
    }
    start();
}

void PictureTransition::start()
{
    ++liveCount();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    raise();
    show();
    m_onScreen = new OnScreenWatch(this, this, [this] {
        if (!m_rehoming && !m_onScreen->isOnScreen())
            finish();
    });
    connect(&m_clock, &FrameTimer::timeout, this, &PictureTransition::tick);
    m_elapsed.start();
    m_clock.start();
}

void PictureTransition::tick()
{
    const double elapsed = m_elapsed.elapsed();
    if ((!m_area && !m_leaving) || elapsed >= 1000.0 * (m_timing.delay + m_timing.seconds)) {
        finish();
        return;
    }
    // While it waits to start, the picture does not change.
    if (elapsed < 1000.0 * m_timing.delay)
        return;
    m_value = m_timing.at((elapsed - 1000.0 * m_timing.delay) / (1000.0 * m_timing.seconds));
    followPlace();
    if (m_leaving)
        keepInSight();
    update();
}

void PictureTransition::keepInSight()
{
    QRect place = geometry();
    if (place.isEmpty())
        return;
    QWidget *holder = parentWidget();
    while (!holder->isWindow() && holder->parentWidget() && !holder->rect().contains(place)) {
        place.translate(holder->pos());
        holder = holder->parentWidget();
    }
    if (holder == parentWidget())
        return;
    // Moving to another parent hides the picture for a moment: that is no reason to end.
    m_rehoming = true;
    parentWidget()->removeEventFilter(this);
    holder->installEventFilter(this);
    setParent(holder);
    setGeometry(place);
    show();
    raise();
    m_rehoming = false;
}

void PictureTransition::followPlace()
{
    const double v = m_value;
    const auto between = [v](int from, int to) { return int(std::lround(from + (to - from) * v)); };
    if (m_leaving && m_kind == Kind::topEdge) {
        QRect place = geometry();
        place.setHeight(between(m_placeFrom, 0));
        setGeometry(place);
        if (m_room && m_roomLayout && m_roomLayout->indexOf(m_room) >= 0) {
            m_room->changeSize(0, between(m_roomFrom, 0), QSizePolicy::Minimum, QSizePolicy::Fixed);
            m_roomLayout->invalidate();
        }
        return;
    }
    if (m_holdsHeight && m_area)
        m_area->setFixedHeight(between(m_placeFrom, m_placeTo));
}

void PictureTransition::releasePlace()
{
    if (m_holdsHeight && m_area) {
        m_area->setMinimumHeight(m_minimumHeight);
        m_area->setMaximumHeight(m_maximumHeight);
    }
    m_holdsHeight = false;
    // Looked for before it is touched: a layout emptied by its owner has deleted it already.
    if (m_room && m_roomLayout && m_roomLayout->indexOf(m_room) >= 0) {
        m_roomLayout->removeItem(m_room);
        delete m_room;
    }
    m_room = nullptr;
}

PictureTransition::~PictureTransition()
{
    // Taken down with its page before it came to rest: the page's watch says nothing while the page is torn
    // down, so the motion is forgotten here. The region goes with the same page; nothing of it is touched.
    if (m_finished)
        return;
    m_finished = true;
    --liveCount();
    forget(this);
}

void PictureTransition::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    --liveCount();
    m_clock.stop();
    forget(this);
    releasePlace();
    if (m_leaving && parentWidget())
        parentWidget()->removeEventFilter(this);
    if (m_area) {
        m_area->removeEventFilter(this);
        if (!m_leaving && qobject_cast<QGraphicsOpacityEffect *>(m_area->graphicsEffect()))
            m_area->setGraphicsEffect(nullptr);
    }
    m_before = QPixmap();
    m_after = QPixmap();
    m_frame = QImage();
    hide();
    deleteLater();
    MotionRest::shared().announce(m_area);
}

bool PictureTransition::eventFilter(QObject *watched, QEvent *event)
{
    if (m_leaving) {
        if (watched == m_area && event->type() == QEvent::Show)
            finish();
        else if (watched == parentWidget() && event->type() == QEvent::Resize)
            keepInSight();
        return QWidget::eventFilter(watched, event);
    }
    if (watched == m_area && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        setGeometry(m_area->geometry());
    else if (watched == m_area && event->type() == QEvent::Hide)
        finish();
    return QWidget::eventFilter(watched, event);
}

void PictureTransition::paintEvent(QPaintEvent *event)
{
    const double v = m_value;
    const qreal dpr = devicePixelRatioF();
    const QSize pixels(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr)));
    if (m_frame.size() != pixels) {
        m_frame = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_frame.setDevicePixelRatio(dpr);
    }
    // Only the part that is drawn now is composed: a tall region in a scrolled page shows a small part of itself.
    const QRect exposed = event->rect();
    QPainter frame(&m_frame);
    frame.setClipRect(exposed);
    frame.setCompositionMode(QPainter::CompositionMode_Source);
    frame.fillRect(exposed, Qt::transparent);
    frame.setCompositionMode(QPainter::CompositionMode_SourceOver);
    frame.setRenderHint(QPainter::SmoothPixmapTransform);
    const auto place = [&frame](const QPixmap &picture, double opacity, QPointF offset, double scale) {
        if (picture.isNull() || opacity <= 0.0)
            return;
        frame.save();
        frame.setOpacity(std::min(opacity, 1.0));
        frame.translate(offset);
        if (scale != 1.0) {
            const QSizeF size = picture.deviceIndependentSize();
            const QPointF centre(size.width() / 2, size.height() / 2);
            frame.translate(centre);
            frame.scale(scale, scale);
            frame.translate(-centre);
        }
        frame.drawPixmap(QPointF(0, 0), picture);
        frame.restore();
    };
    QPointF beforeOffset;
    QPointF afterOffset;
    double beforeScale = 1.0;
    double afterScale = 1.0;
    const double slide = m_distance > 0 ? m_distance : kSlide;
    const double rise = m_distance > 0 ? m_distance : kRise;
    switch (m_kind) {
    case Kind::fade:
        break;
    case Kind::slideLeft:
        beforeOffset = QPointF(-slide * v, 0);
        afterOffset = QPointF(slide * (1.0 - v), 0);
        break;
    case Kind::slideRight:
        beforeOffset = QPointF(slide * v, 0);
        afterOffset = QPointF(-slide * (1.0 - v), 0);
        break;
    case Kind::drop:
        afterOffset = QPointF(0, -rise * (1.0 - v));
        // Leaving, the picture goes back up the way it came.
        if (m_leaving)
            beforeOffset = QPointF(0, -rise * v);
        break;
    case Kind::lift:
        afterOffset = QPointF(0, rise * (1.0 - v));
        if (m_leaving)
            beforeOffset = QPointF(0, rise * v);
        break;
    case Kind::rise:
        afterOffset = QPointF(0, rise * (1.0 - v));
        afterScale = kSmallest + (1.0 - kSmallest) * v;
        if (m_leaving) {
            beforeOffset = QPointF(0, rise * v);
            beforeScale = 1.0 - (1.0 - kSmallest) * v;
        }
        break;
    case Kind::scale:
        afterScale = kScaleFrom + (1.0 - kScaleFrom) * v;
        if (m_leaving)
            beforeScale = 1.0 - (1.0 - kScaleFrom) * v;
        break;
    case Kind::topEdge:
        // Each picture travels its whole height, so it comes out of (or goes back into) the top edge of its place.
        afterOffset = QPointF(0, -m_after.deviceIndependentSize().height() * (1.0 - v));
        if (m_leaving)
            beforeOffset = QPointF(0, -m_before.deviceIndependentSize().height() * v);
        break;
    }
    // Both pictures are weighted and added, so whatever is the same in both stays exactly as it is while the
    // rest blends: drawing one over the other would dim it halfway.
    place(m_before, 1.0 - v, beforeOffset, beforeScale);
    frame.setCompositionMode(QPainter::CompositionMode_Plus);
    place(m_after, v, afterOffset, afterScale);
    frame.end();
    QPainter target(this);
    target.setClipRect(exposed);
    target.drawImage(QPointF(0, 0), m_frame);
}

} // namespace tarnel
