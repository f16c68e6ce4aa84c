// The background refreshes of the announcement banner and of the callback requests.

#include "signedinfixture.h"

#include "models/callbackgroups.h"

#include <QTest>

using namespace fixture;

Q_DECLARE_METATYPE(tarnel::testing::Reply)

namespace {

QJsonObject announcement(const QString &id, const QString &message)
{
    return {{"id", id}, {"message", message}};
}

QJsonObject callback(const QString &id, const QString &phone = QStringLiteral("3001234567"))
{
    const QJsonObject call{{"id", id}, {"from", phone}, {"to", "1001"}, {"direction", "inbound"},
        {"createdAt", "2025-03-01T10:00:00Z"}, {"contactPhone", phone}};
    return {{"call", call}, {"attempts", QJsonArray{}}};
}

QByteArray callbackList(const QList<QJsonObject> &entries)
{
    QJsonArray array;
    for (const QJsonObject &entry : entries)
        array.append(entry);
    return bytes(QJsonObject{{"entries", array}, {"more", false}});
}

QByteArray arrayOf(const QList<QJsonObject> &items)
{
    QJsonArray array;
    for (const QJsonObject &item : items)
        array.append(item);
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QList<WorkspaceCallbackEntry> entries(const QList<QJsonObject> &items)
{
    QList<WorkspaceCallbackEntry> out;
    for (const QJsonObject &item : items)
        out.append(WorkspaceCallbackEntry::fromJson(item));
    return out;
}

QStringList idsOf(const std::optional<QList<WorkspaceCallbackEntry>> &list)
{
    QStringList ids;
    if (list) {
        for (const WorkspaceCallbackEntry &entry : *list)
            ids.append(entry.id());
    }
    return ids;
}

const QList<PBXAnnouncement> shown{PBXAnnouncement{QStringLiteral("a1"), QStringLiteral("Mantenimiento hoy")}};

} // namespace

class TestRefresh : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // ---- Announcements ----

    void announcementsSignedOut_data()
    {
        QTest::addColumn<bool>("listed");
        QTest::addColumn<int>("writes");
        QTest::newRow("banner shown") << true << 1;
        QTest::newRow("banner already empty") << false << 0;
    }

    void announcementsSignedOut()
    {
        QFETCH(bool, listed);
        QFETCH(int, writes);
        QTemporaryDir dir;
        TestPlatform server;
        const auto client = makeClient(dir);
        client->baseURL.set(server.origin());
        if (listed)
            client->announcements.set(shown);
        int written = 0;
        client->announcements.subscribe(this, [&] { ++written; });

        QVERIFY(awaitTask(client->refreshAnnouncements()).succeeded());
        QVERIFY(client->announcements.get().isEmpty());
        QCOMPARE(written, writes);
        QVERIFY(server.requests().isEmpty());
    }

    void announcementsAnswers_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QList<PBXAnnouncement>>("expected");
        QTest::addColumn<int>("writes");

        const QList<PBXAnnouncement> two{PBXAnnouncement{QStringLiteral("a1"), QStringLiteral("Mantenimiento hoy")},
            PBXAnnouncement{QStringLiteral("a2"), QStringLiteral("Nueva campaña")}};
        QTest::newRow("same list") << Reply::json(200, arrayOf({announcement("a1", "Mantenimiento hoy")})) << shown
                                   << 0;
        QTest::newRow("another text") << Reply::json(200, arrayOf({announcement("a1", "Mantenimiento mañana")}))
                                      << QList<PBXAnnouncement>{PBXAnnouncement{
                                             QStringLiteral("a1"), QStringLiteral("Mantenimiento mañana")}}
                                      << 1;
        QTest::newRow("one more") << Reply::json(
            200, arrayOf({announcement("a1", "Mantenimiento hoy"), announcement("a2", "Nueva campaña")}))
                                  << two << 1;
        QTest::newRow("empty list clears") << Reply::json(200, QByteArray("[]")) << QList<PBXAnnouncement>{} << 1;
        QTest::newRow("null keeps") << Reply::json(200, QByteArray("null")) << shown << 0;
        QTest::newRow("204 keeps") << Reply::json(204, QByteArray()) << shown << 0;
        QTest::newRow("status keeps") << Reply::json(500, QByteArray("{\"error\":\"x\"}")) << shown << 0;
        QTest::newRow("malformed keeps") << Reply::json(200, arrayOf({QJsonObject{{"id", "a1"}}})) << shown << 0;
    }

    void announcementsAnswers()
    {
        QFETCH(Reply, reply);
        QFETCH(QList<PBXAnnouncement>, expected);
        QFETCH(int, writes);
        SignedIn session(member("u1", {}));
        QVERIFY(session.signedIn);
        session.server.route("GET", "/api/announcements/active", reply);
        session.client->announcements.set(shown);
        int written = 0;
        session.client->announcements.subscribe(this, [&] { ++written; });

        QVERIFY(awaitTask(session.client->refreshAnnouncements()).succeeded());
        QCOMPARE(session.client->announcements.get(), expected);
        QCOMPARE(written, writes);
        const QList<Request> requests = session.server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].target, QByteArray("/api/announcements/active"));
        QCOMPARE(session.client->error.get(), QString());
    }

    void announcementsOfAnotherSessionDropped()
    {
        SignedIn session(member("u1", {}));
        QVERIFY(session.signedIn);
        session.server.route("GET", "/api/announcements/active",
            Reply::json(200, arrayOf({announcement("a1", "Vieja")})).after(std::chrono::milliseconds(300)));
        auto pending = startTask(session.client->refreshAnnouncements());
        QVERIFY(session.server.waitForRequests(1));
        session.signInAgain(member("u2", {}));
        QVERIFY(pending.wait());
        QVERIFY(pending.outcome().succeeded());
        QVERIFY(session.client->announcements.get().isEmpty());
    }

    // ---- Callbacks ----

    void callbacksNotAllowed_data()
    {
        QTest::addColumn<bool>("signIn");
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<bool>("pendingKnown");
        QTest::addColumn<int>("pendingWrites");
        QTest::newRow("signed out") << false << QStringList{"callbacks.read"} << true << 1;
        QTest::newRow("without callbacks.read") << true << QStringList{"phone.use"} << true << 1;
        QTest::newRow("nothing pending") << true << QStringList{"phone.use"} << false << 0;
    }

    void callbacksNotAllowed()
    {
        QFETCH(bool, signIn);
        QFETCH(QStringList, permissions);
        QFETCH(bool, pendingKnown);
        QFETCH(int, pendingWrites);
        SignedIn session(member("u1", permissions));
        QVERIFY(session.signedIn);
        if (!signIn)
            QVERIFY(awaitTask(session.client->logout()).succeeded());
        session.server.clearRequests();
        const QList<WorkspaceCallbackEntry> listed = entries({callback("c1")});
        session.client->workspaceCallbacks.set(listed);
        if (pendingKnown)
            session.client->pendingCallbackKeys.set({QStringLiteral("k1")});
        int written = 0;
        session.client->pendingCallbackKeys.subscribe(this, [&] { ++written; });

        const auto outcome = awaitTask(session.client->refreshCallbacks());
        QVERIFY(outcome.succeeded());
        QVERIFY(!*outcome.value);
        QVERIFY(session.client->pendingCallbackKeys.get().isEmpty());
        QCOMPARE(written, pendingWrites);
        QCOMPARE(session.client->workspaceCallbacks.get(), listed);
        QVERIFY(session.server.requests().isEmpty());
    }

    void callbacksAnswers_data()
    {
        QTest::addColumn<QList<QJsonObject>>("known");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QStringList>("fresh");

        const QList<QJsonObject> none;
        QTest::newRow("first refresh: all fresh")
            << none << Reply::json(200, callbackList({callback("c1"), callback("c2")})) << true
            << QStringList{"c1", "c2"};
        QTest::newRow("one new") << QList<QJsonObject>{callback("c1")}
                                 << Reply::json(200, callbackList({callback("c2"), callback("c1")})) << true
                                 << QStringList{"c2"};
        QTest::newRow("nothing new") << QList<QJsonObject>{callback("c1")}
                                     << Reply::json(200, callbackList({callback("c1")})) << true << QStringList{};
        QTest::newRow("empty list") << QList<QJsonObject>{callback("c1")} << Reply::json(200, callbackList({})) << true
                                    << QStringList{};
        QTest::newRow("null") << QList<QJsonObject>{callback("c1")} << Reply::json(200, QByteArray("null")) << false
                              << QStringList{};
        QTest::newRow("204") << QList<QJsonObject>{callback("c1")} << Reply::json(204, QByteArray()) << false
                             << QStringList{};
        QTest::newRow("status") << QList<QJsonObject>{callback("c1")} << Reply::json(503, QByteArray()) << false
                                << QStringList{};
        QTest::newRow("malformed") << QList<QJsonObject>{callback("c1")}
                                   << Reply::json(200, bytes(QJsonObject{{"entries", QJsonArray{}}})) << false
                                   << QStringList{};
    }

    void callbacksAnswers()
    {
        QFETCH(QList<QJsonObject>, known);
        QFETCH(Reply, reply);
        QFETCH(bool, stored);
        QFETCH(QStringList, fresh);
        SignedIn session(member("u1", {"callbacks.read"}));
        QVERIFY(session.signedIn);
        session.server.route("GET", "/api/callbacks", reply);
        const QSet<QString> keys{QStringLiteral("before")};
        session.client->workspaceCallbacks.set(entries(known));
        session.client->pendingCallbackKeys.set(keys);

        const auto outcome = awaitTask(session.client->refreshCallbacks());
        QVERIFY(outcome.succeeded());
        QCOMPARE(outcome.value->has_value(), stored);
        QCOMPARE(idsOf(*outcome.value), fresh);
        if (stored) {
            const QList<WorkspaceCallbackEntry> received
                = WorkspaceCallbackList::fromJson(QJsonDocument::fromJson(reply.body).object()).entries;
            QCOMPARE(session.client->workspaceCallbacks.get(), received);
            QCOMPARE(session.client->pendingCallbackKeys.get(), CallbackGroups::pendingKeys(received));
        } else {
            QCOMPARE(session.client->workspaceCallbacks.get(), entries(known));
            QCOMPARE(session.client->pendingCallbackKeys.get(), keys);
        }
        QCOMPARE(session.server.requests("GET", "/api/callbacks").size(), 1);
    }

    void callbackThatComesBackIsFreshAgain()
    {
        SignedIn session(member("u1", {"callbacks.read"}));
        QVERIFY(session.signedIn);
        int writes = 0;
        session.client->workspaceCallbacks.subscribe(this, [&] { ++writes; });
        const QList<QByteArray> answers{callbackList({callback("c1"), callback("c2")}), callbackList({callback("c2")}),
            callbackList({callback("c2")}), callbackList({callback("c1"), callback("c2")})};
        const QList<QStringList> fresh{{"c1", "c2"}, {}, {}, {"c1"}};
        for (qsizetype i = 0; i < answers.size(); ++i) {
            session.server.route("GET", "/api/callbacks", Reply::json(200, answers[i]));
            const auto outcome = awaitTask(session.client->refreshCallbacks());
            QCOMPARE(idsOf(*outcome.value), fresh[i]);
        }
        // An equal list is stored again all the same.
        QCOMPARE(writes, 4);
    }

    void callbacksOfAnotherSessionDropped()
    {
        SignedIn session(member("u1", {"callbacks.read"}));
        QVERIFY(session.signedIn);
        session.server.route("GET", "/api/callbacks",
            Reply::json(200, callbackList({callback("c1")})).after(std::chrono::milliseconds(300)));
        auto pending = startTask(session.client->refreshCallbacks());
        QVERIFY(session.server.waitForRequests(1));
        QVERIFY(awaitTask(session.client->logout()).succeeded());
        int writes = 0;
        session.client->workspaceCallbacks.subscribe(this, [&] { ++writes; });
        session.client->pendingCallbackKeys.subscribe(this, [&] { ++writes; });

        QVERIFY(pending.wait());
        QVERIFY(!*pending.outcome().value);
        QCOMPARE(writes, 0);
        QVERIFY(session.client->workspaceCallbacks.get().isEmpty());
    }

    void overlappingRefreshesReportANewRequestOnce()
    {
        SignedIn session(member("u1", {"callbacks.read"}));
        QVERIFY(session.signedIn);
        session.server.route("GET", "/api/callbacks",
            Reply::json(200, callbackList({callback("c1")})).after(std::chrono::milliseconds(100)));
        auto first = startTask(session.client->refreshCallbacks());
        auto second = startTask(session.client->refreshCallbacks());
        QVERIFY(first.wait());
        QVERIFY(second.wait());
        QCOMPARE(idsOf(*first.outcome().value).size() + idsOf(*second.outcome().value).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestRefresh)
#include "tst_refresh.moc"
