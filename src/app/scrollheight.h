#pragma once

// The content of a page that scrolls and wraps (texts, card grids): it asks for the height its width needs. Qt's
// scroll area sizes its content by the content's minimum, which for such a page is either too tall (a wrapping
// grid's one-column minimum leaves screens of empty space at the bottom) or too short (charts and tables squeezed
// into the view).

#include <QPointer>
#include <QWidget>

namespace tarnel {

class ScrollContent : public QWidget {
public:
    using QWidget::QWidget;

    // At least the height the layout needs at the current width.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
};

// The width `part` has in the view of the scroll area that holds it (its own width when none does), for a part that
// rearranges itself to fit: a scroll area's content is never narrower than its minimum, so the part's own width
// cannot tell. `view` is that scroll area's view (null when none holds it), whose resizes the part watches.
struct ViewRoom {
    int width = 0;
    QWidget *view = nullptr;
};
ViewRoom viewRoom(const QWidget *part);
// viewRoom() for a part that fits itself again whenever that view resizes: `watcher` becomes the event filter of each
// new view found, which `view` keeps.
ViewRoom followViewRoom(const QWidget *part, QObject *watcher, QPointer<QWidget> &view);

} // namespace tarnel
