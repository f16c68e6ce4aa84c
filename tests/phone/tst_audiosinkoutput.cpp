// tarnel-test: pulseaudio
// The real sound output, played into a private PulseAudio server with a null sink: streams appear while a
// sound plays and go away when it is stopped or has ended.

#include "phone/audiosinkoutput.h"
#include "phone/ringer.h"
#include "phone/ringersounds.h"
#include "support/childprocess.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <numbers>

using tarnel::AudioSinkOutput;
using tarnel::Ringer;
using tarnel::RingtoneChoice;
using tarnel::SoundPlayer;
namespace sounds = tarnel::ringersounds;

namespace {

// Synthesises a 440 Hz sine at amplitude 0.3 and wraps it as WAV data. The length is seconds times
// the sample rate, with any fraction of a sample cut off, so a test picks how long the sound lasts
// compared with its own waits.
QByteArray tone(double seconds)
{
    std::vector<double> samples(size_t(seconds * sounds::sampleRate));
    for (size_t n = 0; n < samples.size(); ++n)
        samples[n] = 0.3 * std::sin(2 * std::numbers::pi * 440 * double(n) / sounds::sampleRate);
    return sounds::wavFile(samples, 1);
}

} // namespace

// One server serves the whole class: initTestCase starts it and then points this process at it,
// and cleanupTestCase ends it. The stream count covers the whole server, so each test finishes by
// waiting for zero; a stream left open would be counted by the next test.
class TestAudioSinkOutput : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QProcess m_server;
    QString m_serverAddress;

    // Playback streams open on the server, as pactl lists them; -1 when pactl fails.
    int streams()
    {
        QProcess pactl;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // pactl gets the address explicitly, because this process's own PULSE_SERVER is set only
        // at the end of initTestCase, after the first counts.
        environment.insert(QStringLiteral("PULSE_SERVER"), m_serverAddress);
        pactl.setProcessEnvironment(environment);
        pactl.start(
            QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
        // The -1 matches neither 0 nor 1, so a failing pactl keeps the QTRY checks polling instead
        // of passing for "no streams".
        if (!pactl.waitForFinished(10000) || pactl.exitCode() != 0)
            return -1;
        const QList<QByteArray> lines = pactl.readAllStandardOutput().split('\n');
        // Splitting at newlines leaves an empty piece after the last line, and one empty piece for
        // empty output. Skipping blanks gives 0 for no output and 1 for a single line.
        return int(std::count_if(
            lines.begin(), lines.end(), [](const QByteArray &line) { return !line.trimmed().isEmpty(); }));
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString pulseaudio = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (pulseaudio.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty())
            QSKIP("needs pulseaudio and pactl (scripts/setup.sh installs them)");
        QVERIFY(m_dir.isValid());
        const QString home = m_dir.filePath(QStringLiteral("home"));
        const QString runtime = m_dir.filePath(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(home) && QDir().mkpath(runtime));
        const QString socket = m_dir.filePath(QStringLiteral("run/native"));
        m_serverAddress = QStringLiteral("unix:") + socket;

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        // Without this variable the server is not handed the bus of the desktop session.
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_server.setProcessEnvironment(environment);
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tarnel::test::endWithTest(m_server);
        m_server.setStandardOutputFile(QProcess::nullDevice());
        // A server left behind by a killed test run exits by itself once it has no client.
        m_server.start(pulseaudio,
            {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=30"),
                QStringLiteral("--log-level=error"), QStringLiteral("-L"),
                QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket, QStringLiteral("-L"),
                QStringLiteral("module-null-sink sink_name=tarnel_null"), QStringLiteral("-L"),
                QStringLiteral("module-null-source source_name=tarnel_mic")});
        QVERIFY(m_server.waitForStarted(10000));
        // A started process has not necessarily opened its socket yet, and an existing socket may
        // not be answered yet. Hence two waits: first for the file, then for a pactl run that
        // succeeds with zero streams.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(streams(), 0, 10000);
        // Qt Multimedia connects on first use, so it finds this server.
        qputenv("PULSE_SERVER", m_serverAddress.toUtf8());
    }

    void cleanupTestCase()
    {
        // Covers a skipped run, where the server was never started, and a server that has already
        // exited.
        if (m_server.state() == QProcess::NotRunning)
            return;
        m_server.terminate();
        if (!m_server.waitForFinished(5000))
            m_server.kill();
        m_server.waitForFinished(5000);
    }

    void loopingSoundPlaysUntilStopped()
    {
        AudioSinkOutput output;
        std::unique_ptr<SoundPlayer> player = output.playerForWav(tone(0.2));
        QVERIFY(player);
        player->setLooping(true);
        player->setVolume(0.6);
        player->play();
        QTRY_COMPARE_WITH_TIMEOUT(streams(), 1, 10000);
        // Far past the sound's own length it still plays.
        QTest::qWait(1000);
        QCOMPARE(streams(), 1);
        player->stop();
        QTRY_COMPARE_WITH_TIMEOUT(streams(), 0, 10000);
    }

    void soundEndsByItselfAndPlaysAgain()
    {
        AudioSinkOutput output;
        // At 1.5 s the tone outlasts several polls, each of which has to run a pactl process; a
        // much shorter one could end before it was ever counted.
        std::unique_ptr<SoundPlayer> player = output.playerForWav(tone(1.5));
        QVERIFY(player);
        // The second round starts the same player again after its sound has run out, without a
        // stop() in between.
        for (int round = 0; round < 2; ++round) {
            player->play();
            QTRY_COMPARE_WITH_TIMEOUT(streams(), 1, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(streams(), 0, 10000);
        }
    }

    void playWhilePlayingKeepsOneStream()
    {
        AudioSinkOutput output;
        std::unique_ptr<SoundPlayer> player = output.playerForWav(tone(0.2));
        player->setLooping(true);
        player->play();
        player->play();
        QTRY_COMPARE_WITH_TIMEOUT(streams(), 1, 10000);
        // The check above passes as soon as one stream is seen. The pause gives a second one,
        // opened by the repeated play(), time to show up.
        QTest::qWait(300);
        QCOMPARE(streams(), 1);
        // Destroying the player without stop() must close the stream too, even for a looping
        // sound.
        player.reset();
        QTRY_COMPARE_WITH_TIMEOUT(streams(), 0, 10000);
    }

    void ringerRingsAndStops_data()
    {
        QTest::addColumn<int>("choice");
        QTest::newRow("bell") << int(RingtoneChoice::antiguo);
        QTest::newRow("named sound") << int(RingtoneChoice::digital);
    }

    void ringerRingsAndStops()
    {
        QFETCH(int, choice);
        Ringer ringer(std::make_shared<AudioSinkOutput>());
        ringer.start(RingtoneChoice::Case(choice));
        QTRY_COMPARE_WITH_TIMEOUT(streams(), 1, 10000);
        ringer.stop();
        QTRY_COMPARE_WITH_TIMEOUT(streams(), 0, 10000);
    }
};

QTEST_GUILESS_MAIN(TestAudioSinkOutput)
#include "tst_audiosinkoutput.moc"
