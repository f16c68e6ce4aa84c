// The live operations stream as the window runs it, against the stand-in platform: it starts when the
// workspace of a user allowed to see the operation is shown, starts again (closing the old stream) when the
// supervision key changes, and stops when the permission goes, at sign-out and when the window goes.

#include "models/supervisor/fixtures.h"
#include "platform/platformfixture.h"
#include "window/workspace.h"
#include "windowfixture.h"

#include <QTest>

#include <chrono>

using namespace std::chrono_literals;
using namespace tarnel;
using namespace tarnel::testing;

namespace {

const QString eventsPath = QStringLiteral("/api/operations/events");
const QStringList supervisor{QStringLiteral("phone.use"), QStringLiteral("operations.read")};

// A stream that sends one snapshot stamped `at` and stays open.
Reply streamAt(const QString &at)
{
    QJsonObject snapshot = fixtures::minimalSnapshot();
    snapshot.insert(QStringLiteral("at"), at);
    return Reply::events({Chunk{0ms, "event: operations\ndata: " + fixtures::compact(snapshot) + "\n\n"}}, true);
}

std::optional<QString> shownAt(const PBXClient &pbx)
{
    if (!pbx.operations.get())
        return std::nullopt;
    return pbx.operations.get()->at;
}

} // namespace

class TestLiveOperations : public QObject {
    Q_OBJECT
private:
    windowtest::WindowSetup w;
    std::unique_ptr<TestPlatform> server;

    int connections() const { return int(server->requests("GET", eventsPath).size()); }

    // Signs in through the platform (the stream needs its session) with `permissions`; the window shows the
    // workspace.
    void signInWith(const QStringList &permissions)
    {
        fixture::routeSignIn(*server, fixture::user(QStringLiteral("u1"), permissions));
        QVERIFY(fixture::signIn(w.pbx(), *server));
        windowtest::settle();
        QTRY_VERIFY(w.window->workspace());
    }

    // The same person with other permissions, as the platform reports them.
    void changePermissions(const QStringList &permissions)
    {
        PBXUser user = *w.pbx().user.get();
        user.permissions = permissions;
        w.pbx().user.set(user);
        windowtest::settle();
    }

private Q_SLOTS:
    void init()
    {
        PBXTheme::setReduceMotion(true);
        server = std::make_unique<TestPlatform>();
        QVERIFY(server->isListening());
        server->route("GET", eventsPath, streamAt(QStringLiteral("A")));
        w.start();
    }

    void cleanup()
    {
        w.stop();
        server.reset();
    }

    void startsWithTheWorkspace()
    {
        QCOMPARE(connections(), 0);
        signInWith(supervisor);
        QTRY_COMPARE(connections(), 1);
        QTRY_VERIFY(w.pbx().operationsConnected.get());
        QTRY_COMPARE(shownAt(w.pbx()), std::optional<QString>(QStringLiteral("A")));
        QCOMPARE(server->openConnections(), 1);
    }

    void withoutPermissionNoStream()
    {
        signInWith({QStringLiteral("phone.use")});
        QVERIFY(w.window->workspace()->isVisible());
        // Nothing to wait for: the stream would have been asked for when the workspace showed.
        windowtest::settle();
        QCOMPARE(connections(), 0);
        QVERIFY(!w.pbx().operationsConnected.get());

        // The permission arrives: the stream starts.
        changePermissions(supervisor);
        QTRY_COMPARE(connections(), 1);
        QTRY_VERIFY(w.pbx().operationsConnected.get());
    }

    void restartsOnANewSupervisionKey()
    {
        signInWith(supervisor);
        QTRY_COMPARE(shownAt(w.pbx()), std::optional<QString>(QStringLiteral("A")));
        const QString key = w.pbx().supervisionKey();

        // Other rights for the same person: a new key, a new stream; the old one is closed.
        server->route("GET", eventsPath, streamAt(QStringLiteral("B")));
        changePermissions(supervisor + QStringList{QStringLiteral("reports.read")});
        QVERIFY(w.pbx().supervisionKey() != key);
        QTRY_COMPARE(connections(), 2);
        QTRY_COMPARE(shownAt(w.pbx()), std::optional<QString>(QStringLiteral("B")));
        QTRY_COMPARE(server->openConnections(), 1);
        QVERIFY(w.pbx().operationsConnected.get());
    }

    void stops_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("the permission goes") << "permission";
        QTest::newRow("sign-out") << "sign-out";
        QTest::newRow("the window goes") << "window";
    }

    void stops()
    {
        QFETCH(QString, how);
        signInWith(supervisor);
        QTRY_VERIFY(w.pbx().operationsConnected.get());
        QTRY_COMPARE(server->openConnections(), 1);

        if (how == u"permission") {
            changePermissions({QStringLiteral("phone.use")});
            // Its snapshot goes with it.
            QTRY_VERIFY(!w.pbx().operations.get());
        } else if (how == u"sign-out") {
            awaitTask(w.pbx().logout());
            windowtest::settle();
            QTRY_VERIFY(w.window->showsLogin());
        } else {
            w.window.reset();
        }
        QTRY_VERIFY(!w.pbx().operationsConnected.get());
        QTRY_COMPARE(server->openConnections(), 0);
        // And it does not come back by itself.
        windowtest::settle();
        QCOMPARE(connections(), 1);
    }
};

QTEST_MAIN(TestLiveOperations)
#include "tst_liveoperations.moc"
