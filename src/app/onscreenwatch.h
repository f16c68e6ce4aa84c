#pragma once

// Whether a widget can be seen: it is shown, and its window is neither minimised nor unexposed (unmapped by the
// window manager, or otherwise not drawn by the display server). A widget's own show and hide events do not say
// the last two: minimising keeps every widget "visible", and an unmapped window gets no event of its own. Every
// animation and clock of the window runs only while this holds. Main thread only.

#include <QObject>
#include <QPointer>

#include <functional>
#include <typeinfo>

class QWidget;
class QWindow;

namespace tarnel {

class WindowExposure;

class OnScreenWatch : public QObject {
    Q_OBJECT
public:
    // Watches `widget`; `changed` runs (with no arguments) whenever the answer may have changed. The watch belongs
    // to `owner` (the animation's object), so `changed` never reaches an owner that is gone; nor one that is being
    // destroyed, nor the owner of a widget that is, nor one whose window is: a window's destructor hides it and
    // everything in it after the classes built on QWidget are torn down, and the callback would run on (or read
    // from) what is left of them. The types given here are the ones checked: while an object is destroyed it is
    // no longer of its own class.
    template <typename Widget, typename Owner>
    OnScreenWatch(Widget *widget, Owner *owner, std::function<void()> changed)
        : OnScreenWatch(widget, owner, std::move(changed), [](const QObject *watched, const QObject *by) {
            return dynamic_cast<const Widget *>(watched) && dynamic_cast<const Owner *>(by);
        })
    {
    }

    bool isOnScreen() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Whether the widget and the owner are still whole (of the classes they were given as).
    using Intact = bool (*)(const QObject *widget, const QObject *owner);

    OnScreenWatch(QWidget *widget, QObject *owner, std::function<void()> changed, Intact intact);
    // Follows the widget's current window (it may have been re-created or the widget moved to another one).
    void attach();
    bool goingAway() const;
    void notify();

    QPointer<QWidget> m_widget;
    Intact m_intact;
    bool m_widgetDestroyed = false;
    // The widget's window and its class when it last showed: a window whose class is gone is being destroyed.
    QPointer<QWidget> m_window;
    const std::type_info *m_windowType = nullptr;
    QPointer<WindowExposure> m_exposure;
    std::function<void()> m_changed;
};

// What the window system last said of one top-level window: exposed or not. A window just shown counts as exposed
// until the display server says otherwise, so a widget animates from its first frame. Internal to OnScreenWatch;
// one per window, owned by the window.
class WindowExposure : public QObject {
    Q_OBJECT
public:
    static WindowExposure *of(QWidget *topLevel);

    bool isExposed() const { return m_exposed; }

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    WindowExposure(QWidget *topLevel, QWindow *window);

    QPointer<QWidget> m_topLevel;
    bool m_exposed = true;
};

} // namespace tarnel
