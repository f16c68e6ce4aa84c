// The generic JSON request over the stand-in platform: statuses, headers, time-outs, resets, bad answers.

#include "platformfixture.h"

#include <QRegularExpression>
#include <QTest>
#include <QThread>

using namespace fixture;

// Lets a whole Reply be a data column, which timeOuts and tooLargeAnswer fetch by value.
Q_DECLARE_METATYPE(tarnel::testing::Reply)

namespace {

// Stands in a data row for the answer type of request<T>, which must be known at compile time. The
// column holds it as an int, and requestAs turns it back into a type.
enum AnswerKind { UserAnswer, EmptyAnswer, BoolMapAnswer, ListAnswer, OptionalUserAnswer };

// Flattens an outcome to one comparable text: a word for how it ended and, for errors with a
// message meant for people, that message unchanged. Decoding failures give the bare word, so the
// rows do not depend on the decoder's wording.
template <typename T> QString describe(const Outcome<T> &outcome)
{
    // Tested before the error: a task that has not ended may hold no error yet and would otherwise
    // read as ok.
    if (!outcome.finished)
        return QStringLiteral("unfinished");
    if (!outcome.error)
        return QStringLiteral("ok");
    if (outcome.cancelled())
        return QStringLiteral("cancelled");
    if (outcome.template failedWith<json::DecodeError>())
        return QStringLiteral("decode");
    if (outcome.template failedWith<NetworkError>())
        return QStringLiteral("network: ") + outcome.message();
    if (outcome.template failedWith<PhoneError>())
        return QStringLiteral("phone: ") + outcome.message();
    return QStringLiteral("other: ") + outcome.message();
}

// Runs one request to its end and describes it. The path is given without the /api prefix, which
// the client adds. The cases differ in the answer type alone.
QString requestAs(PBXClient &client, int kind, const QString &path, const QString &method = QStringLiteral("GET"),
    std::optional<QByteArray> body = std::nullopt)
{
    switch (kind) {
    case UserAnswer:
        return describe(awaitTask(client.request<PBXUser>(path, method, body)));
    case EmptyAnswer:
        return describe(awaitTask(client.request<EmptyResponse>(path, method, body)));
    case BoolMapAnswer:
        return describe(awaitTask(client.request<QMap<QString, bool>>(path, method, body)));
    case ListAnswer:
        return describe(awaitTask(client.request<QList<PBXCompanyOption>>(path, method, body)));
    case OptionalUserAnswer:
        return describe(awaitTask(client.request<std::optional<PBXUser>>(path, method, body)));
    }
    // An unknown kind gives an empty text, which matches none of the expected descriptions and so
    // fails the row.
    return {};
}

// Carries the "phone: " prefix of describe, since it is compared with that function's result and
// not with the bare message.
const QString expiredMessage = QStringLiteral("phone: La sesión de PBX venció. Inicia sesión de nuevo.");
const QString tooLargeMessage = QStringLiteral("phone: La respuesta del servidor es demasiado grande.");

} // namespace

// Each test builds its own platform first, then the directory, then the client, so that the client
// goes away before what it talks to and the directory it was made with. Most expectations are the
// texts of describe; what the platform recorded shows whether anything was really sent.
class TestTransport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The expected column is the text of describe. The resets column says whether the session is
    // dropped, seen in a new generation and an emptied company. The loginStatus column is the
    // status the client keeps from the login path, and stays 0 for all other paths.
    void statuses_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("resets");
        QTest::addColumn<qint64>("loginStatus");

        const QByteArray me = bytes(user());
        const QByteArray json = "application/json";
        QTest::newRow("200 record") << "/auth/me"
                                    << "GET" << 200 << me << json << int(UserAnswer) << "ok" << false << qint64(0);
        QTest::newRow("201 record") << "/auth/me"
                                    << "GET" << 201 << me << json << int(UserAnswer) << "ok" << false << qint64(0);
        // A 204 is decoded as if the body were {}: enough for EmptyResponse and for a map, which
        // comes out without entries.
        QTest::newRow("204 as an empty object")
            << "/blocks/b1"
            << "DELETE" << 204 << QByteArray() << QByteArray() << int(EmptyAnswer) << "ok" << false << qint64(0);
        QTest::newRow("204 as a map") << "/calls/c1/hold"
                                      << "POST" << 204 << QByteArray() << QByteArray() << int(BoolMapAnswer) << "ok"
                                      << false << qint64(0);
        QTest::newRow("204 as a list") << "/companies"
                                       << "GET" << 204 << QByteArray() << QByteArray() << int(ListAnswer) << "decode"
                                       << false << qint64(0);
        // EmptyResponse asks nothing of the content, so even a list passes.
        QTest::newRow("empty response takes any JSON")
            << "/auth/logout"
            << "POST" << 200 << QByteArray("[1,2]") << json << int(EmptyAnswer) << "ok" << false << qint64(0);
        // The same null body is a valid "no value" for an optional and, in the next row, a
        // decoding failure for a plain record.
        QTest::newRow("null for an optional")
            << "/capabilities"
            << "GET" << 200 << QByteArray("null") << json << int(OptionalUserAnswer) << "ok" << false << qint64(0);
        QTest::newRow("null for a record")
            << "/auth/me"
            << "GET" << 200 << QByteArray("null") << json << int(UserAnswer) << "decode" << false << qint64(0);
        // The empty object is put in for 204 alone. A 200 without a body has nothing to decode and
        // fails.
        QTest::newRow("200 empty body") << "/auth/me"
                                        << "GET" << 200 << QByteArray() << json << int(UserAnswer) << "decode" << false
                                        << qint64(0);
        QTest::newRow("200 malformed JSON") << "/auth/me"
                                            << "GET" << 200 << QByteArray("{\"id\":\"u1\",") << json << int(UserAnswer)
                                            << "decode" << false << qint64(0);
        QTest::newRow("200 record missing a field") << "/auth/me"
                                                    << "GET" << 200 << QByteArray("{\"id\":\"u1\",\"role\":\"agent\"}")
                                                    << json << int(UserAnswer) << "decode" << false << qint64(0);
        QTest::newRow("200 list for a record")
            << "/auth/me"
            << "GET" << 200 << QByteArray("[]") << json << int(UserAnswer) << "decode" << false << qint64(0);
        // With a success status a page that is not JSON counts as a decoding failure; the 403 row
        // with a page further down gives the status message instead.
        QTest::newRow("200 HTML page") << "/auth/me"
                                       << "GET" << 200 << QByteArray("<html>hola</html>") << QByteArray("text/html")
                                       << int(UserAnswer) << "decode" << false << qint64(0);
        // The login path leaves its HTTP status behind even on success: 200 here, while the same
        // record from /auth/me leaves 0.
        QTest::newRow("200 on login sets the status")
            << "/auth/login"
            << "POST" << 200 << me << json << int(UserAnswer) << "ok" << false << qint64(200);
        // A 401 on the login path means refused credentials, not an expired session: the server's
        // text is shown and nothing is reset.
        QTest::newRow("401 on login with an error text")
            << "/auth/login"
            << "POST" << 401 << QByteArray("{\"error\":\"Cuenta bloqueada.\"}") << json << int(UserAnswer)
            << "phone: Cuenta bloqueada." << false << qint64(401);
        QTest::newRow("401 on login without a body")
            << "/auth/login"
            << "POST" << 401 << QByteArray() << QByteArray() << int(UserAnswer)
            << "phone: Usuario o contraseña de PBX incorrectos." << false << qint64(401);
        // The error member counts when it is a string. A number is treated as if no text had come,
        // and the login path then falls back to its own sentence.
        QTest::newRow("401 on login with a numeric error")
            << "/auth/login"
            << "POST" << 401 << QByteArray("{\"error\":401}") << json << int(UserAnswer)
            << "phone: Usuario o contraseña de PBX incorrectos." << false << qint64(401);
        QTest::newRow("409 on login") << "/auth/login"
                                      << "POST" << 409 << QByteArray("{\"error\":\"Sesión abierta.\"}") << json
                                      << int(UserAnswer) << "phone: Sesión abierta." << false << qint64(409);
        QTest::newRow("401 elsewhere resets") << "/auth/me"
                                              << "GET" << 401 << QByteArray("{\"error\":\"x\"}") << json
                                              << int(UserAnswer) << expiredMessage << true << qint64(0);
        // The login path is compared whole, query included. With ?next=1 the 401 is handled like
        // one from any other path: the session is reset and loginStatus stays 0.
        QTest::newRow("login path with a query is not the login path")
            << "/auth/login?next=1"
            << "POST" << 401 << QByteArray("{\"error\":\"x\"}") << json << int(UserAnswer) << expiredMessage << true
            << qint64(0);
        QTest::newRow("403 with an error text")
            << "/reports"
            << "GET" << 403 << QByteArray("{\"error\":\"Sin permiso reports.read.\"}") << json << int(UserAnswer)
            << "phone: Sin permiso reports.read." << false << qint64(0);
        // A blank text is no text: the refusal still says something.
        QTest::newRow("403 with an empty error text")
            << "/reports"
            << "GET" << 403 << QByteArray("{\"error\":\"\"}") << json << int(UserAnswer)
            << "phone: PBX respondió HTTP 403." << false << qint64(0);
        QTest::newRow("409 with a blank error text")
            << "/appointments/templates/t1"
            << "PUT" << 409 << QByteArray("{\"error\":\"   \"}") << json << int(UserAnswer)
            << "phone: PBX respondió HTTP 409." << false << qint64(0);
        // The doubled backslashes send the JSON escapes \n and \t, which decode to a real line
        // break and a tab. Both are blanks, so the status message takes over.
        QTest::newRow("500 with a line break for error text")
            << "/phone"
            << "GET" << 500 << QByteArray("{\"error\":\"\\n\\t\"}") << json << int(UserAnswer)
            << "phone: PBX respondió HTTP 500." << false << qint64(0);
        // On the login path a blank text gives way to the credentials message, not to the HTTP 401
        // wording used elsewhere.
        QTest::newRow("401 on login with a blank error text")
            << "/auth/login"
            << "POST" << 401 << QByteArray("{\"error\":\" \"}") << json << int(UserAnswer)
            << "phone: Usuario o contraseña de PBX incorrectos." << false << qint64(401);
        // Text that is not blank stays exactly as sent, blanks included.
        QTest::newRow("403 with an error text between blanks")
            << "/reports"
            << "GET" << 403 << QByteArray("{\"error\":\"  Sin permiso.  \"}") << json << int(UserAnswer)
            << "phone:   Sin permiso.  " << false << qint64(0);
        QTest::newRow("403 with a numeric error")
            << "/reports"
            << "GET" << 403 << QByteArray("{\"error\":5}") << json << int(UserAnswer)
            << "phone: PBX respondió HTTP 403." << false << qint64(0);
        QTest::newRow("403 with an HTML page")
            << "/reports"
            << "GET" << 403 << QByteArray("<h1>Forbidden</h1>") << QByteArray("text/html") << int(UserAnswer)
            << "phone: PBX respondió HTTP 403." << false << qint64(0);
        // The word error is an element here, not the key of an object, so no text is found and the
        // status message is used.
        QTest::newRow("403 with a list") << "/reports"
                                         << "GET" << 403 << QByteArray("[\"error\"]") << json << int(UserAnswer)
                                         << "phone: PBX respondió HTTP 403." << false << qint64(0);
        QTest::newRow("404 without a body") << "/nothing"
                                            << "GET" << 404 << QByteArray() << QByteArray() << int(UserAnswer)
                                            << "phone: PBX respondió HTTP 404." << false << qint64(0);
        QTest::newRow("500 with an error text") << "/phone"
                                                << "GET" << 500 << QByteArray("{\"error\":\"Falla.\"}") << json
                                                << int(UserAnswer) << "phone: Falla." << false << qint64(0);
        QTest::newRow("503 plain text") << "/phone"
                                        << "GET" << 503 << QByteArray("busy") << QByteArray("text/plain")
                                        << int(UserAnswer) << "phone: PBX respondió HTTP 503." << false << qint64(0);
    }

    // Routes the row's answer, sends one request and checks the described outcome together with
    // the client state it leaves behind.
    void statuses()
    {
        QFETCH(QString, path);
        QFETCH(QString, method);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(int, answer);
        QFETCH(QString, expected);
        QFETCH(bool, resets);
        QFETCH(qint64, loginStatus);

        TestPlatform server;
        QVERIFY(server.isListening());
        // The platform matches a path without its query, so /auth/login?next=1 has to be routed as
        // /api/auth/login. The client still gets the full path.
        const QString routed = QStringLiteral("/api") + path.section(QLatin1Char('?'), 0, 0);
        server.route(method.toUtf8(), routed, Reply::raw(status, body, contentType));
        QTemporaryDir dir;
        const auto client = makeClient(dir);
        client->baseURL.set(server.origin());
        // A company is set so that a reset has something to clear; with an empty one the last
        // check could not tell the two cases apart.
        client->companySlug.set(QStringLiteral("acme"));
        // Taken before the request. A reset gives the client a new generation, so comparing
        // afterwards shows whether one happened.
        const QUuid generation = client->generation();

        // GET rows go out without a body, the others with an empty JSON object.
        QCOMPARE(
            requestAs(*client, answer, path, method, method == "GET" ? std::nullopt : std::optional(QByteArray("{}"))),
            expected);
        // One request exactly: an error answer is not tried again, nor does a reset send anything
        // of its own.
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(client->loginStatus(), loginStatus);
        QCOMPARE(client->generation() != generation, resets);
        // The company is emptied by a reset and kept otherwise, so this must agree with the
        // generation check above.
        QCOMPARE(client->companySlug.get().isEmpty(), resets);
    }

    void headersAndAddress()
    {
        TestPlatform server;
        server.route("GET", "/api/companies", Reply::json(200, QByteArray("[{\"slug\":\"acme\",\"name\":\"Acme\"}]")));
        server.route("POST", "/api/forms/entries", Reply::json(200, QByteArray("{}")));
        QTemporaryDir dir;
        const auto client = makeClient(dir);
        // Capitals, a trailing slash and blanks around the origin: sent to the normalised origin.
        client->baseURL.set(QStringLiteral(" ") + server.origin().toUpper() + QStringLiteral("/\n"));

        // Reaching the routed paths is itself the proof that the origin was cleaned up: the blank,
        // the line break, the slash and the capitals would each spoil the address if sent as
        // typed.
        QCOMPARE(requestAs(*client, ListAnswer, QStringLiteral("/companies")), QStringLiteral("ok"));
        QCOMPARE(requestAs(*client, EmptyAnswer, QStringLiteral("/forms/entries"), QStringLiteral("POST"),
                     QByteArray("{\"a\":1}")),
            QStringLiteral("ok"));

        const QList<Request> requests = server.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].method, QByteArray("GET"));
        QCOMPARE(requests[0].path, QStringLiteral("/api/companies"));
        // Both fixed headers go out with a GET too, although it has no body.
        QCOMPARE(requests[0].header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(requests[0].header("X-PBX-Request"), QByteArray("1"));
        QVERIFY(requests[0].body.isEmpty());
        // Nobody has signed in with this client, so there is no session cookie to send.
        QVERIFY(!requests[0].hasHeader("Cookie"));
        QCOMPARE(requests[1].method, QByteArray("POST"));
        QCOMPARE(requests[1].body, QByteArray("{\"a\":1}"));
        QCOMPARE(requests[1].header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(requests[1].header("X-PBX-Request"), QByteArray("1"));
    }

    // An empty base stands for the platform's own origin, whose port is not known until the test
    // runs. The rows with a base of their own test the origin, the others the path, and each group
    // has its own message.
    void refusedBeforeSending_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        const QString badAddress = QStringLiteral("phone: La dirección pedida a PBX no es válida.");
        const QString badOrigin = QStringLiteral("phone: Indica el origen HTTPS de Tarnel, sin ruta ni credenciales. "
                                                 "HTTP solo se admite en localhost.");
        QTest::newRow("path without a leading slash") << ""
                                                      << "companies" << badAddress;
        QTest::newRow("space in the path") << ""
                                           << "/a b" << badAddress;
        QTest::newRow("fragment in the path") << ""
                                              << "/companies#x" << badAddress;
        // zz is not a pair of hexadecimal digits, so the escape cannot be decoded.
        QTest::newRow("broken percent escape") << ""
                                               << "/a%zz" << badAddress;
        // The loopback host does not help: the exception for local addresses covers http and no
        // other scheme.
        QTest::newRow("origin of another scheme") << "ftp://127.0.0.1"
                                                  << "/companies" << badOrigin;
        QTest::newRow("plain http on a public host") << "http://pbx.example.com"
                                                     << "/companies" << badOrigin;
        // The base must be a bare origin, since the client puts /api before the path itself.
        QTest::newRow("origin with a path") << "https://pbx.example.com/api"
                                            << "/companies" << badOrigin;
    }

    // The refusal has to come from the client alone, so besides the message the test checks that
    // the platform heard nothing.
    void refusedBeforeSending()
    {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        TestPlatform server;
        QTemporaryDir dir;
        const auto client = makeClient(dir);
        client->baseURL.set(base.isEmpty() ? server.origin() : base);
        QCOMPARE(requestAs(*client, EmptyAnswer, path), expected);
        // Runs the event loop for a moment, so that a request sent by mistake would have time to
        // arrive and be recorded before the check.
        QTest::qWait(20);
        QVERIFY(server.requests().isEmpty());
    }

    // A redirect ends like any other refusal: the server's error text if the body has one, else
    // the message with the status.
    void redirectIsNotFollowed_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("302") << 302 << QByteArray() << "phone: PBX respondió HTTP 302.";
        QTest::newRow("301") << 301 << QByteArray() << "phone: PBX respondió HTTP 301.";
        QTest::newRow("307 with an error text") << 307 << QByteArray("{\"error\":\"Movido.\"}") << "phone: Movido.";
    }

    void redirectIsNotFollowed()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        TestPlatform server;
        // The target is a real route on the same platform that would answer with a valid user. If
        // the client followed it, the outcome would be ok and a second request would be recorded.
        Reply redirect = Reply::redirect(status, (server.origin() + QStringLiteral("/api/elsewhere")).toUtf8());
        redirect.body = body;
        server.route("GET", "/api/auth/me", redirect);
        server.route("GET", "/api/elsewhere", Reply::json(200, bytes(user())));
        QTemporaryDir dir;
        const auto client = makeClient(dir);
        client->baseURL.set(server.origin());
        QCOMPARE(requestAs(*client, UserAnswer, QStringLiteral("/auth/me")), expected);
        // Leaves time for a late second request before counting.
        QTest::qWait(50);
        QCOMPARE(server.requests().size(), 1);
        QVERIFY(server.requests("GET", "/api/elsewhere").isEmpty());
    }

    // Each row lets one of the two limits run out while the other is too far away to matter; both
    // end in the same message.
    void timeOuts_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<int>("idleMs");
        QTest::addColumn<int>("deadlineMs");
        // Nothing arrives for 5 s, so the idle limit of 200 ms ends the request long before the 30
        // s deadline.
        QTest::newRow("no answer within the idle time")
            << Reply::json(200, bytes(user())).after(std::chrono::seconds(5)) << 200 << 30000;
        // 40 blanks, 50 ms apart, take about 2 s. The gaps stay far below the idle limit of 1000
        // ms, so the overall deadline of 300 ms is what ends the request.
        QList<Chunk> trickle;
        for (int i = 0; i < 40; ++i)
            trickle.append({std::chrono::milliseconds(50), QByteArray(" ")});
        // After the opening brace the blanks are legal JSON whitespace, so the body is unfinished
        // rather than wrong when the deadline comes.
        Reply slow = Reply::raw(200, "{", "application/json");
        slow.chunks = trickle;
        QTest::newRow("a body that trickles past the deadline") << slow << 1000 << 300;
    }

    void timeOuts()
    {
        QFETCH(Reply, reply);
        QFETCH(int, idleMs);
        QFETCH(int, deadlineMs);
        TestPlatform server;
        server.route("GET", "/api/auth/me", reply);
        QTemporaryDir dir;
        PBXClientOptions options;
        // Shortened for the row, so that the test does not have to sit through the client's own
        // limits.
        options.idleTimeout = std::chrono::milliseconds(idleMs);
        options.requestTimeout = std::chrono::milliseconds(deadlineMs);
        const auto client = makeClient(dir, false, options);
        client->baseURL.set(server.origin());
        client->companySlug.set(QStringLiteral("acme"));
        QCOMPARE(requestAs(*client, UserAnswer, QStringLiteral("/auth/me")),
            QStringLiteral("network: El servidor no respondió a tiempo."));
        // A time-out is not a reset.
        QCOMPARE(client->companySlug.get(), QStringLiteral("acme"));
    }

    // The origin is read while the server listens, then the port is closed. The refusal must
    // surface as a network error with its own wording, distinct from a time-out.
    void connectionRefused()
    {
        TestPlatform server;
        const QString origin = server.origin();
        server.close();
        QTemporaryDir dir;
        const auto client = makeClient(dir);
        client->baseURL.set(origin);
        QCOMPARE(requestAs(*client, UserAnswer, QStringLiteral("/auth/me")),
            QStringLiteral("network: El servidor rechazó la conexión."));
    }

    // Every body is far above the 64 KiB limit set in the test, yet well-formed JSON, so the size
    // is the reason for the refusal and not the syntax.
    void tooLargeAnswer_data()
    {
        QTest::addColumn<Reply>("reply");
        // 1 MiB of text plus four bytes of brackets and quotes: 1048580 bytes against a limit of
        // 65536.
        const QByteArray big = "[\"" + QByteArray(1024 * 1024, 'x') + "\"]";
        QTest::newRow("announced length") << Reply::json(200, big);
        // 20 pieces of 64 KiB make 1.25 MiB. Without an announced length the client must count
        // what arrives; no header can warn it.
        Reply streamed = Reply::raw(200, "[\"", "application/json");
        for (int i = 0; i < 20; ++i)
            streamed.chunks.append({std::chrono::milliseconds(0), QByteArray(64 * 1024, 'x')});
        streamed.chunks.append({std::chrono::milliseconds(0), QByteArray("\"]")});
        QTest::newRow("no announced length") << streamed;
        // The limit holds for error answers as well and wins over the status: the text is the one
        // about size, not the one about HTTP 500.
        QTest::newRow("error status") << Reply::json(500, big);
    }

    void tooLargeAnswer()
    {
        QFETCH(Reply, reply);
        TestPlatform server;
        server.route("GET", "/api/companies", reply);
        QTemporaryDir dir;
        PBXClientOptions options;
        // Lowered from the client's default so that modest bodies exceed it.
        options.maxAnswerBytes = 64 * 1024;
        const auto client = makeClient(dir, false, options);
        client->baseURL.set(server.origin());
        QCOMPARE(requestAs(*client, ListAnswer, QStringLiteral("/companies")), tooLargeMessage);
    }

    // The login path has a row of its own because its answers leave a status behind, which a
    // cancelled request must not do.
    void resetWhileWaitingCancels_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("method");
        QTest::newRow("any path") << "/phone"
                                  << "GET";
        QTest::newRow("login path") << "/auth/login"
                                    << "POST";
    }

    // Logs out while a request is waiting. The late 401 would, if it were still heard, bring an
    // error text, a login status or another reset; the checks at the end look for such traces.
    void resetWhileWaitingCancels()
    {
        QFETCH(QString, path);
        QFETCH(QString, method);
        TestPlatform server;
        routeSignIn(server);
        // Routed after routeSignIn: a later route replaces an earlier one for the same method and
        // path, so the login row gets this slow 401.
        server.route(method.toUtf8(), QStringLiteral("/api") + path,
            Reply::json(401, QByteArray("{}")).after(std::chrono::seconds(2)));
        QTemporaryDir dir;
        const auto client = makeClient(dir);
        client->baseURL.set(server.origin());

        auto pending = startTask(client->request<EmptyResponse>(path, method, QByteArray("{}")));
        // The logout must meet a request that is already on its way, so the test goes on once the
        // platform has recorded it.
        QVERIFY(server.waitForRequests(1));
        // Counting starts here, so that the writes seen are those of the logout and of whatever
        // follows it.
        int writes = 0;
        connect(client->anyChange(), &ChangeNotifier::changed, this, [&] { ++writes; });
        QVERIFY(awaitTask(client->logout()).succeeded());
        // Taken as soon as the logout has ended. The same number after the pending task has
        // finished means that its end wrote nothing to the client's state.
        const int writesOfLogout = writes;
        QVERIFY(pending.wait());
        QVERIFY(pending.outcome().cancelled());
        // Dropped without a trace: no message, no status, no further write.
        QCOMPARE(client->error.get(), QString());
        QCOMPARE(client->loginStatus(), qint64(0));
        QCOMPARE(writes, writesOfLogout);
    }

    // Editing the origin text does not end the session by itself. An answer in flight is kept, and
    // the change is noticed by the next request.
    void changedOriginWhileSignedIn()
    {
        TestPlatform first;
        TestPlatform second;
        routeSignIn(first);
        routeSignIn(second);
        // The 300 ms leave room to change the origin while the answer is still outstanding.
        first.route("GET", "/api/phone", Reply::json(200, QByteArray("{}")).after(std::chrono::milliseconds(300)));
        QTemporaryDir dir;
        const auto client = makeClient(dir);
        QVERIFY(signIn(*client, first));

        // An answer already on its way when the origin text changes (no reset) is still taken.
        auto pending = startTask(client->request<EmptyResponse>(QStringLiteral("/phone")));
        // The count includes the requests made by signIn; the fourth is the one for /phone.
        QVERIFY(first.waitForRequests(4));
        client->baseURL.set(second.origin()); // same host, another port
        QVERIFY(pending.wait());
        QVERIFY(pending.outcome().succeeded());

        // The next call refuses the other origin, drops the session and sends nothing.
        const int sentBefore = first.requests().size();
        // The refusal happens before anything is sent, so neither platform may see this request:
        // the first keeps its count and the second stays at none.
        QCOMPARE(requestAs(*client, EmptyAnswer, QStringLiteral("/phone")),
            QStringLiteral("phone: Cambió el servidor. Inicia sesión de nuevo."));
        QVERIFY(!client->user.get());
        // origin() belongs to the session and is empty once that is dropped, although baseURL has
        // just been given a new text.
        QCOMPARE(client->origin(), QString());
        QTest::qWait(20);
        QCOMPARE(first.requests().size(), sentBefore);
        QVERIFY(second.requests().isEmpty());
    }

    // A reset cancels a transfer whose connection the platform drops at that moment: the network thread's word of the
    // failure, posted after the cancellation was asked for, is heard first, and the transfer ends once. Cancelled
    // after it, the transfer failed a second time ("… this method must only be called once.").
    void transferDroppedAsTheResetCancelsItEndsOnce()
    {
        // Turns the Qt warning into a test failure. It has to be set before the transfer starts,
        // since a double ending shows up nowhere else: the task itself would still look cancelled.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("must only be called once")));
        TestPlatform first;
        TestPlatform second;
        routeSignIn(first);
        // Held back for 30 s, so that the transfer can end through the cancellation or the dropped
        // connection but not through an answer.
        first.route("GET", "/api/phone", Reply::json(200, QByteArray("{}")).after(std::chrono::seconds(30)));
        QTemporaryDir dir;
        const auto client = makeClient(dir);
        QVERIFY(signIn(*client, first));
        auto pending = startTask(client->request<EmptyResponse>(QStringLiteral("/phone")));
        QVERIFY(first.waitForRequests(4));

        // The other origin's next call resets the session at once; its cancellations run from the event loop.
        client->baseURL.set(second.origin());
        auto refused = startTask(client->request<EmptyResponse>(QStringLiteral("/phone")));
        // Holds without a turn of the event loop: the reset runs inside startTask, while the
        // cancellations it asks for are still queued.
        QVERIFY(!client->user.get());
        // The connection drops meanwhile. The network thread notices by itself; this thread does not look at its
        // events until then. (A slower thread only posts its news later, after the cancellation: no false failure.)
        first.close();
        // A plain sleep, not qWait: this thread must not handle events yet, or the queued
        // cancellation would run before the network thread has posted its failure. The network
        // thread goes on working meanwhile.
        QThread::msleep(500);
        QVERIFY(pending.wait());
        // The reset decides the outcome: the task reports a cancellation even though the
        // connection really failed.
        QVERIFY(pending.outcome().cancelled());
        // Waited for so that no task is left running; changedOriginWhileSignedIn checks the
        // message of this refusal.
        QVERIFY(refused.wait());
        // What the network thread still had to say arrives now.
        QTest::qWait(100);
    }

    // The answer to /a is held back for 100 ms, so the request started first is answered last.
    // Each task must still get its own map, not the one that arrives first.
    void concurrentRequests()
    {
        TestPlatform server;
        server.route(
            "GET", "/api/a", Reply::json(200, QByteArray("{\"x\":true}")).after(std::chrono::milliseconds(100)));
        server.route("GET", "/api/b", Reply::json(200, QByteArray("{\"y\":false}")));
        QTemporaryDir dir;
        const auto client = makeClient(dir);
        client->baseURL.set(server.origin());
        auto a = startTask(client->request<QMap<QString, bool>>(QStringLiteral("/a")));
        auto b = startTask(client->request<QMap<QString, bool>>(QStringLiteral("/b")));
        QVERIFY(a.wait());
        QVERIFY(b.wait());
        // The parentheses around the map keep the preprocessor from taking the comma inside its
        // braces for the end of a macro argument.
        QCOMPARE(*a.outcome().value, (QMap<QString, bool>{{QStringLiteral("x"), true}}));
        QCOMPARE(*b.outcome().value, (QMap<QString, bool>{{QStringLiteral("y"), false}}));
    }

    // Destroying the client must finish its waiting requests as cancelled. If they were merely
    // forgotten, the wait on the pending task could not succeed.
    void clientDestroyedWhileWaiting()
    {
        TestPlatform server;
        server.route("GET", "/api/auth/me", Reply::json(200, bytes(user())).after(std::chrono::seconds(2)));
        QTemporaryDir dir;
        auto client = makeClient(dir);
        client->baseURL.set(server.origin());
        auto pending = startTask(client->request<PBXUser>(QStringLiteral("/auth/me")));
        // Makes sure that the request is in flight, so that the client is destroyed in the middle
        // of it and not before it was sent.
        QVERIFY(server.waitForRequests(1));
        client.reset();
        QVERIFY(pending.wait());
        QVERIFY(pending.outcome().cancelled());
    }

    // The second argument of makeClient decides whether the client accepts the platform's
    // certificate. This test and the next differ in it alone, so the other one's failure can be
    // put down to trust and not to the TLS set-up.
    void tlsWithTrustedCertificate()
    {
        TestPlatform server(TestPlatform::Scheme::Https);
        QVERIFY(server.isListening());
        server.route("GET", "/api/auth/me", Reply::json(200, bytes(user())));
        QTemporaryDir dir;
        const auto client = makeClient(dir, true);
        client->baseURL.set(server.origin());
        QCOMPARE(requestAs(*client, UserAnswer, QStringLiteral("/auth/me")), QStringLiteral("ok"));
        QCOMPARE(server.requests().size(), 1);
    }

    void tlsWithUntrustedCertificate()
    {
        TestPlatform server(TestPlatform::Scheme::Https);
        QVERIFY(server.isListening());
        server.route("GET", "/api/auth/me", Reply::json(200, bytes(user())));
        QTemporaryDir dir;
        const auto client = makeClient(dir, false);
        client->baseURL.set(server.origin());
        const QString outcome = requestAs(*client, UserAnswer, QStringLiteral("/auth/me"));
        // The beginning of the message is enough, as more text may follow it. QVERIFY2 prints the
        // whole outcome when the check fails.
        QVERIFY2(outcome.startsWith(QStringLiteral("network: No se pudo establecer una conexión segura")),
            qPrintable(outcome));
        // The handshake fails before any HTTP is sent, so the platform has no request to record,
        // although the route exists.
        QVERIFY(server.requests().isEmpty());
    }
};

// The tests need an event loop for sockets and timers but no windows, so a core application is
// enough. The moc file is included because the Q_OBJECT class is declared in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestTransport)
#include "tst_transport.moc"
