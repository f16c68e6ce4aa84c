// tarnel-test: pulseaudio
// The "pulse" audio driver against a private PulseAudio server with null sinks: audio opens,
// flows at the engine's format and closes, with voice processing on and off; open errors; no
// sound server, or one that never answers; a server that goes away; and a call that goes on
// without audio.

#include "capturedaudio.h"
#include "engine/ua/drivers/audiodrivers.h"
#include "engine/ua/drivers/pulsedriver.h"
#include "mediatestkit.h"
#include "pulseserver.h"

#include <QLocalServer>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <mutex>
#include <vector>

using namespace tarnel::mediatest;
using namespace tarnel::pulsetest;

// The device column of openErrors_data() holds std::string, and QTest stores column values through
// Qt's meta-type system, which is told about the type here.
Q_DECLARE_METATYPE(std::string)

namespace {

// A player's source of audio: a tone, counted.
struct Tone {
    double hz;
    uint32_t rate;
    // Atomic, because the test polls this count while the handler adds to it from whatever thread
    // the driver calls on.
    std::atomic<uint64_t> played{0};

    // The returned function keeps a pointer to this Tone, so the Tone has to outlive the player it
    // is given to.
    PlayerReadHandler handler()
    {
        return [this](int16_t *out, size_t n) {
            // fetch_add() returns the count before the addition, which is the index of this
            // block's first sample. With blocks of 160, the second call starts at sample 160, so
            // the tone's phase runs on across blocks instead of restarting at each one.
            const uint64_t start = played.fetch_add(n);
            for (size_t i = 0; i < n; ++i)
                out[i] = toneSample(hz, start + i, 8000, rate);
        };
    }
};

// Collects what a device reports through its error handler. The lock covers both the handler's
// append and the test's reading, since the two may happen on different threads.
struct Errors {
    std::mutex lock;
    std::vector<int> codes;

    DeviceErrorHandler handler()
    {
        return [this](int err, const char *reason) {
            std::lock_guard g(lock);
            // A report with a null or empty reason is stored as -1 instead of its code, so a later
            // comparison with ENODEV also proves that a reason was given.
            codes.push_back(reason && *reason ? err : -1);
        };
    }
    // Returns a copy made under the lock, so the caller looks at a stable snapshot even if another
    // report arrives meanwhile.
    std::vector<int> list()
    {
        std::lock_guard g(lock);
        return codes;
    }
};

// Loads the configuration from memory, with its length passed along, and returns 0 on success.
// What it loads stays in force until cleanup() closes it after the test or data row.
int configure(const QByteArray &text)
{
    return conf_configure_buf(reinterpret_cast<const uint8_t *>(text.constData()), size_t(text.size()));
}

AudioDriver *pulse()
{
    return findAudioDriver("pulse");
}

} // namespace

// The tests share one sound server, started once. Each must leave no stream on it, because others
// compare the server's stream counts with exact numbers.
class TestPulseDriver : public QObject {
    Q_OBJECT

private:
    PulseServer m_server;
    // Points the driver at m_server for the whole run. Tests that need another server, or none,
    // put a ServerAddress of their own on the stack, and the tests after them rely on this one
    // again.
    std::unique_ptr<ServerAddress> m_address;

private Q_SLOTS:
    // The server has to be running before its address is taken. A QSKIP here skips all the tests
    // of the class. The probe driver is registered for callAudioThroughTheServer(), where it plays
    // the far side.
    void initTestCase()
    {
        if (!PulseServer::available())
            QSKIP("needs pulseaudio and pactl (scripts/setup.sh installs them)");
        QVERIFY(m_server.start());
        m_address = std::make_unique<ServerAddress>(m_server.address());
        QCOMPARE(libre_init(), 0);
        registerAudioDriver(std::make_unique<ProbeDriver>());
    }
    void cleanupTestCase()
    {
        libre_close();
        m_address.reset();
        m_server.stop();
    }
    // Runs after each data row too, so no row inherits the voice processing choice of the one
    // before.
    void cleanup() { conf_close(); }

    void registeredAsPulse()
    {
        // The driver is found before any configuration is loaded, so it does not depend on the
        // "module pulse" line. That line only has to be accepted when the modules are loaded.
        QVERIFY(pulse());
        QCOMPARE(QString(pulse()->name()), QStringLiteral("pulse"));
        QCOMPARE(configure("module pulse\n"), 0);
        QCOMPARE(conf_modules(), 0);
        tarnel::ua::mod_close();
    }

    void audioFlowsThroughTheSink_data()
    {
        QTest::addColumn<QString>("sink");
        QTest::addColumn<int>("rate");
        QTest::addColumn<bool>("voiceProcessing");
        // 48 kHz is converted by the driver; 44.1 kHz is no multiple of 8 kHz and is left to the server.
        QTest::newRow("48 kHz device") << "tsink48" << 48000 << false;
        QTest::newRow("44.1 kHz device") << "tsink44" << 44100 << false;
        QTest::newRow("8 kHz device") << "tsink8" << 8000 << false;
        QTest::newRow("48 kHz device, voice processing") << "tsink48" << 48000 << true;
        QTest::newRow("44.1 kHz device, voice processing") << "tsink44" << 44100 << true;
        QTest::newRow("8 kHz device, voice processing") << "tsink8" << 8000 << true;
    }
    void audioFlowsThroughTheSink()
    {
        QFETCH(QString, sink);
        QFETCH(int, rate);
        QFETCH(bool, voiceProcessing);
        // Confirms the sink really runs at the row's rate; otherwise the row would pass without
        // exercising the conversion it is named for.
        QCOMPARE(m_server.sinkRate(sink), rate);
        QCOMPARE(configure(voiceProcessing ? "pulse_voice_processing yes\n" : "pulse_voice_processing no\n"), 0);

        // 20 ms of mono at 8000 Hz is 8000 * 20 / 1000 = 160 samples, the chunk size checked
        // below.
        const AudioFormat format{8000, 1, 20};
        Tone tone{1000, 8000};
        Captured captured;
        Errors errors;
        // The devices are declared after the tone, the capture and the errors that their handlers
        // point to. Locals are destroyed in reverse order, so when a failed check returns early
        // the devices still close first.
        std::unique_ptr<AudioPlayer> player;
        std::unique_ptr<AudioSource> source;
        QCOMPARE(pulse()->openPlayer(player, format, sink.toStdString(), tone.handler(), errors.handler()), 0);
        QCOMPARE(pulse()->openSource(
                     source, format, (sink + ".monitor").toStdString(), captured.handler(), errors.handler()),
            0);
        QVERIFY(player && source);
        QCOMPARE(pulseSourceUsesVoiceProcessing(source.get()), voiceProcessing);
        QCOMPARE(m_server.streams("sink-inputs"), 1);
        QCOMPARE(m_server.streams("source-outputs"), 1);

        // A second of audio, in whole engine frames.
        QTRY_VERIFY_WITH_TIMEOUT(captured.size() >= 8000, 10000);
        QVERIFY(tone.played >= 8000);
        QVERIFY(captured.allChunks(160));
        // With processing on, the monitor delivers an echo of what the player itself plays, which
        // is just what the canceller removes. The tone can therefore be expected back only with
        // processing off.
        if (!voiceProcessing) {
            // What was played comes back from the sink's monitor (in the clearest 200 ms of the last second).
            const std::vector<int16_t> heard = clearestStretch(captured.last(8000), 1600, 5, 1000);
            QVERIFY2(toneShare(heard, 1000) > 0.5, qPrintable(QString::number(toneShare(heard, 1000))));
            QVERIFY(rms(heard) > 2000);
        }
        QVERIFY(errors.list().empty());

        player.reset();
        source.reset();
        // Both counts are taken after both devices are closed; taken earlier, they would miss
        // blocks handled legitimately during the close.
        const size_t capturedAtClose = captured.size();
        const uint64_t playedAtClose = tone.played;
        // The server may drop its side of a stream a little after the close returns, so these
        // counts are polled rather than compared once.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.streams("sink-inputs"), 0, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(m_server.streams("source-outputs"), 0, 5000);
        // 100 ms is five frames of 20 ms, enough for a stream that is still running to move the
        // counts.
        QTest::qWait(100);
        QCOMPARE(captured.size(), capturedAtClose); // no callback after the close
        QCOMPARE(tone.played.load(), playedAtClose);
        QVERIFY(errors.list().empty());
    }

    void voiceProcessingChoice_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<bool>("expected");
        QTest::newRow("yes") << QByteArray("pulse_voice_processing yes\n") << 8000 << 1 << true;
        QTest::newRow("yes, 16 kHz") << QByteArray("pulse_voice_processing yes\n") << 16000 << 1 << true;
        QTest::newRow("no") << QByteArray("pulse_voice_processing no\n") << 8000 << 1 << false;
        QTest::newRow("key missing") << QByteArray("module pulse\n") << 8000 << 1 << false;
        QTest::newRow("no configuration") << QByteArray() << 8000 << 1 << false;
        // Processing cannot be set up for these formats: the stream captures plainly.
        QTest::newRow("yes, rate the processing refuses")
            << QByteArray("pulse_voice_processing yes\n") << 11025 << 1 << false;
        QTest::newRow("yes, stereo") << QByteArray("pulse_voice_processing yes\n") << 8000 << 2 << false;
    }
    void voiceProcessingChoice()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(bool, expected);
        // The row without text opens no configuration at all. Together with the row that lacks the
        // key, it fixes the default as off.
        if (!text.isEmpty())
            QCOMPARE(configure(text), 0);
        const AudioFormat format{uint32_t(rate), uint8_t(channels), 20};
        Captured captured;
        std::unique_ptr<AudioSource> source;
        // The open must succeed in every row: a format the processing refuses is no error, and
        // only the query on the next line shows that the stream captures plainly.
        QCOMPARE(pulse()->openSource(source, format, "default", captured.handler(), {}), 0);
        QCOMPARE(pulseSourceUsesVoiceProcessing(source.get()), expected);
        QTRY_VERIFY_WITH_TIMEOUT(captured.size() >= frameSamples(format) * 5, 10000);
        QVERIFY(captured.allChunks(frameSamples(format)));
    }

    void openErrors_data()
    {
        QTest::addColumn<bool>("player");
        QTest::addColumn<std::string>("device");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<bool>("withHandler");
        QTest::addColumn<int>("expected");
        QTest::newRow("player without handler") << true << std::string("default") << 8000 << 1 << false << EINVAL;
        QTest::newRow("source without handler") << false << std::string("default") << 8000 << 1 << false << EINVAL;
        QTest::newRow("player, no rate") << true << std::string("default") << 0 << 1 << true << ENOTSUP;
        QTest::newRow("source, no channels") << false << std::string("default") << 8000 << 0 << true << ENOTSUP;
        QTest::newRow("player, unknown sink") << true << std::string("nosuchsink") << 8000 << 1 << true << ENODEV;
        QTest::newRow("source, unknown source") << false << std::string("nosuchsource") << 8000 << 1 << true << ENODEV;
        // The name exists on the server, but as a sink. A source is looked up among sources, where
        // this sink's audio goes by "tsink48.monitor".
        QTest::newRow("source on a sink") << false << std::string("tsink48") << 8000 << 1 << true << ENODEV;
        QTest::newRow("player on a source") << true << std::string("tmic") << 8000 << 1 << true << ENODEV;
    }
    void openErrors()
    {
        QFETCH(bool, player);
        QFETCH(std::string, device);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(bool, withHandler);
        QFETCH(int, expected);
        // Processing is asked for, so the source rows also show that its fallback to plain capture
        // hides no real error: stereo falls back, but zero channels still gives ENOTSUP.
        QCOMPARE(configure("pulse_voice_processing yes\n"), 0);
        const AudioFormat format{uint32_t(rate), uint8_t(channels), 20};
        Tone tone{440, 8000};
        Captured captured;
        if (player) {
            std::unique_ptr<AudioPlayer> out;
            QCOMPARE(pulse()->openPlayer(out, format, device, withHandler ? tone.handler() : nullptr, {}), expected);
            QVERIFY(!out);
        } else {
            std::unique_ptr<AudioSource> out;
            QCOMPARE(
                pulse()->openSource(out, format, device, withHandler ? captured.handler() : nullptr, {}), expected);
            QVERIFY(!out);
        }
        // Compared at once, without polling: a failed open must have left nothing on the server by
        // the time it returns.
        QCOMPARE(m_server.streams("sink-inputs"), 0);
        QCOMPARE(m_server.streams("source-outputs"), 0);
    }

    void noSoundServer_data()
    {
        QTest::addColumn<bool>("player");
        QTest::addColumn<bool>("answering");
        QTest::newRow("player, no server") << true << false;
        QTest::newRow("source, no server") << false << false;
        // Something listens on the socket but never speaks: the open gives up at its deadline.
        QTest::newRow("source, server never answers") << false << true;
    }
    void noSoundServer()
    {
        QFETCH(bool, player);
        QFETCH(bool, answering);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString socket = dir.filePath(QStringLiteral("native"));
        // Listening is enough for a client's connect to succeed, since the system queues the
        // connection. Nothing here ever accepts or answers it, so only the driver's own deadline
        // ends the wait. Without the listener the socket file does not exist and the connect
        // itself fails.
        QLocalServer silent;
        if (answering)
            QVERIFY(silent.listen(socket));
        ServerAddress address(QStringLiteral("unix:") + socket);
        QCOMPARE(configure("pulse_voice_processing yes\n"), 0);
        Tone tone{440, 8000};
        Captured captured;
        if (player) {
            std::unique_ptr<AudioPlayer> out;
            QCOMPARE(pulse()->openPlayer(out, AudioFormat{}, "default", tone.handler(), {}), ENODEV);
            QVERIFY(!out);
        } else {
            std::unique_ptr<AudioSource> out;
            QCOMPARE(pulse()->openSource(out, AudioFormat{}, "default", captured.handler(), {}), ENODEV);
            QVERIFY(!out);
        }
        QCOMPARE(tone.played.load(), uint64_t(0));
        QCOMPARE(captured.size(), size_t(0));
    }

    void serverGoesAway()
    {
        // A server of this test's own, so that killing it leaves the shared one running for the
        // tests that follow.
        PulseServer server;
        QVERIFY(server.start());
        ServerAddress address(server.address());
        QCOMPARE(configure("pulse_voice_processing yes\n"), 0);
        Tone tone{440, 8000};
        Captured captured;
        // Kept apart for the two devices, so that two reports from one cannot pass for one from
        // each.
        Errors playerErrors, sourceErrors;
        std::unique_ptr<AudioPlayer> player;
        std::unique_ptr<AudioSource> source;
        QCOMPARE(pulse()->openPlayer(player, AudioFormat{}, "default", tone.handler(), playerErrors.handler()), 0);
        QCOMPARE(pulse()->openSource(source, AudioFormat{}, "default", captured.handler(), sourceErrors.handler()), 0);
        // Audio must be flowing before the kill, so that running streams are lost rather than ones
        // still starting.
        QTRY_VERIFY_WITH_TIMEOUT(captured.size() >= 800, 10000);

        server.kill();
        // Each device reports once, with a reason, and stays closable.
        QTRY_COMPARE_WITH_TIMEOUT(playerErrors.list().size(), size_t(1), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(sourceErrors.list().size(), size_t(1), 10000);
        QCOMPARE(playerErrors.list().front(), ENODEV);
        QCOMPARE(sourceErrors.list().front(), ENODEV);
        // Gives a second report time to arrive; the polling above stops at the first one and would
        // not notice it.
        QTest::qWait(100);
        QCOMPARE(playerErrors.list().size(), size_t(1));
        QCOMPARE(sourceErrors.list().size(), size_t(1));
        player.reset();
        source.reset();
    }

    void callAudioThroughTheServer_data()
    {
        QTest::addColumn<QString>("sink");
        QTest::newRow("8 kHz device") << "tsink8";
        QTest::newRow("48 kHz device") << "tsink48";
    }
    void callAudioThroughTheServer()
    {
        QFETCH(QString, sink);
        // The peer's tone is played into the sink; the sink's monitor is captured and sent back.
        const std::string key = "pulse-loop-" + sink.toStdString();
        // The recorder is a single instance shared by the whole program, so anything stored under
        // this key is dropped first.
        Recorder::instance().clear(key);
        // The tone goes from b over RTP to a's player, into the sink, out of its monitor to a's
        // source, and back over RTP to b's recorder. Hearing it there proves both directions of
        // the pulse side.
        Side a(makeConfig("pulse", sink.toStdString(), "pulse", (sink + ".monitor").toStdString()));
        Side b(makeConfig("probe", "rec:" + key, "probe", "tone:1000"));
        QVERIFY(connectSides(a, b));
        // Waits for 16000 samples but judges only the last 8000, which leaves the start of the
        // call out of the measurement.
        QVERIFY(runUntil([&] { return Recorder::instance().size(key) >= 16000; }, 10000));
        const std::vector<int16_t> heard = clearestStretch(Recorder::instance().last(key, 8000), 1600, 5, 1000);
        QVERIFY2(toneShare(heard, 1000) > 0.5, qPrintable(QString::number(toneShare(heard, 1000))));
        QVERIFY(a.errors.empty());
        QVERIFY(b.errors.empty());
    }

    void callGoesOnWithoutSoundServer()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        ServerAddress address(QStringLiteral("unix:") + dir.filePath(QStringLiteral("native")));
        Side a(makeConfig("pulse", "default", "pulse", "default"));
        Side b(makeConfig("null", "", "null", ""));
        QVERIFY(connectSides(a, b));
        // Both devices fail to open; the error reaches the call and RTP keeps flowing both ways.
        QVERIFY(runUntil([&] { return a.errors.size() >= 2 && a.rx() >= 10 && b.rx() >= 10; }, 5000));
        // The wait above accepts two or more errors; this demands exactly one for the player and
        // one for the source.
        QCOMPARE(a.errors.size(), size_t(2));
        QCOMPARE(a.errors[0].first, ENODEV);
        QCOMPARE(a.errors[1].first, ENODEV);
        QVERIFY(b.errors.empty());
    }
};

// Runs on a QCoreApplication, so no display is needed. The .moc file is included below because the
// Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestPulseDriver)
#include "tst_pulse_driver.moc"
