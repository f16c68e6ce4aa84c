// The audio check's texts and buttons follow the devices and the microphone rule of this platform.

#include "app/audiocheck.h"
#include "app/topbar.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace tarnel;

namespace {

// Stands in for the sound system. The functions it hands out keep a pointer to this object, so it
// must outlive the view built on them and must not be copied or moved in between. Tests fill it by
// position (input, output, plays), so the order of the fields matters.
struct Devices {
    // Empty means that there is no such device; the view then shows "Sin entrada disponible" or
    // its counterpart for the output.
    QString input;
    QString output;
    // The answer given at once to each test sound while answers are not held.
    bool plays = true;
    int played = 0;
    // When set, the output's answers wait here until the test gives them.
    bool holdAnswers = false;
    // Kept in the order of the requests, so index 0 belongs to the earliest test sound.
    QList<std::function<void(bool)>> pending{};

    // The functions read the fields when they are called, not when they are made. A test can
    // therefore change a device after the view exists and see when the view asks again.
    AudioCheckSystem system()
    {
        AudioCheckSystem s;
        s.defaultInput = [this] { return input; };
        s.defaultOutput = [this] { return output; };
        s.playTestSound = [this](std::function<void(bool)> done) {
            // Counted before the answer is given or held, so the number covers requests still
            // waiting.
            ++played;
            if (holdAnswers)
                pending.append(std::move(done));
            else
                done(plays);
        };
        return s;
    }
};

// Finds the label by its object name. There is no check for a missing one, so a renamed label
// crashes the test instead of failing a comparison.
QString text(QWidget &view, const char *field)
{
    return view.findChild<QLabel *>(QString::fromLatin1(field))->text();
}

const QString failed = QStringLiteral("No se pudo reproducir el sonido. Revisa la salida de audio del equipo.");

} // namespace

class AudioCheckTest : public QObject {
    Q_OBJECT
private:
    // A member, so that the directory lasts for the whole run and the socket path set from it
    // stays inside it.
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        // No sound server at all: an address where none listens, set before the sound system is first used.
        QVERIFY(m_dir.isValid());
        // The "unix:" form names a socket file. Nothing here creates that file, so a connection to
        // it fails at once instead of reaching the sound server of the machine running the tests.
        qputenv("PULSE_SERVER", ("unix:" + m_dir.filePath(QStringLiteral("no-server"))).toUtf8());
    }

    void permissionWords_data()
    {
        // The enum travels through the table as an int and is cast back in the test, which spares
        // registering it as a metatype.
        QTest::addColumn<int>("permission");
        QTest::addColumn<QString>("word");
        QTest::newRow("restricted") << int(MicrophonePermission::restricted) << "Restringido";
        QTest::newRow("denied") << int(MicrophonePermission::denied) << "Denegado";
        QTest::newRow("authorised") << int(MicrophonePermission::authorised) << "Autorizado";
        QTest::newRow("not determined") << int(MicrophonePermission::notDetermined) << "Por autorizar";
    }
    void permissionWords()
    {
        QFETCH(int, permission);
        QFETCH(QString, word);
        QCOMPARE(permissionWord(MicrophonePermission(permission)), word);
    }

    void devicesAndPermission_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("shownInput");
        QTest::addColumn<QString>("shownOutput");
        QTest::addColumn<QString>("permission");
        QTest::addColumn<bool>("authorizeVisible");
        QTest::addColumn<bool>("hintVisible");
        QTest::newRow("both devices") << "Micrófono USB"
                                      << "Altavoces"
                                      << "Micrófono USB"
                                      << "Altavoces"
                                      << "Autorizado" << false << false;
        // The fake supplies no permission of its own. In these rows it goes with the input: a
        // named microphone reads "Autorizado", an empty one "Denegado", whatever the output is.
        QTest::newRow("no microphone") << ""
                                       << "Altavoces"
                                       << "Sin entrada disponible"
                                       << "Altavoces"
                                       << "Denegado" << true << true;
        QTest::newRow("nothing") << ""
                                 << ""
                                 << "Sin entrada disponible"
                                 << "Sin salida disponible"
                                 << "Denegado" << true << true;
    }
    void devicesAndPermission()
    {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QFETCH(QString, shownInput);
        QFETCH(QString, shownOutput);
        QFETCH(QString, permission);
        QFETCH(bool, authorizeVisible);
        QFETCH(bool, hintVisible);
        Devices devices{input, output};
        AudioCheckView view(devices.system());
        // Must come before the visibility checks, since isVisible() is false for each child of a
        // view that is not shown.
        view.show();
        QCOMPARE(text(view, "input"), shownInput);
        QCOMPARE(text(view, "output"), shownOutput);
        QCOMPARE(text(view, "permission"), permission);
        auto *authorize = view.findChild<QAbstractButton *>(QStringLiteral("authorize"));
        QCOMPARE(authorize->isVisible(), authorizeVisible);
        QCOMPARE(qobject_cast<TopButton *>(authorize)->symbol(), QStringLiteral("mic"));
        QCOMPARE(view.findChild<TopButton *>(QStringLiteral("play"))->symbol(), QStringLiteral("speaker.wave.2"));
        // A refused microphone cannot be asked for from the sheet.
        QVERIFY(!authorize->isEnabled());
        bool hintShown = false;
        // The hint is found by how its text begins, among all labels. Visibility counts too,
        // because a label that exists but is hidden must not pass for a shown hint.
        for (QLabel *label : view.findChildren<QLabel *>())
            hintShown |= label->isVisible() && label->text().startsWith(QStringLiteral("Conecta un micrófono"));
        QCOMPARE(hintShown, hintVisible);
    }

    void devicesReadOnlyOnRefresh()
    {
        Devices devices{QString(), QStringLiteral("Altavoces")};
        AudioCheckView view(devices.system());
        view.show();
        QCOMPARE(view.check().input.get(), QStringLiteral("Sin entrada disponible"));
        devices.input = QStringLiteral("Auriculares");
        // The view holds what it read when it was built; a microphone plugged in later does not
        // appear by itself.
        QCOMPARE(view.check().input.get(), QStringLiteral("Sin entrada disponible"));
        view.findChild<QAbstractButton *>(QStringLiteral("refresh"))->click();
        QCOMPARE(view.check().input.get(), QStringLiteral("Auriculares"));
        // The refresh renews the permission together with the device name, and the authorise
        // button goes away with it.
        QCOMPARE(view.check().permission.get(), MicrophonePermission::authorised);
        QVERIFY(!view.findChild<QAbstractButton *>(QStringLiteral("authorize"))->isVisible());
    }

    void testSoundNote_data()
    {
        QTest::addColumn<bool>("plays");
        QTest::addColumn<QString>("note");
        QTest::newRow("played") << true
                                << "Se envió el sonido de prueba. Comprueba que lo escuchas por la salida indicada.";
        QTest::newRow("failed") << false << "No se pudo reproducir el sonido. Revisa la salida de audio del equipo.";
    }
    void testSoundNote()
    {
        QFETCH(bool, plays);
        QFETCH(QString, note);
        Devices devices{QStringLiteral("Mic"), QStringLiteral("Out"), plays};
        AudioCheckView view(devices.system());
        view.show();
        QVERIFY(view.check().note->isEmpty());
        auto *play = view.findChild<QAbstractButton *>(QStringLiteral("play"));
        play->click();
        // A second click straight after the first must play again: two clicks, two sounds, and
        // still a single note.
        play->click();
        QCOMPARE(devices.played, 2);
        QCOMPARE(view.check().note.get(), note);
        // The note stays until the next test, through refreshes too.
        view.findChild<QAbstractButton *>(QStringLiteral("refresh"))->click();
        QCOMPARE(view.check().note.get(), note);
    }

    // The note waits for the output's answer; only the latest test's answer is shown.
    void noteFollowsTheOutputsAnswer()
    {
        Devices devices{QStringLiteral("Mic"), QStringLiteral("Out")};
        devices.holdAnswers = true;
        AudioCheckView view(devices.system());
        view.show();
        auto *play = view.findChild<QAbstractButton *>(QStringLiteral("play"));
        play->click();
        QVERIFY(view.check().note->isEmpty());
        play->click();
        QCOMPARE(devices.pending.size(), 2);
        // Answers the second request first, so the note already shows the final result when the
        // first answer arrives. Were the late success accepted, it would replace the failure text.
        devices.pending[1](false);
        QCOMPARE(view.check().note.get(), failed);
        devices.pending[0](true); // the earlier test answers late
        QCOMPARE(view.check().note.get(), failed);
    }

    // An answer that comes after the sheet is gone lands nowhere.
    void answerAfterTheSheetClosed()
    {
        Devices devices{QStringLiteral("Mic"), QStringLiteral("Out")};
        devices.holdAnswers = true;
        {
            // The inner block destroys the view while its request is still held by the fake, which
            // lives on outside the block.
            AudioCheckView view(devices.system());
            view.check().play();
        }
        QCOMPARE(devices.pending.size(), 1);
        // Nothing is compared afterwards: the test passes if this call returns without touching
        // the destroyed check.
        devices.pending[0](true);
    }

    // The real output without any sound server: the test sound is reported as not played.
    void realOutputWithoutSoundServer()
    {
        AudioCheck check(AudioCheckSystem::real());
        check.refresh();
        check.play();
        // The answer arrives through the event loop, hence the wait. Ten seconds is twice the
        // usual limit of QTRY_COMPARE and leaves room for a slow failure.
        QTRY_COMPARE_WITH_TIMEOUT(check.note.get(), failed, 10000);
        QCOMPARE(check.output.get(), QStringLiteral("Sin salida disponible"));
    }

    void listoCloses()
    {
        Devices devices;
        AudioCheckView view(devices.system());
        view.show();
        view.findChild<QAbstractButton *>(QStringLiteral("done"))->click();
        QVERIFY(!view.isVisible());
        // Closing with this button counts as accepting the dialog; hiding alone would not show
        // that.
        QCOMPARE(view.result(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(AudioCheckTest)
#include "tst_audiocheck.moc"
