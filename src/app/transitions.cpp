/*
 * Two widgets change what they show along a spring-driven Motion: one grows from nothing to its
 * content's size and back, the other swaps full-size pages. A change first takes its pixmaps, then
 * starts the Motion; from there valueChanged drives geometry and painting, and the handler that
 * finds the Motion no longer running drops the pixmaps. An unanimated change sends the same Motion
 * straight to its target. A null pixmap is the shared sign that live widgets are to be placed or
 * shown.
 */
#include "app/transitions.h"

#include "app/effects.h"
#include "app/pbxtheme.h"
#include "app/picturetransition.h"

#include <QEvent>
#include <QLayout>
#include <QPainter>

namespace tarnel {

namespace {

// Asks for visibility because nobody would see the motion otherwise; a hidden window's regions
// then switch at once.
bool animate(bool asked, const QWidget *widget)
{
    return asked && !PBXTheme::reduceMotion() && widget->isVisible();
}

} // namespace

// ---- RevealBox

RevealBox::RevealBox(Qt::Orientation orientation, std::function<QWidget *()> make, Spring spring, QWidget *parent)
    : QWidget(parent)
    , m_orientation(orientation)
    , m_make(std::move(make))
    , m_motion(Motion::spring(spring.response, spring.damping, 0.0, this))
{
    if (orientation == Qt::Vertical)
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    else
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    setVisible(false);
    connect(m_motion, &Motion::valueChanged, this, &RevealBox::moved);
}

double RevealBox::progress() const
{
    // A closing spring can swing below 0, which would give a negative size. Values above 1 pass,
    // so an overshoot may briefly take more room than the content.
    return std::max(0.0, m_motion->value());
}

bool RevealBox::isMoving() const
{
    return m_motion->isRunning();
}

void RevealBox::setRevealed(bool revealed, bool animated)
{
    // The parent's visibility counts, since a closed box is itself hidden and would otherwise
    // never animate in.
    const bool animating = animate(animated, parentWidget() ? parentWidget() : this);
    if (revealed == m_revealed) {
        // The target is already right, but a call that wants no animation still ends a run in
        // progress.
        if (!animating && m_motion->isRunning())
            m_motion->jumpTo(revealed ? 1.0 : 0.0);
        return;
    }
    m_revealed = revealed;
    // Content that is still leaving is reused: settle() has not dropped it yet, so the same widget
    // turns round and comes back.
    if (revealed && !m_content) {
        m_content = m_make();
        m_content->setParent(this);
        m_content->installEventFilter(this);
        setVisible(true);
    }
    if (animating) {
        // The live widget is hidden for the whole run, so that paintEvent() draws its picture
        // alone.
        if (m_content)
            m_content->hide();
        takePicture();
        m_motion->animateTo(revealed ? 1.0 : 0.0);
    } else {
        m_motion->jumpTo(revealed ? 1.0 : 0.0);
    }
}

void RevealBox::moved()
{
    // A value that arrives with the motion stopped is the last one. settle() goes first because
    // place() lays out the live content only once the picture is gone.
    if (!m_motion->isRunning())
        settle();
    updateGeometry();
    place();
    update();
}

void RevealBox::settle()
{
    m_picture = QPixmap();
    if (!m_content)
        return;
    if (m_revealed) {
        m_content->show();
        MotionRest::shared().announce(this);
        return;
    }
    m_content->hide();
    // The widget lives until the event loop deletes it, but m_content is cleared at once, so a
    // reveal in between makes a new one.
    m_content->deleteLater();
    m_content = nullptr;
    setVisible(false);
    MotionRest::shared().announce(this);
}

QSize RevealBox::contentSize() const
{
    // The full size, whatever the progress. The box dictates the side across the movement and the
    // content answers with the other; before the first layout that side is 0 and the content's own
    // hint stands.
    if (!m_content)
        return QSize(0, 0);
    QSize size = m_content->sizeHint().expandedTo(m_content->minimumSizeHint());
    if (m_orientation == Qt::Vertical) {
        if (width() > 0) {
            size.setWidth(width());
            if (m_content->hasHeightForWidth())
                size.setHeight(m_content->heightForWidth(width()));
        }
    } else if (height() > 0) {
        size.setHeight(height());
    }
    return size;
}

QSize RevealBox::sizeHint() const
{
    // Only the side along the movement is scaled: content of 300 by 40 at progress 0.5 asks for
    // 300 by 20.
    const QSize full = contentSize();
    const double p = progress();
    if (m_orientation == Qt::Vertical)
        return QSize(full.width(), int(std::lround(full.height() * p)));
    return QSize(int(std::lround(full.width() * p)), full.height());
}

QSize RevealBox::minimumSizeHint() const
{
    // Along the movement the minimum equals the hint, so a tight layout cannot squeeze the box out
    // of step with the spring; across it the box may shrink freely.
    const QSize hint = sizeHint();
    return m_orientation == Qt::Vertical ? QSize(0, hint.height()) : QSize(hint.width(), 0);
}

void RevealBox::takePicture()
{
    if (!m_content)
        return;
    const QSize full = contentSize();
    if (full.isEmpty())
        return;
    // The content is hidden, so its layout may not have run for this size; it is activated by hand
    // before the grab.
    m_content->resize(full);
    if (QLayout *layout = m_content->layout())
        layout->activate();
    m_picture = m_content->grab();
}

void RevealBox::place()
{
    // During a run the picture stands in and the hidden content keeps the size it was grabbed at.
    if (m_content && m_picture.isNull())
        m_content->setGeometry(QRect(QPoint(0, 0), contentSize()));
}

void RevealBox::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The picture follows the width the layout gives (vertical regions) or the height (horizontal ones).
    if (m_motion->isRunning() && m_content && m_picture.deviceIndependentSize().toSize() != contentSize())
        takePicture();
    place();
}

void RevealBox::paintEvent(QPaintEvent *)
{
    if (m_picture.isNull())
        return;
    // Painting stops at 1 even if the spring overshoots. At 0.25 a picture 40 high is drawn at y =
    // -30, so its lowest 10 points fill the 10 points the layout gives.
    const double shown = std::min(1.0, progress());
    const QSizeF full = m_picture.deviceIndependentSize();
    QPainter painter(this);
    painter.setOpacity(shown);
    if (m_orientation == Qt::Vertical)
        painter.drawPixmap(QPointF(0, -(1.0 - shown) * full.height()), m_picture);
    else
        painter.drawPixmap(QPointF(-(1.0 - shown) * full.width(), 0), m_picture);
}

bool RevealBox::eventFilter(QObject *watched, QEvent *event)
{
    // No layout of the box manages the content, so its request for a new size is passed on by
    // hand. The event still reaches the content.
    if (watched == m_content && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return QWidget::eventFilter(watched, event);
}

// ---- PageHost

// Drawn over the new page while it comes in: what lay behind the pages, then the old page, both fading out.
// Together they read as the old page fading out while the new one fades in.
class PageHost::Veil : public QWidget {
public:
    explicit Veil(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

    // Covers the host at full opacity. It must be raised each time, because a newly parented page
    // is stacked above its older siblings.
    void begin(QPixmap behind, QPixmap old)
    {
        m_behind = std::move(behind);
        m_old = std::move(old);
        m_opacity = 1.0;
        setGeometry(parentWidget()->rect());
        raise();
        show();
    }

    void setOpacity(double opacity)
    {
        // A spring that overshoots 1 would ask for a negative opacity.
        m_opacity = std::clamp(opacity, 0.0, 1.0);
        update();
    }

    void end()
    {
        hide();
        m_behind = QPixmap();
        m_old = QPixmap();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setOpacity(m_opacity);
        if (!m_behind.isNull())
            painter.drawPixmap(0, 0, m_behind);
        if (!m_old.isNull())
            painter.drawPixmap(0, 0, m_old);
    }

private:
    QPixmap m_behind;
    QPixmap m_old;
    double m_opacity = 1.0;
};

PageHost::PageHost(double slide, Spring spring, QWidget *parent)
    : QWidget(parent)
    , m_slide(slide)
    , m_motion(Motion::spring(spring.response, spring.damping, 1.0, this))
    , m_veil(new Veil(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The veil's opacity mirrors the motion: at 0.3 the page is 30 percent in and the veil is at
    // 0.7.
    connect(m_motion, &Motion::valueChanged, this, [this](double value) {
        m_veil->setOpacity(1.0 - value);
        if (!m_motion->isRunning())
            m_veil->end();
        place();
    });
}

bool PageHost::isMoving() const
{
    return m_motion->isRunning();
}

// A null page leaves the host empty. An unanimated call for the page already set does not cut a
// running transition short.
void PageHost::setPage(QWidget *page, bool animated, Leaving leaving)
{
    QPointer<QWidget> old = m_page;
    if (old == page)
        return;
    // An empty host has nothing to grab.
    const bool animating = animate(animated, this) && !size().isEmpty();
    QPixmap oldPicture;
    QPixmap behind;
    if (animating) {
        if (old)
            oldPicture = old->grab();
        // What shows through where no page draws: the host's parent without the pages.
        if (old)
            old->hide();
        // Both pages and the veil must be hidden before the parent is grabbed, or they would end
        // up in the background. The old page's own picture is taken before that.
        if (page)
            page->hide();
        m_veil->hide();
        if (QWidget *holder = parentWidget())
            behind = holder->grab(geometry());
    }
    m_page = page;
    if (leaving == Leaving::keep) {
        if (old)
            old->hide();
    } else {
        // Deleted immediately, so raw pointers to the old page are dead when this call returns; a
        // null pointer is harmless here.
        delete old;
    }
    if (page) {
        if (page->parentWidget() != this)
            page->setParent(this);
        // Needed in both cases: setParent() hides a widget, and a kept page was hidden when it
        // left.
        page->show();
    }
    if (animating) {
        m_veil->begin(behind, oldPicture);
        // Back to 0 first, so a change made during another transition runs its full course.
        m_motion->jumpTo(0.0);
        m_motion->animateTo(1.0);
    } else {
        m_veil->end();
        m_motion->jumpTo(1.0);
    }
    place();
}

void PageHost::place()
{
    if (!m_page)
        return;
    // With a slide of 24 and the motion at 0.25, 0.75 remains and the page sits 18 points to the
    // right. The page keeps the host's size, so its far edge is clipped meanwhile.
    const double remaining = 1.0 - m_motion->value();
    m_page->setGeometry(rect().translated(int(std::lround(m_slide * remaining)), 0));
}

void PageHost::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The veil is in no layout and has to follow by hand; its pictures keep their old size.
    m_veil->setGeometry(rect());
    place();
}

} // namespace tarnel
