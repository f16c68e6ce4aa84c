#pragma once

// The application's answers at launch and at quit. Quitting (the quit command, Ctrl+Q, closing the window)
// asks for confirmation while a call or unsaved form or workspace changes exist; then the engine is told to
// stop and the process waits for it to report that it stopped, at most 2 seconds, before it ends.

#include <QObject>

#include <chrono>
#include <functional>

class QMessageBox;
class QWidget;

namespace tarnel {

class AppDelegate : public QObject {
    Q_OBJECT
public:
    enum class TerminateReply { now, cancel };
    // Shows the confirmation; true when the user chose "Cerrar".
    using Confirmation = std::function<bool(QWidget *parent)>;

    static constexpr std::chrono::milliseconds engineStopLimit{2000};

    explicit AppDelegate(QObject *parent = nullptr);

    // At launch: sets up the call notifications.
    void applicationDidFinishLaunching();
    // Asks when there is something to lose, then stops the engine. `parent` carries the alert.
    TerminateReply applicationShouldTerminate(QWidget *parent = nullptr);
    // Closing the window quits the application.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }

    // The whole quit path: the question, the engine's stop, the wait for it, then `quit` (by default the end
    // of the application's event loop). False when the user chose to stay. A request while one is already on
    // its way changes nothing.
    bool requestTermination(QWidget *parent = nullptr);
    bool isTerminating() const { return m_terminating; }

    // The standard confirmation: "¿Cerrar Tarnel?" with "Volver" (the default) and "Cerrar".
    static QMessageBox *confirmationBox(QWidget *parent);
    // For tests: the question and the end of the process.
    void setConfirmation(Confirmation confirmation) { m_confirmation = std::move(confirmation); }
    void setQuit(std::function<void()> quit) { m_quit = std::move(quit); }

private:
    Confirmation m_confirmation;
    std::function<void()> m_quit;
    bool m_terminating = false;
    bool m_asking = false;
};

} // namespace tarnel
