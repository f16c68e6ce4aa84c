#pragma once

// The desktop ends a session's programs with a signal (SIGTERM at log-out, SIGINT from a terminal). The
// handler only writes the signal's number into a socket pair, which is all a handler may safely do; the main
// thread reads it through a socket notifier and asks the quit path from there.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace tarnel {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; `onSignal` then runs on this object's thread once for each signal received. One
    // instance at a time; the destructor puts back the handlers it found.
    explicit TerminationSignals(std::function<void(int signal)> onSignal, QObject *parent = nullptr);
    ~TerminationSignals() override;

    bool isInstalled() const { return m_installed; }

private:
    void readSignals();

    std::function<void(int)> m_onSignal;
    QSocketNotifier *m_notifier = nullptr;
    bool m_installed = false;
};

} // namespace tarnel
