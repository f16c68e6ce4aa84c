// Managed SIP lines: the import of the user's extension and the check before a managed line connects.

#include "signedinfixture.h"

#include <QTest>
#include <QUuid>

using namespace fixture;

Q_DECLARE_METATYPE(tarnel::testing::Reply)

namespace {

const QString messageA = QStringLiteral(
    "Esta cuenta necesita una extensión asignada para importar su línea PBX. Puedes configurar otro operador desde "
    "Ajustes.");
const QString messageB = QStringLiteral("PBX no tiene habilitado el servicio de llamadas SIP.");
const QString messageC
    = QStringLiteral("Tu extensión ya tiene un teléfono SIP activo. Desconéctalo antes de importar esta cuenta para no "
                     "interrumpirlo.");
const QString messageD = QStringLiteral("La extensión recibida no coincide con la sesión.");
const QString messageE = QStringLiteral("Inicia sesión en Tarnel con la cuenta de esta extensión antes de conectar.");
const QString messageF = QStringLiteral("PBX no pudo confirmar si tu extensión está libre.");
const QString messageG = QStringLiteral(
    "Tu extensión tiene un teléfono activo. Desconéctalo antes de conectar este equipo para no interrumpirlo.");

const QStringList lineRights{"sip.read", "phone.use"};

QJsonObject server(const QJsonObject &changes = {})
{
    QJsonObject s{{"host", "sip.acme.example"}, {"port", 5061}, {"transport", "tls"}, {"srtp", true},
        {"callRouting", true}, {"status", QJsonObject{{"enabled", true}}}};
    for (auto it = changes.begin(); it != changes.end(); ++it)
        s.insert(it.key(), it.value());
    return s;
}

QByteArray extensions(const QJsonObject &server, const std::optional<bool> &connected = false)
{
    QJsonObject answer{{"server", server}};
    if (connected)
        answer.insert("session", QJsonObject{{"connected", *connected}});
    return bytes(answer);
}

QByteArray secret(const QString &extension)
{
    return bytes(QJsonObject{{"extension", extension}, {"password", testPassword}});
}

// A managed line imported by `session`'s current user.
SIPProfile managedLine(const SignedIn &session)
{
    SIPProfile profile;
    profile.pbxManaged = true;
    profile.pbxOrigin = session.client->origin();
    profile.pbxUserID = session.client->user.get()->id;
    profile.username = session.client->user.get()->extension;
    profile.authUser = profile.username;
    profile.pbxCompany = session.client->companySlug.get();
    return profile;
}

} // namespace

class TestProvisioning : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void importRefusedWithoutRequest_data()
    {
        QTest::addColumn<bool>("signIn");
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<QString>("extension");
        QTest::newRow("signed out") << false << lineRights << "1001";
        QTest::newRow("without sip.read") << true << QStringList{"phone.use"} << "1001";
        QTest::newRow("without phone.use") << true << QStringList{"sip.read"} << "1001";
        QTest::newRow("empty extension") << true << lineRights << "";
    }

    void importRefusedWithoutRequest()
    {
        QFETCH(bool, signIn);
        QFETCH(QStringList, permissions);
        QFETCH(QString, extension);
        SignedIn session(member("u1", permissions, extension));
        QVERIFY(session.signedIn);
        if (!signIn)
            QVERIFY(awaitTask(session.client->logout()).succeeded());
        session.server.clearRequests();

        const auto outcome = awaitTask(session.client->provisioning());
        QCOMPARE(outcome.message(), messageA);
        QVERIFY(session.server.requests().isEmpty());
    }

    void importAnswers_data()
    {
        QTest::addColumn<QString>("userExtension");
        QTest::addColumn<Reply>("extensionsReply");
        QTest::addColumn<Reply>("passwordReply");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("passwordAsked");

        const Reply password = Reply::json(200, secret("1001"));
        QTest::newRow("free line") << "1001" << Reply::json(200, extensions(server())) << password << "" << true;
        QTest::newRow("without session") << "1001" << Reply::json(200, extensions(server(), std::nullopt)) << password
                                         << "" << true;
        QTest::newRow("empty host") << "1001" << Reply::json(200, extensions(server({{"host", ""}}))) << password
                                    << messageB << false;
        QTest::newRow("service off") << "1001"
                                     << Reply::json(
                                            200, extensions(server({{"status", QJsonObject{{"enabled", false}}}})))
                                     << password << messageB << false;
        QTest::newRow("no call routing") << "1001" << Reply::json(200, extensions(server({{"callRouting", false}})))
                                         << password << messageB << false;
        QTest::newRow("phone already registered")
            << "1001" << Reply::json(200, extensions(server(), true)) << password << messageC << false;
        QTest::newRow("password of another extension")
            << "202" << Reply::json(200, extensions(server())) << Reply::json(200, secret("201")) << messageD << true;
        QTest::newRow("extension with a trailing blank")
            << "201" << Reply::json(200, extensions(server())) << Reply::json(200, secret("201 ")) << messageD << true;
        QTest::newRow("platform refuses the line")
            << "1001" << Reply::json(403, QByteArray("{\"error\":\"Sin acceso a SIP.\"}")) << password
            << "Sin acceso a SIP." << false;
        QTest::newRow("server without srtp")
            << "1001" << Reply::json(200, bytes(QJsonObject{{"server", QJsonObject{{"host", "h"}}}})) << password
            << "La respuesta del servidor no tiene el formato esperado: el campo «server.port»" << false;
        QTest::newRow("password missing")
            << "1001" << Reply::json(200, extensions(server()))
            << Reply::json(200, bytes(QJsonObject{{"extension", "1001"}}))
            << "La respuesta del servidor no tiene el formato esperado: el campo «password»" << true;
        QTest::newRow("profile fails its checks")
            << "1001" << Reply::json(200, extensions(server({{"transport", "udp"}}))) << password
            << "SRTP con SDES requiere TLS para proteger el intercambio de claves." << true;
        QTest::newRow("host that would break the account")
            << "1001" << Reply::json(200, extensions(server({{"host", "h;transport=udp"}}))) << password
            << "Revisa dominio/IP, usuario, transporte y puertos." << true;
    }

    void importAnswers()
    {
        QFETCH(QString, userExtension);
        QFETCH(Reply, extensionsReply);
        QFETCH(Reply, passwordReply);
        QFETCH(QString, message);
        QFETCH(bool, passwordAsked);
        SignedIn session(member("u1", lineRights, userExtension));
        QVERIFY(session.signedIn);
        session.server.route("GET", "/api/sip/extensions", extensionsReply);
        session.server.route("GET", "/api/sip/password", passwordReply);

        const auto outcome = awaitTask(session.client->provisioning());
        QVERIFY(outcome.finished);
        if (message.isEmpty()) {
            QVERIFY2(outcome.succeeded(), qPrintable(outcome.message()));
            QCOMPARE(outcome.value->second, testPassword);
        } else {
            QVERIFY(outcome.message().startsWith(message));
        }
        QCOMPARE(session.server.requests("GET", "/api/sip/extensions").size(), 1);
        QCOMPARE(session.server.requests("GET", "/api/sip/password").size(), passwordAsked ? 1 : 0);
        // Nothing is published by an import.
        QVERIFY(session.client->user.get().has_value());
        QCOMPARE(session.client->error.get(), QString());
    }

    void importedProfile_data()
    {
        QTest::addColumn<std::optional<QJsonObject>>("company");
        QTest::addColumn<QJsonObject>("serverChanges");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<QString>("companySlug");

        QTest::newRow("company, no proxy") << std::optional(company("acme")) << QJsonObject{} << "Acme S.A.S."
                                           << "tls"
                                           << ""
                                           << "acme";
        QTest::newRow("no company") << std::optional<QJsonObject>() << QJsonObject{} << "Tarnel"
                                    << "tls"
                                    << ""
                                    << "acme";
        QJsonObject unnamed = company("clinic");
        unnamed.insert("name", "");
        QTest::newRow("company without a name") << std::optional(unnamed) << QJsonObject{} << ""
                                                << "tls"
                                                << ""
                                                << "clinic";
        QTest::newRow("transport with blanks")
            << std::optional(company("acme"))
            << QJsonObject{{"transport", " TLS\n"}, {"outboundProxy", "sip:proxy.acme.example;lr"}} << "Acme S.A.S."
            << "tls"
            << "sip:proxy.acme.example;lr"
            << "acme";
    }

    void importedProfile()
    {
        QFETCH(std::optional<QJsonObject>, company);
        QFETCH(QJsonObject, serverChanges);
        QFETCH(QString, label);
        QFETCH(QString, transport);
        QFETCH(QString, proxy);
        QFETCH(QString, companySlug);
        SignedIn session(member("u-7", lineRights, "1001", "agent", company));
        QVERIFY(session.signedIn);
        session.server.route("GET", "/api/sip/extensions", Reply::json(200, extensions(server(serverChanges))));
        session.server.route("GET", "/api/sip/password", Reply::json(200, secret("1001")));

        const auto outcome = awaitTask(session.client->provisioning());
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.message()));
        const SIPProfile &profile = outcome.value->first;
        const SIPProfile fresh;
        QVERIFY(!QUuid::fromString(profile.id).isNull());
        QVERIFY(profile.id != fresh.id);
        QCOMPARE(profile.label, label);
        QCOMPARE(profile.host, QStringLiteral("sip.acme.example"));
        QCOMPARE(profile.port, qint64(5061));
        QCOMPARE(profile.transport, transport);
        QCOMPARE(profile.username, QStringLiteral("1001"));
        QCOMPARE(profile.authUser, QStringLiteral("1001"));
        QCOMPARE(profile.proxy, proxy);
        QCOMPARE(profile.srtp, true);
        QCOMPARE(profile.pbxManaged, true);
        QCOMPARE(profile.pbxOrigin, session.server.origin());
        QCOMPARE(profile.pbxUserID, QStringLiteral("u-7"));
        QCOMPARE(profile.pbxCompany, std::optional(companySlug));
        QCOMPARE(profile.stun, fresh.stun);
        QCOMPARE(profile.nat, fresh.nat);
        QCOMPARE(profile.localPort, fresh.localPort);
        QCOMPARE(profile.rtpMin, fresh.rtpMin);
        QCOMPARE(profile.rtpMax, fresh.rtpMax);
        QCOMPARE(outcome.value->second, testPassword);
    }

    void importOvertakenBySessionReset()
    {
        SignedIn session(member("u1", lineRights));
        QVERIFY(session.signedIn);
        session.server.route(
            "GET", "/api/sip/extensions", Reply::json(200, extensions(server())).after(std::chrono::milliseconds(300)));
        auto pending = startTask(session.client->provisioning());
        QVERIFY(session.server.waitForRequests(1));
        session.signInAgain(member("u2", lineRights));
        QVERIFY(pending.wait());
        QVERIFY(pending.outcome().cancelled());
        QVERIFY(session.server.requests("GET", "/api/sip/password").isEmpty());
    }

    void handEnteredLinePassesWithoutRequest()
    {
        SignedIn session(member("u1", lineRights));
        QVERIFY(awaitTask(session.client->logout()).succeeded());
        session.server.clearRequests();
        SIPProfile profile;
        profile.host = QStringLiteral("sip.other.example");
        profile.username = QStringLiteral("alice");
        QVERIFY(awaitTask(session.client->verifyLineAvailable(profile)).succeeded());
        QVERIFY(session.server.requests().isEmpty());
    }

    void lineOfAnotherSession_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("signed out") << "signedOut";
        QTest::newRow("another origin") << "origin";
        QTest::newRow("another user") << "user";
        QTest::newRow("another extension") << "extension";
        QTest::newRow("no company") << "noCompany";
        QTest::newRow("another company of the same origin") << "company";
    }

    void lineOfAnotherSession()
    {
        QFETCH(QString, change);
        SignedIn session(member("u1", lineRights));
        QVERIFY(session.signedIn);
        session.server.route("GET", "/api/sip/extensions", Reply::json(200, extensions(server())));
        SIPProfile profile = managedLine(session);
        if (change == u"signedOut")
            QVERIFY(awaitTask(session.client->logout()).succeeded());
        else if (change == u"origin")
            profile.pbxOrigin = QStringLiteral("https://pbx.example.com");
        else if (change == u"user")
            profile.pbxUserID = QStringLiteral("u2");
        else if (change == u"extension")
            profile.username = QStringLiteral("1002");
        else if (change == u"noCompany")
            profile.pbxCompany = std::nullopt;
        else if (change == u"company")
            session.client->companySlug.set(QStringLiteral("other"));
        session.server.clearRequests();

        const auto outcome = awaitTask(session.client->verifyLineAvailable(profile));
        QCOMPARE(outcome.message(), messageE);
        QVERIFY(session.server.requests().isEmpty());
    }

    void lineAvailability_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("message");
        QTest::newRow("free") << Reply::json(200, extensions(server(), false)) << "";
        // Only the session matters here: a disabled service is the platform's to refuse.
        QTest::newRow("free, service off")
            << Reply::json(200, extensions(server({{"status", QJsonObject{{"enabled", false}}}}), false)) << "";
        QTest::newRow("platform cannot tell") << Reply::json(200, extensions(server(), std::nullopt)) << messageF;
        QTest::newRow("another phone registered") << Reply::json(200, extensions(server(), true)) << messageG;
        QTest::newRow("refused") << Reply::json(500, QByteArray("oops")) << "PBX respondió HTTP 500.";
    }

    void lineAvailability()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, message);
        SignedIn session(member("u1", lineRights));
        QVERIFY(session.signedIn);
        session.server.route("GET", "/api/sip/extensions", reply);

        const auto outcome = awaitTask(session.client->verifyLineAvailable(managedLine(session)));
        QVERIFY(outcome.finished);
        QCOMPARE(outcome.message(), message);
        QCOMPARE(session.server.requests("GET", "/api/sip/extensions").size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestProvisioning)
#include "tst_provisioning.moc"
