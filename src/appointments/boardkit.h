#pragma once

// The look the read-only boards of the back office share: the status pill, the card of a list row, the
// one-line texts of a row and the red failure line.

#include "app/pbxtheme.h"

#include <QFrame>

namespace tarnel {

class ThemedLabel;
class WizPill;

namespace boardkit {

// The system red of failure lines.
inline constexpr ThemeColor failureRed(0xFF3B30, 0xFF453A);

// A plain-text label in the theme font and a colour. `elide` keeps it on one line, ending in "…" when cut.
ThemedLabel *text(const QString &content, qreal size, QFont::Weight weight, const ThemeColor &colour,
    bool elide = false, QWidget *parent = nullptr);
// The red line of a failed request: wraps and can be selected for copying.
ThemedLabel *failure(QWidget *parent = nullptr);

} // namespace boardkit

// A status label in a colour on a capsule of the same colour, faint.
WizPill *pill(const QString &text, const ThemeColor &colour, QWidget *parent = nullptr);

// The card of a row of the boards: the card colour at 0.85 over a hairline border, corners of 12 points.
class BoardCard : public QFrame {
    Q_OBJECT
public:
    explicit BoardCard(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Paints that card over the whole of `widget` (for rows that are buttons).
void paintBoardCard(QWidget *widget);

} // namespace tarnel
