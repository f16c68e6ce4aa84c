#pragma once

// What typing does in the kit's multi-line fields and menus, whatever page builds them: Tab leaves a multi-line
// field for the next control, as from any one-line field of a form, and a menu's list jumps to the first entry
// that starts with what was typed, as a desktop list does.

class QMenu;
class QPlainTextEdit;

namespace tarnel {

// Tab and Shift+Tab (with or without Ctrl) move the keys on from `field` instead of typing a tab character.
void passTabOn(QPlainTextEdit *field);

// While `menu` shows, typed characters light its first entry whose text starts with them (letters in any case); a
// pause longer than the application's keyboard input interval starts the search again.
void findByTyping(QMenu *menu);

} // namespace tarnel
