#pragma once

// Keyboard rules the whole application shares, whatever widget draws a control: Return and Enter activate the
// focused button (Qt's own buttons and ours answer only Space otherwise), and Return in a form's field submits
// the form through its main button, as the sign-in screen does.

#include <QList>

class QAbstractButton;
class QLineEdit;

namespace tarnel {

// Installs the Return rule for the application's buttons (once; later calls change nothing).
void installReturnActivation();

// Return in any of `fields` clicks `submit` when it is enabled and shown.
void submitOnReturn(const QList<QLineEdit *> &fields, QAbstractButton *submit);

} // namespace tarnel
