#pragma once

// A private PulseAudio server for the audio driver tests: `pulseaudio -n` on a socket in a
// temporary directory, with null sinks at three rates and a null source, so that real streams
// open, run at real time and close without touching any sound card or the user's own server.

#include "support/childprocess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace tarnel::pulsetest {

class PulseServer {
public:
    ~PulseServer() { stop(); }

    static bool available()
    {
        return !QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()
            && !QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty();
    }

    // Starts the server and waits until it answers; the sinks are "tsink48", "tsink44" and
    // "tsink8" (rates 48000, 44100, 8000 Hz, each with its ".monitor" source), the source "tmic".
    bool start()
    {
        if (!m_dir.isValid())
            return false;
        const QString home = m_dir.filePath(QStringLiteral("home"));
        const QString runtime = m_dir.filePath(QStringLiteral("run"));
        if (!QDir().mkpath(home) || !QDir().mkpath(runtime))
            return false;
        const QString socket = m_dir.filePath(QStringLiteral("run/native"));
        m_address = QStringLiteral("unix:") + socket;

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        environment.remove(QStringLiteral("PULSE_SERVER"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        test::endWithTest(m_process);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(QStandardPaths::findExecutable(QStringLiteral("pulseaudio")),
            {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
                QStringLiteral("--realtime=no"), QStringLiteral("--high-priority=no"),
                QStringLiteral("--log-level=error"), QStringLiteral("-L"),
                QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket, QStringLiteral("-L"),
                QStringLiteral("module-null-sink sink_name=tsink48 rate=48000 channels=1"), QStringLiteral("-L"),
                QStringLiteral("module-null-sink sink_name=tsink44 rate=44100 channels=1"), QStringLiteral("-L"),
                QStringLiteral("module-null-sink sink_name=tsink8 rate=8000 channels=1"), QStringLiteral("-L"),
                QStringLiteral("module-null-source source_name=tmic rate=48000 channels=1"),
                // An idle null sink mixes seconds ahead, so that a new stream is heard only seconds
                // later; a quiet low-latency stream into each sink keeps it mixing a few ms ahead,
                // as a sound card does, and keeps the sink at its rate.
                QStringLiteral("-L"), loopback(QStringLiteral("tsink48"), 48000), QStringLiteral("-L"),
                loopback(QStringLiteral("tsink44"), 44100), QStringLiteral("-L"),
                loopback(QStringLiteral("tsink8"), 8000)});
        if (!m_process.waitForStarted(10000))
            return false;
        for (int i = 0; i < 200 && !QFile::exists(socket); ++i)
            QTest::qWait(50);
        return pactl({QStringLiteral("set-default-sink"), QStringLiteral("tsink48")}).has_value()
            && pactl({QStringLiteral("set-default-source"), QStringLiteral("tmic")}).has_value();
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    // Ends the server at once, as a crash would.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    QString address() const { return m_address; }
    // The server's process, for measuring what it costs.
    qint64 processId() const { return m_process.processId(); }

    // Streams that clients have open: playback ("sink-inputs") or capture ("source-outputs"); -1 on
    // failure. The server's own loopbacks are not counted.
    int streams(const QString &kind)
    {
        const std::optional<QByteArray> out = pactl({QStringLiteral("list"), QStringLiteral("short"), kind});
        if (!out)
            return -1;
        int n = 0;
        for (const QByteArray &line : out->split('\n'))
            n += line.contains("protocol-native") ? 1 : 0;
        return n;
    }

    // The sink's sample rate as the server reports it; 0 when unknown.
    int sinkRate(const QString &sink)
    {
        const std::optional<QByteArray> out
            = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")});
        for (const QByteArray &line : out.value_or(QByteArray()).split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() >= 6 && fields.at(1) == sink.toUtf8())
                return fields.at(fields.size() - 2).chopped(2).toInt();
        }
        return 0;
    }

private:
    static QString loopback(const QString &sink, int rate)
    {
        return QStringLiteral("module-loopback source=tmic sink=%1 latency_msec=20 rate=%2 channels=1")
            .arg(sink)
            .arg(rate);
    }

    std::optional<QByteArray> pactl(const QStringList &args)
    {
        QProcess p;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), m_address);
        p.setProcessEnvironment(environment);
        p.start(QStandardPaths::findExecutable(QStringLiteral("pactl")), args);
        if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return std::nullopt;
        return p.readAllStandardOutput();
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_address;
};

// Points the client library of this process at `address` until destroyed.
class ServerAddress {
public:
    explicit ServerAddress(const QString &address)
        : m_old(qgetenv("PULSE_SERVER"))
        , m_hadOld(qEnvironmentVariableIsSet("PULSE_SERVER"))
    {
        qputenv("PULSE_SERVER", address.toUtf8());
    }
    ~ServerAddress()
    {
        if (m_hadOld)
            qputenv("PULSE_SERVER", m_old);
        else
            qunsetenv("PULSE_SERVER");
    }

private:
    QByteArray m_old;
    bool m_hadOld;
};

} // namespace tarnel::pulsetest
