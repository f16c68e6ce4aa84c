// tarnel-test: pulseaudio
// The application's recording player, played into a private PulseAudio server with a null sink: audio bytes
// held in memory load with their length and play as a stream until stopped; bytes that are no audio give no
// player.

#include "engine/pulseserver.h"
#include "phone/ringersounds.h"
#include "support/taskrunner.h"
#include "workspace/recordingplayer.h"

#include <QTest>

using namespace tarnel;

namespace {

// The test runner copies results: the player is handed over shared.
QCoro::Task<std::shared_ptr<RecordingPlayer>> sharedPlayer(QByteArray bytes)
{
    co_return std::shared_ptr<RecordingPlayer>(co_await makeMediaPlayer(std::move(bytes)));
}

} // namespace

class TestRecordingPlayer : public QObject {
    Q_OBJECT

    pulsetest::PulseServer server;

private Q_SLOTS:
    void initTestCase()
    {
        if (!pulsetest::PulseServer::available())
            QSKIP("needs pulseaudio and pactl (scripts/setup.sh installs them)");
        QVERIFY(server.start());
        // Qt Multimedia connects on first use, so it finds this server.
        qputenv("PULSE_SERVER", server.address().toUtf8());
    }

    void playsFromMemory()
    {
        // 5 s of ring-back tone as a WAV file.
        std::shared_ptr<RecordingPlayer> player;
        {
            auto made = testing::awaitTask(sharedPlayer(ringersounds::ringbackTone()), 20000);
            QVERIFY(made.succeeded());
            player = *made.value;
        }
        QVERIFY(player);
        QVERIFY(qAbs(player->duration() - 5.0) < 0.2);
        player->play();
        QTRY_COMPARE_WITH_TIMEOUT(server.streams(QStringLiteral("sink-inputs")), 1, 10000);
        player->stop();
        player->play();
        // A player that goes releases its stream.
        player.reset();
        QTRY_COMPARE_WITH_TIMEOUT(server.streams(QStringLiteral("sink-inputs")), 0, 10000);
    }

    void refusesOtherBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("html") << QByteArray("<html><body>No encontrado</body></html>");
        QTest::newRow("noise") << QByteArray(4096, '\x5a');
    }
    void refusesOtherBytes()
    {
        QFETCH(QByteArray, bytes);
        auto made = testing::awaitTask(sharedPlayer(bytes), 30000);
        QVERIFY(made.succeeded());
        QVERIFY(!*made.value);
    }
};

QTEST_MAIN(TestRecordingPlayer)
#include "tst_recordingplayer.moc"
