#pragma once

// The place of a page's side panel beside its list (a call's detail, a booking, a callback task). It widens as a
// panel opens and narrows as one closes, on the page's spring, so the list makes room and takes it back; the panel
// keeps its own width inside, so it comes in from the trailing edge and goes back out to it. The panel's fade is
// the kit transition's (picturetransition.h), which `show` and `close` start; a panel replaced by another goes at
// once. Main thread only.

#include <QPointer>
#include <QWidget>

#include <functional>

namespace tarnel {

class Motion;

class SidePanelSlot : public QWidget {
public:
    // `gap`: points between the list and the panel, which belong to the slot, so a closed slot takes none.
    explicit SidePanelSlot(int gap, QWidget *parent = nullptr);

    // Shows `panel` (taken over; it keeps its fixed or preferred width), fading in; the slot widens when it was
    // closed.
    void show(QWidget *panel);
    // Takes the panel away with `drop` (which hides or deletes it): a picture of it fades out while the slot
    // narrows. `replaced`: another panel comes at once, so the slot keeps its width and nothing moves.
    void close(const std::function<void()> &drop, bool replaced);

    QWidget *panel() const { return m_panel; }
    void setGap(int gap);
    int gap() const { return m_gap; }
    // The shown panel's width changed (it gave up width to the list beside it).
    void setPanelWidth(int width);
    // 0 (closed) to 1 (open).
    double openness() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void moveTo(double target);
    int span() const { return m_gap + m_panelWidth; }
    void place();

    Motion *m_motion;
    int m_gap;
    int m_panelWidth = 0;
    int m_closingHeight = 0;
    QPointer<QWidget> m_panel;
};

} // namespace tarnel
