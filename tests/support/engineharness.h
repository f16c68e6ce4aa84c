#pragma once

// Drives the engine bridge in tests and benchmarks: records every event the callback receives and lets
// the caller wait for one; builds the engine texts of a line the way the product does, with the test's
// own audio devices and the SIP listener on 127.0.0.1.

#include "engine/bridge.h"
#include "models/sipprofile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tarnel::test {

struct EngineEvent {
    QString name;
    QString peer;
    QString callId;
    int value = 0;
};

// Every event the engine reported, in order. One per process, as the engine is.
class EngineEvents {
public:
    static EngineEvents &instance();
    // The callback handed to cc_start.
    static void callback(const char *name, const char *peer, const char *callId, int32_t value);

    void clear();
    int count() const;
    QList<EngineEvent> all() const;
    QList<EngineEvent> since(int index) const;
    QStringList names(int from = 0) const;
    EngineEvent at(int index) const;

    // Index of the first event named `name` at or after `from`, waiting up to `timeoutMs` for it; -1 if
    // none came.
    int waitFor(const QString &name, int timeoutMs = 10000, int from = 0);
    // Waits until at least `n` events were recorded; false on time-out.
    bool waitForCount(int n, int timeoutMs = 10000);
    // The first event named `name` at or after `from`, without waiting; -1 if none.
    int indexOf(const QString &name, int from = 0) const;

private:
    void add(EngineEvent event);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QList<EngineEvent> m_events;
};

// Audio devices for the engine under test: "null" (silence, nothing played) or "file" devices.
struct TestAudio {
    QString driver = QStringLiteral("null");
    QString source = QStringLiteral("default"); // for "file": a WAV file to read
    QString player = QStringLiteral("default"); // for "file": a WAV file to write, or empty for none
};

// A line on 127.0.0.1 registering at `registrarPort`, listening on a free port of its own.
SIPProfile testProfile(quint16 registrarPort, const QString &transport = QStringLiteral("udp"));

// The product's configuration text of `profile`, with the SIP listener on 127.0.0.1, the given audio
// devices in place of the sound server, and `cafile` (when not empty) as the trusted CA file.
QString testEngineConfig(const SIPProfile &profile, const TestAudio &audio = {}, const QString &cafile = {});

// Test credentials; the registrar scenarios know them.
inline constexpr char kTestUser[] = "alice";
inline constexpr char kTestPassword[] = "test-password";

// Starts the engine with the line's texts and `callback` (EngineEvents::callback when null, and a
// callback given here must pass every event on to it); returns cc_start's result.
int startEngine(const QString &config, const QString &account, const QString &authUser = QString::fromLatin1(kTestUser),
    const QString &password = QString::fromLatin1(kTestPassword), const QString &outbound = {},
    const QString &stun = {}, cc_event_callback callback = nullptr);

// Writes a WAV file (8 kHz, mono, 16-bit) with a loud sine tone, for the "file" audio source.
bool writeToneWav(const QString &path, int seconds = 2, int hertz = 440);

// Sends command 7 if an engine runs and waits for "stopped". False when it did not stop in time.
bool stopEngine(int timeoutMs = 10000);

class Sipp;

// One registered line and its peers, for tests that place and take calls.
class BridgeLine {
public:
    BridgeLine();
    ~BridgeLine();

    // Starts a registrar and an engine registering there with the given audio devices; true once
    // "registered" came.
    bool start(const TestAudio &audio = {});
    const SIPProfile &profile() const { return m_profile; }
    // Where the engine listens for SIP ("127.0.0.1:port").
    QString engineAddress() const;

    // A sipp caller running `scenario` against the engine's user, echoing RTP (or, when `sdpPort` is
    // given, announcing that port for media). `pauseMs` is the scenario's <pause/>.
    std::unique_ptr<Sipp> callIn(const QString &scenario, int pauseMs = 0, quint16 sdpPort = 0);
    // A sipp callee answering at once, announcing `sdpPort` for its media.
    std::unique_ptr<Sipp> callee(quint16 sdpPort);
    static QString calleeUri(const Sipp &uas);

    // Posts command `command` (1 or 9) for `uas` and waits for "established"; index of "outgoing" or -1.
    int dial(const Sipp &uas, int command = 1);
    // Waits for "incoming" at or after `from`, answers it and waits for "established"; its index or -1.
    int answerIncoming(int from = 0);
    // Posts command 99 as a marker; returns the events from `from` up to its "command_error". Since
    // commands run in order, this is everything earlier commands reported.
    QList<EngineEvent> eventsUntilMarker(int from);

private:
    EngineEvents &m_events;
    std::unique_ptr<Sipp> m_registrar;
    SIPProfile m_profile;
};

} // namespace tarnel::test
