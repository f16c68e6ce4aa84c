#pragma once

// Whether a user can see which control has the keys: the window's picture with the control focused is compared
// with its picture without, pixel by pixel, as an eye would compare them.

#include <QString>

class QWidget;

namespace windowtest {

// What keeps the user from seeing that `control`, which has the keys, has them (empty when nothing does): the
// pixels that change when it takes the keys must contrast at least 3:1 with what they showed before, be as many as
// a one-pixel line around it, and surround it on every side but the window's edges (a ring cut at a scroll area's
// edge, or scrolled out of view, does not). The control has the keys again, from the Tab key, when this returns.
QString ringFault(QWidget *control);

// The name a user hears for the control that has the keys: its accessible name, a button's text, else what the fit
// check calls it; "(nothing)" for no control.
QString keysName(const QWidget *control);

} // namespace windowtest
