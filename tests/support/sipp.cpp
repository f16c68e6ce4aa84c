/*
 * Drives a sipp process through its life: picks loopback ports, builds the command line, waits
 * until the SIP port is taken, and collects output and exit code. Ports are found by binding a
 * socket and closing it again, so start() repeats with new ports when sipp does not come up.
 * Output is gathered in m_output whenever a method reads the process, because a read empties
 * QProcess's own buffer. The setters act through the arguments start() builds, so they have to be
 * called before it.
 */
#include "support/sipp.h"

#include "support/childprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tarnel::test {

namespace {

// Binds a socket of `type` to 127.0.0.1:port (0: any). Returns the bound port, 0 when the bind failed;
// *inUse tells whether it failed because someone holds the port.
quint16 bindLoopback(int type, quint16 port, bool *inUse = nullptr)
{
    if (inUse)
        *inUse = false;
    const int fd = ::socket(AF_INET, type, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    quint16 bound = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
        socklen_t len = sizeof addr;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
            bound = ntohs(addr.sin_port);
    } else if (inUse) {
        *inUse = errno == EADDRINUSE;
    }
    ::close(fd);
    // The socket is closed by now, so the port is free for sipp but also for anyone else.
    return bound;
}

bool portInUse(int type, quint16 port)
{
    // Tries to bind the port: a failure other than "address in use" counts as not in use.
    bool inUse = false;
    bindLoopback(type, port, &inUse);
    return inUse;
}

} // namespace

quint16 freeUdpPort()
{
    return bindLoopback(SOCK_DGRAM, 0);
}

quint16 freeTcpPort()
{
    return bindLoopback(SOCK_STREAM, 0);
}

quint16 freeMediaPort()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        quint16 port = freeUdpPort();
        // Clears the lowest bit to make the port even: 40001 becomes 40000, which was not itself
        // tested yet, hence the binds below.
        port &= ~quint16(1);
        // Also skips the 0 of a failed look; the upper limit keeps port + 2 within 16 bits.
        if (port < 1024 || port > 65000)
            continue;
        if (bindLoopback(SOCK_DGRAM, port) && bindLoopback(SOCK_DGRAM, port + 2))
            return port;
    }
    return 0;
}

QString scenarioDir()
{
    return QStringLiteral(TARNEL_SIP_SCENARIOS);
}

Sipp::Sipp(const QString &scenario, Transport transport)
    : m_scenario(QFileInfo(scenario).isAbsolute() ? scenario : QDir(scenarioDir()).filePath(scenario))
    , m_transport(transport)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    endWithTest(m_process);
    m_process.setStandardInputFile(QProcess::nullDevice());
    if (m_workDir.isValid())
        m_process.setWorkingDirectory(m_workDir.path());
}

Sipp::~Sipp()
{
    stop();
}

QString Sipp::address() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

bool Sipp::start(const QString &remote, const QStringList &extraArgs)
{
    if (!QFileInfo::exists(m_scenario)) {
        m_error = QStringLiteral("no scenario %1").arg(m_scenario);
        return false;
    }
    // The keys are replaced as plain text, "[name]" by its value, in a copy in the work folder;
    // the scenario file itself stays as it is.
    if (!m_loadKeys.isEmpty()) {
        QFile original(m_scenario);
        QFile copy(m_workDir.filePath(QStringLiteral("scenario.xml")));
        if (!original.open(QIODevice::ReadOnly) || !copy.open(QIODevice::WriteOnly)) {
            m_error = QStringLiteral("cannot copy the scenario %1").arg(m_scenario);
            return false;
        }
        QByteArray text = original.readAll();
        for (auto key = m_loadKeys.cbegin(); key != m_loadKeys.cend(); ++key)
            text.replace("[" + key.key().toUtf8() + "]", key.value().toUtf8());
        copy.write(text);
        m_scenario = copy.fileName();
        // m_scenario now names the copy. With the keys kept, another start() would open that same
        // file for reading and writing and empty it.
        m_loadKeys.clear();
    }
    const int sipType = m_transport == Transport::Udp ? SOCK_DGRAM : SOCK_STREAM;
    // Another process may take a port between our look and sipp's bind: try again with new ports.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A preset port stays the same in all five attempts, since the caller has already named it
        // elsewhere; the other ports are chosen anew.
        m_port = m_presetPort ? m_presetPort : m_transport == Transport::Udp ? freeUdpPort() : freeTcpPort();
        m_mediaPort = freeMediaPort();
        const quint16 controlPort = freeUdpPort();
        if (!m_port || !m_mediaPort || !controlPort) {
            m_error = QStringLiteral("no free port");
            continue;
        }
        QStringList args{QStringLiteral("-sf"), m_scenario, QStringLiteral("-i"), QStringLiteral("127.0.0.1"),
            QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-t"),
            m_transport == Transport::Udp ? QStringLiteral("u1") : QStringLiteral("t1"), QStringLiteral("-mi"),
            QStringLiteral("127.0.0.1"), QStringLiteral("-mp"), QString::number(m_mediaPort), QStringLiteral("-ci"),
            QStringLiteral("127.0.0.1"), QStringLiteral("-cp"), QString::number(controlPort), QStringLiteral("-key"),
            QStringLiteral("sdp_port"), QString::number(m_sdpPort ? m_sdpPort : m_mediaPort), QStringLiteral("-d"),
            QString::number(m_pauseMs), QStringLiteral("-nostdin")};
        for (auto key = m_keys.cbegin(); key != m_keys.cend(); ++key)
            args << QStringLiteral("-key") << key.key() << key.value();
        if (m_calls > 0)
            args << QStringLiteral("-m") << QString::number(m_calls);
        if (m_rtpEcho)
            args << QStringLiteral("-rtp_echo");
        if (m_traceMessages)
            args << QStringLiteral("-trace_msg") << QStringLiteral("-message_file") << messageFile();
        args << extraArgs;
        if (!remote.isEmpty())
            args << remote;

        m_output.clear();
        m_process.start(QStringLiteral("sipp"), args);
        // A program that cannot be started at all will not do better with other ports, so this
        // ends the attempts.
        if (!m_process.waitForStarted(5000)) {
            m_error = m_process.errorString();
            return false;
        }
        // Ready once its SIP port is taken; an early exit is usually a port someone else took.
        const QDeadlineTimer deadline(5000);
        // waitForFinished() serves as a 20 ms pause that ends early when sipp exits.
        while (m_process.state() == QProcess::Running && !portInUse(sipType, m_port) && !deadline.hasExpired())
            m_process.waitForFinished(20);
        // The loop has three ways to end, so both conditions are looked at again: sipp must be
        // alive and its port taken.
        if (m_process.state() == QProcess::Running && portInUse(sipType, m_port)) {
            m_started = true;
            return true;
        }
        m_output += m_process.readAll();
        m_error = QStringLiteral("sipp did not come up: ") + QString::fromLocal8Bit(m_output.right(400));
        // A sipp that runs without having taken its port must end before m_process can be started
        // again.
        stop();
    }
    return false;
}

bool Sipp::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

bool Sipp::waitForFinished(int msecs)
{
    // QProcess::waitForFinished() returns false for a process that has already ended, which would
    // look like a time-out here.
    if (!isRunning())
        return true;
    const bool done = m_process.waitForFinished(msecs);
    m_output += m_process.readAll();
    return done;
}

void Sipp::stop()
{
    if (!isRunning())
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(1000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
    // Picks up what sipp printed while it was ending.
    m_output += m_process.readAll();
}

int Sipp::exitCode() const
{
    // Without m_started, a sipp that never came up could pass for one that ended with code 0.
    if (!m_started || isRunning() || m_process.exitStatus() != QProcess::NormalExit)
        return -1;
    return m_process.exitCode();
}

QString Sipp::messageFile() const
{
    return QDir(m_workDir.path()).filePath(QStringLiteral("messages.log"));
}

QByteArray Sipp::messages() const
{
    QFile file(messageFile());
    // Empty as well when no message file was written, as without tracing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray Sipp::output()
{
    m_output += m_process.readAll();
    return m_output;
}

} // namespace tarnel::test
