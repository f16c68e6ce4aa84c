#pragma once

// Keyboard rules the whole application shares, whatever widget draws a control: Return and Enter activate the
// focused button (Qt's own buttons and ours answer only Space otherwise), Return in a form's field submits
// the form through its main button, as the sign-in screen does, and a view may name the control that takes the
// keyboard when a control outside it goes away under the focus.

#include <QList>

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

} // namespace tarnel
