#pragma once

// The wheel rule the whole application shares: a menu, a spin box or a date field changes its value with the
// wheel only while the user has given it the keyboard (a click on it, Tab or a shortcut; its own list closing
// gives them back). Keys it holds only because a window or sheet opened on it, or because the program moved them
// there, do not count. Otherwise the wheel goes on to the page under it, so scrolling a form past such a control
// never changes (and later saves) a value the user did not mean to touch. A wheel does not give these controls the
// focus either.

class QWidget;

namespace tarnel {

// Installs the rule for every window of the application (once; later calls change nothing).
void installWheelGuard();

// Whether `control` holds the keys because the user gave them to it.
bool keysChosenByUser(const QWidget *control);

} // namespace tarnel
