// Bringing the SIP line up against a fake engine and the in-process platform: the platform session is put in
// line with the line first, the line is stored, the microphone checked, and the engine started with the six
// texts of the line. Every failure ends as the window's notice with the engine not started.

#include "phone/phonefixture.h"
#include "platform/platformfixture.h"

#include <QJsonObject>
#include <QTest>

using namespace tarnel;
using namespace phonetest;
using tarnel::testing::Reply;
using tarnel::testing::TestPlatform;

namespace {

// Expected by the test of a managed line without a session and by the managed row of
// presetLineRestoresTheSession, so both compare the notice to the letter.
const QString needsSession
    = QStringLiteral("Inicia sesión en Tarnel con la cuenta de esta extensión antes de conectar.");

// With std::nullopt the answer has no "session" object at all. That is a third case beside true
// and false: the platform answered with 200 but did not say whether another phone holds the
// extension.
QByteArray extensions(std::optional<bool> connected)
{
    QJsonObject server{{"host", "pbx.provider.test"}, {"port", 5060}, {"transport", "udp"}, {"srtp", false},
        {"callRouting", true}, {"status", QJsonObject{{"enabled", true}}}};
    QJsonObject answer{{"server", server}};
    if (connected)
        answer.insert(QStringLiteral("session"), QJsonObject{{"connected", *connected}});
    return fixture::bytes(answer);
}

// A SIP host that belongs to the second platform instance.
QString presetHost()
{
    // Taken from the instance's own origin, so a line given this host matches that instance even
    // if its address changes.
    return QUrl(PBXInstance(PBXInstance::kelvast).origin()).host();
}

} // namespace

class TestPhoneConnect : public QObject {
    Q_OBJECT

private:
    Environment env;

    // Only the model in memory is filled here; nothing goes to the settings or the keychain. A
    // test that later finds the line under "sipProfiles.v2" therefore knows that connect stored
    // it.
    std::unique_ptr<PhoneModel> modelWith(const SIPProfile &line, const QString &secret = testSecret)
    {
        auto model = env.model(false);
        model->profile.set(line);
        model->password.set(secret);
        return model;
    }

    // The task has to succeed even where the connection does not come about: a refusal is told
    // through the model's message, not through a failed task. The "beginning" flag must be down
    // again on every path, or the next connect would return at once. A failed QVERIFY leaves this
    // helper, not the calling test, which goes on with its own checks.
    static void connectLine(PhoneModel &model)
    {
        const auto outcome = testing::awaitTask(model.connect());
        QVERIFY(outcome.succeeded());
        QVERIFY(!PhoneModelTestAccess::beginning(model));
    }

private Q_SLOTS:
    // Qt Test runs this before every data row too, so a row does not count the engine starts of
    // the row before it.
    void init() { env.reset(); }

    void manualLineStartsTheEngine_data()
    {
        QTest::addColumn<QString>("authUser");
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<QString>("stun");
        QTest::addColumn<QString>("nat");
        QTest::addColumn<QString>("expectedAuth");
        // An empty authentication user does not reach the engine as empty text: 2001 is handed
        // over instead. The next row shows that a filled one wins over it.
        QTest::newRow("no authentication user") << ""
                                                << ""
                                                << ""
                                                << "none"
                                                << "2001";
        QTest::newRow("authentication user") << "auth-2001"
                                             << ""
                                             << ""
                                             << "none"
                                             << "auth-2001";
        // Here the proxy and the STUN address are filled while the authentication user stays
        // empty, so a mix-up among the neighbouring text arguments of the start would show as a
        // wrong value in one of them.
        QTest::newRow("proxy and STUN") << ""
                                        << "sip:proxy.provider.test"
                                        << "stun:stun.provider.test"
                                        << "stun"
                                        << "2001";
    }

    void manualLineStartsTheEngine()
    {
        QFETCH(QString, authUser);
        QFETCH(QString, proxy);
        QFETCH(QString, stun);
        QFETCH(QString, nat);
        QFETCH(QString, expectedAuth);
        SIPProfile line = manualLine();
        line.authUser = authUser;
        line.proxy = proxy;
        line.stun = stun;
        line.nat = nat;
        const auto model = modelWith(line);
        // A leftover notice is planted so that the empty message checked below proves that a
        // successful connect clears it.
        model->message.set(QStringLiteral("aviso anterior"));

        connectLine(*model);
        QCOMPARE(env.engine->starts.size(), 1);
        // The reference points into the engine's own list, so it is good only as long as no
        // further start is recorded.
        const FakeEngine::Start &start = env.engine->starts.first();
        QCOMPARE(start.config, line.engineConfig());
        QCOMPARE(start.account, line.account());
        QCOMPARE(start.authUser, expectedAuth);
        QCOMPARE(start.password, testSecret);
        QCOMPARE(start.outbound, proxy);
        QCOMPARE(start.stun, stun);
        QVERIFY(start.callback == &PhoneModel::engineCallback);
        QVERIFY(model->engineRunning.get());
        // The test delivers no registration event, so a successful start alone must take the text
        // this far and no further.
        QCOMPARE(model->registration.get(), QStringLiteral("Conectando…"));
        QVERIFY(model->message->isEmpty());
        // Stored before the start.
        QCOMPARE(PhoneModel::profiles().value(line.credentialAccount()), line);
        // The profile and its password are found under the same key, the line's
        // credentialAccount(). A change to how that key is built affects both stores.
        QCOMPARE(SecureStore::read(line.credentialAccount()), std::optional<QString>(testSecret));
        // No platform request: the client never signed in nor switched.
        QCOMPARE(model->pbx().baseURL.get(), PBXInstance(PBXInstance::brisolda).origin());
    }

    void nothingWhileRunningOrConnecting_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("beginning");
        QTest::newRow("engine runs") << true << false;
        QTest::newRow("connect under way") << false << true;
    }

    // Either flag alone must make connect return before it touches anything. The registration and
    // the message are filled beforehand so that a write to one of them would be noticed.
    void nothingWhileRunningOrConnecting()
    {
        QFETCH(bool, running);
        QFETCH(bool, beginning);
        const auto model = modelWith(manualLine());
        model->engineRunning.set(running);
        // The test access hands out a reference to the private flag, so it can be set here as well
        // as read.
        PhoneModelTestAccess::beginning(*model) = beginning;
        model->registration.set(QStringLiteral("Disponible"));
        model->message.set(QStringLiteral("aviso"));
        // connectLine cannot be used here: it demands that the "beginning" flag is down
        // afterwards, while the second row needs it to stay up, because it belongs to the connect
        // already under way.
        QVERIFY(testing::awaitTask(model->connect()).succeeded());
        QVERIFY(env.engine->starts.isEmpty());
        QCOMPARE(model->registration.get(), QStringLiteral("Disponible"));
        QCOMPARE(model->message.get(), QStringLiteral("aviso"));
        QVERIFY(!QSettings().contains(QStringLiteral("sipProfiles.v2")));
        QCOMPARE(PhoneModelTestAccess::beginning(*model), beginning);
    }

    // The last two columns tell how far connect got. A bad password or a refusing keychain stops
    // it before the line is stored (false, 0), a missing microphone after storing but before the
    // start (true, 0), and an engine error only once the start was called (true, 1).
    void failuresEndAsANotice_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<bool>("keychainRefuses");
        QTest::addColumn<int>("startResult");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("starts");
        QTest::newRow("invalid password")
            << "" << true << false << 0 << "Indica la contraseña SIP válida." << false << 0;
        QTest::newRow("keychain refuses") << testSecret << true << true << 0
                                          << "El llavero del sistema no autorizó guardar la contraseña." << false << 0;
        QTest::newRow("no microphone") << testSecret << false << false << 0
                                       << "Autoriza el micrófono en la configuración de sonido del escritorio." << true
                                       << 0;
        // For this row and the next the engine is asked once and answers with a nonzero result;
        // that number must appear unchanged in the notice, here as "(12)".
        QTest::newRow("bridge out of memory")
            << testSecret << true << false << 12 << "No se pudo iniciar SIP (12)." << true << 1;
        QTest::newRow("engine already running")
            << testSecret << true << false << 16 << "No se pudo iniciar SIP (16)." << true << 1;
    }

    void failuresEndAsANotice()
    {
        QFETCH(QString, secret);
        QFETCH(bool, microphone);
        QFETCH(bool, keychainRefuses);
        QFETCH(int, startResult);
        QFETCH(QString, notice);
        QFETCH(bool, stored);
        QFETCH(int, starts);
        const auto model = modelWith(manualLine(), secret);
        env.microphone = microphone;
        env.engine->startResult = startResult;
        if (keychainRefuses)
            env.keychain->setWriteResult(SecureStoreBackend::WriteResult::refused);
        // Planted to show that a failed attempt does not leave the line at "Conectando…", the text
        // a successful start sets.
        model->registration.set(QStringLiteral("Sin conectar"));

        connectLine(*model);
        QCOMPARE(model->message.get(), notice);
        QCOMPARE(env.engine->starts.size(), starts);
        QVERIFY(!model->engineRunning.get());
        QCOMPARE(model->registration.get(), QStringLiteral("Sin conectar"));
        // When the keychain refuses the password the profile must be missing from the settings
        // too, so no line is left stored without its secret.
        QCOMPARE(QSettings().contains(QStringLiteral("sipProfiles.v2")), stored);

        // The next connect runs again.
        env.microphone = true;
        // Every cause the rows can bring in is undone, whichever one this row used. The same model
        // then has to connect, which proves that the failure left neither engineRunning nor the
        // "beginning" flag set.
        env.engine->startResult = 0;
        env.keychain->setWriteResult(SecureStoreBackend::WriteResult::stored);
        model->password.set(testSecret);
        connectLine(*model);
        QVERIFY(model->engineRunning.get());
        QVERIFY(model->message->isEmpty());
    }

    // A managed line needs its platform session, and here nobody is signed in. Connect stops
    // before storing anything and moves the window to the "pbx" section, where the notice asks for
    // the sign-in.
    void managedLineWithoutSession()
    {
        const auto model = modelWith(managedLine(QStringLiteral("https://pbx.one.test")));
        connectLine(*model);
        QCOMPARE(model->message.get(), needsSession);
        QCOMPARE(model->section.get(), QStringLiteral("pbx"));
        QVERIFY(env.engine->starts.isEmpty());
        QVERIFY(!QSettings().contains(QStringLiteral("sipProfiles.v2")));
    }

    // Only a clear "connected": false lets the line start. A busy extension, a 200 answer without
    // the session part and a refused request all keep the engine off.
    void managedLineIsVerified_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("started");
        QTest::newRow("extension free") << extensions(false) << 200 << QString() << true;
        QTest::newRow("another phone registered") << extensions(true) << 200
                                                  << "Tu extensión tiene un teléfono activo. Desconéctalo antes de "
                                                     "conectar este equipo para no interrumpirlo."
                                                  << false;
        QTest::newRow("platform cannot tell")
            << extensions(std::nullopt) << 200 << "PBX no pudo confirmar si tu extensión está libre." << false;
        // The platform's own error text becomes the notice word for word, without the status
        // number.
        QTest::newRow("request refused") << QByteArray("{\"error\":\"Sin permiso sip.read.\"}") << 403
                                         << "Sin permiso sip.read." << false;
    }

    void managedLineIsVerified()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(QString, notice);
        QFETCH(bool, started);
        TestPlatform server;
        fixture::routeSignIn(server);
        server.route("GET", "/api/sip/extensions", Reply::json(status, answer));
        const auto model = env.model(false);
        // Signing in at the origin the line names means the session already fits, so connect goes
        // straight to asking about the extension.
        QVERIFY(fixture::signIn(model->pbx(), server));
        const SIPProfile line = managedLine(server.origin());
        model->profile.set(line);
        model->password.set(testSecret);
        // Set to a section that connect has no reason to choose. It must still be there
        // afterwards, also when the check fails: the jump to "pbx" is for a missing session, not
        // for a refusal.
        model->section.set(QStringLiteral("summary"));

        connectLine(*model);
        QCOMPARE(server.requests("GET", "/api/sip/extensions").size(), 1);
        QCOMPARE(model->message.get(), notice);
        QCOMPARE(env.engine->starts.size(), started ? 1 : 0);
        QCOMPARE(model->engineRunning.get(), started);
        QCOMPARE(model->section.get(), QStringLiteral("summary"));
        // The check comes before the storing: a line the platform did not confirm as free is not
        // kept.
        QCOMPARE(PhoneModel::profiles().contains(line.credentialAccount()), started);
        if (started) {
            // The stored line can also be found by its platform's origin, not just by its
            // credential key.
            QCOMPARE(PhoneModel::lastProfile(server.origin()), std::optional<SIPProfile>(line));
            QCOMPARE(env.engine->starts.first().authUser, QStringLiteral("1001"));
        }
    }

    void secondConnectReturnsAtOnce()
    {
        TestPlatform server;
        fixture::routeSignIn(server);
        // The delay of 200 ms keeps the first connect waiting for the platform long enough for the
        // second to be called in the meantime.
        server.route(
            "GET", "/api/sip/extensions", Reply::json(200, extensions(false)).after(std::chrono::milliseconds(200)));
        const auto model = env.model(false);
        QVERIFY(fixture::signIn(model->pbx(), server));
        model->profile.set(managedLine(server.origin()));
        model->password.set(testSecret);

        auto first = testing::startTask(model->connect());
        // The flag is already up when startTask returns, before the platform has answered. That is
        // what closes the gap in which a second connect could slip through.
        QVERIFY(PhoneModelTestAccess::beginning(*model));
        const auto second = testing::awaitTask(model->connect());
        QVERIFY(second.succeeded());
        // The second call is done while the first still waits, so it returned without queueing
        // behind it. The counts below confirm one request and one start for the two calls.
        QVERIFY(!first.finished());
        QVERIFY(first.wait());
        QCOMPARE(server.requests("GET", "/api/sip/extensions").size(), 1);
        QCOMPARE(env.engine->starts.size(), 1);
        QVERIFY(!PhoneModelTestAccess::beginning(*model));
    }

    // A manual line whose host belongs to a platform instance also wants that instance's session.
    // Here the address and the user are set by hand to match, so there is nothing to restore and
    // the client must not become busy.
    void presetLineWithItsSessionMakesNoPlatformCall()
    {
        SIPProfile line = manualLine();
        line.host = presetHost();
        const auto model = modelWith(line);
        const PBXInstance preset(PBXInstance::kelvast);
        model->pbx().baseURL.set(preset.origin());
        model->pbx().user.set(fixture::decodedUser(fixture::user()));
        connectLine(*model);
        QCOMPARE(env.engine->starts.size(), 1);
        QVERIFY(model->message->isEmpty());
        // The section did not move to "pbx", as it does when a session has to be restored first.
        QCOMPARE(model->section.get(), QStringLiteral("phone"));
        QVERIFY(!model->pbx().busy.get());
    }

    // A missing session holds back only the managed line. A manual line starts all the same and
    // merely leaves the window at the sign-in.
    void presetLineRestoresTheSession_data()
    {
        QTest::addColumn<bool>("managed");
        QTest::addColumn<bool>("remembered");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("started");
        QTest::newRow("manual, no remembered account") << false << false << QString() << true;
        QTest::newRow("manual, no stored password") << false << true << QString() << true;
        QTest::newRow("managed, no remembered account") << true << false << needsSession << false;
    }

    void presetLineRestoresTheSession()
    {
        QFETCH(bool, managed);
        QFETCH(bool, remembered);
        QFETCH(QString, notice);
        QFETCH(bool, started);
        const PBXInstance preset(PBXInstance::kelvast);
        SIPProfile line = managed ? managedLine(preset.origin(), presetHost()) : manualLine();
        // The managed line was built with this host already; the manual one needs it here to be
        // recognised as belonging to the instance.
        line.host = presetHost();
        const auto model = modelWith(line);
        model->pbx().baseURL.set(preset.origin());
        // The remembered accounts are kept by platform origin. A user name is stored but no
        // password, so the session cannot be restored silently and the user has to type it once.
        if (remembered)
            QSettings().setValue(QStringLiteral("pbxLastAccounts"),
                QVariantMap{{preset.origin(), QVariantMap{{QStringLiteral("username"), QStringLiteral("ana")}}}});
        QStringList notices;
        // The notice about restoring the session is soon replaced, by empty text when the engine
        // starts or by needsSession for the managed line. Recording every change is the way to
        // catch it.
        model->message.subscribe(model.get(), [&notices, &model] { notices << model->message.get(); });

        connectLine(*model);
        const QString restoreNotice = remembered
            ? QStringLiteral("La línea SIP se conectará. Usa la contraseña de ") + preset.title()
                + QStringLiteral(" una vez para sincronizar el espacio de trabajo.")
            : QStringLiteral("La línea SIP se conectará. Inicia sesión una vez en ") + preset.title()
                + QStringLiteral(" para sincronizar su espacio de trabajo.");
        QVERIFY(!notices.isEmpty());
        QCOMPARE(notices.first(), restoreNotice);
        QCOMPARE(model->section.get(), QStringLiteral("pbx"));
        QCOMPARE(model->message.get(), notice);
        QCOMPARE(env.engine->starts.size(), started ? 1 : 0);
        QCOMPARE(QSettings().contains(QStringLiteral("sipProfiles.v2")), started);
    }

    // The client is at one instance and the line's host belongs to the other, so connecting would
    // need a switch. While the client is busy the switch is refused, and the address must stay as
    // it was.
    void busyClientRefusesTheSwitch()
    {
        SIPProfile line = manualLine();
        line.host = presetHost();
        const auto model = modelWith(line);
        model->pbx().busy.set(true);
        connectLine(*model);
        QCOMPARE(model->message.get(), QStringLiteral("Espera a que termine la conexión actual."));
        QVERIFY(env.engine->starts.isEmpty());
        QCOMPARE(model->pbx().baseURL.get(), PBXInstance(PBXInstance::brisolda).origin());
    }
};

// Runs with a core application and no GUI, so the test needs no display.
QTEST_GUILESS_MAIN(TestPhoneConnect)
#include "tst_phoneconnect.moc"
