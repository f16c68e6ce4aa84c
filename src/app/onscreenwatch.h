#pragma once

// Whether a widget can be seen: it is shown, and its window is neither minimised nor unexposed (unmapped by the
// window manager, or otherwise not drawn by the display server). A widget's own show and hide events do not say
// the last two: minimising keeps every widget "visible", and an unmapped window gets no event of its own. Every
// animation and clock of the window runs only while this holds. Main thread only.

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;
class QWindow;

namespace tarnel {

class WindowExposure;

class OnScreenWatch : public QObject {
    Q_OBJECT
public:
    // Watches `widget`; `changed` runs (with no arguments) whenever the answer may have changed. The watch belongs
    // to `owner` (the animation's object), so `changed` never reaches an owner that is gone.
    OnScreenWatch(QWidget *widget, QObject *owner, std::function<void()> changed);

    bool isOnScreen() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Follows the widget's current window (it may have been re-created or the widget moved to another one).
    void attach();

    QPointer<QWidget> m_widget;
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
