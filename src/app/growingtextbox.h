#pragma once

// A multi-line text box that grows with its text: Qt gives a text box one default height (clamped to its
// maximum), whatever it holds.

class QPlainTextEdit;

namespace tarnel {

// Keeps `box` between `fewest` and `most` lines of its font high (it scrolls past that), following its text as
// it is typed, set or wrapped anew; `padding` is what the frame and inner margins add to the lines.
void growWithText(QPlainTextEdit *box, int fewest, int most, int padding);

} // namespace tarnel
