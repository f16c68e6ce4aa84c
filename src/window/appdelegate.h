#pragma once

// The application's answers at launch and at quit. Quitting (the quit command, Ctrl+Q, closing the window, the
// restart after an update) asks for confirmation while a call or unsaved form or workspace changes exist; a
// termination signal from the desktop does not ask. Then the engine is told to stop and the process waits for
// it to report that it stopped, at most 2 seconds, before it ends. It is the application's termination
// handler: anything may ask it through `Termination::request`.

#include "app/termination.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

class QMessageBox;
class QWidget;

namespace tarnel {

class AppDelegate : public QObject, public Termination::Handler {
    Q_OBJECT
public:
    enum class TerminateReply { now, cancel };
    // Shows the confirmation; true when the user chose "Cerrar".
    using Confirmation = std::function<bool(QWidget *parent)>;

    static constexpr std::chrono::milliseconds engineStopLimit{2000};

    explicit AppDelegate(QObject *parent = nullptr);

    // At launch: sets up the call notifications.
    void applicationDidFinishLaunching();
    // Asks when there is something to lose (unless `mayAsk` is false), then stops the engine. `parent` carries
    // the alert.
    TerminateReply applicationShouldTerminate(QWidget *parent = nullptr, bool mayAsk = true);
    // Closing the window quits the application.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }

    // The whole quit path: the question, the engine's stop, the wait for it, then `quit` (by default the end
    // of the application's event loop). False when the user chose to stay. A request while one is already on
    // its way changes nothing. A signal's request while the question is open answers it with "Cerrar".
    bool requestTermination(QWidget *parent = nullptr, Termination::Reason reason = Termination::Reason::user);
    bool isTerminating() const { return m_terminating; }

    // Termination::Handler: the request of any part of the application, with the window as the alert's parent.
    bool terminate(Termination::Reason reason) override { return requestTermination(m_window, reason); }
    void setWindow(QWidget *window) { m_window = window; }

    // The standard confirmation: "¿Cerrar Tarnel?" with "Volver" (the default) and "Cerrar".
    static QMessageBox *confirmationBox(QWidget *parent);
    // For tests: the question and the end of the process.
    void setConfirmation(Confirmation confirmation) { m_confirmation = std::move(confirmation); }
    void setQuit(std::function<void()> quit) { m_quit = std::move(quit); }

private:
    Confirmation m_confirmation;
    std::function<void()> m_quit;
    QPointer<QWidget> m_window;
    // The standard question while it is open.
    QPointer<QMessageBox> m_question;
    bool m_terminating = false;
    bool m_asking = false;
    // A request that may not wait came while the question was open.
    bool m_forced = false;
};

} // namespace tarnel
