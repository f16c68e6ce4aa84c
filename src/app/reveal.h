#pragma once

// A message that appears after an action shows where the user is looking: once the layout has placed it, every
// scroll area around it (a panel scrolling inside a scrolling page included) brings it into view.

class QWidget;

namespace tarnel {

void revealWhenPlaced(QWidget *widget);

} // namespace tarnel
