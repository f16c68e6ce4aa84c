#pragma once

// Text from the platform and from other users (names, notes, error texts) shown exactly as written. Two Qt
// habits would turn it into something else: a label or tooltip on automatic format renders anything that looks
// like markup (and loads the images it names), and buttons, check boxes, tabs and menus read "&" as a shortcut
// marker (the "&" vanishes and Alt+letter presses the widget). Every widget that can show such text takes it
// through these.

#include <QString>

class QAbstractButton;
class QLabel;
class QPoint;
class QWidget;

namespace tarnel {

// A label that never renders markup.
QLabel *plainTextLabel(const QString &text, QWidget *parent);

// `text` for a widget that reads "&" as a shortcut marker (push and tool buttons, check boxes, radio buttons,
// tabs, menu entries, group boxes): every "&" shows as itself and none makes a shortcut.
QString literalAmpersands(const QString &text);

// Sets a button's text from outside data. Buttons drawn by the style get literalAmpersands; self-drawn buttons,
// which paint their text as it is, keep it and lose the Alt+letter shortcut Qt would take from an "&".
void setPlainButtonText(QAbstractButton *button, const QString &text);

// ---- Tooltips
// Every tooltip of the application shows its text as written, whoever set it: a widget's tooltip is plain text
// (`setToolTip` with the platform's words as they came), never markup. Where a widget has none, a name of it that
// shows only in part (ending in "…", also inside a row that takes the pointer for its labels) has its whole text as
// its tooltip. Installed once for the whole application; later calls change nothing.
void installPlainToolTips();
// Shows `text` as written, as `widget`'s tooltip at `globalPos` (for a widget that works out its help on demand).
void showPlainToolTip(const QPoint &globalPos, const QString &text, QWidget *widget);

} // namespace tarnel
