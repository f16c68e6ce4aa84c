#pragma once

// The kit's scroll bar for content that scrolls on a page (the softphone panel, lists): a thin rounded
// handle in a theme colour on no track, without arrow buttons, so that a short window scrolls without the
// toolkit's grey bar cutting into the page. Restyled when the appearance changes.

class QAbstractScrollArea;

namespace tarnel {

void useSlimScrollBars(QAbstractScrollArea *area);

} // namespace tarnel
