#include "app/onscreenwatch.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace tarnel {

// ---- WindowExposure

WindowExposure::WindowExposure(QWidget *topLevel, QWindow *window)
    : QObject(window)
    , m_topLevel(topLevel)
{
    window->installEventFilter(this);
    topLevel->installEventFilter(this);
}

WindowExposure *WindowExposure::of(QWidget *topLevel)
{
    QWindow *window = topLevel ? topLevel->windowHandle() : nullptr;
    if (!window)
        return nullptr;
    if (auto *existing = window->findChild<WindowExposure *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new WindowExposure(topLevel, window);
}

bool WindowExposure::eventFilter(QObject *watched, QEvent *event)
{
    bool exposed = m_exposed;
    if (event->type() == QEvent::Expose && watched == parent())
        exposed = static_cast<QWindow *>(parent())->isExposed();
    else if (event->type() == QEvent::Show && watched == m_topLevel && !event->spontaneous())
        exposed = true; // shown again: exposed until the display server says otherwise
    else if (event->type() == QEvent::WindowStateChange && watched == m_topLevel)
        Q_EMIT changed(); // minimised or restored
    if (exposed != m_exposed) {
        m_exposed = exposed;
        Q_EMIT changed();
    }
    return QObject::eventFilter(watched, event);
}

// ---- OnScreenWatch

OnScreenWatch::OnScreenWatch(QWidget *widget, QObject *owner, std::function<void()> changed, Intact intact)
    : QObject(owner)
    , m_widget(widget)
    , m_intact(intact)
    , m_changed(std::move(changed))
{
    widget->installEventFilter(this);
    // The last word of a widget's destructor on what follows (its children's ends, the window's): it is going.
    connect(widget, &QObject::destroyed, this, [this] { m_widgetDestroyed = true; });
    attach();
}

bool OnScreenWatch::isOnScreen() const
{
    if (!m_widget || !m_widget->isVisible())
        return false;
    const QWidget *top = m_widget->window();
    if (top->isMinimized())
        return false;
    return !m_exposure || m_exposure->isExposed();
}

void OnScreenWatch::attach()
{
    if (m_widget) {
        m_window = m_widget->window();
        m_windowType = &typeid(*m_window);
    }
    WindowExposure *exposure = m_widget ? WindowExposure::of(m_widget->window()) : nullptr;
    if (exposure == m_exposure)
        return;
    if (m_exposure)
        disconnect(m_exposure, nullptr, this, nullptr);
    m_exposure = exposure;
    if (m_exposure)
        connect(m_exposure, &WindowExposure::changed, this, &OnScreenWatch::notify);
}

bool OnScreenWatch::goingAway() const
{
    if (m_widgetDestroyed || !m_widget || !parent() || !m_intact(m_widget.data(), parent()))
        return true;
    const QWidget *window = m_widget->window();
    return window == m_window && typeid(*window) != *m_windowType;
}

void OnScreenWatch::notify()
{
    if (!goingAway())
        m_changed();
}

bool OnScreenWatch::eventFilter(QObject *watched, QEvent *event)
{
    // Spontaneous shows and hides are the window being restored or minimised; the widget stays "visible".
    if (watched == m_widget && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        // Shown, it is whole (and so is its window, whose class is taken again).
        if (event->type() == QEvent::Show)
            attach();
        notify();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tarnel
