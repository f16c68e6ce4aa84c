#pragma once

// Runs sipp (a SIP test peer) with one of the scenarios in tests/sip/ on 127.0.0.1, on ports chosen at
// run time. The process is stopped (and killed if it must be) when the object goes.

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace tarnel::test {

// A port on 127.0.0.1 that was free a moment ago: bound to port 0, read, closed.
quint16 freeUdpPort();
quint16 freeTcpPort();
// A free even UDP port p such that p + 2 is free too (sipp's media sockets).
quint16 freeMediaPort();

// The folder of the scenario files.
QString scenarioDir();

class Sipp {
public:
    enum class Transport { Udp, Tcp };

    // `scenario` is a file name in tests/sip/ (or an absolute path).
    explicit Sipp(const QString &scenario, Transport transport = Transport::Udp);
    ~Sipp();
    Sipp(const Sipp &) = delete;
    Sipp &operator=(const Sipp &) = delete;

    // Choices to make before start().
    void setRtpEcho(bool on) { m_rtpEcho = on; }
    // The RTP port written in the scenario's SDP ([sdp_port]); sipp's own media port by default.
    void setSdpPort(quint16 port) { m_sdpPort = port; }
    // A keyword of the scenario ([name]); "expires" (a registrar's answer) is 300 unless set.
    void setKey(const QString &name, const QString &value) { m_keys.insert(name, value); }
    // A keyword sipp must know as it loads the scenario (the code of a status line it sends, which it
    // checks before keys are put in): written into a copy of the scenario instead.
    void setLoadKey(const QString &name, const QString &value) { m_loadKeys.insert(name, value); }
    // Duration of the scenario's <pause/> steps.
    void setPauseMs(int ms) { m_pauseMs = ms; }
    // Keep every SIP message sipp sends and receives (see messages()).
    void setTraceMessages(bool on) { m_traceMessages = on; }
    // Number of calls before sipp ends (-m); 1 by default, 0 for no limit (a registrar).
    void setCalls(int calls) { m_calls = calls; }
    // Listen on `port` (chosen free by the caller, to be named in the scenario's keys before start)
    // rather than on a port chosen at start.
    void setPort(quint16 port) { m_presetPort = port; }

    // Starts sipp listening on its own port; `remote` ("127.0.0.1:port") makes it call there.
    // Returns false when sipp could not be started; error() says why.
    bool start(const QString &remote = {}, const QStringList &extraArgs = {});

    quint16 port() const { return m_port; }
    quint16 mediaPort() const { return m_mediaPort; }
    // "127.0.0.1:port", for the account string or a dial target.
    QString address() const;

    bool isRunning() const;
    // Waits for sipp to end by itself; false when it still runs after `msecs`.
    bool waitForFinished(int msecs);
    // Asks sipp to end (SIGTERM), then kills it if it does not end within a second.
    void stop();
    // sipp's exit code: 0 every call succeeded, 1 some call failed, 99 no call ran; -1 while running or
    // after a crash or kill.
    int exitCode() const;
    // What sipp printed (its screens and errors).
    QByteArray output();
    QString error() const { return m_error; }
    // The SIP messages sipp sent and received so far, when traced.
    QByteArray messages() const;

private:
    QString messageFile() const;

    QString m_scenario;
    Transport m_transport;
    bool m_rtpEcho = false;
    bool m_traceMessages = false;
    quint16 m_sdpPort = 0;
    int m_pauseMs = 0;
    QMap<QString, QString> m_keys{{QStringLiteral("expires"), QStringLiteral("300")}};
    QMap<QString, QString> m_loadKeys;
    int m_calls = 1;
    quint16 m_presetPort = 0;
    quint16 m_port = 0;
    quint16 m_mediaPort = 0;
    QTemporaryDir m_workDir;
    QProcess m_process;
    QByteArray m_output;
    bool m_started = false;
    QString m_error;
};

} // namespace tarnel::test
