#pragma once

// The wheel rule the whole application shares: a menu, a spin box or a date field changes its value with the
// wheel only while it has the keyboard focus. Otherwise the wheel goes on to the page under it, so scrolling a
// form past such a control never changes (and later saves) a value the user did not mean to touch. A wheel does
// not give these controls the focus either: they take it from a click or from the keyboard.

namespace tarnel {

// Installs the rule for every window of the application (once; later calls change nothing).
void installWheelGuard();

} // namespace tarnel
