#pragma once

// A page that scrolls content which wraps (texts, card grids) gives that content the height its width needs. Qt's
// scroll area sizes the content by its minimum instead: a wrapping grid's one-column minimum adds screens of empty
// space at the bottom, and a small minimum squeezes charts and tables into the view.

class QScrollArea;

namespace tarnel {

// Keeps the content of `area` (resizable) as tall as its layout needs at the view's width, on every resize and
// change of the content's layout.
void fitContentHeight(QScrollArea *area);

} // namespace tarnel
