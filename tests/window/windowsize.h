#pragma once

// The real window at the sizes agents work in, for the tests that check what fits: the window manager's frame
// measured once it has wrapped the window, and the window brought to a size as on a desktop of another size.

#include <QSize>
#include <QStringList>

namespace tarnel {
class PhoneWindow;
}

namespace windowtest {

// The window's own size on a desktop of `desktop` pixels, as a maximised window has it: the window manager's title
// bar and borders take their share.
QSize sizeOn(tarnel::PhoneWindow &window, QSize desktop);

// The window at `size` as on a desktop of `desktop` (the test's display is another): its smallest content follows
// that desktop's.
void resizeAs(tarnel::PhoneWindow &window, QSize size, QSize desktop);

// The rows of a fit test: each of `places` (a text column named `column`) in each window of the fit check, with its
// "size" and "desktop".
void addFitRows(const char *column, const QStringList &places);

} // namespace windowtest
