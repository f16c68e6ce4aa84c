// The desktop notifications over a private session bus (dbus-run-session) against a fake notification
// service: what is posted, replaced and closed, and which clicks reach the phone model.

#include "fakenotifications.h"
#include "phone/callnotifier.h"
#include "phone/phonefixture.h"
#include "platform/platformfixture.h"

#include "appid.h"

#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QTest>

using namespace phonetest;

namespace {

const QString callID = QStringLiteral("call-1");
// The notification shows only the user part of this address, "+573001234567".
const QString caller = QStringLiteral("sip:+573001234567@pbx.provider.test");

} // namespace

// Calls enter through PhoneModel::receive() or straight through the notifier, cross the bus to the
// fake service, and are checked in its `posted` and `closed` lists. Clicks go the other way: the
// service emits its signal and the tests look at the model's section, the engine's commands and
// activationRequested. Both directions are asynchronous, so results are awaited with QTRY macros
// or nextPost(). The service and the shared notifier serve all tests, so init() empties the
// records and cleanup() withdraws the current call.
class TestNotifications : public QObject {
    Q_OBJECT

    Environment env;
    std::unique_ptr<FakeNotifications> service;

    CallNotifier &notifier() { return CallNotifier::shared(); }

    // Waits for the next post and returns it.
    std::optional<FakeNotifications::Posted> nextPost(qsizetype before)
    {
        if (!QTest::qWaitFor([&] { return service->posted.size() > before; }, 5000))
            return std::nullopt;
        return service->posted.at(before);
    }

    // Posts a callback notification and returns its id (0 when it did not arrive).
    uint callbackNotification()
    {
        const qsizetype before = service->posted.size();
        notifier().showCallbacks(1, 1, QStringLiteral("3001234567"), std::nullopt, false);
        const auto post = nextPost(before);
        return post ? post->id : 0;
    }

    // Puts a ringing call on the model and returns its notification's id (0 when it did not arrive).
    uint ring(PhoneModel &model)
    {
        const qsizetype before = service->posted.size();
        model.receive(QStringLiteral("incoming"), caller, callID, 0);
        const auto post = nextPost(before);
        return post ? post->id : 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        service = std::make_unique<FakeNotifications>();
        QVERIFY(service->start());
        // The service is already on the bus at this point, so this shows that it is setUp() that
        // makes the notifier available.
        QVERIFY(!notifier().available());
        notifier().setUp();
        QVERIFY(notifier().available());
    }

    void init()
    {
        // The service's id counter is not reset, so a notification of one test does not get the id
        // of an earlier one.
        env.reset();
        service->posted.clear();
        service->closed.clear();
    }

    void cleanup()
    {
        // The incoming-call notification of a test does not outlive it.
        notifier().clear();
    }

    void incomingCallNotification()
    {
        const auto model = env.model(false);
        QJsonObject user = fixture::user();
        // The name holds an ampersand and a tag, the characters that a service supporting body
        // markup would interpret.
        user.insert("company", QJsonObject{{"slug", "diaz"}, {"name", "Díaz & Hijos <b>"}, {"mode", "live"}});
        model->pbx().user.set(PBXUser::fromJson(user));

        const uint id = ring(*model);
        QVERIFY(id != 0);
        const FakeNotifications::Posted post = service->posted.constLast();
        QCOMPARE(post.summary, QStringLiteral("Llamada entrante"));
        // The company heads the body; outside text never becomes markup.
        QCOMPARE(post.body, QStringLiteral("Díaz &amp; Hijos &lt;b&gt;\n+573001234567"));
        // Actions come in pairs of key and label. "default" is the click on the notification
        // itself and has no label; "ANSWER" is the button.
        QCOMPARE(post.actions, (QStringList{"default", "", "ANSWER", "Contestar"}));
        // Urgency 2 is critical in the notification specification; the callback notifications use
        // 1, normal.
        QCOMPARE(post.hints.value("urgency").toInt(), 2);
        QCOMPARE(post.hints.value("suppress-sound").toBool(), true);
        QCOMPARE(post.hints.value("desktop-entry").toString(), QStringLiteral(TARNEL_APP_ID));
        // Zero asks for a new notification instead of a change to an existing one.
        QCOMPARE(post.replaces, 0u);
        // With -1 the service decides how long the notification stays.
        QCOMPARE(post.timeout, -1);

        // Answered: the ringing stops and the notification goes.
        model->receive(QStringLiteral("established"), caller, callID, 0);
        QTRY_VERIFY(service->closed.contains(id));
        QVERIFY(service->open().isEmpty());
    }

    void privateNumberWithoutCompany()
    {
        const auto model = env.model(false);
        const qsizetype before = service->posted.size();
        // No company is set and the address carries no number, so the body is the private-number
        // text alone, without a heading line.
        model->receive(QStringLiteral("incoming"), QStringLiteral("sip:anonymous@invalid"), callID, 0);
        const auto post = nextPost(before);
        QVERIFY(post);
        QCOMPARE(post->body, QStringLiteral("Número privado"));
    }

    void onlyTheLatestIncomingCallStays_data()
    {
        QTest::addColumn<bool>("waitForEach");
        QTest::newRow("one after the other") << true;
        // The second post leaves before the answer to the first one arrives.
        QTest::newRow("in quick succession") << false;
    }

    // Each show() posts a new notification, and the one before it is closed. In quick succession
    // its id is not known yet at the second show(), so the close can only follow once the service
    // has answered.
    void onlyTheLatestIncomingCallStays()
    {
        QFETCH(bool, waitForEach);
        notifier().show(QStringLiteral("3001111111"));
        if (waitForEach)
            QTRY_COMPARE(service->posted.size(), 1);
        notifier().show(QStringLiteral("3002222222"), QStringLiteral("Acme"));
        QTRY_COMPARE(service->posted.size(), 2);
        // The close is a message of its own and can arrive after the second post, so the count is
        // awaited too.
        QTRY_COMPARE(service->open().size(), 1);
        QCOMPARE(service->open().constFirst().body, QStringLiteral("Acme\n3002222222"));
    }

    // clear() runs before the service has given an id, so there is nothing to close yet. The
    // notifier has to remember this and close the notification when the id arrives.
    void clearBeforeThePostIsAnswered()
    {
        notifier().show(QStringLiteral("3001111111"));
        notifier().clear();
        // Wait for the post first: open() is empty before it arrives as well, and the next check
        // would pass too early.
        QTRY_COMPARE(service->posted.size(), 1);
        QTRY_VERIFY(service->open().isEmpty());
    }

    // Callback notifications neither replace one another nor go away with an incoming call: after
    // a call is shown and cleared, both are still open.
    void callbackNotificationsStayBesideEachOther()
    {
        const uint first = callbackNotification();
        const uint second = callbackNotification();
        QVERIFY(first != 0 && second != 0 && first != second);
        const FakeNotifications::Posted post = service->posted.constLast();
        QCOMPARE(post.summary, QStringLiteral("Nueva devolución solicitada"));
        QCOMPARE(post.body, QStringLiteral("3001234567\n1 devolución por contactar."));
        QCOMPARE(post.actions, (QStringList{"default", ""}));
        QCOMPARE(post.hints.value("urgency").toInt(), 1);
        QCOMPARE(post.hints.value("desktop-entry").toString(), QStringLiteral(TARNEL_APP_ID));
        QCOMPARE(post.replaces, 0u);
        notifier().show(QStringLiteral("3001111111"));
        notifier().clear();
        QTRY_COMPARE(service->posted.size(), 3);
        QVERIFY(!service->closed.contains(first) && !service->closed.contains(second));
    }

    void answerFromTheNotification()
    {
        const auto model = env.model(false);
        const uint id = ring(*model);
        QVERIFY(id != 0);
        // Starts from another section so that the switch to "phone" is visible.
        model->section.set(QStringLiteral("summary"));
        // Drops what ringing may have sent to the engine, so that only the effect of the click is
        // compared.
        env.engine->commands.clear();
        QSignalSpy activated(&notifier(), &CallNotifier::activationRequested);

        service->invoke(id, QStringLiteral("ANSWER"));
        QTRY_COMPARE(env.engine->commandTexts(), QStringList{"2:"});
        QCOMPARE(model->section.get(), QStringLiteral("phone"));
        QCOMPARE(activated.size(), 1);
    }

    // A click on the notification itself brings up the phone section but does not answer: no
    // command reaches the engine.
    void clickOnTheIncomingCallNotification()
    {
        const auto model = env.model(false);
        const uint id = ring(*model);
        model->section.set(QStringLiteral("summary"));
        env.engine->commands.clear();
        QSignalSpy activated(&notifier(), &CallNotifier::activationRequested);

        service->invoke(id, QStringLiteral("default"));
        QTRY_COMPARE(activated.size(), 1);
        QCOMPARE(model->section.get(), QStringLiteral("phone"));
        QVERIFY(env.engine->commands.isEmpty());
    }

    // The id decides what a click means. "default" on the callback notification opens the
    // callbacks section, and the ringing call stays as it is.
    void clickOnACallbackNotificationWhileRinging()
    {
        const auto model = env.model(false);
        const uint callbacks = callbackNotification();
        QVERIFY(ring(*model) != 0);
        env.engine->commands.clear();

        service->invoke(callbacks, QStringLiteral("default"));
        QTRY_COMPARE(model->section.get(), QStringLiteral("callbacks"));
        QVERIFY(env.engine->commands.isEmpty());
        QCOMPARE(model->callState.get(), QStringLiteral("incoming"));
    }

    // Each of these is ignored; a click on a callback notification that follows shows when it was handled.
    void untrustedActionsAreIgnored_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("another program sends the signal") << "intruder";
        QTest::newRow("an id the service never gave us") << "unknown id";
        QTest::newRow("a replaced incoming-call notification") << "replaced";
        QTest::newRow("after the caller hung up") << "hung up";
        QTest::newRow("id zero") << "zero";
    }

    // The callback notification is posted first, to have one whose click is accepted at the end.
    // The situation then picks the id or the sender of the click to be ignored.
    void untrustedActionsAreIgnored()
    {
        QFETCH(QString, situation);
        const auto model = env.model(false);
        const uint callbacks = callbackNotification();
        QVERIFY(callbacks != 0);
        uint id = ring(*model);
        QVERIFY(id != 0);
        if (situation == u"unknown id") {
            // The service counts its ids up one by one, so 45 becoming 145 is far beyond what it
            // has handed out.
            id += 100;
        } else if (situation == u"replaced") {
            // The same call shown again: the first notification is gone.
            notifier().show(QStringLiteral("+573001234567"));
            QTRY_VERIFY(service->closed.contains(id));
        } else if (situation == u"hung up") {
            model->receive(QStringLiteral("closed"), caller, callID, 0);
            QTRY_VERIFY(service->closed.contains(id));
        } else if (situation == u"zero") {
            id = 0;
        }
        model->section.set(QStringLiteral("summary"));
        env.engine->commands.clear();
        // Set up after the situation is prepared, so that it counts the clicks alone.
        QSignalSpy activated(&notifier(), &CallNotifier::activationRequested);

        if (situation == u"intruder") {
            Intruder intruder;
            intruder.invoke(id, QStringLiteral("ANSWER"));
            // The intruder also sends the very click that is accepted from the service below. If
            // it were obeyed, activationRequested would be emitted twice.
            intruder.invoke(callbacks, QStringLiteral("default"));
            // Once the bus has answered the intruder, its signals are on their way to us ahead of the next one.
            QVERIFY(intruder.connection.interface()->isServiceRegistered(CallNotifier::service).value());
        } else {
            service->invoke(id, QStringLiteral("ANSWER"));
        }
        // Signals from one connection arrive in order, so once this click has opened the callbacks
        // section, the service's earlier "ANSWER" has been handled as well.
        service->invoke(callbacks, QStringLiteral("default"));
        QTRY_COMPARE(model->section.get(), QStringLiteral("callbacks"));
        QVERIFY(env.engine->commands.isEmpty());
        // Exactly one activation: the last click counted, and the ones before it did not.
        QCOMPARE(activated.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestNotifications)
#include "integration_notifications.moc"
