#pragma once

// The window's moving parts: a region that slides in from an edge while it fades in (the call strip, the
// notice line, the in-call bar, the softphone column) and the host of the routed page, which fades the old
// page out and brings the new one in. Each follows one spring; under reduce motion every change is instant.
//
// While something moves, a picture of it is drawn instead of the live widgets: the kit's buttons carry
// graphics effects of their own, which cannot be drawn inside another effect's fade.

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace tarnel {

class Motion;

// The spring of every window change, and the snappier one of the softphone page's in-call mode.
struct Spring {
    double response;
    double damping;
};
inline constexpr Spring windowSpring{0.42, 0.86};
inline constexpr Spring inCallSpring{0.32, 1.0};

// Holds one widget, made when the region is revealed and dropped once it has left. Vertical regions come in
// from the top edge, horizontal ones from the leading edge; the space they take grows with them.
class RevealBox : public QWidget {
    Q_OBJECT
public:
    RevealBox(Qt::Orientation orientation, std::function<QWidget *()> make, Spring spring, QWidget *parent = nullptr);

    // Brings the region in or out; `animated` false (or reduce motion) switches at once.
    void setRevealed(bool revealed, bool animated = true);
    bool isRevealed() const { return m_revealed; }
    // The widget while it is on screen (also while it leaves); null once it has gone.
    QWidget *content() const { return m_content; }
    // 0 (gone) to 1 (in place).
    double progress() const;
    bool isMoving() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void moved();
    void settle();
    void place();
    void takePicture();
    QSize contentSize() const;

    Qt::Orientation m_orientation;
    std::function<QWidget *()> m_make;
    Motion *m_motion;
    bool m_revealed = false;
    QPointer<QWidget> m_content;
    QPixmap m_picture;
};

// The routed page: one page at a time fills the host. A new page fades in while it moves from `slide`
// points to the right into place; the page it replaces fades out and is deleted at once, or, when it is
// kept, hidden among the host's children until it is set again (or its owner deletes it).
class PageHost : public QWidget {
    Q_OBJECT
public:
    enum class Leaving { drop, keep };

    PageHost(double slide, Spring spring, QWidget *parent = nullptr);

    // Takes `page` (the host owns it; it may be one kept earlier); the current page leaves as `leaving`
    // says. `animated` false replaces at once.
    void setPage(QWidget *page, bool animated = true, Leaving leaving = Leaving::drop);
    QWidget *page() const { return m_page; }
    bool isMoving() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class Veil;

    void place();

    double m_slide;
    QPointer<QWidget> m_page;
    Motion *m_motion;
    Veil *m_veil;
};

} // namespace tarnel
