// The live operations stream against the stand-in platform's server-sent events: the request, each status,
// the identity check after a failure, the reconnection pauses, stopping, garbled streams and resets.

#include "models/supervisor/fixtures.h"
#include "platformfixture.h"

#include <QJsonArray>
#include <QTest>
#include <QTimer>

#include <chrono>

using namespace fixture;
using namespace std::chrono_literals;

// Drives a real client through the live operations stream against a local platform server and
// compares what it publishes, requests and reports. A test usually builds a Rig, which signs a
// user in, then scripts the reply for the events path and starts runOperations() as a task. From
// there it waits on the client's observable values, on the recorded pauses or on the end of the
// task. The Rig decides how long a reconnection pause really lasts, so the growing delays are
// checked as values and not by the clock. A run that does not end by itself must be stopped and
// waited for before the Rig goes out of scope.
Q_DECLARE_METATYPE(tarnel::testing::Reply)

namespace {

// The tests compare these texts whole with what the client shows, so a change of wording in the
// client has to be repeated here.
const QString connectionFailed = QStringLiteral("No se pudo conectar con PBX. Se reintentará automáticamente.");
const QString invalidEvent = QStringLiteral("PBX entregó un evento de operación inválido. Reintentando conexión…");
const QString notAStream = QStringLiteral("El servidor no entregó un stream de operación válido.");
const QString streamClosed = QStringLiteral("El stream se cerró. Reintentando conexión…");
const QString refused = QStringLiteral("Tu sesión ya no permite ver la operación.");
const QString expired = QStringLiteral("La sesión de PBX venció. Inicia sesión de nuevo.");
const QString eventsPath = QStringLiteral("/api/operations/events");

// The order matters as well as the content: identityCheck() sends the same three reversed and
// expects the client to treat that as a change.
const QStringList supervisor
    = {QStringLiteral("phone.use"), QStringLiteral("operations.read"), QStringLiteral("reports.read")};

// The tests use the "at" member as a label ("A", "good", "mid") as well as a time, and find it
// again unchanged in the published snapshot.
QJsonObject snapshotAt(const QString &at)
{
    QJsonObject snapshot = fixtures::minimalSnapshot();
    snapshot.insert(QStringLiteral("at"), at);
    return snapshot;
}

// Expected values are built with OperationsSnapshot::fromJson, so comparing against them checks
// delivery, not the mapping of each member.
OperationsSnapshot decodedSnapshot(const QString &at)
{
    return OperationsSnapshot::fromJson(snapshotAt(at));
}

// One "operations" event with LF line ends.
QByteArray sseEvent(const QString &at)
{
    // The empty line at the end is what completes the event. The JSON must stay on one line, since
    // a line break inside it would cut the data field.
    return "event: operations\ndata: " + fixtures::compact(snapshotAt(at)) + "\n\n";
}

// A large tenant's snapshot (`agents` agents with non-ASCII names), whose decoding takes the worker a while.
QJsonObject largeSnapshotAt(const QString &at, int agents)
{
    // Starts from the minimal snapshot so that the required members are present and only the agent
    // list grows.
    QJsonObject snapshot = snapshotAt(at);
    QJsonArray list;
    // Agent 0 gets id "a0", extension 1000 and "paused"; agent 1 gets "a1", 1001 and "available",
    // and so on in turn.
    for (int i = 0; i < agents; ++i)
        list.append(QJsonObject{{"id", QStringLiteral("a%1").arg(i)}, {"name", QStringLiteral("Agente %1 Peña").arg(i)},
            {"extension", QString::number(1000 + i)}, {"state", i % 2 ? "available" : "paused"}});
    snapshot.insert(QStringLiteral("agents"), list);
    // Kept equal to the length of the list, so the snapshot agrees with itself for any size.
    snapshot.insert(QStringLiteral("configuredAgents"), agents);
    return snapshot;
}

QByteArray largeEvent(const QString &at, int agents = 5000)
{
    // Uses CR LF where sseEvent() uses LF, so a stream joined from both also checks that line ends
    // may change within one connection.
    return "event: operations\r\ndata: " + fixtures::compact(largeSnapshotAt(at, agents)) + "\r\n\r\n";
}

QStringList timesOf(const QList<OperationsSnapshot> &snapshots)
{
    QStringList times;
    for (const OperationsSnapshot &snapshot : snapshots)
        times.append(snapshot.at);
    return times;
}

// Every byte its own piece, so the stream is split at every byte boundary.
QList<Chunk> bytewise(const QByteArray &bytes)
{
    // The argument order of QByteArray(1, byte) is count, then character: each piece is a single
    // byte, sent 1 ms after the one before.
    QList<Chunk> chunks;
    for (const char byte : bytes)
        chunks.append(Chunk{1ms, QByteArray(1, byte)});
    return chunks;
}

// With keepOpen the connection lasts until the client ends it or the server is closed. Passing
// false makes the server close after the bytes, which the client reports as a closed stream.
Reply streamOf(const QByteArray &bytes, bool keepOpen = true)
{
    return Reply::events({Chunk{0ms, bytes}}, keepOpen);
}

// A signed-in supervisor whose reconnection pauses are recorded and replaced by `actualPause`.
struct Rig {
    // The pause hook has to be in the options before the client is made from them. Taking the
    // options by value lets a test preset others, such as requestTimeout, and still get the hook.
    explicit Rig(const QStringList &permissions = supervisor, PBXClientOptions options = {})
    {
        // The hook captures this Rig, so the Rig must stay where it was built. The pause is
        // recorded before the wait starts, which lets pausedTimes() tell that the handling of a
        // failure has reached its pause.
        options.operationsPause = [this](std::chrono::milliseconds pause) {
            pauses.append(pause);
            return actualPause;
        };
        client = makeClient(dir, false, options);
        routeSignIn(server, user(QStringLiteral("u1"), permissions));
        // A failed check inside a constructor would not stop the calling test, so the result is
        // stored and each test verifies it first.
        signedIn = signIn(*client, server);
        // Clearing the snapshot also notifies; the test for a value keeps those changes out, so
        // the list holds just the snapshots, in the order they were published.
        client->operations.subscribe(client.get(), [this] {
            if (client->operations.get())
                received.append(*client->operations.get());
        });
    }

    // One identity request belongs to the sign-in and is taken off: two logged requests mean one
    // check made by the run.
    int identityChecks() const { return int(server.requests("GET", "/api/auth/me").size()) - 1; }
    int connections() const { return int(server.requests("GET", eventsPath).size()); }
    // Waits for at least the count, not exactly it, because with a zero pause several more can be
    // recorded between two looks. Gives up after 10 seconds and returns false.
    bool pausedTimes(int count) const
    {
        return QTest::qWaitFor([&] { return pauses.size() >= count; }, 10000);
    }

    // Members are destroyed in reverse order, so the client goes before the server it talks to and
    // the directory it was made with.
    QTemporaryDir dir;
    TestPlatform server;
    std::unique_ptr<PBXClient> client;
    bool signedIn = false;
    QList<std::chrono::milliseconds> pauses;
    // An hour parks the run at its first pause, so a test can check a single failure without a
    // second attempt disturbing it. Tests of repeated attempts set it to zero.
    std::chrono::milliseconds actualPause = std::chrono::hours(1);
    QList<OperationsSnapshot> received;
};

// Ends: the run finishes by itself. Retries: it checks the identity and pauses. Streams: it stays
// connected. The data table carries these as int, so the enum needs no metatype declaration.
enum Outcome { Ends, Retries, Streams };

} // namespace

// Qt Test runs each slot as a test, and a slot with a matching _data slot once per row. Each run
// builds its own Rig, so no session or server state passes from one to the next.
class TestOperationsStream : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void requestAndSnapshot()
    {
        Rig rig;
        QVERIFY(rig.signedIn);
        rig.server.route("GET", eventsPath, streamOf(sseEvent(QStringLiteral("2026-01-05T10:00:00Z"))));

        auto run = startTask(rig.client->runOperations());
        QVERIFY(QTest::qWaitFor([&] { return rig.client->operationsConnected.get(); }, 10000));
        // Read without a further wait: the client must not report itself connected before its
        // first snapshot is published.
        QCOMPARE(rig.client->operations.get(), std::optional(decodedSnapshot(QStringLiteral("2026-01-05T10:00:00Z"))));
        QVERIFY(rig.client->operationsReceivedAt.get().has_value());
        QCOMPARE(rig.client->operationsError.get(), QString());

        const QList<Request> requests = rig.server.requests("GET", eventsPath);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].header("Accept"), QByteArray("text/event-stream"));
        QCOMPARE(requests[0].header("X-PBX-Request"), QByteArray("1"));
        QVERIFY(!requests[0].hasHeader("Content-Type"));
        QVERIFY(requests[0].body.isEmpty());
        // The stream request has to carry the session cookie obtained at sign-in.
        QCOMPARE(requests[0].cookies.value(QStringLiteral("sid")), QStringLiteral("s3ss10n"));

        // Stopping ends the run at once, closes the stream and keeps the last snapshot.
        rig.client->stopOperations();
        QVERIFY(run.wait());
        QVERIFY(run.outcome().succeeded());
        QCOMPARE(rig.client->operationsConnected.get(), false);
        QVERIFY(rig.client->operations.get().has_value());
        // A requested stop is not a failure, so it causes neither an identity check nor a pause.
        QCOMPARE(rig.identityChecks(), 0);
        QVERIFY(rig.pauses.isEmpty());
    }

    void eventsSplitAtEveryByte_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QStringList>("expected");
        const QByteArray one = fixtures::compact(snapshotAt(QStringLiteral("A")));
        const QByteArray two = fixtures::compact(snapshotAt(QStringLiteral("B")));
        QTest::newRow("LF") << "event: operations\ndata: " + one + "\n\n" << QStringList{"A"};
        // Sent byte by byte, the CR and its LF arrive apart. They must still count as one line
        // end, or the event would be completed too early.
        QTest::newRow("CR LF") << "event: operations\r\ndata: " + one + "\r\n\r\n" << QStringList{"A"};
        QTest::newRow("CR") << "event: operations\rdata: " + one + "\r\r" << QStringList{"A"};
        // None of the additions carries an event: they must publish nothing and raise no error,
        // wherever the pieces are cut.
        QTest::newRow("byte-order mark, comments and retry")
            << "\xEF\xBB\xBF: hola\nretry: 5\nevent: operations\ndata: " + one + "\n\n: ping\n\n"
            << QStringList{"A"};
        QTest::newRow("two events") << "event: operations\ndata: " + one + "\n\nevent: operations\ndata: " + two
                + "\n\n" << QStringList{"A", "B"};
        // The skipped event's data would not decode as a snapshot, so the event name has to be
        // looked at before decoding is tried.
        QTest::newRow("other events are skipped") << "event: ping\ndata: {}\n\nevent: operations\ndata: " + two + "\n\n"
                                                  << QStringList{"B"};
    }

    // The closing marker starts with a line feed. After the CR row it joins the last CR into a
    // single CR LF; after the other rows it is one more empty line with no event pending. In both
    // cases it must produce nothing of its own.
    void eventsSplitAtEveryByte()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QStringList, expected);
        Rig rig;
        QVERIFY(rig.signedIn);
        // The end of the stream is marked by one more event, so the test knows every byte was read.
        rig.server.route(
            "GET", eventsPath, Reply::events(bytewise(stream) + QList<Chunk>{Chunk{1ms, "\n" + sseEvent("Z")}}, true));

        auto run = startTask(rig.client->runOperations());
        QVERIFY(QTest::qWaitFor([&] { return !rig.received.isEmpty() && rig.received.last().at == "Z"; }, 20000));
        QStringList seen;
        for (const OperationsSnapshot &snapshot : rig.received)
            seen.append(snapshot.at);
        // Comparing the whole list catches lost, repeated and reordered events alike.
        QCOMPARE(seen, expected + QStringList{"Z"});
        QCOMPARE(rig.client->operationsError.get(), QString());
        // A single connection shows that nothing was read by way of a silent reconnection.
        QCOMPARE(rig.connections(), 1);
        rig.client->stopOperations();
        QVERIFY(run.wait());
    }

    void statuses_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("message");

        const QByteArray snapshot = sseEvent(QStringLiteral("2026-01-05T10:00:00Z"));
        // The server's own error text is ignored in favour of a fixed message; the same holds for
        // the 500 row below.
        QTest::newRow("403 stops for good")
            << Reply::json(403, QByteArray("{\"error\":\"no\"}")) << int(Ends) << refused;
        QTest::newRow("204") << Reply::raw(204, {}, {}) << int(Retries)
                             << QStringLiteral("La operación respondió HTTP 204.");
        QTest::newRow("404") << Reply::json(404, QByteArray("{}")) << int(Retries)
                             << QStringLiteral("La operación respondió HTTP 404.");
        QTest::newRow("500 with an error text") << Reply::json(500, QByteArray("{\"error\":\"Falla.\"}"))
                                                << int(Retries) << QStringLiteral("La operación respondió HTTP 500.");
        // The redirect's own status must reach the message, which would not happen if the client
        // went on to the target.
        QTest::newRow("302 is not followed") << Reply::redirect(302, "/api/elsewhere") << int(Retries)
                                             << QStringLiteral("La operación respondió HTTP 302.");
        QTest::newRow("200 as JSON") << Reply::json(200, QByteArray("{}")) << int(Retries) << notAStream;
        // The body is a valid event, so the missing content type alone causes the refusal.
        QTest::newRow("200 without a content type") << Reply::raw(200, snapshot, {}) << int(Retries) << notAStream;
        // The media type has to match whatever its letter case and the parameters after the
        // semicolon. The chunks are set by hand because this reply needs its own content type.
        Reply capitals = Reply::raw(200, {}, "TEXT/Event-Stream; Charset=UTF-8");
        capitals.chunks = {Chunk{0ms, snapshot}};
        capitals.keepOpen = true;
        QTest::newRow("event stream in capitals with a charset") << capitals << int(Streams) << QString();
        // A stream that worked and then closed is handled as a failure too, and leads to the
        // identity check and a pause.
        QTest::newRow("200 closed after a snapshot") << streamOf(snapshot, false) << int(Retries) << streamClosed;
    }

    void statuses()
    {
        QFETCH(Reply, reply);
        QFETCH(int, outcome);
        QFETCH(QString, message);
        Rig rig;
        QVERIFY(rig.signedIn);
        rig.server.route("GET", eventsPath, reply);
        // An earlier snapshot is put in place to tell the outcomes apart: a refusal must clear it,
        // a passing failure must leave it on show.
        rig.client->operations.set(decodedSnapshot(QStringLiteral("before")));
        rig.client->operationsReceivedAt.set(QDateTime::currentDateTime());

        auto run = startTask(rig.client->runOperations());
        switch (outcome) {
        case Ends:
            QVERIFY(run.wait());
            QCOMPARE(rig.client->operations.get(), std::nullopt);
            QCOMPARE(rig.client->operationsReceivedAt.get(), std::nullopt);
            QCOMPARE(rig.identityChecks(), 0);
            QVERIFY(rig.pauses.isEmpty());
            break;
        case Retries:
            QVERIFY(rig.pausedTimes(1));
            // The identity check comes before the pause, so once the first pause is recorded
            // exactly one check must have been made.
            QCOMPARE(rig.identityChecks(), 1);
            QCOMPARE(rig.pauses, QList<std::chrono::milliseconds>{1s});
            QVERIFY(rig.client->operations.get().has_value());
            break;
        case Streams:
            QVERIFY(QTest::qWaitFor([&] { return rig.client->operationsConnected.get(); }, 10000));
            QCOMPARE(rig.client->operations->value().at, QStringLiteral("2026-01-05T10:00:00Z"));
            break;
        }
        QCOMPARE(rig.client->operationsError.get(), message);
        QCOMPARE(rig.client->operationsConnected.get(), outcome == Streams);
        QCOMPARE(rig.connections(), 1);
        // None of these replies signs the user out, not even the 403, which only ends the
        // supervision.
        QVERIFY(rig.client->user.get().has_value());
        rig.client->stopOperations();
        QVERIFY(run.wait());
        QCOMPARE(rig.client->operationsConnected.get(), false);
    }

    void expiredSessionDropsEverything()
    {
        Rig rig;
        QVERIFY(rig.signedIn);
        rig.server.route("GET", eventsPath, Reply::json(401, QByteArray("{\"error\":\"x\"}")));
        // Taken before the run starts: a changed generation afterwards shows that the session was
        // dropped, not merely the stream.
        const QUuid generation = rig.client->generation();

        auto run = startTask(rig.client->runOperations());
        QVERIFY(run.wait());
        QCOMPARE(rig.client->user.get(), std::nullopt);
        QVERIFY(rig.client->generation() != generation);
        QCOMPARE(rig.client->error.get(), expired);
        // Kept for the session watch, which tells the sign-in screen why.
        QCOMPARE(rig.client->takeLostSession(), std::optional<QString>(expired));
        // The reason is reported as the session's error, so the stream's own error stays empty.
        QCOMPARE(rig.client->operationsError.get(), QString());
        // A 401 on the stream already settles that the session is over, so no separate identity
        // check is made.
        QCOMPARE(rig.identityChecks(), 0);
        QVERIFY(rig.pauses.isEmpty());
    }

    void garbledStreamEndsTheConnection_data()
    {
        QTest::addColumn<QByteArray>("garbage");
        QTest::addColumn<QString>("message");
        // The bytes 0xFF and 0xFE never occur in UTF-8, so no later byte could make this line
        // valid.
        QTest::newRow("not UTF-8") << QByteArray("data: \xFF\xFE\n")
                                   << QStringLiteral("El stream no contiene texto UTF-8 válido.");
        QTest::newRow("data is not JSON") << QByteArray("event: operations\ndata: {nope\n\n") << invalidEvent;
        // This is well-formed JSON with only "at": the failure comes from decoding the snapshot,
        // yet the message is the same as for broken JSON.
        QTest::newRow("snapshot without a required member")
            << QByteArray("event: operations\ndata: {\"at\":\"x\"}\n\n") << invalidEvent;
        // The payload of 2,000,001 bytes plus the six of the prefix makes a line of 2,000,007
        // bytes before its line end.
        QTest::newRow("line above the limit") << QByteArray("data: ") + QByteArray(2'000'001, 'x') + "\n"
                                              << QStringLiteral("La línea del stream supera el tamaño permitido.");
    }

    void garbledStreamEndsTheConnection()
    {
        QFETCH(QByteArray, garbage);
        QFETCH(QString, message);
        Rig rig;
        QVERIFY(rig.signedIn);
        // The server never closes: only the client can end this connection. What follows the garbage is never
        // published.
        rig.server.route("GET", eventsPath,
            Reply::events({Chunk{0ms, sseEvent(QStringLiteral("good"))}, Chunk{5ms, garbage},
                              Chunk{5ms, sseEvent(QStringLiteral("after"))}},
                true));

        auto run = startTask(rig.client->runOperations());
        QVERIFY(rig.pausedTimes(1));
        QCOMPARE(rig.client->operationsError.get(), message);
        QCOMPARE(rig.client->operationsConnected.get(), false);
        // The last good snapshot stays available while the client waits to reconnect.
        QCOMPARE(rig.client->operations->value().at, QStringLiteral("good"));
        QCOMPARE(rig.received.size(), 1);
        QCOMPARE(rig.identityChecks(), 1);
        QCOMPARE(rig.pauses, QList<std::chrono::milliseconds>{1s});
        rig.client->stopOperations();
        QVERIFY(run.wait());
        // Counted again after the run has ended, to catch a snapshot published late.
        QCOMPARE(rig.received.size(), 1);
    }

    // "retries" keeps the session and goes on to the pause. "adopted" takes over the new user
    // data, clears the supervision data and ends the run. "reset" signs out and ends the run.
    void identityCheck_data()
    {
        QTest::addColumn<Reply>("me");
        QTest::addColumn<QString>("expected");

        QJsonObject otherUser = user(QStringLiteral("u2"), supervisor);
        QJsonObject otherCompany = user(QStringLiteral("u1"), supervisor);
        otherCompany.insert(QStringLiteral("company"), company(QStringLiteral("otra")));
        QJsonObject noCompany = user(QStringLiteral("u1"), supervisor);
        noCompany.remove(QStringLiteral("company"));
        // Reversing a copy gives the same set in another order. The client compares the list as it
        // stands, so even this counts as a change.
        QStringList reordered = supervisor;
        std::reverse(reordered.begin(), reordered.end());
        QJsonObject fewer
            = user(QStringLiteral("u1"), {QStringLiteral("phone.use"), QStringLiteral("operations.read")});

        QTest::newRow("same user, company and permissions")
            << Reply::json(200, bytes(user(QStringLiteral("u1"), supervisor))) << "retries";
        // A check that fails says nothing about who is signed in, so the session must survive it.
        // The undecodable answer in the next row is treated alike.
        QTest::newRow("identity check fails") << Reply::json(500, QByteArray("{}")) << "retries";
        // An array is valid JSON but not the object a user is decoded from.
        QTest::newRow("identity answer does not decode") << Reply::json(200, QByteArray("[]")) << "retries";
        QTest::newRow("permissions in another order")
            << Reply::json(200, bytes(user(QStringLiteral("u1"), reordered))) << "adopted";
        QTest::newRow("fewer permissions") << Reply::json(200, bytes(fewer)) << "adopted";
        QTest::newRow("another user") << Reply::json(200, bytes(otherUser)) << "reset";
        QTest::newRow("another company") << Reply::json(200, bytes(otherCompany)) << "reset";
        QTest::newRow("no company") << Reply::json(200, bytes(noCompany)) << "reset";
        QTest::newRow("identity check finds the session expired") << Reply::json(401, QByteArray("{}")) << "reset";
    }

    void identityCheck()
    {
        QFETCH(Reply, me);
        QFETCH(QString, expected);
        Rig rig;
        QVERIFY(rig.signedIn);
        rig.server.route("GET", eventsPath, Reply::json(500, QByteArray("{}")));
        // Replaces the identity route only after the Rig has signed in, because the sign-in itself
        // needs the normal answer.
        rig.server.route("GET", "/api/auth/me", me);
        rig.client->operations.set(decodedSnapshot(QStringLiteral("before")));
        // Report state is filled in as well: a changed identity must clear all supervision data,
        // not just the snapshot.
        rig.client->reportErrors.set({{QStringLiteral("Indicadores"), QStringLiteral("x")}});
        rig.client->reportsLoading.set(true);

        auto run = startTask(rig.client->runOperations());
        if (expected == QLatin1String("retries")) {
            QVERIFY(rig.pausedTimes(1));
            QCOMPARE(rig.client->operationsError.get(), QStringLiteral("La operación respondió HTTP 500."));
            QCOMPARE(rig.client->user->value().permissions, std::optional<QList<QString>>(supervisor));
            QVERIFY(rig.client->operations.get().has_value());
            rig.client->stopOperations();
            QVERIFY(run.wait());
            // The checks below are for runs that end by themselves, while this one had to be
            // stopped.
            return;
        }
        // No stop is requested here: the run must finish because of the identity answer alone.
        QVERIFY(run.wait());
        QVERIFY(rig.pauses.isEmpty());
        QCOMPARE(rig.client->operations.get(), std::nullopt);
        QVERIFY(rig.client->reportErrors->isEmpty());
        QCOMPARE(rig.client->reportsLoading.get(), false);
        QCOMPARE(rig.client->operationsConnected.get(), false);
        if (expected == QLatin1String("reset")) {
            QCOMPARE(rig.client->user.get(), std::nullopt);
            QCOMPARE(rig.client->origin(), QString());
        } else {
            // The expected user is decoded from the very body the server sent, so each "adopted"
            // row checks its own answer.
            const PBXUser adopted = PBXUser::fromJson(QJsonDocument::fromJson(me.body).object());
            QCOMPARE(rig.client->user.get(), std::optional(adopted));
            // Adopting new user data keeps the connection to the platform, whereas a reset also
            // empties the origin.
            QCOMPARE(rig.client->origin(), rig.server.origin());
        }
    }

    void reconnectionPauses()
    {
        Rig rig;
        QVERIFY(rig.signedIn);
        // The requested pauses are still recorded, but the run does not wait for them, so nine
        // attempts take little time.
        rig.actualPause = 0ms;
        int connection = 0;
        // The third connection brings a snapshot before it closes: the pauses start again at one second.
        rig.server.route("GET", eventsPath, [&connection](const Request &) {
            ++connection;
            if (connection == 3)
                return streamOf(sseEvent(QStringLiteral("mid")), false);
            return Reply::json(500, QByteArray("{}"));
        });

        auto run = startTask(rig.client->runOperations());
        QVERIFY(rig.pausedTimes(9));
        rig.client->stopOperations();
        QVERIFY(run.wait());
        // Connections 1 and 2 fail and ask for 1 s and 2 s. Connection 3 delivers a snapshot, so
        // its close asks for 1 s again. Connections 4 to 9 fail and double the pause to 2, 4, 8
        // and 16 s, where it stays.
        const QList<std::chrono::milliseconds> expected = {1s, 2s, 1s, 2s, 4s, 8s, 16s, 16s, 16s};
        // Only the first nine are compared, since more pauses may be recorded before the stop
        // takes effect.
        QCOMPARE(rig.pauses.mid(0, expected.size()), expected);
        QCOMPARE(rig.received.size(), 1);
    }

    void stopCutsThePauseShort()
    {
        Rig rig;
        QVERIFY(rig.signedIn);
        rig.server.route("GET", eventsPath, Reply::json(500, QByteArray("{}")));
        auto run = startTask(rig.client->runOperations());
        QVERIFY(rig.pausedTimes(1));
        // The pause lasts an hour; stopping ends the run without waiting for it.
        rig.client->stopOperations();
        QVERIFY(run.wait());
        QCOMPARE(rig.connections(), 1);
        // Stopping during a pause leaves the last failure's message in place.
        QCOMPARE(rig.client->operationsError.get(), QStringLiteral("La operación respondió HTTP 500."));
    }

    void resetWhileConnected()
    {
        Rig rig;
        QVERIFY(rig.signedIn);
        rig.server.route("GET", eventsPath, streamOf(sseEvent(QStringLiteral("live"))));
        auto run = startTask(rig.client->runOperations());
        QVERIFY(QTest::qWaitFor([&] { return rig.client->operationsConnected.get(); }, 10000));

        QVERIFY(awaitTask(rig.client->logout()).succeeded());
        // The logout alone has to end the run; stopOperations() is not called.
        QVERIFY(run.wait());
        QCOMPARE(rig.client->operations.get(), std::nullopt);
        QCOMPARE(rig.client->operationsConnected.get(), false);
        // Losing the stream through a logout is not shown as a stream failure, and it triggers no
        // identity check or reconnection.
        QCOMPARE(rig.client->operationsError.get(), QString());
        QCOMPARE(rig.connections(), 1);
        QCOMPARE(rig.identityChecks(), 0);
    }

    void serverGoneWhileConnected()
    {
        Rig rig;
        QVERIFY(rig.signedIn);
        rig.actualPause = 0ms;
        rig.server.route("GET", eventsPath, streamOf(sseEvent(QStringLiteral("live"))));
        auto run = startTask(rig.client->runOperations());
        QVERIFY(QTest::qWaitFor([&] { return rig.client->operationsConnected.get(); }, 10000));

        // The stream ends and the identity check cannot reach the platform either: the run keeps retrying with
        // the growing pause and shows the connection failure.
        rig.server.close();
        QVERIFY(rig.pausedTimes(3));
        // The snapshot received earlier makes the lost stream count as a first failure: 1 s. The
        // two attempts that cannot connect follow with 2 s and 4 s.
        QCOMPARE(rig.pauses.mid(0, 3), (QList<std::chrono::milliseconds>{1s, 2s, 4s}));
        QVERIFY(QTest::qWaitFor([&] { return rig.client->operationsError.get() == connectionFailed; }, 10000));
        QCOMPARE(rig.client->operationsConnected.get(), false);
        // An unreachable platform is no proof of a lost session, so the user and the last snapshot
        // are both kept.
        QVERIFY(rig.client->user.get().has_value());
        QCOMPARE(rig.client->operations->value().at, QStringLiteral("live"));
        rig.client->stopOperations();
        QVERIFY(run.wait());
    }

    void newRunReplacesTheOld()
    {
        Rig rig;
        QVERIFY(rig.signedIn);
        int connection = 0;
        rig.server.route("GET", eventsPath, [&connection](const Request &) {
            ++connection;
            // Each connection has its own label, so a snapshot shows which run it came from.
            return streamOf(sseEvent(connection == 1 ? QStringLiteral("first") : QStringLiteral("second")));
        });
        auto first = startTask(rig.client->runOperations());
        QVERIFY(QTest::qWaitFor([&] { return rig.client->operationsConnected.get(); }, 10000));

        auto second = startTask(rig.client->runOperations());
        // Starting the second run is enough to end the first, without any stop.
        QVERIFY(first.wait());
        QVERIFY(QTest::qWaitFor([&] { return !rig.received.isEmpty() && rig.received.last().at == "second"; }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return rig.client->operationsConnected.get(); }, 10000));
        // The old run left without touching what the new one published.
        QTest::qWait(20);
        QCOMPARE(rig.client->operationsConnected.get(), true);
        QCOMPARE(rig.connections(), 2);
        // Ending the old run must not end the new one along with it.
        QVERIFY(!second.finished());
        rig.client->stopOperations();
        QVERIFY(second.wait());
    }

    void changedPermissionsEndTheRun()
    {
        Rig rig;
        QVERIFY(rig.signedIn);
        rig.server.route("GET", eventsPath, streamOf(sseEvent(QStringLiteral("live"))));
        auto run = startTask(rig.client->runOperations());
        QVERIFY(QTest::qWaitFor([&] { return rig.client->operationsConnected.get(); }, 10000));

        // Another permission list is another supervision key: the run leaves without waiting for more bytes.
        PBXUser fewer = *rig.client->user.get();
        fewer.permissions = QList<QString>{QStringLiteral("operations.read")};
        rig.client->user.set(fewer);
        QVERIFY(run.wait());
        QCOMPARE(rig.connections(), 1);
    }

    void withoutPermission()
    {
        // Without "operations.read" the run must return before it opens a connection.
        Rig rig({QStringLiteral("phone.use")});
        QVERIFY(rig.signedIn);
        rig.client->operations.set(decodedSnapshot(QStringLiteral("before")));
        rig.client->operationsReceivedAt.set(QDateTime::currentDateTime());
        rig.client->operationsError.set(QStringLiteral("anterior"));

        QVERIFY(awaitTask(rig.client->runOperations()).succeeded());
        QCOMPARE(rig.client->operations.get(), std::nullopt);
        QCOMPARE(rig.client->operationsReceivedAt.get(), std::nullopt);
        // The snapshot and its time are cleared, but an earlier error text is left as it was.
        QCOMPARE(rig.client->operationsError.get(), QStringLiteral("anterior"));
        QCOMPARE(rig.client->operationsConnected.get(), false);
        // Gives a request sent by mistake time to reach the server before the count is read.
        QTest::qWait(20);
        QCOMPARE(rig.connections(), 0);
    }

    void noDeadlineOnTheStream()
    {
        // A whole-transfer deadline shorter than the stream's life must not end it: only silence does.
        PBXClientOptions options;
        // The stream sends 25 events 100 ms apart, about 2.5 s in all. That is well past this 1 s
        // limit, while each silence is only a tenth of it.
        options.requestTimeout = 1000ms;
        Rig rig(supervisor, options);
        QVERIFY(rig.signedIn);
        QList<Chunk> chunks;
        for (int i = 0; i < 25; ++i)
            chunks.append(Chunk{100ms, sseEvent(QString::number(i))});
        rig.server.route("GET", eventsPath, Reply::events(chunks, true));

        auto run = startTask(rig.client->runOperations());
        QVERIFY(QTest::qWaitFor([&] { return rig.received.size() == 25; }, 20000));
        QCOMPARE(rig.client->operationsError.get(), QString());
        QCOMPARE(rig.client->operationsConnected.get(), true);
        QCOMPARE(rig.connections(), 1);
        // A deadline hit on the way would have led to a pause, even if the reconnection had then
        // gone well.
        QVERIFY(rig.pauses.isEmpty());
        rig.client->stopOperations();
        QVERIFY(run.wait());
    }

    // Snapshots are decoded away from the main thread; however many arrive in one read, and however large, they
    // are published one by one, in the order of the stream, each whole.
    void snapshotsArriveInOrderAndWhole()
    {
        Rig rig;
        QVERIFY(rig.signedIn);
        QByteArray stream;
        QStringList expected;
        for (int i = 0; i < 40; ++i) {
            const QString at = QString::number(i);
            // Events 3, 11, 19, 27 and 35 are large. The small ones right after them decode faster
            // and would overtake them if each were published as soon as it was ready.
            stream += i % 8 == 3 ? largeEvent(at, 2000) : sseEvent(at);
            // After every fifth snapshot, starting with 0, come a comment and an event of another
            // kind, which must neither be published nor disturb the order.
            if (i % 5 == 0)
                stream += ": ping\n\nevent: ping\ndata: {}\n\n";
            expected.append(at);
        }
        rig.server.route("GET", eventsPath, streamOf(stream));

        auto run = startTask(rig.client->runOperations());
        QVERIFY(QTest::qWaitFor([&] { return rig.received.size() == expected.size(); }, 30000));
        QCOMPARE(timesOf(rig.received), expected);
        for (int i = 0; i < expected.size(); ++i) {
            // Rebuilt with the same 2000 agents as in the stream; another number would make the
            // comparison fail.
            const OperationsSnapshot wanted = i % 8 == 3
                ? OperationsSnapshot::fromJson(largeSnapshotAt(expected[i], 2000))
                : decodedSnapshot(expected[i]);
            QCOMPARE(rig.received[i], wanted);
        }
        QCOMPARE(rig.client->operationsError.get(), QString());
        QCOMPARE(rig.client->operationsConnected.get(), true);
        rig.client->stopOperations();
        QVERIFY(run.wait());
        // Stopping must not bring out any further snapshot.
        QCOMPARE(rig.received.size(), expected.size());
    }

    // The server closes the stream while its last snapshots are still being decoded: they are published first,
    // then the closed stream is reported.
    void streamClosedWhileDecodingKeepsItsSnapshots()
    {
        Rig rig;
        QVERIFY(rig.signedIn);
        // The last event is cut off in its JSON and has no closing empty line. It has to be
        // dropped quietly: the error is the closed stream, not an invalid event.
        rig.server.route("GET", eventsPath,
            streamOf(sseEvent("A") + largeEvent("B") + largeEvent("C") + "event: operations\ndata: {\"at\"", false));

        auto run = startTask(rig.client->runOperations());
        QVERIFY(rig.pausedTimes(1));
        QCOMPARE(timesOf(rig.received), (QStringList{"A", "B", "C"}));
        // The 5000 agents match the default of largeEvent(), which built this event.
        QCOMPARE(rig.received.last(), OperationsSnapshot::fromJson(largeSnapshotAt("C", 5000)));
        QCOMPARE(rig.client->operationsError.get(), streamClosed);
        QCOMPARE(rig.client->operationsConnected.get(), false);
        QCOMPARE(rig.identityChecks(), 1);
        rig.client->stopOperations();
        QVERIFY(run.wait());
    }

    // A snapshot that does not decode ends the connection right there, even with good ones before and after it in
    // the same read: those before are published, nothing after.
    void badSnapshotAmongGoodOnesInOneRead()
    {
        Rig rig;
        QVERIFY(rig.signedIn);
        // The server keeps the connection open, so it is the client that ends it on the bad event.
        // "A" and the large "B" come out first, and "after" is never published.
        rig.server.route("GET", eventsPath,
            streamOf(
                sseEvent("A") + largeEvent("B") + "event: operations\ndata: {\"at\":\"x\"}\n\n" + sseEvent("after")));

        auto run = startTask(rig.client->runOperations());
        QVERIFY(rig.pausedTimes(1));
        QCOMPARE(timesOf(rig.received), (QStringList{"A", "B"}));
        QCOMPARE(rig.client->operationsError.get(), invalidEvent);
        QCOMPARE(rig.client->operations->value().at, QStringLiteral("B"));
        rig.client->stopOperations();
        QVERIFY(run.wait());
        // Repeated after the run has ended, in case "after" was still on its way.
        QCOMPARE(timesOf(rig.received), (QStringList{"A", "B"}));
    }

    // The run ends while a large snapshot is on the worker (the end is asked for on the turn after the first
    // snapshot, by when the next, large one has usually been handed over if its bytes had all arrived): the run
    // returns without waiting for it, nothing is published afterwards, and nothing breaks when the decoding
    // finishes for no one.
    void endedWhileDecoding_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("stopped") << "stop";
        QTest::newRow("permissions changed") << "permissions";
        QTest::newRow("client destroyed") << "destroy";
    }
    void endedWhileDecoding()
    {
        QFETCH(QString, how);
        Rig rig;
        QVERIFY(rig.signedIn);
        // With 12000 agents "B" takes longer to decode, which makes it likely that the end comes
        // while the worker is still busy with it.
        rig.server.route("GET", eventsPath, streamOf(sseEvent("A") + largeEvent("B", 12000) + sseEvent("C")));
        // Lets the end be requested only once. The subscription refers to this flag, so it has to
        // outlive the run.
        bool ended = false;
        rig.client->operations.subscribe(rig.client.get(), [&] {
            // A cleared snapshot also notifies and must not set off the end.
            if (!rig.client->operations.get() || ended)
                return;
            ended = true;
            // Waiting for the next turn of the event loop keeps the client from being destroyed
            // inside its own notification. The inner function copies "how" because it runs after
            // the outer one has returned.
            QTimer::singleShot(0, [&rig, how] {
                if (how == QLatin1String("stop"))
                    rig.client->stopOperations();
                else if (how == QLatin1String("permissions")) {
                    PBXUser fewer = *rig.client->user.get();
                    fewer.permissions = QList<QString>{QStringLiteral("operations.read")};
                    rig.client->user.set(fewer);
                } else
                    rig.client.reset();
            });
        });

        auto run = startTask(rig.client->runOperations());
        QVERIFY(run.wait());
        QCOMPARE(timesOf(rig.received), QStringList{"A"});
        // Let the worker finish the abandoned snapshot and anything it would have caused arrive.
        QTest::qWait(200);
        QCOMPARE(timesOf(rig.received), QStringList{"A"});
        // The row that destroys the client leaves nothing to ask, so these checks apply to the
        // other two.
        if (rig.client) {
            QCOMPARE(rig.client->operationsConnected.get(), false);
            // None of these endings is a failure of the stream, so none may lead to an identity
            // check.
            QCOMPARE(rig.identityChecks(), 0);
        }
    }

    void clientDestroyedDuringARun()
    {
        Rig rig;
        QVERIFY(rig.signedIn);
        rig.server.route("GET", eventsPath, Reply::json(500, QByteArray("{}")));
        auto run = startTask(rig.client->runOperations());
        // The run is now inside its hour-long pause, so the task can finish in time only if
        // destroying the client cuts that pause short.
        QVERIFY(rig.pausedTimes(1));
        rig.client.reset();
        // Only the end of the task is required, not its outcome: whoever waits for the run must
        // not be left hanging.
        QVERIFY(run.wait());
    }
};

// Provides an event loop without a GUI, which the network traffic, the timers and the waits in
// these tests depend on.
QTEST_GUILESS_MAIN(TestOperationsStream)
#include "tst_operationsstream.moc"
