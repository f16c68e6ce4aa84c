/*
 * One spring value, running from 0 to 1, sets how much of the gap plus the panel's width the slot
 * takes up. Opening adopts the panel and sends the spring to 1; closing forgets the panel at once
 * and sends it to 0, while the transition fades what leaves. The height hints follow the panel, or
 * a height held from the moment of closing. To swap panels, `close` with `replaced` comes first
 * and `show` after it.
 */
#include "app/sidepanelslot.h"

#include "app/effects.h"
#include "app/pbxtheme.h"
#include "app/picturetransition.h"

#include <QEvent>

#include <algorithm>
#include <cmath>

namespace tarnel {

namespace {

// Every change of a page's selection moves with this spring.
constexpr double response = 0.42;
constexpr double damping = 0.86;

} // namespace

SidePanelSlot::SidePanelSlot(int gap, QWidget *parent)
    : QWidget(parent)
    , m_motion(Motion::spring(response, damping, 0.0, this))
    , m_gap(gap)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    setFixedWidth(0);
    connect(m_motion, &Motion::valueChanged, this, [this](double value) {
        // An overshoot would squeeze the list past its place; the slot stops at its full width.
        setFixedWidth(int(std::lround(std::clamp(value, 0.0, 1.0) * span())));
        // The target tells the end of a closing from the first ticks of an opening, which are also
        // near 0.
        if (value <= 0.0005 && m_motion->target() == 0.0) {
            m_closingHeight = 0;
            updateGeometry();
        }
    });
}

double SidePanelSlot::openness() const
{
    return std::clamp(m_motion->value(), 0.0, 1.0);
}

void SidePanelSlot::setGap(int gap)
{
    // The current fraction is kept: with a gap of 16, a panel of 360 and openness 0.5, the slot is
    // 188 wide. A closed slot stays at 0.
    m_gap = gap;
    setFixedWidth(int(std::lround(openness() * span())));
    place();
}

void SidePanelSlot::setPanelWidth(int width)
{
    m_panelWidth = width;
    setFixedWidth(int(std::lround(openness() * span())));
    place();
}

void SidePanelSlot::show(QWidget *panel)
{
    m_panel = panel;
    m_closingHeight = 0;
    m_panelWidth = panel->minimumWidth() == panel->maximumWidth() ? panel->maximumWidth() : panel->sizeHint().width();
    setSizePolicy(QSizePolicy::Fixed, panel->sizePolicy().verticalPolicy());
    setMaximumHeight(panel->maximumHeight());
    panel->setParent(this);
    place();
    panel->QWidget::show();
    moveTo(1.0);
    updateGeometry();
    PictureTransition::enter(panel, PictureTransition::Kind::fade, MotionTiming::spring(response, damping));
}

void SidePanelSlot::close(const std::function<void()> &drop, bool replaced)
{
    QWidget *panel = m_panel;
    // Cleared before `drop` can run, so the hints and `place` no longer use the leaving panel.
    m_panel = nullptr;
    if (replaced || !panel) {
        if (drop)
            drop();
        return;
    }
    // What leaves keeps the height it had while the slot narrows.
    m_closingHeight = height();
    PictureTransition::leave(panel, PictureTransition::Kind::fade, MotionTiming::spring(response, damping), drop);
    moveTo(0.0);
    updateGeometry();
}

void SidePanelSlot::moveTo(double target)
{
    const bool animated = !PBXTheme::reduceMotion() && isVisible() && window()->isVisible();
    if (animated) {
        m_motion->animateTo(target);
        return;
    }
    m_motion->jumpTo(target);
    setFixedWidth(int(std::lround(target * span())));
    if (target == 0.0)
        m_closingHeight = 0;
}

QSize SidePanelSlot::sizeHint() const
{
    if (!m_panel)
        return QSize(width(), m_closingHeight);
    return QSize(width(), m_panel->sizeHint().expandedTo(m_panel->minimumSize()).height());
}

QSize SidePanelSlot::minimumSizeHint() const
{
    if (!m_panel)
        return QSize(0, m_closingHeight);
    return QSize(0, m_panel->minimumSizeHint().expandedTo(m_panel->minimumSize()).height());
}

bool SidePanelSlot::event(QEvent *event)
{
    // The panel's content changed its size.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return QWidget::event(event);
}

void SidePanelSlot::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void SidePanelSlot::place()
{
    // The panel gets its full width even in a narrower slot, which clips it: at 188 with a gap of
    // 16, its first 172 points show.
    if (m_panel)
        m_panel->setGeometry(m_gap, 0, m_panelWidth, height());
}

} // namespace tarnel
