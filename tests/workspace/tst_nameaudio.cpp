// tarnel-test: pulseaudio
// The application's recorded-name player: a recording held in memory loads with its length, bytes that are
// no recording give no clip (the panel then says the name cannot be played).

#include "engine/pulseserver.h"
#include "support/taskrunner.h"
#include "workspace/nameaudio.h"

#include <QTest>
#include <QtEndian>

using namespace tarnel;

namespace {

// Two seconds of 8 kHz mono 16-bit silence as a WAV file.
QByteArray silence()
{
    const quint32 samples = 16000;
    const quint32 data = samples * 2;
    QByteArray wav;
    const auto u32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        wav.append(b, 4);
    };
    const auto u16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        wav.append(b, 2);
    };
    wav.append("RIFF");
    u32(36 + data);
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    wav.append("data");
    u32(data);
    wav.append(QByteArray(int(data), '\0'));
    return wav;
}

} // namespace

class TestNameAudio : public QObject {
    Q_OBJECT

    pulsetest::PulseServer m_server;
    std::unique_ptr<NameClip> m_clip;

    QCoro::Task<> load(QByteArray bytes) { m_clip = co_await NameAudio::shared()->clip(bytes); }

private Q_SLOTS:
    void initTestCase()
    {
        if (!pulsetest::PulseServer::available())
            QSKIP("needs pulseaudio and pactl (scripts/setup.sh installs them)");
        QVERIFY(m_server.start());
        qputenv("PULSE_SERVER", m_server.address().toUtf8());
    }

    void loadsARecordingFromMemory()
    {
        QVERIFY(testing::startTask(load(silence())).wait());
        QVERIFY(m_clip);
        QVERIFY(m_clip->duration().count() > 0);
        // It plays into the sound server; the stream goes with the clip.
        m_clip->play();
        QTRY_VERIFY(m_server.streams(QStringLiteral("sink-inputs")) >= 1);
        m_clip->stop();
        m_clip.reset();
        QTRY_COMPARE(m_server.streams(QStringLiteral("sink-inputs")), 0);
    }

    void refusesBytesThatAreNoRecording()
    {
        for (const QByteArray &bytes : {QByteArray(), QByteArray("no es audio, solo texto")}) {
            const auto pending = testing::startTask(NameAudio::shared()->clip(bytes));
            QVERIFY(pending.wait());
            const auto &outcome = pending.outcome();
            QVERIFY(outcome.value && !*outcome.value);
        }
    }
};

QTEST_MAIN(TestNameAudio)
#include "tst_nameaudio.moc"
