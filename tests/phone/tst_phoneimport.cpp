// The managed line against the in-process platform: importing the signed-in user's line with its SIP password,
// and refreshing an imported line's server settings without touching its identity or password.

#include "phone/phonefixture.h"
#include "platform/platformfixture.h"

#include <QJsonObject>
#include <QTest>

using namespace tarnel;
using namespace phonetest;
using tarnel::testing::Reply;
using tarnel::testing::TestPlatform;

namespace {

// The platform's password route hands this out, and the refresh tests place it in the model
// beforehand. Finding it afterwards shows either that an import fetched it or that a refresh left
// it alone.
const QString lineSecret = QStringLiteral("line-test-password");
const QString imported = QStringLiteral("Cuenta de PBX importada. Conecta SIP para registrar la extensión.");

// Gives the platform's description of a usable SIP server, with the named members replaced. For
// instance, service({{"port", 5070}}) still has the host pbx.provider.test and the transport
// "udp". Replacement is shallow: passing "status" swaps that whole nested object rather than
// merging into it.
QJsonObject service(const QJsonObject &changes = {})
{
    QJsonObject s{{"host", "pbx.provider.test"}, {"port", 5060}, {"transport", "udp"}, {"srtp", false},
        {"callRouting", true}, {"status", QJsonObject{{"enabled", true}}}};
    // QJsonObject::insert overwrites a key that exists and adds one that does not, which is how
    // "outboundProxy", absent from the defaults, gets into the answer.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        s.insert(it.key(), it.value());
    return s;
}

// Wraps the server settings in the body of the extensions route. A true connected flag makes the
// import refuse, because the extension then already has an active phone.
QByteArray extensions(const QJsonObject &server, bool connected = false)
{
    return fixture::bytes(QJsonObject{{"server", server}, {"session", QJsonObject{{"connected", connected}}}});
}

} // namespace

// Each test signs a model in to an in-process platform, sets the platform's answers, runs one
// import or refresh to its end and then compares the line, the password, the notice and what was
// stored. Qt Test calls init() before each data row as well as each plain test, so stored lines,
// keychain results and routes do not carry over from one row to the next.
class TestPhoneImport : public QObject {
    Q_OBJECT

private:
    Environment env;
    // Rebuilt in init() because some rows close it to imitate a lost network, after which it could
    // not serve the next row.
    std::unique_ptr<TestPlatform> server;

    // A model whose client is signed in to the test platform as user u1, extension 1001, company "acme".
    std::unique_ptr<PhoneModel> signedInModel()
    {
        fixture::routeSignIn(*server, fixture::user(QStringLiteral("u1"), {"phone.use", "sip.read"}));
        auto model = env.model(false);
        // Failure is reported as a null pointer because QVERIFY expands to a plain return, which
        // does not compile in a function that returns a value. Callers therefore have to check the
        // pointer before using it.
        if (!fixture::signIn(model->pbx(), *server))
            return nullptr;
        // Drops the requests of the sign-in itself, so that a test counts just what the call under
        // test sent.
        server->clearRequests();
        return model;
    }

    // Sets up both answers an import reads, the server settings and the SIP password. The refresh
    // test offers the password too, and then checks that it was not asked for.
    void provide(const QJsonObject &line, bool connected = false)
    {
        server->route("GET", "/api/sip/extensions", Reply::json(200, extensions(line, connected)));
        server->route(
            "GET", "/api/sip/password", Reply::json(200, QJsonObject{{"extension", "1001"}, {"password", lineSecret}}));
    }

    // Runs a task to its end. A failing QVERIFY returns from this helper alone: the test is marked
    // as failed, but the caller carries on with its own comparisons.
    static void run(QCoro::Task<> task) { QVERIFY(testing::awaitTask(std::move(task)).succeeded()); }

private Q_SLOTS:
    void init()
    {
        env.reset();
        server = std::make_unique<TestPlatform>();
        QVERIFY(server->isListening());
    }

    // ---- importPBX ----

    void importWhileLineRuns()
    {
        const auto model = signedInModel();
        QVERIFY(model);
        // With both routes answering, the import could succeed, so an untouched line shows that
        // the running engine alone held it back.
        provide(service());
        model->engineRunning.set(true);
        const SIPProfile line = manualLine();
        model->profile.set(line);
        run(model->importPBX());
        QCOMPARE(model->message.get(), QStringLiteral("Desconecta SIP antes de cambiar de cuenta."));
        // The sign-in's requests were cleared, so an empty list means the refusal came before the
        // platform was contacted.
        QVERIFY(server->requests().isEmpty());
        QCOMPARE(model->profile.get(), line);
    }

    void importReplacesLine()
    {
        const auto model = signedInModel();
        QVERIFY(model);
        // The blanks and capitals in " TLS " check normalisation: the imported line must hold
        // "tls". The port and the proxy differ from the defaults of service(), so they must come
        // from this answer.
        provide(service({{"transport", " TLS "}, {"port", 5061}, {"outboundProxy", "sip:edge.provider.test"}}));
        // A manual line and password are in place first, so the checks below also prove that both
        // are replaced.
        model->profile.set(manualLine());
        model->password.set(QStringLiteral("manual-line-secret"));

        run(model->importPBX());
        QCOMPARE(model->message.get(), imported);
        const SIPProfile &line = model->profile.get();
        QVERIFY(line.pbxManaged);
        QCOMPARE(line.host, QStringLiteral("pbx.provider.test"));
        QCOMPARE(line.port, 5061);
        QCOMPARE(line.transport, QStringLiteral("tls"));
        QCOMPARE(line.proxy, QStringLiteral("sip:edge.provider.test"));
        QCOMPARE(line.username, QStringLiteral("1001"));
        // Origin, user and company tie the line to the account it was imported for. The origin is
        // read from the running platform, since it is not a fixed text.
        QCOMPARE(line.pbxOrigin, server->origin());
        QCOMPARE(line.pbxUserID, QStringLiteral("u1"));
        QCOMPARE(line.pbxCompany, std::optional<QString>(QStringLiteral("acme")));
        QCOMPARE(model->password.get(), lineSecret);
        // Stored, password in the keychain only; the line is not connected.
        QCOMPARE(PhoneModel::profiles().value(line.credentialAccount()), line);
        // The keychain entry has the same key as the stored line, credentialAccount(), so the
        // password can be found again from the line.
        QCOMPARE(SecureStore::read(line.credentialAccount()), std::optional<QString>(lineSecret));
        QVERIFY(env.engine->starts.isEmpty());
        QVERIFY(!model->engineRunning.get());
    }

    // The first two rows are refused because of what a successful answer says, the third because
    // of its status. Status 0 is no HTTP status but this table's mark for an unreachable platform.
    void importFails_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");
        QTest::newRow("service off") << extensions(service({{"status", QJsonObject{{"enabled", false}}}})) << 200
                                     << "PBX no tiene habilitado el servicio de llamadas SIP.";
        QTest::newRow("extension in use elsewhere")
            << extensions(service(), true) << 200
            << "Tu extensión ya tiene un teléfono SIP activo. Desconéctalo antes de importar esta cuenta para no "
               "interrumpirlo.";
        // The QByteArray has to be spelled out: a bare literal streamed into a row becomes a
        // QString and would not match the column's type.
        QTest::newRow("platform refusal") << QByteArray("{\"error\":\"Sin permiso\"}") << 403 << "Sin permiso";
        QTest::newRow("no network") << QByteArray() << 0 << "El servidor rechazó la conexión.";
    }

    void importFails()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(QString, expected);
        const auto model = signedInModel();
        QVERIFY(model);
        // The platform closes after the sign-in, so it is the import's own request that meets the
        // lost connection.
        if (status == 0)
            server->close();
        else
            server->route("GET", "/api/sip/extensions", Reply::json(status, answer));
        const SIPProfile line = manualLine();
        model->profile.set(line);
        model->password.set(QStringLiteral("manual-line-secret"));

        run(model->importPBX());
        QCOMPARE(model->message.get(), expected);
        QCOMPARE(model->profile.get(), line);
        QCOMPARE(model->password.get(), QStringLiteral("manual-line-secret"));
        // The manual line was set in memory and not saved, so an empty store shows that a failed
        // import saves neither the old line nor a new one.
        QVERIFY(PhoneModel::profiles().isEmpty());
    }

    // The enum travels as an int, which Qt Test can already hold in a column, and is cast back in
    // the test.
    void importNotStored_data()
    {
        QTest::addColumn<int>("writeResult");
        QTest::addColumn<QString>("expected");
        QTest::newRow("keychain refuses") << int(SecureStoreBackend::WriteResult::refused)
                                          << "El llavero del sistema no autorizó guardar la contraseña.";
        QTest::newRow("keychain fails") << int(SecureStoreBackend::WriteResult::failed)
                                        << "No se pudo guardar la contraseña en el llavero del sistema.";
    }

    void importNotStored()
    {
        QFETCH(int, writeResult);
        QFETCH(QString, expected);
        const auto model = signedInModel();
        QVERIFY(model);
        provide(service());
        // Set after the sign-in, so it governs what the import writes.
        env.keychain->setWriteResult(SecureStoreBackend::WriteResult(writeResult));

        run(model->importPBX());
        QCOMPARE(model->message.get(), expected);
        // The imported line stays in memory, unsaved.
        QVERIFY(model->profile->pbxManaged);
        QCOMPARE(model->password.get(), lineSecret);
        // A line whose password could not be stored is not stored either; otherwise a later start
        // would load a managed line without its password.
        QVERIFY(PhoneModel::profiles().isEmpty());
    }

    // ---- refreshManagedLine ----

    void refresh_data()
    {
        QTest::addColumn<QJsonObject>("changes"); // to the platform's service
        QTest::addColumn<QString>("lineProxy");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("transport");
        QTest::addColumn<bool>("srtp");
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<bool>("saved");

        const QString h = QStringLiteral("pbx.provider.test");
        QTest::newRow("nothing changed") << QJsonObject() << "" << h << 5060 << "udp" << false << "" << false;
        // The port changes along with the status, so a line still at 5060 proves that the whole
        // answer was ignored. The empty-host row works the same way.
        QTest::newRow("service off") << QJsonObject{{"status", QJsonObject{{"enabled", false}}}, {"port", 5070}} << ""
                                     << h << 5060 << "udp" << false << "" << false;
        QTest::newRow("empty host") << QJsonObject{{"host", ""}, {"port", 5070}} << "" << h << 5060 << "udp" << false
                                    << "" << false;
        // "UDP \n" is trimmed and lowered to "udp" before it is compared, so this is no change and
        // nothing is saved.
        QTest::newRow("transport differs only in case and blanks")
            << QJsonObject{{"transport", "UDP \n"}} << "" << h << 5060 << "udp" << false << "" << false;
        QTest::newRow("no proxy against an empty one")
            << QJsonObject{{"outboundProxy", QJsonValue::Null}} << "" << h << 5060 << "udp" << false << "" << false;
        QTest::newRow("no proxy clears the line's")
            << QJsonObject() << "sip:old.provider.test" << h << 5060 << "udp" << false << "" << true;
        QTest::newRow("another port") << QJsonObject{{"port", 5070}} << "" << h << 5070 << "udp" << false << "" << true;
        // Unlike the transport, the host is compared and stored exactly as the platform writes it.
        QTest::newRow("host in another case is a change")
            << QJsonObject{{"host", "PBX.provider.test"}} << ""
            << "PBX.provider.test" << 5060 << "udp" << false << "" << true;
        QTest::newRow("secure server") << QJsonObject{{"transport", "TLS"}, {"port", 5061}, {"srtp", true},
            {"outboundProxy", "sip:edge.provider.test"}}
                                       << "" << h << 5061 << "tls" << true << "sip:edge.provider.test" << true;
    }

    void refresh()
    {
        QFETCH(QJsonObject, changes);
        QFETCH(QString, lineProxy);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, transport);
        QFETCH(bool, srtp);
        QFETCH(QString, proxy);
        QFETCH(bool, saved);
        const auto model = signedInModel();
        QVERIFY(model);
        provide(service(changes));
        // The fixture's managed line has to agree with the defaults of service(), or the "nothing
        // changed" row would see a change.
        SIPProfile line = managedLine(server->origin());
        line.proxy = lineProxy;
        model->profile.set(line);
        model->password.set(lineSecret);
        int notices = 0;
        // Subscribed after the line is set, so the write that prepares the test is not counted. A
        // refresh that finds one changed port still publishes five times.
        model->profile.subscribe(model.get(), [&notices] { ++notices; });

        run(PhoneModelTestAccess::refreshManagedLine(*model));
        // The expectation is a copy of the line with just the five server settings replaced, so
        // comparing whole profiles also covers the id, the user name and the owning account.
        SIPProfile expected = line;
        expected.host = host;
        expected.port = port;
        expected.transport = transport;
        expected.srtp = srtp;
        expected.proxy = proxy;
        QCOMPARE(model->profile.get(), expected);
        QCOMPARE(model->password.get(), lineSecret);
        // Each of the five settings is published on its own.
        QCOMPARE(notices, saved ? 5 : 0);
        QCOMPARE(PhoneModel::profiles().size(), saved ? 1 : 0);
        if (saved)
            QCOMPARE(PhoneModel::profiles().value(expected.credentialAccount()), expected);
        QVERIFY(model->message->isEmpty());
        QCOMPARE(server->requests("GET", "/api/sip/password").size(), 0);
    }

    void refreshFailureChangesNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("no network") << 0 << QByteArray();
        QTest::newRow("platform refusal") << 500 << QByteArray("{\"error\":\"caído\"}");
        // The JSON is valid but lacks most of the server's members. The host "x" must not reach
        // the line: an answer is taken whole or not at all.
        QTest::newRow("answer of another shape") << 200 << QByteArray("{\"server\":{\"host\":\"x\"}}");
    }

    void refreshFailureChangesNothing()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        const auto model = signedInModel();
        QVERIFY(model);
        if (status == 0)
            server->close();
        else
            server->route("GET", "/api/sip/extensions", Reply::json(status, answer));
        const SIPProfile line = managedLine(server->origin());
        model->profile.set(line);
        model->password.set(lineSecret);
        // A marker that has to survive. A refresh that fails neither reports the failure nor
        // clears a notice the user may still be reading.
        model->message.set(QStringLiteral("aviso"));

        run(PhoneModelTestAccess::refreshManagedLine(*model));
        QCOMPARE(model->profile.get(), line);
        QCOMPARE(model->message.get(), QStringLiteral("aviso"));
        QVERIFY(PhoneModel::profiles().isEmpty());
    }

    void refreshKeepsValuesWhenSaveFails()
    {
        const auto model = signedInModel();
        QVERIFY(model);
        provide(service({{"port", 5070}}));
        model->profile.set(managedLine(server->origin()));
        model->password.set(lineSecret);
        // The new port stays in memory although it cannot be saved. In contrast to the import, the
        // refresh raises no notice about the keychain.
        env.keychain->setWriteResult(SecureStoreBackend::WriteResult::failed);

        run(PhoneModelTestAccess::refreshManagedLine(*model));
        QCOMPARE(model->profile->port, 5070);
        QVERIFY(model->message->isEmpty());
        QVERIFY(PhoneModel::profiles().isEmpty());
    }
};

// The guiless main creates a QCoreApplication, enough for the event loop and the network. The moc
// file is included below because the Q_OBJECT class is defined in this source file rather than in
// a header.
QTEST_GUILESS_MAIN(TestPhoneImport)
#include "tst_phoneimport.moc"
