#pragma once

// Keyboard rules the whole application shares, whatever widget draws a control: Return and Enter activate the
// focused button (Qt's own buttons and ours answer only Space otherwise), Return in a form's field submits
// the form through its main button, as the sign-in screen does, and a view may name the control that takes the
// keyboard when a control outside it goes away under the focus.

#include <QList>

#include <functional>

class QAbstractButton;
class QAbstractScrollArea;
class QKeyEvent;
class QLineEdit;
class QWidget;

namespace tarnel {

// Installs the Return rule for the application's buttons (once; later calls change nothing).
void installReturnActivation();

// Return in any of `fields` clicks `submit` when it is enabled and shown.
void submitOnReturn(const QList<QLineEdit *> &fields, QAbstractButton *submit);

// ---- Where the keys go after a change
//
// One owner answers it for the whole application (see docs/architecture.md): a control that holds the keys and
// goes (hidden, disabled, deleted) hands them to the focus home of the nearest region around it that holds keys,
// never to a control outside it nor to nothing; a control that went busy gets them back once it is ready again,
// unless the user moved them meanwhile. A region asked to take the keys takes them once it rests from its motion.

// `target`, inside `view`, is where the view puts the keys (null: nowhere in particular). A control that goes inside
// a region that holds keys gives them to the region's home; one outside `view` that goes (the in-call bar's
// «Contestar» once the call is answered) also gives them there rather than to the next control in Tab order.
void setFocusHome(QWidget *view, QWidget *target);
// `region` keeps the keys of a control of it that goes: they go to its home, else they wait on the region itself,
// where Tab and Shift+Tab go on to its first and last controls, never out of it.
void holdKeys(QWidget *region);
// Whether the keys of `region`'s window are in `region`, nowhere, or still where they were put when a control of
// `region` went busy or hid.
bool holdsKeys(const QWidget *region);
// The home inside `page` that takes the focus `lost` lost, or null: one shown and enabled, of a view that does
// not hold `lost`.
QWidget *focusHomeFor(QWidget *page, QWidget *lost);

// Scrolls every scroll area around `control`, the inner ones first, so that it shows with `margin` around it: the
// keys may come from outside an area (Shift+Tab from below it, a control handed the keys), and they show only where
// the user can see them.
void scrollIntoView(QWidget *control, int margin);

// A row of choices drawn as one control (tabs, segments) takes one Tab turn; on it Left and Right choose the
// neighbour, Home and End the ends. The index `event` chooses in a row of `count` choices where `chosen` tells
// the one chosen now (if any), or -1 when the key chooses nothing new.
int rowChoiceAfterKey(const QKeyEvent *event, int count, const std::function<bool(int)> &chosen);

// A scroll area around controls takes no Tab turn of its own, which would only ring the whole area: the keys
// scroll it by going to its controls, each brought into view, and Page Up and Page Down pressed on one of them
// still reach it.
void scrollByItsControls(QAbstractScrollArea *area);

// ---- Tab order

// The controls Tab stops at inside `region` that show, in reading order: top to bottom, then left to right, the
// controls whose heights overlap the first one's of a line counting as one line.
QList<QWidget *> readingOrder(QWidget *region);
// Keeps the window's Tab chain through `region` as the region shows it: one block right after the last control
// before the region, made of the controls of `parts` one part after the other (the region's own when no part is
// given; controls of no part come last). Controls inside a widget marked with setReadingOrder take their turns in
// reading order, the others in the order they have. The chain is laid again, once per turn, whenever a widget
// inside comes, goes, shows, hides or moves; while a motion runs on the region, once when it rests.
void keepTabChain(QWidget *region, const QList<QWidget *> &parts = {});
// The controls inside `widget` take their Tab turns in reading order (see keepTabChain).
void setReadingOrder(QWidget *widget);
// Inside a widget in reading order, the controls of `group` take their turns together, where the group reads
// among the controls around it (a month beside its day's hours: the whole month, then the hours); inside it those
// of `parts` go first, part after part, then the others, each in reading order.
void setReadingGroup(QWidget *group, const QList<QWidget *> &parts = {});
// Where `region` puts the keys first: itself when it is a control, the focus home it or a view inside it names (a
// home that is no control puts them on its own first stop), else its first control in reading order; null when
// none shows and takes them.
QWidget *firstStop(QWidget *region);
// Gives the keys to `region`'s first stop once the region rests: shown, no motion on it, a stop to take them. Until
// then keys that have nowhere to be wait on the region. A later request, or the user moving the keys, drops it.
void focusFirstStopWhenShown(QWidget *region);

} // namespace tarnel
