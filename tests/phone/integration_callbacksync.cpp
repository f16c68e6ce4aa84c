// The callback watch: which refreshes of the callback list raise a notification, and its text. Runs on a
// private session bus (dbus-run-session) with a fake notification service and the stand-in platform.

#include "fakenotifications.h"
#include "phone/callnotifier.h"
#include "phone/phonefixture.h"
#include "platform/signedinfixture.h"

#include <QTest>

using namespace phonetest;
using tarnel::testing::Reply;
using tarnel::testing::Request;
using tarnel::testing::TestPlatform;

namespace {

// Heading of the incoming-call notification. The sentinel in sync() is posted as such a call, so
// this title is what separates it from the callback posts under test.
const QString incomingTitle = QStringLiteral("Llamada entrante");

// A pending request of the call `id`. The number goes in "contactPhone" unless `asCaller`, when it is the
// caller's number of an inbound call.
QJsonObject request(
    const QString &id, const QString &phone, const std::optional<QString> &name = std::nullopt, bool asCaller = false)
{
    // With asCaller the number stands in "from"; otherwise "from" is an empty string and the
    // number is under "contactPhone".
    QJsonObject call{{"id", id}, {"from", asCaller ? phone : QString()}, {"to", "1001"}, {"direction", "inbound"},
        {"createdAt", "2025-03-01T10:00:00Z"}};
    // The key is left out rather than sent empty, so for such an entry the number can only come
    // from "from".
    if (!asCaller)
        call.insert("contactPhone", phone);
    if (name)
        call.insert("callbackName", *name);
    return {{"call", call}, {"attempts", QJsonArray{}}};
}

// Entries with ids r0, r1 and so on, each with its own number. A longer list starts with the same
// entries as a shorter one, so going from numbered(1) to numbered(4) adds exactly r1, r2 and r3.
QList<QJsonObject> numbered(int count)
{
    QList<QJsonObject> list;
    // The index is padded to two digits: i = 7 gives id "r7" and number "3005000007". Numbers have
    // ten digits while count is at most 100.
    for (int i = 0; i < count; ++i)
        list.append(
            request(QStringLiteral("r%1").arg(i), QStringLiteral("30050000%1").arg(i, 2, 10, QLatin1Char('0'))));
    return list;
}

QByteArray listBody(const QList<QJsonObject> &entries)
{
    QJsonArray array;
    for (const QJsonObject &entry : entries)
        array.append(entry);
    return fixture::bytes(QJsonObject{{"entries", array}, {"more", false}});
}

} // namespace

class TestCallbackSync : public QObject {
    Q_OBJECT

    Environment env;
    // The callback route is registered once in initTestCase() and has to outlive the
    // clearRequests() calls between tests.
    TestPlatform server;
    std::unique_ptr<FakeNotifications> service;
    // What the platform lists at "/api/callbacks"; none answers 500.
    std::optional<QList<QJsonObject>> listed;
    // Counts on through all tests, so that each sentinel text is new and an earlier sentinel
    // cannot be taken for the one being waited for.
    int sentinels = 0;

    // Sets which user the next sign-in yields. It signs nobody in, so call it before
    // fixture::signIn(); a second call switches the user for a later sign-in.
    void routeUser(const QString &id, const QStringList &permissions = {"callbacks.read"})
    {
        fixture::routeSignIn(server, fixture::member(id, permissions));
    }

    // Returns null when the sign-in fails, hence the QVERIFY(model) in each caller.
    std::unique_ptr<PhoneModel> signedInModel(const QStringList &permissions = {"callbacks.read"})
    {
        routeUser(QStringLiteral("u1"), permissions);
        auto model = env.model(false);
        if (!fixture::signIn(model->pbx(), server))
            return nullptr;
        return model;
    }

    // Runs one sync and returns the callback notifications it posted (a sentinel post marks the end).
    QList<FakeNotifications::Posted> sync(PhoneModel &model)
    {
        // Nothing here clears the recorded posts, so the ones of this sync are those from this
        // index on.
        const qsizetype before = service->posted.size();
        if (!testing::awaitTask(model.syncCallbacks()).succeeded())
            return {};
        const QString sentinel = QStringLiteral("sentinel %1").arg(++sentinels);
        // The sentinel goes out through the same notifier after the sync, so once it is recorded,
        // what the sync posted is recorded too. Without it, "nothing posted" could only be told by
        // waiting some fixed time.
        CallNotifier::shared().show(sentinel);
        // The service runs in this process, so the wait has to turn the event loop for posts to be
        // delivered. With no company given, the body of the sentinel is its text alone.
        const bool arrived = QTest::qWaitFor(
            [&] { return !service->posted.isEmpty() && service->posted.constLast().body == sentinel; }, 5000);
        // Withdraws the sentinel's incoming call before either return, so that it does not stay up
        // into the next sync.
        CallNotifier::shared().clear();
        // A missing sentinel is returned as a post of its own, so that a test expecting an empty
        // list fails instead of passing.
        if (!arrived)
            return {FakeNotifications::Posted{0, {}, 0, QStringLiteral("no sentinel"), {}, {}, {}, 0}};
        QList<FakeNotifications::Posted> posts;
        for (qsizetype i = before; i < service->posted.size(); ++i) {
            if (service->posted.at(i).summary != incomingTitle)
                posts.append(service->posted.at(i));
        }
        return posts;
    }

private Q_SLOTS:
    // The service takes its bus name before the notifier is set up, so that the notifier finds a
    // service to talk to.
    void initTestCase()
    {
        service = std::make_unique<FakeNotifications>();
        QVERIFY(service->start());
        CallNotifier::shared().setUp();
        QVERIFY(CallNotifier::shared().available());
        // The handler reads `listed` when a request comes in, so a test changes the answer by
        // assigning to it, with no new route.
        server.route("GET", "/api/callbacks", [this](const Request &) {
            return listed ? Reply::json(200, listBody(*listed)) : Reply::json(500, QByteArray("{}"));
        });
    }

    void init()
    {
        env.reset();
        // An empty list is a successful answer and primes the watch; std::nullopt would be a
        // failed one.
        listed = QList<QJsonObject>{};
        server.clearRequests();
    }

    // Twelve entries on the first sync are taken as already known and stay silent. The thirteenth
    // is announced by name and number, and the last line counts all thirteen distinct numbers.
    void firstSyncPrimes()
    {
        const auto model = signedInModel();
        QVERIFY(model);
        listed = numbered(12);
        QVERIFY(sync(*model).isEmpty());
        QCOMPARE(model->pbx().workspaceCallbacks->size(), 12);

        listed->append(request(QStringLiteral("new"), QStringLiteral("3009999999"), QStringLiteral("María Gómez")));
        const auto posts = sync(*model);
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts.first().summary, QStringLiteral("Nueva devolución solicitada"));
        QCOMPARE(posts.first().body, QStringLiteral("María Gómez · 3009999999\n13 devoluciones por contactar."));

        // Nothing new: nothing posted.
        QVERIFY(sync(*model).isEmpty());
    }

    // The title follows how many requests are new, and the last line of the body how many distinct
    // callers wait in the whole list. A name or number is shown only when a single request is new.
    void newRequests_data()
    {
        QTest::addColumn<QList<QJsonObject>>("known");
        QTest::addColumn<QList<QJsonObject>>("added");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        const QJsonObject ana = request("a1", "3001111111", QStringLiteral("Ana"));
        // Both requests are new, so the title says 2, but they share one number, so there is 1
        // caller to contact.
        QTest::newRow("two at once, one number")
            << QList<QJsonObject>{} << QList<QJsonObject>{request("n1", "3003333333"), request("n2", "3003333333")}
            << "2 solicitudes de devolución"
            << "1 devolución por contactar.";
        // Ana was known before and still waits, so the body counts 1 + 2 = 3 while the title
        // counts only the 2 new ones.
        QTest::newRow("two at once, two numbers")
            << QList<QJsonObject>{ana}
            << QList<QJsonObject>{request("n1", "3003333333", QStringLiteral("Luis")), request("n2", "3004444444")}
            << "2 solicitudes de devolución"
            << "3 devoluciones por contactar.";
        // Same last ten digits after normalisation, written otherwise.
        QTest::newRow("the same number again")
            << QList<QJsonObject>{ana} << QList<QJsonObject>{request("n1", "+57 (300) 111-1111", std::nullopt, true)}
            << "Volvió a pedir devolución"
            << "+573001111111\n1 devolución por contactar.";
        QTest::newRow("named, new number")
            << QList<QJsonObject>{ana} << QList<QJsonObject>{request("n1", "3005555555", QStringLiteral("Luis"))}
            << "Nueva devolución solicitada"
            << "Luis · 3005555555\n2 devoluciones por contactar.";
        // With neither name nor number the first line is dropped altogether. The request still
        // counts as a caller of its own beside Ana, which gives 2.
        QTest::newRow("no name, no phone")
            << QList<QJsonObject>{ana} << QList<QJsonObject>{request("n1", "")} << "Nueva devolución solicitada"
            << "2 devoluciones por contactar.";
        // Two requests without a number are not the same caller.
        QTest::newRow("no phone, beside another without phone")
            << QList<QJsonObject>{request("a0", "")} << QList<QJsonObject>{request("n1", "", QStringLiteral("Eva"))}
            << "Nueva devolución solicitada"
            << "Eva · \n2 devoluciones por contactar.";
    }

    // The known entries are synced first to prime the watch, so only the added ones are news.
    // However many are added, one refresh gives one post.
    void newRequests()
    {
        QFETCH(QList<QJsonObject>, known);
        QFETCH(QList<QJsonObject>, added);
        QFETCH(QString, title);
        QFETCH(QString, body);
        const auto model = signedInModel();
        QVERIFY(model);
        listed = known;
        QVERIFY(sync(*model).isEmpty());

        listed->append(added);
        const auto posts = sync(*model);
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts.first().summary, title);
        QCOMPARE(posts.first().body, body);
    }

    // What is new is judged against the list stored in the model, not against the last sync. An
    // entry that another load has stored already is therefore not announced.
    void requestKnownFromAnotherLoad()
    {
        const auto model = signedInModel();
        QVERIFY(model);
        listed = numbered(2);
        QVERIFY(sync(*model).isEmpty());
        listed->append(request("w1", "3007777777"));
        // The agent workspace loader stored it first.
        QList<WorkspaceCallbackEntry> stored;
        for (const QJsonObject &entry : *listed)
            stored.append(WorkspaceCallbackEntry::fromJson(entry));
        model->pbx().workspaceCallbacks.set(stored);
        QVERIFY(sync(*model).isEmpty());
    }

    // Logging out empties the stored list but does not make the watch start over for the same
    // user. All 3 entries are thus missing from the list on the next sync and are announced
    // together.
    void signingInAgainKeepsTheWatchPrimed()
    {
        const auto model = signedInModel();
        QVERIFY(model);
        listed = numbered(3);
        QVERIFY(sync(*model).isEmpty());
        QVERIFY(testing::awaitTask(model->pbx().logout()).succeeded());
        QVERIFY(model->pbx().workspaceCallbacks->isEmpty());
        QVERIFY(fixture::signIn(model->pbx(), server));

        const auto posts = sync(*model);
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts.first().summary, QStringLiteral("3 solicitudes de devolución"));
    }

    // Priming belongs to the user: r1 to r3 are new to the list, yet the first sync of u2 is
    // silent, and only the request after it is announced.
    void anotherUserPrimesAgain()
    {
        const auto model = signedInModel();
        QVERIFY(model);
        listed = numbered(1);
        QVERIFY(sync(*model).isEmpty());
        routeUser(QStringLiteral("u2"));
        QVERIFY(fixture::signIn(model->pbx(), server));
        listed = numbered(4);
        QVERIFY(sync(*model).isEmpty());
        listed->append(request("n1", "3008888888"));
        QCOMPARE(sync(*model).size(), 1);
    }

    void failedRefreshDoesNotPrime()
    {
        const auto model = signedInModel();
        QVERIFY(model);
        listed = std::nullopt;
        QVERIFY(sync(*model).isEmpty());
        // Silence alone would not show that the list was asked for; the one recorded request does.
        QCOMPARE(server.requests("GET", "/api/callbacks").size(), 1);
        listed = numbered(2);
        // This is the first sync that succeeds, so it is the one that primes: two unknown entries
        // and no post.
        QVERIFY(sync(*model).isEmpty());
        listed->append(request("n1", "3008888888"));
        QCOMPARE(sync(*model).size(), 1);
    }

    void withoutPermissionNothingIsAsked_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("without callbacks.read") << true;
        QTest::newRow("signed out") << false;
    }

    void withoutPermissionNothingIsAsked()
    {
        QFETCH(bool, signedIn);
        // The signed-in row lacks only the permission, and the signed-out row had it until logout,
        // so each row tests one condition by itself.
        const auto model = signedInModel(signedIn ? QStringList{"phone.use"} : QStringList{"callbacks.read"});
        QVERIFY(model);
        if (!signedIn)
            QVERIFY(testing::awaitTask(model->pbx().logout()).succeeded());
        // Drops the requests of signing in and out, so that what is checked below comes from the
        // sync.
        server.clearRequests();
        listed = numbered(2);
        QVERIFY(sync(*model).isEmpty());
        QVERIFY(server.requests("GET", "/api/callbacks").isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCallbackSync)
#include "integration_callbacksync.moc"
