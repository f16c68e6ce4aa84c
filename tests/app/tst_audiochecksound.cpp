// tarnel-test: pulseaudio
// The audio check's test sound on the real output, against a private PulseAudio server with null devices:
// the note says the sound was sent only once the server has taken it. (Without a server, tst_audiocheck.)

#include "app/audiocheck.h"
#include "engine/pulseserver.h"

#include <QTest>

using namespace tarnel;

namespace {

const QString sent = QStringLiteral("Se envió el sonido de prueba. Comprueba que lo escuchas por la salida indicada.");

} // namespace

class AudioCheckSoundTest : public QObject {
    Q_OBJECT
private:
    pulsetest::PulseServer m_server;

private Q_SLOTS:
    void initTestCase()
    {
        if (!pulsetest::PulseServer::available())
            QSKIP("needs pulseaudio and pactl (scripts/setup.sh installs them)");
        QVERIFY(m_server.start());
        // The sound system connects on first use, so it finds this server.
        qputenv("PULSE_SERVER", m_server.address().toUtf8());
    }

    void soundReportedOnceTheServerTakesIt()
    {
        AudioCheck check(AudioCheckSystem::real());
        check.refresh();
        QVERIFY(check.output.get() != QStringLiteral("Sin salida disponible"));
        check.play();
        // Nothing is claimed before the output has answered.
        QVERIFY(check.note->isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(check.note.get(), sent, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_server.streams(QStringLiteral("sink-inputs")), 1, 10000);
    }
};

QTEST_MAIN(AudioCheckSoundTest)
#include "tst_audiochecksound.moc"
