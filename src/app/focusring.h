#pragma once

// The kit's focus ring: one ring in the accent colour around whichever control of a window has the keyboard
// focus, drawn over the window so that every control shows it, whatever it paints itself, and outside the control,
// so that it shows on a dark fill as on a light one and apart from a control's own outline (a day's "today" mark).
// It follows the control when it moves or scrolls, brings it into view, is cut where a scroll area cuts the control,
// and shows while the user works by keyboard (from a Tab until the next click; a text field shows it always: the
// caret is there). A control that draws a ring of its own is marked with `drawsOwnRing`.

#include <QPointer>
#include <QWidget>

namespace tarnel {

class FocusRing : public QWidget {
    Q_OBJECT
public:
    // Installs itself over `window`, which owns it.
    explicit FocusRing(QWidget *window);

    // The control the ring surrounds now; null while none is shown.
    QWidget *target() const;
    // Where the ring surrounds its control, in the window's coordinates (empty when not shown).
    QRect ringRect() const;

    // `control` draws its own ring; the kit's stays off it.
    static void drawsOwnRing(QWidget *control);

    static constexpr int kMargin = 3;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void follow(QWidget *control, Qt::FocusReason reason);
    void watchChain(bool watch);
    void place();
    void schedulePlace();

    QWidget *m_window;
    QPointer<QWidget> m_target;
    QList<QPointer<QWidget>> m_chain;
    QRect m_clip;
    bool m_placeQueued = false;
    bool m_keyboard = false;
    // Some control of the window has held the keys.
    bool m_keysGiven = false;
};

} // namespace tarnel
