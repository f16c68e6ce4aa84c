// Sign-in, server choice, company list and sign-out against the stand-in platform.

#include "platformfixture.h"

#include <QTest>

using namespace fixture;

// Drives the client through sign-in, server choice, company loading and sign-out over HTTP, and
// checks both ends: the client's observable fields and the requests the server recorded. Every
// test builds its own server, temporary directory and client, so nothing carries over between
// tests. Routes are registered before the call that needs them, and a later route for the same
// method and path replaces the earlier one. awaitTask runs an operation to its end, while
// startTask leaves it running so that a second one can overlap it. Failures of a sign-in show up
// in the client's fields, not in the task's outcome.
Q_DECLARE_METATYPE(tarnel::testing::Reply)

namespace {

// Expected whenever a call that needs the session gets a 401, including calls made after sign-out.
// The comparisons are exact, so a change of wording in the client has to be repeated here.
const QString expiredMessage = QStringLiteral("La sesión de PBX venció. Inicia sesión de nuevo.");
// Expected after a sign-out that the server did not confirm. The local session is gone in that
// case too.
const QString logoutNotice = QStringLiteral("Sesión local cerrada. No se pudo confirmar la revocación en PBX.");
const QString originMessage
    = QStringLiteral("Indica el origen HTTPS de Tarnel, sin ruta ni credenciales. HTTP solo se admite en localhost.");

// An empty optional removes the key instead of writing null, so the row built from it covers a
// user object in which the company field is absent.
QJsonObject userWithCompany(const std::optional<QJsonObject> &company)
{
    QJsonObject me = user();
    if (company)
        me.insert("company", *company);
    else
        me.remove("company");
    return me;
}

// A login answer needs the cookie as well as the user: the /auth/me route in signInSequences
// answers 401 to a request that does not bring the session cookie back.
Reply loginAnswer(const QJsonObject &me)
{
    return Reply::json(200, bytes(me)).withHeader("Set-Cookie", sessionCookie + "; Path=/; HttpOnly");
}

} // namespace

// QTest runs the private slots as tests. A slot ending in _data is not a test of its own: it fills
// the table for the slot with the same name, which then runs once per row.
class TestSignIn : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void signInSucceeds()
    {
        TestPlatform server;
        const QJsonObject me = user(QStringLiteral("u7"), {"phone.use", "crm.read"});
        // Both lists name forms here, and a fourth request for the forms follows. signInSequences
        // leaves the second list empty and counts three requests.
        routeSignIn(server, me, bytes(capabilities({"forms"}, {"forms"})));
        server.route("GET", "/api/forms/", Reply::json(200, QByteArray("[]")));
        QTemporaryDir dir;
        const auto client = makeClient(dir);
        // The extra slash shows that the address is normalised: origin, baseURL and the stored
        // pbxURL are all expected below without it.
        client->baseURL.set(server.origin() + QStringLiteral("/"));
        int busyWrites = 0;
        // Subscribing does not call back at once; selectSameOriginDoesNothing relies on the same
        // counter staying at zero.
        client->busy.subscribe(this, [&] { ++busyWrites; });

        const auto outcome
            = awaitTask(client->login(QStringLiteral("ana"), testPassword, QStringLiteral("acme"), true));
        QVERIFY(outcome.succeeded());

        // QCOMPARE wants the same type on both sides, so the decoded user is wrapped in an
        // optional like the field it is compared with.
        QCOMPARE(client->user.get(), std::optional(decodedUser(me)));
        QCOMPARE(client->origin(), server.origin());
        QCOMPARE(client->baseURL.get(), server.origin());
        QCOMPARE(client->companySlug.get(), QStringLiteral("acme"));
        QCOMPARE(client->isDemo.get(), false);
        QVERIFY(client->capabilities.get().has_value());
        QVERIFY(client->formsAllowed());
        QCOMPARE(client->error.get(), QString());
        QCOMPARE(client->busy.get(), false);
        // One write sets the flag when the sign-in starts and one clears it at the end. A third
        // would mean that one of the steps toggles it on its own and observers see it flicker.
        QCOMPARE(busyWrites, 2);
        QCOMPARE(client->loginStatus(), qint64(200));
        QCOMPARE(storedPreference(dir, QStringLiteral("pbxURL")).toString(), server.origin());

        // The sign-in body, then the session cookie on the following calls.
        const QList<Request> requests = server.requests();
        // The order is part of the check: login, then the user, then the capabilities, then the
        // forms, with the requests indexed from 0 to 3 below.
        QCOMPARE(requests.size(), 4);
        QCOMPARE(requests[0].path, QStringLiteral("/api/auth/login"));
        const QJsonObject body = requests[0].json();
        // The whole object is compared, so an additional field fails as much as a missing one. The
        // last argument of login arrives as takeover, while remember is sent as false. The inner
        // parentheses keep the commas of the braces from splitting the macro's arguments.
        QCOMPARE(body,
            (QJsonObject{{"username", "ana"}, {"password", testPassword}, {"company", "acme"}, {"remember", false},
                {"takeover", true}}));
        // No session exists yet, so the login request must not carry a cookie. It is the answer to
        // this request that sets it.
        QVERIFY(requests[0].cookies.isEmpty());
        QCOMPARE(requests[1].path, QStringLiteral("/api/auth/me"));
        QCOMPARE(requests[1].cookies.value("sid"), QStringLiteral("s3ss10n"));
        QCOMPARE(requests[2].path, QStringLiteral("/api/capabilities"));
        QCOMPARE(requests[2].cookies.value("sid"), QStringLiteral("s3ss10n"));
        // Forms are allowed to this user, so the sign-in loads them last.
        QCOMPARE(requests[3].path, QStringLiteral("/api/forms/"));
    }

    // Each row scripts the three answers of a sign-in and the state it must leave. The rows are
    // ordered by the step that differs: the user's company, the capabilities, the login itself,
    // then /auth/me.
    void signInSequences_data()
    {
        QTest::addColumn<Reply>("loginReply");
        QTest::addColumn<Reply>("meReply");
        QTest::addColumn<Reply>("capabilitiesReply");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("error");
        // Holds the HTTP status of the login call alone. It stays 200 in the rows where a later
        // step fails and the user ends up signed out.
        QTest::addColumn<qint64>("loginStatus");
        QTest::addColumn<QString>("companySlug");
        QTest::addColumn<bool>("isDemo");
        QTest::addColumn<bool>("hasCapabilities");
        // Tells how far the sequence went: 1 means it stopped at the login, 2 at /auth/me, and 3
        // that the capabilities were asked for as well.
        QTest::addColumn<int>("requests");

        const QJsonObject me = user();
        const Reply ok = loginAnswer(me);
        const Reply meOk = Reply::json(200, bytes(me));
        const Reply caps = Reply::json(200, bytes(capabilities({"forms"}, {})));

        // The company's mode decides isDemo, and its slug replaces the one that was typed: the
        // test types "acme-arg" and expects "clinic".
        QTest::newRow("demo company") << loginAnswer(userWithCompany(company("clinic", "demo")))
                                      << Reply::json(200, bytes(userWithCompany(company("clinic", "demo")))) << caps
                                      << true << "" << qint64(200) << "clinic" << true << true << 3;
        // The mode is compared with its case, so "Demo" does not count. The login answer carries
        // the default company here, which shows that the slug "clinic" is taken from /auth/me.
        QTest::newRow("mode Demo is not demo")
            << ok << Reply::json(200, bytes(userWithCompany(company("clinic", "Demo")))) << caps << true << ""
            << qint64(200) << "clinic" << false << true << 3;
        // With no company in the user object, the slug falls back to the one typed at sign-in,
        // "acme-arg".
        QTest::newRow("user without company") << ok << Reply::json(200, bytes(userWithCompany(std::nullopt))) << caps
                                              << true << "" << qint64(200) << "acme-arg" << false << true << 3;
        // A null body is a valid answer that grants nothing: no error is shown, the capabilities
        // stay empty and the sign-in stands.
        QTest::newRow("capabilities null") << ok << meOk << Reply::json(200, QByteArray("null")) << true << ""
                                           << qint64(200) << "acme" << false << false << 3;
        // Failing to read the capabilities does not undo the sign-in. The user stays, and the
        // error joins a fixed introduction with the reason, here the HTTP status.
        QTest::newRow("capabilities fail")
            << ok << meOk << Reply::json(500, QByteArray()) << true
            << "No se pudieron consultar los módulos de esta cuenta: PBX respondió HTTP 500." << qint64(200) << "acme"
            << false << false << 3;
        // The body is valid JSON but its grants field does not decode. The outcome matches a
        // failed request: signed in, no capabilities, and a message that names the field.
        QTest::newRow("capabilities of the wrong shape")
            << ok << meOk << Reply::json(200, QByteArray("{\"grants\":[]}")) << true
            << "No se pudieron consultar los módulos de esta cuenta: La respuesta del servidor no tiene el formato "
               "esperado: el campo «grants»…"
            << qint64(200) << "acme" << false << false << 3;
        // An error text sent by the server takes precedence over the client's own wording for a
        // 401. The sequence ends after one request.
        QTest::newRow("401 with an error text")
            << Reply::json(401, QByteArray("{\"error\":\"Clave vencida.\"}")) << meOk << caps << false
            << "Clave vencida." << qint64(401) << "" << false << false << 1;
        // Without a text from the server, a 401 on the login means wrong credentials. The same
        // status on /auth/me is reported as an expired session instead.
        QTest::newRow("401 plain") << Reply::json(401, QByteArray()) << meOk << caps << false
                                   << "Usuario o contraseña de PBX incorrectos." << qint64(401) << "" << false << false
                                   << 1;
        QTest::newRow("409 with an error text")
            << Reply::json(409, QByteArray("{\"error\":\"La cuenta ya tiene una sesión abierta.\"}")) << meOk << caps
            << false << "La cuenta ya tiene una sesión abierta." << qint64(409) << "" << false << false << 1;
        // The body is not JSON, so no error text can be read from it and the message falls back to
        // the bare status.
        QTest::newRow("429 plain") << Reply::json(429, QByteArray("<html/>")) << meOk << caps << false
                                   << "PBX respondió HTTP 429." << qint64(429) << "" << false << false << 1;
        // A 200 is not enough: the body must decode as a user. The status is still recorded as 200
        // although nobody is signed in.
        QTest::newRow("login answer is not a user")
            << Reply::json(200, QByteArray("{\"ok\":true}")) << meOk << caps << false
            << "La respuesta del servidor no tiene el formato esperado: el campo «id»…" << qint64(200) << "" << false
            << false << 1;
        // The login was accepted but its session is refused one step later. Nothing of the
        // accepted login may remain, so the slug and the origin are empty again.
        QTest::newRow("me expired") << ok << Reply::json(401, QByteArray()) << caps << false << expiredMessage
                                    << qint64(200) << "" << false << false << 2;
        // Truncated JSON has a message of its own, different from the one for valid JSON with a
        // missing field.
        QTest::newRow("me malformed") << ok << Reply::json(200, QByteArray("{\"id\":")) << caps << false
                                      << "La respuesta del servidor no tiene el formato esperado (no es JSON válido)."
                                      << qint64(200) << "" << false << false << 2;
        // The cookie's Domain does not match the server's host, so the client must drop it.
        // /auth/me then arrives without sid and gets a 401, although this row's meReply is a good
        // one.
        QTest::newRow("cookie for another host is not kept")
            << Reply::json(200, bytes(me)).withHeader("Set-Cookie", "sid=s3ss10n; Domain=evil.example; Path=/") << meOk
            << caps << false << expiredMessage << qint64(200) << "" << false << false << 2;
    }

    void signInSequences()
    {
        QFETCH(Reply, loginReply);
        QFETCH(Reply, meReply);
        QFETCH(Reply, capabilitiesReply);
        QFETCH(bool, signedIn);
        QFETCH(QString, error);
        QFETCH(qint64, loginStatus);
        QFETCH(QString, companySlug);
        QFETCH(bool, isDemo);
        QFETCH(bool, hasCapabilities);
        QFETCH(int, requests);

        TestPlatform server;
        server.route("POST", "/api/auth/login", loginReply);
        // The platform knows its session by the cookie.
        server.route("GET", "/api/auth/me", [meReply](const Request &request) {
            // The cookie is checked before the row's answer is used. A client that loses or
            // rejects the cookie therefore gets a 401 whatever meReply says.
            if (request.cookies.value("sid") != QLatin1String("s3ss10n"))
                return Reply::json(401, QByteArray());
            return meReply;
        });
        server.route("GET", "/api/capabilities", capabilitiesReply);
        QTemporaryDir dir;
        const auto client = makeClient(dir);
        client->baseURL.set(server.origin());

        // The typed slug differs from every slug the server sends, so the expected value tells
        // where the client took it from. The task succeeds in the failing rows too, since login
        // reports through the client's fields.
        QVERIFY(awaitTask(client->login(QStringLiteral("ana"), testPassword, QStringLiteral("acme-arg"), false))
                    .succeeded());
        QCOMPARE(client->user.get().has_value(), signedIn);
        // A non-empty origin goes with a signed-in user, so a failed sign-in has to leave it
        // empty.
        QCOMPARE(client->origin().isEmpty(), !signedIn);
        // A text ending in "…" is the beginning of the decoder's own sentence.
        if (error.endsWith(QStringLiteral("…")))
            QVERIFY2(client->error.get().startsWith(error.chopped(1)), qPrintable(client->error.get()));
        else
            QCOMPARE(client->error.get(), error);
        QCOMPARE(client->loginStatus(), loginStatus);
        QCOMPARE(client->companySlug.get(), companySlug);
        QCOMPARE(client->isDemo.get(), isDemo);
        QCOMPARE(client->capabilities.get().has_value(), hasCapabilities);
        QCOMPARE(client->busy.get(), false);
        QCOMPARE(server.requests().size(), requests);
        // The server address is stored once the sign-in has succeeded. A failed attempt leaves no
        // preference behind.
        QCOMPARE(storedPreference(dir, QStringLiteral("pbxURL")).isValid(), signedIn);
    }

    void signInFailsBeforeAnswer_data()
    {
        // An empty base stands for the server's own origin, which is not known until the server
        // runs.
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("refusedConnection");
        QTest::addColumn<QString>("error");
        QTest::newRow("invalid origin") << "ftp://127.0.0.1" << false << originMessage;
        QTest::newRow("connection refused") << "" << true << "El servidor rechazó la conexión.";
    }

    // Starts from a working session, so that the failing second attempt has a user, an origin and
    // a login status of 200 to wipe out.
    void signInFailsBeforeAnswer()
    {
        QFETCH(QString, base);
        QFETCH(bool, refusedConnection);
        QFETCH(QString, error);
        TestPlatform server;
        routeSignIn(server);
        QTemporaryDir dir;
        const auto client = makeClient(dir);
        QVERIFY(signIn(*client, server));
        client->baseURL.set(base.isEmpty() ? server.origin() : base);
        // The server closes after the first sign-in, so its address is still well formed but
        // nothing listens there any more.
        if (refusedConnection)
            server.close();

        QVERIFY(
            awaitTask(client->login(QStringLiteral("ana"), testPassword, QStringLiteral("acme"), false)).succeeded());
        // The sign-in resets first, so a failure always leaves the client signed out.
        QVERIFY(!client->user.get());
        QCOMPARE(client->origin(), QString());
        // Zero means that no login answer was received. The 200 of the first sign-in must not
        // survive into this attempt.
        QCOMPARE(client->loginStatus(), qint64(0));
        QCOMPARE(client->error.get(), error);
        QCOMPARE(client->busy.get(), false);
    }

    // The login answer is small and passes, so the failure comes at the second step, when the
    // client already holds a cookie and a user from the login.
    void tooLargeAnswerLeavesNoPartialState()
    {
        TestPlatform server;
        routeSignIn(server);
        // Replaces the answer set by routeSignIn, so it has to come after it. The body has 200 *
        // 1024 = 204800 filler bytes, well over the limit of 65536 set below.
        server.route("GET", "/api/auth/me", Reply::json(200, "{\"id\":\"" + QByteArray(200 * 1024, 'x') + "\"}"));
        QTemporaryDir dir;
        PBXClientOptions options;
        options.maxAnswerBytes = 64 * 1024;
        const auto client = makeClient(dir, false, options);
        QVERIFY(!signIn(*client, server));
        QCOMPARE(client->error.get(), QStringLiteral("La respuesta del servidor es demasiado grande."));
        QCOMPARE(client->origin(), QString());
        QCOMPARE(client->companySlug.get(), QString());
    }

    void secondSignInWhileBusyReturns()
    {
        TestPlatform server;
        routeSignIn(server);
        // The delay keeps the first sign-in open long enough for the second call to start and
        // return in the meantime.
        server.route("POST", "/api/auth/login", loginAnswer(user()).after(std::chrono::milliseconds(200)));
        QTemporaryDir dir;
        const auto client = makeClient(dir);
        client->baseURL.set(server.origin());

        auto first = startTask(client->login(QStringLiteral("ana"), testPassword, QStringLiteral("acme"), false));
        // startTask has already run the login up to its first wait, so the flag is set before the
        // event loop turns again. The second call depends on that.
        QVERIFY(client->busy.get());
        // The arguments differ from the first call's, yet the call succeeds without sending
        // anything or changing the first one's result.
        const auto second = awaitTask(client->login(QStringLiteral("otro"), testPassword, QStringLiteral("x"), true));
        QVERIFY(second.succeeded());
        // Proves that the second call returned by itself instead of queueing behind the first.
        QVERIFY(!first.finished());
        QVERIFY(first.wait());
        QVERIFY(client->user.get().has_value());
        QCOMPARE(server.requests("POST", "/api/auth/login").size(), 1);
    }

    // A sign-in refused while another operation runs does not report the previous attempt's outcome.
    void refusedSignInForgetsTheLastOutcome()
    {
        TestPlatform server;
        routeSignIn(server);
        server.route(
            "POST", "/api/auth/login", Reply::json(409, QByteArray("{\"error\":\"Ya tienes una sesión abierta.\"}")));
        QTemporaryDir dir;
        const auto client = makeClient(dir);
        client->baseURL.set(server.origin());
        QVERIFY(awaitTask(client->login(QStringLiteral("ana"), testPassword, QStringLiteral("acme"), false)).finished);
        QCOMPARE(client->loginStatus(), qint64(409));
        QVERIFY(!client->loginCancelled());

        // Sets the flag by hand to imitate another running operation, so that login is turned away
        // before it sends anything.
        client->busy.set(true);
        QVERIFY(awaitTask(client->login(QStringLiteral("ana"), testPassword, QStringLiteral("acme"), true)).finished);
        // The 409 of the earlier attempt is gone. Zero together with loginCancelled tells a caller
        // that this attempt had no answer, so it cannot take the old conflict for a new one.
        QCOMPARE(client->loginStatus(), qint64(0));
        QVERIFY(client->loginCancelled());
        QCOMPARE(server.requests("POST", "/api/auth/login").size(), 1);
    }

    // Two values identify a session. The scope is built from origin, slug and user id and is equal
    // after signing in again; the supervision key also changes with each sign-in, so work tied to
    // the old key can be recognised as outdated.
    void sameUserTwiceKeepsScopeRenewsSupervisionKey()
    {
        TestPlatform server;
        routeSignIn(server, user(QStringLiteral("u1"), {"operations.read"}));
        QTemporaryDir dir;
        const auto client = makeClient(dir);
        QVERIFY(signIn(*client, server));
        const QString scope = client->sessionScope();
        const QString key = client->supervisionKey();
        QVERIFY(signIn(*client, server));
        QCOMPARE(client->sessionScope(), scope);
        QCOMPARE(client->sessionScope(), server.origin() + QStringLiteral("|acme|u1"));
        QVERIFY(client->supervisionKey() != key);
        // The key ends with the slug, the user id and the permissions. A change of permissions
        // therefore changes the key as well.
        QVERIFY(client->supervisionKey().endsWith(QStringLiteral("|acme|u1|operations.read")));
    }

    void signOut_data()
    {
        QTest::addColumn<bool>("signedInFirst");
        QTest::addColumn<Reply>("logoutReply");
        QTest::addColumn<QString>("error");
        // The test writes "before" into the error first, so this value means that the sign-out
        // left the error alone.
        QTest::newRow("confirmed") << true << Reply::json(200, QByteArray("{}")) << "before";
        // A 204 has no body to decode and still counts as a confirmation.
        QTest::newRow("confirmed with 204") << true << Reply::raw(204, {}, {}) << "before";
        QTest::newRow("refused") << true << Reply::json(500, QByteArray("{\"error\":\"x\"}")) << logoutNotice;
        // A 401 here does not produce the expired-session message: to the sign-out it is one more
        // unconfirmed revocation.
        QTest::newRow("expired") << true << Reply::json(401, QByteArray()) << logoutNotice;
        // The request is sent even without a session, so the answer still decides whether the
        // notice appears.
        QTest::newRow("never signed in") << false << Reply::json(200, QByteArray("{}")) << "before";
        QTest::newRow("never signed in, 401") << false << Reply::json(401, QByteArray()) << logoutNotice;
    }

    void signOut()
    {
        QFETCH(bool, signedInFirst);
        QFETCH(Reply, logoutReply);
        QFETCH(QString, error);
        TestPlatform server;
        routeSignIn(server);
        server.route("POST", "/api/auth/logout", logoutReply);
        QTemporaryDir dir;
        const auto client = makeClient(dir);
        client->baseURL.set(server.origin());
        if (signedInFirst)
            QVERIFY(signIn(*client, server));
        client->error.set(QStringLiteral("before"));
        const QUuid generation = client->generation();

        QVERIFY(awaitTask(client->logout()).succeeded());
        QCOMPARE(client->error.get(), error);
        QVERIFY(!client->user.get());
        QCOMPARE(client->origin(), QString());
        // The generation changes on every sign-out in this table, also when nobody was signed in,
        // so that answers to earlier requests can be told apart and dropped.
        QVERIFY(client->generation() != generation);
        const QList<Request> logouts = server.requests("POST", "/api/auth/logout");
        QCOMPARE(logouts.size(), 1);
        QCOMPARE(logouts[0].body, QByteArray("{}"));
        // A missing cookie reads as an empty string, which is what the rows without a session
        // expect.
        QCOMPARE(logouts[0].cookies.value("sid"), signedInFirst ? QStringLiteral("s3ss10n") : QString());

        // The cookie went with the session.
        server.clearRequests();
        // Paths are given without the /api prefix, which the client adds. The call still reaches
        // the server after sign-out, because baseURL stays set although origin is empty.
        QCOMPARE(awaitTask(client->request<PBXUser>(QStringLiteral("/auth/me"))).message(), expiredMessage);
        QVERIFY(server.requests()[0].cookies.isEmpty());
    }

    void selectSameOriginDoesNothing_data()
    {
        QTest::addColumn<QString>("written");
        // The %1 in these rows is filled with the server's port. Each spelling normalises to the
        // origin already in use.
        QTest::newRow("capitals") << "HTTP://127.0.0.1:%1";
        QTest::newRow("trailing slash") << "http://127.0.0.1:%1/";
        QTest::newRow("blanks") << "  http://127.0.0.1:%1\n";
    }

    // Choosing the current server again must not cost the user the session: no sign-out, no new
    // generation and no write to busy.
    void selectSameOriginDoesNothing()
    {
        QFETCH(QString, written);
        TestPlatform server;
        routeSignIn(server);
        QTemporaryDir dir;
        const auto client = makeClient(dir);
        QVERIFY(signIn(*client, server));
        server.clearRequests();
        const QUuid generation = client->generation();
        int busyWrites = 0;
        client->busy.subscribe(this, [&] { ++busyWrites; });

        QVERIFY(awaitTask(client->selectServer(written.arg(server.port()))).succeeded());
        QCOMPARE(busyWrites, 0);
        QCOMPARE(client->generation(), generation);
        QVERIFY(client->user.get().has_value());
        // Lets the event loop run for a moment, so that a request sent late would be recorded
        // before the list is checked.
        QTest::qWait(20);
        QVERIFY(server.requests().isEmpty());
    }

    void selectServerWhileSignedIn_data()
    {
        QTest::addColumn<Reply>("logoutReply");
        QTest::newRow("logout confirmed") << Reply::json(200, QByteArray("{}"));
        QTest::newRow("logout refused") << Reply::json(500, QByteArray());
    }

    // Switching servers signs out of the old one, stores the new address and loads its companies.
    // The refused row shows that an unconfirmed sign-out does not stop the switch.
    void selectServerWhileSignedIn()
    {
        QFETCH(Reply, logoutReply);
        TestPlatform first;
        TestPlatform second;
        routeSignIn(first);
        first.route("POST", "/api/auth/logout", logoutReply);
        routeSignIn(second);
        second.route("GET", "/api/companies", Reply::json(200, QByteArray("[{\"slug\":\"b\",\"name\":\"B\"}]")));
        QTemporaryDir dir;
        const auto client = makeClient(dir);
        QVERIFY(signIn(*client, first));
        // An earlier list is put in place to show that the new server's companies replace it
        // instead of being added.
        client->companies.set({PBXCompanyOption{QStringLiteral("a"), QStringLiteral("A")}});

        QVERIFY(awaitTask(client->selectServer(second.origin())).succeeded());
        QCOMPARE(first.requests("POST", "/api/auth/logout").size(), 1);
        // Unlike a plain sign-out, the switch keeps quiet about a refused revocation.
        QCOMPARE(client->error.get(), QString());
        QCOMPARE(client->baseURL.get(), second.origin());
        // The choice is stored at once, before anyone signs in on the new server.
        QCOMPARE(storedPreference(dir, QStringLiteral("pbxURL")).toString(), second.origin());
        QVERIFY(!client->user.get());
        QCOMPARE(client->busy.get(), false);
        QCOMPARE(client->companies.get(), (QList<PBXCompanyOption>{{QStringLiteral("b"), QStringLiteral("B")}}));
        const QList<Request> companies = second.requests("GET", "/api/companies");
        QCOMPARE(companies.size(), 1);
        // The old session must not reach the new server. Both run on the same host and differ by
        // port, and cookies are not separated by port, so the client has to clear them itself.
        QVERIFY(companies[0].cookies.isEmpty());

        // Signing in on the second instance sends only its own cookie.
        QVERIFY(signIn(*client, second));
        QCOMPARE(client->origin(), second.origin());
        QCOMPARE(second.requests("GET", "/api/auth/me").last().cookies.size(), 1);
    }

    // Without a session, choosing the same server is not a no-op: the stored form is replaced by
    // the normalised one and the companies are loaded. No sign-out is sent, as there is nothing to
    // end.
    void selectServerOfStoredUnnormalisedOrigin()
    {
        TestPlatform server;
        routeSignIn(server);
        QTemporaryDir dir;
        const auto client = makeClient(dir);
        client->baseURL.set(server.origin() + QStringLiteral("/"));
        QVERIFY(awaitTask(client->selectServer(server.origin())).succeeded());
        QCOMPARE(client->baseURL.get(), server.origin());
        QCOMPARE(server.requests("GET", "/api/companies").size(), 1);
        QVERIFY(server.requests("POST", "/api/auth/logout").isEmpty());
    }

    void selectServerRefusals()
    {
        TestPlatform server;
        routeSignIn(server);
        server.route("POST", "/api/auth/login", loginAnswer(user()).after(std::chrono::milliseconds(200)));
        QTemporaryDir dir;
        const auto client = makeClient(dir);
        client->baseURL.set(server.origin());

        // Plain HTTP is refused for a host that is not local. The refusal comes back as the task's
        // error and baseURL stays as it was.
        const auto invalid = awaitTask(client->selectServer(QStringLiteral("http://pbx.example.com")));
        QCOMPARE(invalid.message(), originMessage);
        QCOMPARE(client->baseURL.get(), server.origin());

        auto signingIn = startTask(client->login(QStringLiteral("ana"), testPassword, QStringLiteral("acme"), false));
        // This address is acceptable, so the running sign-in is the one reason to refuse it. The
        // sign-in must then finish as if nothing had been asked.
        const auto whileBusy = awaitTask(client->selectServer(QStringLiteral("https://pbx.example.com")));
        QCOMPARE(whileBusy.message(), QStringLiteral("Espera a que termine la conexión actual."));
        QVERIFY(signingIn.wait());
        QCOMPARE(client->baseURL.get(), server.origin());
        QVERIFY(client->user.get().has_value());
    }

    void requestOverTakenBySelectServerIsCancelled()
    {
        TestPlatform first;
        TestPlatform second;
        routeSignIn(first);
        routeSignIn(second);
        // The answer would come long after the switch, so the request is certain to be pending
        // when the server changes.
        first.route("GET", "/api/phone", Reply::json(200, QByteArray("{}")).after(std::chrono::seconds(2)));
        QTemporaryDir dir;
        const auto client = makeClient(dir);
        QVERIFY(signIn(*client, first));
        auto pending = startTask(client->request<EmptyResponse>(QStringLiteral("/phone")));
        // The log was not cleared after the sign-in, so its requests count towards the four.
        // Waiting here ensures that the /phone call has reached the server before the switch.
        QVERIFY(first.waitForRequests(4));
        QVERIFY(awaitTask(client->selectServer(second.origin())).succeeded());
        QVERIFY(pending.wait());
        // The caller sees a cancellation rather than a failure, and no error text is left for the
        // user.
        QVERIFY(pending.outcome().cancelled());
        QCOMPARE(client->error.get(), QString());
    }

    void companies_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<int>("count");
        QTest::newRow("list") << Reply::json(
            200, QByteArray("[{\"slug\":\"a\",\"name\":\"A\"},{\"slug\":\"b\",\"name\":\"B\"}]"))
                              << 2;
        QTest::newRow("error status") << Reply::json(500, QByteArray()) << 0;
        // The entry lacks its name, and one entry that does not decode makes the whole list empty.
        QTest::newRow("wrong shape") << Reply::json(200, QByteArray("[{\"slug\":\"a\"}]")) << 0;
        QTest::newRow("not JSON") << Reply::raw(200, "<html/>", "text/html") << 0;
    }

    void companies()
    {
        QFETCH(Reply, reply);
        QFETCH(int, count);
        TestPlatform server;
        server.route("GET", "/api/companies", reply);
        QTemporaryDir dir;
        const auto client = makeClient(dir);
        client->baseURL.set(server.origin());
        // The old entry shows that a failed load empties the list instead of keeping what was
        // there. The failure itself is silent: the task succeeds and error stays empty.
        client->companies.set({PBXCompanyOption{QStringLiteral("old"), QStringLiteral("Old")}});
        QVERIFY(awaitTask(client->loadCompanies()).succeeded());
        QCOMPARE(client->companies.get().size(), count);
        QCOMPARE(client->error.get(), QString());
    }

    void companiesAnswerAfterResetIsDropped()
    {
        TestPlatform server;
        routeSignIn(server);
        server.route("GET", "/api/companies",
            Reply::json(200, QByteArray("[{\"slug\":\"a\",\"name\":\"A\"}]")).after(std::chrono::seconds(2)));
        QTemporaryDir dir;
        const auto client = makeClient(dir);
        client->baseURL.set(server.origin());
        const QList<PBXCompanyOption> old{{QStringLiteral("old"), QStringLiteral("Old")}};
        client->companies.set(old);
        auto loading = startTask(client->loadCompanies());
        // Without this wait the sign-out could come before the request was sent, and the test
        // would no longer cover an answer that arrives too late.
        QVERIFY(server.waitForRequests(1));
        QVERIFY(awaitTask(client->logout()).succeeded());
        QVERIFY(loading.wait());
        // The old list stays exactly as it was. An overtaken load neither stores its answer nor
        // empties the list, as a failed one would.
        QCOMPARE(client->companies.get(), old);
    }
};

// Runs without a GUI, on a core application. The moc file is included below because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSignIn)
#include "tst_signin.moc"
