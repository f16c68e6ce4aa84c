// Hold, transfer and transfer cancellation of the platform call, and the phone snapshot.

#include "signedinfixture.h"

#include "platform/pbxstatuserror.h"

#include <QTest>

using namespace fixture;

// Lets Reply travel as a QTest data column, since addColumn<Reply>() and QFETCH(Reply, ...) pass
// values through Qt's metatype system. The macro specialises a Qt template in the global
// namespace, so it stands outside any namespace and spells out the full type name.
Q_DECLARE_METATYPE(tarnel::testing::Reply)

namespace {

// These four sentences are compared whole in refusedWithoutRequest(), so a change of a single
// character in the client's wording fails the matching rows.
const QString holdRefused = QStringLiteral("No hay una llamada PBX vinculada para poner en espera.");
const QString transferRefused = QStringLiteral("No hay una llamada PBX autorizada para transferir.");
const QString cancelRefused = QStringLiteral("No hay transferencia autorizada.");
const QString phoneRefused = QStringLiteral("Sin permiso phone.use.");

// Lets one data table choose between client calls whose signatures differ; run() turns the value
// back into a call.
enum class Operation { hold, transfer, cancel, phone };

// Gives the four calls one common type, Task<>, so that a single test body can await any of them.
// An exception thrown by the awaited call leaves through this task unchanged. The client and the
// ID are held by reference, so both must outlive the task; the caller keeps them as locals while
// it waits.
QCoro::Task<> run(PBXClient &client, Operation operation, const QString &callID)
{
    switch (operation) {
    case Operation::hold:
        co_await client.hold(callID, true);
        break;
    case Operation::transfer:
        co_await client.transfer(callID, QStringLiteral("1002"));
        break;
    case Operation::cancel:
        co_await client.cancelTransfer(callID);
        break;
    // The ID is not used here, and the decoded snapshot is dropped because only the refusal
    // matters to the caller.
    case Operation::phone:
        co_await client.phone();
        break;
    }
}

// Reads the HTTP status out of a stored exception. Any exception other than PBXStatusError gives
// 0, which is how the tables write "failed, but not with a status". The pointer must not be null,
// as std::rethrow_exception requires; callers check the failure message first.
int statusOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const PBXStatusError &e) {
        return e.status();
    } catch (...) {
    }
    return 0;
}

// Serves both as the body the test server sends and as the input for the expected value in
// phoneSnapshot(), so the two cannot drift apart. It holds one call and one agent, which makes
// both lists non-empty.
QJsonObject snapshot()
{
    const QJsonObject call{{"id", "c1"}, {"from", "3001234567"}, {"to", "1001"}, {"state", "active"},
        {"direction", "inbound"}, {"sipCallId", "abc@host"}};
    const QJsonObject agent{{"id", "u2"}, {"name", "Beto"}, {"extension", "1002"}, {"state", "available"}};
    return {{"calls", QJsonArray{call}}, {"native", true}, {"agents", QJsonArray{agent}}};
}

} // namespace

// Needed for addColumn<Operation>() and QFETCH(Operation, ...). It has to wait until the anonymous
// namespace is closed, because the macro only works at global scope, yet must come before the test
// class that uses the type.
Q_DECLARE_METATYPE(Operation)

class TestCallControl : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Builds eleven rows: each of the four operations signed out and without phone.use, plus an
    // empty call ID for the three that take one. Within one operation the expected sentence is the
    // same whatever the cause.
    void refusedWithoutRequest_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<bool>("signIn");
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<QString>("callID");
        QTest::addColumn<QString>("message");

        // Rows that test another cause carry this permission, so that a missing phone.use cannot
        // be what refuses them.
        const QStringList phoneUse{"phone.use"};
        const QList<std::pair<Operation, QString>> operations{{Operation::hold, holdRefused},
            {Operation::transfer, transferRefused}, {Operation::cancel, cancelRefused},
            {Operation::phone, phoneRefused}};
        for (const auto &[operation, message] : operations) {
            // newRow() takes a const char *, so the row name is assembled as bytes from the start
            // of the expected sentence.
            const QByteArray name = message.left(20).toUtf8();
            QTest::newRow(name + " / signed out") << operation << false << phoneUse << "c1" << message;
            QTest::newRow(name + " / without phone.use")
                << operation << true << QStringList{"crm.read"} << "c1" << message;
            // phone() has no call ID, so an empty one cannot be a reason to refuse it.
            if (operation != Operation::phone)
                QTest::newRow(name + " / empty call id") << operation << true << phoneUse << "" << message;
        }
    }

    // Proves that the client refuses on its own: the sentence must match and the server must have
    // seen nothing.
    void refusedWithoutRequest()
    {
        QFETCH(Operation, operation);
        QFETCH(bool, signIn);
        QFETCH(QStringList, permissions);
        QFETCH(QString, callID);
        QFETCH(QString, message);
        SignedIn session(member("u1", permissions));
        QVERIFY(session.signedIn);
        // The signed-out rows sign in first and then log out, so they cover a client that had the
        // permission and lost its session, not one that was never used.
        if (!signIn)
            QVERIFY(awaitTask(session.client->logout()).succeeded());
        // Must come after the optional logout, or whatever that sent would be counted against the
        // operation under test.
        session.server.clearRequests();

        const auto outcome = awaitTask(run(*session.client, operation, callID));
        QCOMPARE(outcome.message(), message);
        QVERIFY(session.server.requests().isEmpty());
    }

    // The path column holds the path after percent-decoding, while encodedID holds the bytes
    // expected in the raw request target. Rows whose ID needs no escaping leave encodedID empty.
    void requestsSent_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("callID");
        QTest::addColumn<bool>("held");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("encodedID");
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("hold") << Operation::hold << "a1-b2" << true << "" << QByteArray("POST")
                              << "/api/calls/a1-b2/hold" << QByteArray() << QByteArray("{\"held\":true}");
        // Resuming has no address of its own: it is the hold request with held set to false.
        QTest::newRow("resume") << Operation::hold << "a1-b2" << false << "" << QByteArray("POST")
                                << "/api/calls/a1-b2/hold" << QByteArray() << QByteArray("{\"held\":false}");
        // Here "/" must travel as %2F, "?" as %3F and "=" as %3D. Sent raw, the question mark
        // would start a query, and the server would see the path "/api/calls/c/1" instead of one
        // ending in "/hold".
        QTest::newRow("id with a slash and a query")
            << Operation::hold << "c/1?x=1" << true << "" << QByteArray("POST") << "/api/calls/c/1?x=1/hold"
            << QByteArray("c%2F1%3Fx%3D1") << QByteArray("{\"held\":true}");
        QTest::newRow("transfer") << Operation::transfer << "c1" << false << "1002" << QByteArray("POST")
                                  << "/api/calls/c1/transfer" << QByteArray() << QByteArray("{\"extension\":\"1002\"}");
        // Unlike an empty call ID, an empty extension is not refused by the client; it is sent and
        // left to the server to judge.
        QTest::newRow("transfer to an empty extension")
            << Operation::transfer << "c1" << false << "" << QByteArray("POST") << "/api/calls/c1/transfer"
            << QByteArray() << QByteArray("{\"extension\":\"\"}");
        // Cancelling uses the same path as transferring and differs only by the method. It still
        // carries a JSON body, an empty object.
        QTest::newRow("cancel transfer") << Operation::cancel << "c1" << false << "" << QByteArray("DELETE")
                                         << "/api/calls/c1/transfer" << QByteArray() << QByteArray("{}");
        QTest::newRow("cancel, id with a blank")
            << Operation::cancel << "c 1" << false << "" << QByteArray("DELETE") << "/api/calls/c 1/transfer"
            << QByteArray("c%201") << QByteArray("{}");
    }

    // Calls the client directly instead of through run(), because held and extension vary here,
    // whereas run() fixes them.
    void requestsSent()
    {
        QFETCH(Operation, operation);
        QFETCH(QString, callID);
        QFETCH(bool, held);
        QFETCH(QString, extension);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, encodedID);
        QFETCH(QByteArray, body);
        SignedIn session(member("u1", {"phone.use"}));
        QVERIFY(session.signedIn);
        // An empty 204 counts as success for all three calls, so the test can concentrate on what
        // was sent.
        session.server.route(method, path, Reply::json(204, QByteArray()));

        // Anything that is neither hold nor transfer falls through to cancelTransfer(); a row with
        // Operation::phone would therefore test the wrong call. Each branch reads only its own
        // columns, which is why resume can leave extension empty and transfer can leave held at
        // false.
        QCoro::Task<> task = operation == Operation::hold ? session.client->hold(callID, held)
            : operation == Operation::transfer            ? session.client->transfer(callID, extension)
                                                          : session.client->cancelTransfer(callID);
        const auto outcome = awaitTask(std::move(task));
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.message()));
        const QList<Request> requests = session.server.requests();
        // Nothing is cleared beforehand, so a count of one relies on SignedIn handing over a
        // server whose log no longer holds the sign-in requests.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, method);
        QCOMPARE(requests[0].path, path);
        // The decoded path alone could not tell an escaped slash from a raw one, so the raw target
        // is searched too. An empty encodedID is contained in any target, and for those rows this
        // line checks nothing.
        QVERIFY(requests[0].target.contains(encodedID));
        QCOMPARE(requests[0].body, body);
        QCOMPARE(requests[0].header("Content-Type"), QByteArray("application/json"));
    }

    // Percent-encoding does not help with this ID: dots are unreserved characters and stay as they
    // are. The call therefore has to fail before sending, with a sentence about the address,
    // although session, permission and a non-empty ID are all in place.
    void dotCallIDNeverLeavesItsPath()
    {
        SignedIn session(member("u1", {"phone.use"}));
        QVERIFY(session.signedIn);
        // "/api/calls/../hold" would reach "/api/hold".
        const auto outcome = awaitTask(session.client->hold(QStringLiteral(".."), true));
        QCOMPARE(outcome.message(), QStringLiteral("La dirección pedida a PBX no es válida."));
        QVERIFY(session.server.requests().isEmpty());
    }

    // An empty message means the call succeeds. Otherwise message is the start of the expected
    // sentence, where a closing "…" only marks that more follows. Status is 0 when the failure is
    // not a PBXStatusError, as with an answer of 200 that cannot be decoded.
    void holdAnswers_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("status");

        QTest::newRow("204") << Reply::json(204, QByteArray()) << "" << 0;
        QTest::newRow("200 empty object") << Reply::json(200, QByteArray("{}")) << "" << 0;
        QTest::newRow("200 held") << Reply::json(200, QByteArray("{\"held\":true}")) << "" << 0;
        // The boolean member passes and the text member is the one named in the error. Transfer
        // answers behave the other way round, see transferAnswers_data().
        QTest::newRow("200 with a text member")
            << Reply::json(200, QByteArray("{\"held\":true,\"state\":\"on\"}"))
            << "La respuesta del servidor no tiene el formato esperado: el campo «state»…" << 0;
        // A missing body is accepted with 204 but not with 200, where valid JSON is expected.
        QTest::newRow("200 without body")
            << Reply::json(200, QByteArray())
            << "La respuesta del servidor no tiene el formato esperado (no es JSON válido)." << 0;
        QTest::newRow("200 list") << Reply::json(200, QByteArray("[]"))
                                  << "La respuesta del servidor no tiene el formato esperado (debe ser un objeto" << 0;
        QTest::newRow("405 empty") << Reply::json(405, QByteArray()) << "PBX respondió HTTP 405." << 405;
        // An unreadable error body must not hide the status: the sentence falls back to the
        // number, just as for an empty body.
        QTest::newRow("404 not JSON") << Reply::raw(404, "Not Found") << "PBX respondió HTTP 404." << 404;
        QTest::newRow("404 with an error text")
            << Reply::json(404, QByteArray("{\"error\":\"La llamada ya terminó.\"}")) << "La llamada ya terminó."
            << 404;
        // A number under "error" is not taken as a sentence, so the fallback with the status is
        // used.
        QTest::newRow("409 error not a text")
            << Reply::json(409, QByteArray("{\"error\":3}")) << "PBX respondió HTTP 409." << 409;
    }

    void holdAnswers()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, message);
        QFETCH(int, status);
        SignedIn session(member("u1", {"phone.use"}));
        QVERIFY(session.signedIn);
        session.server.route("POST", "/api/calls/c1/hold", reply);

        const auto outcome = awaitTask(session.client->hold(QStringLiteral("c1"), true));
        // Checked first, because the message and the error say something about the answer only
        // once the task has finished.
        QVERIFY(outcome.finished);
        // Success rows stop here, before statusOf() is reached, since it needs an exception to
        // rethrow.
        if (message.isEmpty()) {
            QVERIFY2(outcome.succeeded(), qPrintable(outcome.message()));
            return;
        }
        // Removes the ellipsis, if there is one, before comparing: "… el campo «state»…" loses its
        // last character and the rest must open the real message. Rows without it are compared by
        // their beginning as well.
        QVERIFY2(outcome.message().startsWith(message.chopped(message.endsWith(u'…') ? 1 : 0)),
            qPrintable(outcome.message()));
        QCOMPARE(statusOf(outcome.error), status);
        // None of these failures ends the session; that is reserved here for 401, see
        // expiredSessionResets().
        QVERIFY(session.client->user.get().has_value());
    }

    // A refusal says whether its sentence is the platform's own, so that callers can tell an explained
    // refusal from a bare status without reading the sentence.
    void refusalKnowsWhoseTextItIs_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("platformText");
        QTest::newRow("own text") << Reply::json(404, QByteArray("{\"error\":\"La llamada ya terminó.\"}")) << true;
        QTest::newRow("empty body") << Reply::json(405, QByteArray()) << false;
        QTest::newRow("not JSON") << Reply::raw(404, "Not Found") << false;
        QTest::newRow("error not a text") << Reply::json(405, QByteArray("{\"error\":3}")) << false;
        // A text made only of blanks explains nothing, so it counts as no platform text even
        // though the member has the right type.
        QTest::newRow("blank text") << Reply::json(404, QByteArray("{\"error\":\" \"}")) << false;
    }

    void refusalKnowsWhoseTextItIs()
    {
        QFETCH(Reply, reply);
        QFETCH(bool, platformText);
        SignedIn session(member("u1", {"phone.use"}));
        QVERIFY(session.signedIn);
        session.server.route("POST", "/api/calls/c1/hold", reply);
        const auto outcome = awaitTask(session.client->hold(QStringLiteral("c1"), true));
        // Has to precede the rethrow: it ensures that the catch below matches, as another
        // exception type would escape from the test function.
        QVERIFY(outcome.failedWith<PBXStatusError>());
        try {
            std::rethrow_exception(outcome.error);
        } catch (const PBXStatusError &refusal) {
            QCOMPARE(refusal.hasPlatformText(), platformText);
        }
    }

    // Pins the answer shape for both transfer calls: an object of texts or an empty 204 passes,
    // whereas a boolean member or a bare null fails despite the status 200.
    void transferAnswers_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("204") << Reply::json(204, QByteArray()) << true;
        QTest::newRow("texts") << Reply::json(200, QByteArray("{\"status\":\"pending\"}")) << true;
        QTest::newRow("a boolean") << Reply::json(200, QByteArray("{\"ok\":true}")) << false;
        QTest::newRow("null") << Reply::json(200, QByteArray("null")) << false;
    }

    // Registers the same reply under POST and DELETE on one path, so each row requires transfer()
    // and cancelTransfer() to judge it alike.
    void transferAnswers()
    {
        QFETCH(Reply, reply);
        QFETCH(bool, succeeds);
        SignedIn session(member("u1", {"phone.use"}));
        QVERIFY(session.signedIn);
        session.server.route("POST", "/api/calls/c1/transfer", reply);
        session.server.route("DELETE", "/api/calls/c1/transfer", reply);

        QCOMPARE(
            awaitTask(session.client->transfer(QStringLiteral("c1"), QStringLiteral("1002"))).succeeded(), succeeds);
        QCOMPARE(awaitTask(session.client->cancelTransfer(QStringLiteral("c1"))).succeeded(), succeeds);
    }

    // A 401 differs from the other refusals in two ways: its sentence speaks of the expired
    // session instead of the status number, and the user is cleared. The exception is still a
    // PBXStatusError with status 401.
    void expiredSessionResets()
    {
        SignedIn session(member("u1", {"phone.use"}));
        QVERIFY(session.signedIn);
        session.server.route("POST", "/api/calls/c1/hold", Reply::json(401, QByteArray()));

        const auto outcome = awaitTask(session.client->hold(QStringLiteral("c1"), true));
        QCOMPARE(outcome.message(), QStringLiteral("La sesión de PBX venció. Inicia sesión de nuevo."));
        QCOMPARE(statusOf(outcome.error), 401);
        QVERIFY(!session.client->user.get());
    }

    // Checks the request and that the answer reaches the caller whole. The expected value comes
    // from the same decoder, so a fault inside PhoneSnapshot::fromJson() would not show here.
    void phoneSnapshot()
    {
        SignedIn session(member("u1", {"phone.use"}));
        QVERIFY(session.signedIn);
        session.server.route("GET", "/api/phone", Reply::json(200, snapshot()));

        const auto outcome = awaitTask(session.client->phone());
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.message()));
        QCOMPARE(*outcome.value, PhoneSnapshot::fromJson(snapshot()));
        const QList<Request> requests = session.server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QByteArray("GET"));
        QCOMPARE(requests[0].path, QStringLiteral("/api/phone"));
        // A GET goes out without a body, unlike the DELETE of a cancelled transfer, which sends
        // "{}".
        QVERIFY(requests[0].body.isEmpty());
    }

    void phoneFailures_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("message");
        // An empty list of calls is given, so the error has to name the absent "native" member.
        QTest::newRow("missing native") << Reply::json(200, QByteArray("{\"calls\":[]}"))
                                        << "La respuesta del servidor no tiene el formato esperado: el campo «native»…";
        QTest::newRow("status") << Reply::json(503, QByteArray()) << "PBX respondió HTTP 503.";
    }

    void phoneFailures()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, message);
        SignedIn session(member("u1", {"phone.use"}));
        QVERIFY(session.signedIn);
        session.server.route("GET", "/api/phone", reply);
        const auto outcome = awaitTask(session.client->phone());
        QVERIFY2(outcome.message().startsWith(message.chopped(message.endsWith(u'…') ? 1 : 0)),
            qPrintable(outcome.message()));
    }

    // Covers an answer that arrives for a session that has since been replaced. Although it is a
    // valid 200, the old call must end as cancelled and must not deliver data requested for u1 to
    // the session of u2.
    void phoneOvertakenBySessionReset()
    {
        SignedIn session(member("u1", {"phone.use"}));
        QVERIFY(session.signedIn);
        // The delay of 300 ms leaves room to sign in again while the answer is still outstanding.
        session.server.route("GET", "/api/phone", Reply::json(200, snapshot()).after(std::chrono::milliseconds(300)));
        auto pending = startTask(session.client->phone());
        // Without this wait the new sign-in could begin before the request had reached the server,
        // and the test would no longer cover a request in flight.
        QVERIFY(session.server.waitForRequests(1));
        session.signInAgain(member("u2", {"phone.use"}));
        QVERIFY(pending.wait());
        QVERIFY(pending.outcome().cancelled());
    }
};

// Starts a QCoreApplication, which supplies the event loop without needing a display. The moc file
// is included below the class because a Q_OBJECT class defined in a .cpp file needs its generated
// code in the same translation unit.
QTEST_GUILESS_MAIN(TestCallControl)
#include "tst_callcontrol.moc"
