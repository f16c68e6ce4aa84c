/*
 * Runs the real calling engine inside a test and records what it reports. The engine's callback
 * appends to one process-wide event list under a mutex, and tests wait on that list by name and
 * starting index. The pattern throughout is to take count() first, then act, then wait from that
 * index, so that an event arriving at once is not missed and an older one is not mistaken for it.
 * BridgeLine builds on this with SIPp peers on the loopback address: start() registers the line,
 * and the other methods place, answer and observe calls.
 */
#include "support/engineharness.h"

#include "engine/bridge.h"
#include "support/sipp.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace tarnel::test {

namespace {
constexpr int kLongWait = 10000; // an upper bound for the engine, never reached when all is well
} // namespace

// One instance for the whole process, because the callback has no context argument that could name
// a receiver. It is created on first use.
EngineEvents &EngineEvents::instance()
{
    static EngineEvents events;
    return events;
}

void EngineEvents::callback(const char *name, const char *peer, const char *callId, int32_t value)
{
    // Copies only, as the product's callback does: the texts live only while this runs.
    instance().add({QString::fromUtf8(name ? name : ""), QString::fromUtf8(peer ? peer : ""),
        QString::fromUtf8(callId ? callId : ""), value});
}

// The lock is released before the notification, so a woken waiter can take the mutex straight
// away.
void EngineEvents::add(EngineEvent event)
{
    {
        std::lock_guard guard(m_mutex);
        m_events.append(std::move(event));
    }
    m_changed.notify_all();
}

// Positions taken before this call no longer match the list, so clear before taking a starting
// index, not between taking it and waiting.
void EngineEvents::clear()
{
    std::lock_guard guard(m_mutex);
    m_events.clear();
}

int EngineEvents::count() const
{
    std::lock_guard guard(m_mutex);
    return int(m_events.size());
}

QList<EngineEvent> EngineEvents::all() const
{
    std::lock_guard guard(m_mutex);
    return m_events;
}

// An index at the end of the list gives an empty result.
QList<EngineEvent> EngineEvents::since(int index) const
{
    std::lock_guard guard(m_mutex);
    return m_events.mid(index);
}

QStringList EngineEvents::names(int from) const
{
    std::lock_guard guard(m_mutex);
    QStringList result;
    for (int i = from; i < m_events.size(); ++i)
        result << m_events.at(i).name;
    return result;
}

// An index outside the list, such as the -1 of a failed wait, gives an empty event instead of an
// assertion.
EngineEvent EngineEvents::at(int index) const
{
    std::lock_guard guard(m_mutex);
    return index >= 0 && index < m_events.size() ? m_events.at(index) : EngineEvent{};
}

int EngineEvents::indexOf(const QString &name, int from) const
{
    std::lock_guard guard(m_mutex);
    for (int i = from; i < m_events.size(); ++i) {
        if (m_events.at(i).name == name)
            return i;
    }
    return -1;
}

// The condition is tested before sleeping, so an event already recorded at or after `from` returns
// at once. Each wake-up scans again from there, and -1 means the time ran out.
int EngineEvents::waitFor(const QString &name, int timeoutMs, int from)
{
    std::unique_lock guard(m_mutex);
    int found = -1;
    m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
        for (int i = from; i < m_events.size(); ++i) {
            if (m_events.at(i).name == name) {
                found = i;
                return true;
            }
        }
        return false;
    });
    return found;
}

// Counts everything recorded since the last clear(), not n further events.
bool EngineEvents::waitForCount(int n, int timeoutMs)
{
    std::unique_lock guard(m_mutex);
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return m_events.size() >= n; });
}

SIPProfile testProfile(quint16 registrarPort, const QString &transport)
{
    SIPProfile profile;
    profile.host = QStringLiteral("127.0.0.1");
    profile.port = registrarPort;
    profile.transport = transport;
    profile.username = QString::fromLatin1(kTestUser);
    // TLS runs over TCP, so both need a free TCP port; other transports get a UDP one.
    profile.localPort = transport == u"tcp" || transport == u"tls" ? freeTcpPort() : freeUdpPort();
    // A range of its own so that parallel tests do not compete for the same media ports.
    const quint16 rtp = freeMediaPort();
    profile.rtpMin = rtp;
    profile.rtpMax = rtp + 10;
    return profile;
}

// Starts from the profile's own configuration and replaces only what a test machine needs
// different: the listening address, the audio and the CA file. Lines that match no case pass
// unchanged, and none is added.
QString testEngineConfig(const SIPProfile &profile, const TestAudio &audio, const QString &cafile)
{
    QStringList lines = profile.engineConfig(false).split(u'\n');
    for (QString &line : lines) {
        if (line.startsWith(u"sip_listen 0.0.0.0:"))
            line.replace(QStringLiteral("0.0.0.0"), QStringLiteral("127.0.0.1"));
        else if (line.startsWith(u"audio_source "))
            line = QStringLiteral("audio_source ") + audio.driver + u',' + audio.source;
        else if (line.startsWith(u"audio_player ") || line.startsWith(u"audio_alert "))
            line = line.section(u' ', 0, 0) + u' ' + audio.driver + u',' + audio.player;
        else if (line == u"module pulse")
            line = QStringLiteral("module ") + audio.driver;
        else if (!cafile.isEmpty() && line.startsWith(u"sip_cafile "))
            line = QStringLiteral("sip_cafile ") + cafile;
    }
    return lines.join(u'\n');
}

bool writeToneWav(const QString &path, int seconds, int hertz)
{
    const int rate = 8000;
    const int samples = rate * seconds;
    QByteArray data;
    // The header takes 44 bytes, followed by two bytes per sample.
    data.reserve(44 + samples * 2);
    // WAV numbers are little-endian, so the lowest byte goes first whatever the machine's own
    // order.
    auto put32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i)
            data.append(char((v >> (8 * i)) & 0xFF));
    };
    auto put16 = [&](quint16 v) {
        data.append(char(v & 0xFF));
        data.append(char(v >> 8));
    };
    data.append("RIFF");
    // The RIFF size leaves out its own first 8 bytes, hence 36 and not 44. One second is 8000
    // samples, giving 16000 bytes of data and a size of 16036.
    put32(36 + samples * 2);
    data.append("WAVEfmt ");
    put32(16);
    put16(1); // PCM
    put16(1); // mono
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    data.append("data");
    put32(samples * 2);
    for (int i = 0; i < samples; ++i)
        put16(quint16(qint16(12000 * std::sin(2 * M_PI * hertz * i / rate))));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

namespace {
// Index in EngineEvents of the first event of the engine startEngine started last; -1 for none.
std::atomic<int> startIndex{-1};
} // namespace

int startEngine(const QString &config, const QString &account, const QString &authUser, const QString &password,
    const QString &outbound, const QString &stun, cc_event_callback callback)
{
    // Taken before cc_start(), so events reported while it runs already count as this engine's.
    const int from = EngineEvents::instance().count();
    const int result = cc_start(config.toUtf8().constData(), account.toUtf8().constData(),
        authUser.toUtf8().constData(), password.toUtf8().constData(), outbound.toUtf8().constData(),
        stun.toUtf8().constData(), callback ? callback : &EngineEvents::callback);
    if (result == 0)
        startIndex = from;
    return result;
}

// True means that no engine is left running, including when there was none to stop. The wait for
// "stopped" gets the full timeout again, so the call can last nearly twice timeoutMs.
bool stopEngine(int timeoutMs)
{
    EngineEvents &events = EngineEvents::instance();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        const int from = events.count();
        if (cc_command(7, "") == 0) {
            startIndex = -1;
            return events.waitFor(QStringLiteral("stopped"), timeoutMs, from) >= 0;
        }
        // No queue: no engine, or one still starting or already ending.
        const int started = startIndex.load();
        // Nothing to stop if no start is on record or the last one has already reported "stopped".
        // Otherwise the engine may still be starting, and the command is tried again after a short
        // sleep.
        if (started < 0 || events.indexOf(QStringLiteral("stopped"), std::min(started, events.count())) >= 0) {
            startIndex = -1;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

BridgeLine::BridgeLine()
    : m_events(EngineEvents::instance())
{
}

// Defined here, where sipp.h is included, because destroying the owned Sipp needs its full type.
BridgeLine::~BridgeLine() = default;

// The registrar must run first, since its port goes into the profile. Success means that the
// engine has reported "registered", not merely that it started.
bool BridgeLine::start(const TestAudio &audio)
{
    m_registrar = std::make_unique<Sipp>(QStringLiteral("registrar_auth.xml"));
    m_registrar->setCalls(0);
    if (!m_registrar->start())
        return false;
    m_profile = testProfile(m_registrar->port());
    const int from = m_events.count();
    if (startEngine(testEngineConfig(m_profile, audio), m_profile.account()) != 0)
        return false;
    return m_events.waitFor(QStringLiteral("registered"), kLongWait, from) >= 0;
}

QString BridgeLine::engineAddress() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_profile.localPort);
}

// With sdpPort 0 the caller echoes the media it receives; any other value is set as its SDP port
// and turns the echo off. The returned object owns the peer, so keep it for as long as the call is
// needed.
std::unique_ptr<Sipp> BridgeLine::callIn(const QString &scenario, int pauseMs, quint16 sdpPort)
{
    auto caller = std::make_unique<Sipp>(scenario);
    caller->setRtpEcho(sdpPort == 0);
    caller->setPauseMs(pauseMs);
    if (sdpPort)
        caller->setSdpPort(sdpPort);
    caller->start(engineAddress(), {QStringLiteral("-s"), QString::fromLatin1(kTestUser)});
    return caller;
}

std::unique_ptr<Sipp> BridgeLine::callee(quint16 sdpPort)
{
    auto uas = std::make_unique<Sipp>(QStringLiteral("uas_answer.xml"));
    uas->setSdpPort(sdpPort);
    uas->start();
    return uas;
}

QString BridgeLine::calleeUri(const Sipp &uas)
{
    return QStringLiteral("sip:bob@%1").arg(uas.address());
}

// Returns the index of "outgoing", or -1. "established" is searched from that index on, so one
// left by an earlier call does not count.
int BridgeLine::dial(const Sipp &uas, int command)
{
    const int from = m_events.count();
    if (cc_command(command, calleeUri(uas).toUtf8().constData()) != 0)
        return -1;
    const int outgoing = m_events.waitFor(QStringLiteral("outgoing"), kLongWait, from);
    if (outgoing < 0 || m_events.waitFor(QStringLiteral("established"), kLongWait, outgoing) < 0)
        return -1;
    return outgoing;
}

// Take `from` before the caller starts, or a quick "incoming" may lie before it and be missed.
int BridgeLine::answerIncoming(int from)
{
    const int incoming = m_events.waitFor(QStringLiteral("incoming"), kLongWait, from);
    if (incoming < 0 || cc_command(2, "") != 0)
        return -1;
    if (m_events.waitFor(QStringLiteral("established"), kLongWait, incoming) < 0)
        return -1;
    return incoming;
}

// Sends a command that the engine answers with a recognisable error and returns what was recorded
// before that answer. This lets a test check that something did not happen without a fixed sleep.
QList<EngineEvent> BridgeLine::eventsUntilMarker(int from)
{
    if (cc_command(99, "") != 0)
        return {};
    for (int at = from;; ++at) {
        at = m_events.waitFor(QStringLiteral("command_error"), kLongWait, at);
        if (at < 0)
            return {};
        // Other command errors are stepped over but stay in the result. With `from` 5, another
        // error at 7 and the marker at 9, the events 5 to 8 are returned.
        if (m_events.at(at).value == 22)
            return m_events.since(from).mid(0, at - from);
    }
}

} // namespace tarnel::test
