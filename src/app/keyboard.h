#pragma once

// Keyboard rules the whole application shares, whatever widget draws a control: Return and Enter activate the
// focused button (Qt's own buttons and ours answer only Space otherwise), Return in a form's field submits
// the form through its main button, as the sign-in screen does, and a view may name the control that takes the
// keyboard when a control outside it goes away under the focus.

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QAbstractButton;
class QLineEdit;
class QWidget;

namespace tarnel {

// Installs the Return rule for the application's buttons (once; later calls change nothing).
void installReturnActivation();

// Return in any of `fields` clicks `submit` when it is enabled and shown.
void submitOnReturn(const QList<QLineEdit *> &fields, QAbstractButton *submit);

// `target`, inside `view`, is where the view puts the keyboard (null: nowhere any more). When a control outside
// `view` is pressed and then goes away (the in-call bar's «Contestar» once the call is answered), the focus
// comes back there rather than to the next control in Tab order.
void setFocusHome(QWidget *view, QWidget *target);
// The home inside `page` that takes the focus `lost` lost, or null: one shown and enabled, of a view that does
// not hold `lost` (a control of the view itself that goes hands on as Tab would).
QWidget *focusHomeFor(QWidget *page, QWidget *lost);

// ---- Tab order

// The controls Tab stops at inside `region` that show, in reading order: top to bottom, then left to right, the
// controls whose heights overlap the first one's of a line counting as one line.
QList<QWidget *> readingOrder(QWidget *region);
// Keeps the window's Tab chain through `region` as the region shows it: one block right after the last control
// before the region, made of the controls of `parts` one part after the other (the region's own when no part is
// given; controls of no part come last). Controls inside a widget marked with setReadingOrder take their turns in
// reading order, the others in the order they have. The chain is laid again, once per turn, whenever a widget
// inside comes, goes, shows, hides or moves.
void keepTabChain(QWidget *region, const QList<QWidget *> &parts = {});
// The controls inside `widget` take their Tab turns in reading order (see keepTabChain).
void setReadingOrder(QWidget *widget);
// Inside a widget in reading order, the controls of `group` take their turns together, where the group reads
// among the controls around it (a month beside its day's hours: the whole month, then the hours); inside it those
// of `parts` go first, part after part, then the others, each in reading order.
void setReadingGroup(QWidget *group, const QList<QWidget *> &parts = {});
// Where `region` puts the keys first: the focus home it or a view inside it names, else its first control in
// reading order; null when none shows and takes them.
QWidget *firstStop(QWidget *region);
// Gives the keys to `region`'s first stop as soon as it shows one (a region that comes in with motion shows its
// controls only once it rests).
void focusFirstStopWhenShown(QWidget *region);

// Whether the keys belong to a region: they are in it, or Qt sent them out of it because the control that held them
// hid, went or was disabled (a button that gives way to its busy state). The user moving them elsewhere ends it.
class KeysWatch : public QObject {
public:
    explicit KeysWatch(QWidget *region);
    // Also true while the window's keys are nowhere.
    bool held() const;
    // Where the keys wait, inside the region, while the control that held them is disabled or hidden (a button in
    // its busy state), instead of on the next control along, which may be outside; they go back to that control
    // once it is enabled and shown again, unless the user moved them meanwhile. `spot` names the place when it is
    // needed (null or hidden: the keys go on as Qt sends them).
    void setParking(std::function<QWidget *()> spot);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_region;
    bool m_held = false;
    std::function<QWidget *()> m_park;
    QPointer<QWidget> m_parked;
    QPointer<QWidget> m_spot;
};

} // namespace tarnel
