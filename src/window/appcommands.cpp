/*
 * Builds the three menus once and ties each item either to a callback from Actions or to a call on
 * the phone model. After that only the enabled state of the call items changes: refresh() sets it
 * at the end of construction and again at every change the model announces. A disabled action
 * ignores its shortcut too, so the same rules cover menu and keyboard.
 */
#include "window/appcommands.h"

#include "phone/phonemodel.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QMenuBar>
#include <QWindow>

namespace tarnel {

// The window owns this object as its parent, but the phone model is held by reference and must
// outlive it.
AppCommands::AppCommands(QMainWindow &window, PhoneModel &phone, Actions actions)
    : QObject(&window)
    , m_phone(phone)
{
    QMenuBar *bar = window.menuBar();
    m_applicationMenu = bar->addMenu(QStringLiteral("Tarnel"));
    m_updates = m_applicationMenu->addAction(QStringLiteral("Buscar actualizaciones…"));
    // Each callback is copied into its handler and tested first, since calling an empty
    // std::function throws.
    connect(m_updates, &QAction::triggered, this, [check = actions.checkForUpdates] {
        if (check)
            check();
    });
    m_applicationMenu->addSeparator();
    m_quit = m_applicationMenu->addAction(QStringLiteral("Salir de Tarnel"));
    m_quit->setShortcut(QKeySequence::Quit);
    m_quit->setMenuRole(QAction::QuitRole);
    connect(m_quit, &QAction::triggered, this, [quit = actions.quit] {
        if (quit)
            quit();
    });
    // A sheet over the window takes the keyboard, and with it the window's shortcuts: each sheet or dialog that opens
    // over it carries the quit shortcut too, so that Ctrl+Q asks from there as from the window.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this, &window](QWindow *focused) {
        // focused is null when the application loses the focus, and a dialog focused again already
        // holds the action, so both cases add nothing. The sheet gets the same QAction, not a
        // copy, and so the same handler.
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *sheet = qobject_cast<QDialog *>(top);
            if (sheet && focused && sheet->windowHandle() == focused && overWindow(sheet, window)
                && !sheet->actions().contains(m_quit))
                sheet->addAction(m_quit);
        }
    });

    m_callMenu = bar->addMenu(QStringLiteral("Llamada"));
    m_call = m_callMenu->addAction(QStringLiteral("Llamar"));
    m_call->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    connect(m_call, &QAction::triggered, this, [this] { m_phone.call(); });
    m_answer = m_callMenu->addAction(QStringLiteral("Contestar"));
    m_answer->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    connect(m_answer, &QAction::triggered, this, [this] { m_phone.answer(); });
    m_hangup = m_callMenu->addAction(QStringLiteral("Colgar"));
    m_hangup->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H));
    connect(m_hangup, &QAction::triggered, this, [this] { m_phone.requestHangup(); });

    m_helpMenu = bar->addMenu(QStringLiteral("Ayuda"));
    m_capture = m_helpMenu->addAction(QStringLiteral("Guardar captura de la ventana…"));
    connect(m_capture, &QAction::triggered, this, [capture = actions.saveCapture] {
        if (capture)
            capture();
    });

    connect(phone.anyChange(), &ChangeNotifier::changed, this, &AppCommands::refresh);
    refresh();
}

// Climbs the whole parent chain, because a dialog may be opened from another one. For a question
// raised by a button in a sheet, the first step finds the sheet, and a later one reaches the
// window through the sheet's own parent. The window itself and dialogs without a parent give
// false.
bool AppCommands::overWindow(const QWidget *top, const QWidget &window)
{
    for (const QWidget *w = top->parentWidget(); w; w = w->parentWidget()) {
        if (w->window() == &window)
            return true;
    }
    return false;
}

// For a registered line with no call, "Llamar" is on and "Colgar" off; once inCall() is true they
// swap.
void AppCommands::refresh()
{
    m_call->setEnabled(callEnabled(m_phone.registered(), m_phone.inCall()));
    m_answer->setEnabled(answerEnabled(m_phone.callState()));
    m_hangup->setEnabled(hangupEnabled(m_phone.inCall()));
}

} // namespace tarnel
