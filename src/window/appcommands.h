#pragma once

// The application's menus and shortcuts: the application menu ("Buscar actualizaciones…" and quitting), the
// "Llamada" menu (call, answer, hang up, enabled from the phone model's state as it changes) and the help
// menu's window capture.

#include <QObject>

#include <functional>

class QAction;
class QMainWindow;
class QMenu;
class QWidget;

namespace tarnel {

class PhoneModel;

class AppCommands : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> checkForUpdates;
        std::function<void()> saveCapture;
        std::function<void()> quit;
    };

    AppCommands(QMainWindow &window, PhoneModel &phone, Actions actions);

    // The enable rules of the "Llamada" items.
    static bool callEnabled(bool registered, bool inCall) { return registered && !inCall; }
    static bool answerEnabled(const QString &callState) { return callState == u"incoming"; }
    static bool hangupEnabled(bool inCall) { return inCall; }

    QMenu *applicationMenu() const { return m_applicationMenu; }
    QMenu *callMenu() const { return m_callMenu; }
    QMenu *helpMenu() const { return m_helpMenu; }
    QAction *updatesAction() const { return m_updates; }
    QAction *quitAction() const { return m_quit; }
    QAction *callAction() const { return m_call; }
    QAction *answerAction() const { return m_answer; }
    QAction *hangupAction() const { return m_hangup; }
    QAction *captureAction() const { return m_capture; }

private:
    // `top` is a window opened over `window` (a sheet, a dialog, a question).
    static bool overWindow(const QWidget *top, const QWidget &window);
    void refresh();

    PhoneModel &m_phone;
    QMenu *m_applicationMenu;
    QMenu *m_callMenu;
    QMenu *m_helpMenu;
    QAction *m_updates;
    QAction *m_quit;
    QAction *m_call;
    QAction *m_answer;
    QAction *m_hangup;
    QAction *m_capture;
};

} // namespace tarnel
