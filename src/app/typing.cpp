/*
 * Key handling is added to existing text fields and menus through event filters, without
 * subclassing them. Each helper object is a child of the widget it watches, so it needs no other
 * owner and goes away with it. One filter moves the focus along the window's focus chain, the
 * other gathers typed characters into a prefix and lights the matching menu entry.
 */
#include "app/typing.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>

namespace tarnel {

namespace {

class TabPasser : public QObject {
public:
    explicit TabPasser(QPlainTextEdit *field)
        : QObject(field)
        , m_field(field)
    {
        // The field itself handles plain Tab and Shift+Tab after this; the filter adds the
        // variants with Ctrl.
        field->setTabChangesFocus(true);
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_field || event->type() != QEvent::KeyPress)
            return false;
        // Ctrl+Tab is the way out of a text box that keeps Tab for itself: here it leaves as Tab does.
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) || !(key->modifiers() & Qt::ControlModifier))
            return false;
        // Shift+Tab may arrive as Backtab or as Tab with Shift held; both go backwards.
        const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
        QWidget *next = back ? m_field->previousInFocusChain() : m_field->nextInFocusChain();
        // The focus chain is a ring, so coming back to the field means that nothing else
        // qualified. Widgets that are hidden, disabled, in another window, without Tab focus or
        // with a focus proxy are passed over.
        for (; next && next != m_field; next = back ? next->previousInFocusChain() : next->nextInFocusChain()) {
            if ((next->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && next->isVisible() && next->isEnabled()
                && !next->focusProxy() && next->window() == m_field->window())
                break;
        }
        if (next && next != m_field)
            next->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
        // The key is consumed even when no other control takes the focus, so it never reaches the
        // field.
        return true;
    }

private:
    QPlainTextEdit *m_field;
};

class TypedSearch : public QObject {
public:
    explicit TypedSearch(QMenu *menu)
        : QObject(menu)
        , m_menu(menu)
    {
        menu->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_menu || event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        // Shift and the keypad flag are allowed, so capitals and keypad digits count as typing;
        // with Ctrl, Alt or Meta the key is left to the menu.
        const QString text = key->text();
        // Space chooses the lit entry, as in any menu; commands go to the menu.
        if (text.size() != 1 || !text.at(0).isPrint() || text.at(0).isSpace()
            || (key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) != Qt::NoModifier)
            return false;
        // The timer is invalid until the first character. Each accepted character restarts it, so
        // the interval is measured between keys, not from the start of the search.
        if (!m_typed.isValid() || m_typed.elapsed() > QApplication::keyboardInputInterval())
            m_search.clear();
        m_typed.start();
        m_search += text;
        QAction *found = first(m_search);
        // A character that breaks the search starts a new one ("2" after "19" looks for 2...).
        if (!found && m_search.size() > 1) {
            m_search = text;
            found = first(m_search);
        }
        if (found)
            m_menu->setActiveAction(found);
        // Consumed also without a match, or the menu could take the letter as a mnemonic and
        // trigger an entry.
        return true;
    }

private:
    // Goes in menu order and passes over what cannot be chosen. An entry stored as "R&&D" is
    // compared as "R&D". Returns null when nothing matches.
    QAction *first(const QString &search) const
    {
        for (QAction *action : m_menu->actions()) {
            if (action->isSeparator() || !action->isVisible() || !action->isEnabled())
                continue;
            // The entries' ampersands are doubled so that they show; they count once.
            QString shown = action->text();
            shown.replace(QStringLiteral("&&"), QStringLiteral("&"));
            if (shown.startsWith(search, Qt::CaseInsensitive))
                return action;
        }
        return nullptr;
    }

    QMenu *m_menu;
    QString m_search;
    QElapsedTimer m_typed;
};

} // namespace

void passTabOn(QPlainTextEdit *field)
{
    new TabPasser(field);
}

void findByTyping(QMenu *menu)
{
    new TypedSearch(menu);
}

} // namespace tarnel
