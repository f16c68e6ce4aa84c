#pragma once

// The application's one contact with whatever installs its updates: start it at launch, a check on request,
// and the relaunch that finishes an update held back while a call is up, so that an update never cuts a call.
//
// On Linux the application is installed and updated by the system's package manager, which downloads and
// verifies the packages itself; nothing here downloads or runs code. The installer behind the interface
// (`InstalledUpdateSource`) notices that the package manager replaced the program on disk and offers to
// relaunch into the new version.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QFileSystemWatcher;
class QTimer;

namespace tarnel {

namespace UpdateRules {
// The relaunch may happen only while the phone is idle.
bool mayRelaunch(const QString &callState);
} // namespace UpdateRules

// What installs updates. It asks its delegate before the relaunch that finishes an update.
class UpdateSource : public QObject {
    Q_OBJECT
public:
    using Continuation = std::function<void()>;
    // Answers true to postpone; the continuation is then called when the relaunch may go on.
    using PostponeQuestion = std::function<bool(Continuation)>;

    using QObject::QObject;
    virtual void start() = 0;
    // A check the user asked for.
    virtual void checkForUpdates() = 0;
    void setPostponeQuestion(PostponeQuestion question) { m_question = std::move(question); }

protected:
    // Asks the delegate; relaunches now when it does not postpone.
    void offerRelaunch(const Continuation &relaunch);

private:
    PostponeQuestion m_question;
};

// The package manager's updates: the installed program replaced on disk while this one runs.
class InstalledUpdateSource : public UpdateSource {
    Q_OBJECT
public:
    struct Hooks {
        // The installed program; the running executable by default.
        QString program;
        // Asks the user; true to relaunch now. Default: a message box.
        std::function<bool(const QString &text)> confirmRelaunch;
        // Tells the user something. Default: a message box.
        std::function<void(const QString &text)> inform;
        // Ends this process and starts the installed program. Default: a request to the quit path
        // (`Termination`); once it is accepted, the program is started at exit.
        std::function<void()> relaunch;
    };

    explicit InstalledUpdateSource(Hooks hooks = {}, QObject *parent = nullptr);

    void start() override;
    void checkForUpdates() override;
    // True when the program on disk is no longer the one that was started.
    bool replaced() const;

    // Whether the application should start the installed program once it has quit.
    static bool relaunchRequested();
    // Starts the installed program when a relaunch was requested; called by main() after the event loop.
    static void relaunchIfRequested();

private:
    void changed();
    void offer();
    QString signature() const;

    Hooks m_hooks;
    QString m_startSignature;
    QFileSystemWatcher *m_watcher = nullptr;
    bool m_offered = false;
};

class AppUpdater : public QObject {
    Q_OBJECT
public:
    static constexpr int waitIntervalMs = 5000;

    // The process's instance over the package manager's updates, created on first use.
    static AppUpdater &shared();
    explicit AppUpdater(std::unique_ptr<UpdateSource> source, QObject *parent = nullptr);
    ~AppUpdater() override;

    void checkForUpdates();
    // The source's question: postpone the relaunch?
    bool shouldPostponeRelaunch(UpdateSource::Continuation continuation);

    // For tests: the running watch, and one tick of it.
    QTimer *waiter() const { return m_waiter; }
    bool hasPostponed() const { return m_postponed.has_value(); }
    void tick();

private:
    std::unique_ptr<UpdateSource> m_controller;
    std::optional<UpdateSource::Continuation> m_postponed;
    QPointer<QTimer> m_waiter;
};

} // namespace tarnel
