// tarnel-test: dbus
// A click on one of the application's notifications brings the window forward: through the notification
// service on a private session bus (dbus-run-session, a fake service), the window minimised or behind another
// one comes back restored and active, and the desktop's activation token goes with the request when the service
// gave one.

#include "phone/callnotifier.h"
#include "phone/fakenotifications.h"
#include "phone/phonefixture.h"
#include "window/phonewindow.h"

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QTest>

using namespace phonetest;
using namespace tarnel;

namespace {

const QString caller = QStringLiteral("sip:+573001234567@pbx.provider.test");

} // namespace

// Each row makes the notifier post over the bus, reads the id the fake service recorded, replays
// an action on that id, and then checks the notifier's signal, the model's section and the
// window's state. The shared notifier and one service outlive the rows; the environment and the
// window's model are renewed for each.
class TestNotificationWindow : public QObject {
    Q_OBJECT

    Environment env;
    // Nothing here empties its list of posts between rows, so a row waits for growth, not for a
    // fixed count.
    std::unique_ptr<FakeNotifications> service;

    CallNotifier &notifier() { return CallNotifier::shared(); }

private Q_SLOTS:
    void initTestCase()
    {
        // The order matters: the bus has to be there before the fake joins it, and the fake has to
        // be running before the notifier is set up and asked whether it is available.
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        service = std::make_unique<FakeNotifications>();
        QVERIFY(service->start());
        notifier().setUp();
        QVERIFY(notifier().available());
    }

    void init() { env.reset(); }

    // Runs after a failed row too, because the notifier is shared by all of them.
    void cleanup() { notifier().clear(); }

    void windowComesForward_data()
    {
        QTest::addColumn<QString>("notification");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("start");
        // Empty means the service gives no token; "intruder" is a marker that picks the other
        // branch below, not a token that is sent.
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("section");
        QTest::newRow("«Contestar», minimised") << "incoming"
                                                << "ANSWER"
                                                << "minimised"
                                                << "token-1"
                                                << "phone";
        QTest::newRow("incoming call clicked, behind another window") << "incoming"
                                                                      << "default"
                                                                      << "behind"
                                                                      << "token-2"
                                                                      << "phone";
        QTest::newRow("callbacks clicked, minimised, no token") << "callbacks"
                                                                << "default"
                                                                << "minimised"
                                                                << ""
                                                                << "callbacks";
        // Another program's token is not the service's: the request goes without it.
        QTest::newRow("token from another program") << "callbacks"
                                                    << "default"
                                                    << "behind"
                                                    << "intruder"
                                                    << "callbacks";
    }

    void windowComesForward()
    {
        QFETCH(QString, notification);
        QFETCH(QString, action);
        QFETCH(QString, start);
        QFETCH(QString, token);
        QFETCH(QString, section);
        // Declared before the window, which is built on it, so that it is destroyed after the
        // window.
        const auto model = env.model(false);
        PhoneWindow window(*model, model->pbx());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Takes the focus in the minimised rows as well, so the window never starts out active.
        QWidget other;
        other.resize(200, 200);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        other.activateWindow();
        QTRY_VERIFY(other.isActiveWindow());
        if (start == u"minimised") {
            window.showMinimized();
            QTRY_VERIFY(window.isMinimized());
        }
        // Without this, the final check for an active window could pass with no click at all.
        QVERIFY(!window.isActiveWindow());

        // With two posts already recorded, the wait below ends at the third, and the last entry is
        // this row's.
        const qsizetype before = service->posted.size();
        if (notification == u"incoming")
            model->receive(QStringLiteral("incoming"), caller, QStringLiteral("call-1"), 0);
        else
            notifier().showCallbacks(1, 1, QStringLiteral("3001234567"), std::nullopt, false);
        QTRY_VERIFY(service->posted.size() > before);
        const uint id = service->posted.constLast().id;
        // No row expects this section, and it is set after the post, so only the click can account
        // for the section compared below.
        model->section.set(QStringLiteral("summary"));
        // Listens before the action is invoked, so the signal can't be missed.
        QSignalSpy requested(&notifier(), &CallNotifier::activationRequested);

        if (token == u"intruder") {
            Intruder intruder;
            intruder.sendToken(id, QStringLiteral("stolen"));
            // This waits for a reply on the intruder's own connection. The bus handles one
            // connection's messages in order, so anything sent on it earlier has gone through
            // before the action follows.
            QVERIFY(intruder.connection.interface()->isServiceRegistered(CallNotifier::service).value());
            service->invoke(id, action);
        } else {
            service->invoke(id, action, token);
        }
        QTRY_COMPARE(requested.size(), 1);
        // "token-1" must arrive unchanged, while the intruder's row expects an empty string, not
        // "stolen".
        QCOMPARE(requested.constFirst().constFirst().toString(), token == u"intruder" ? QString() : token);
        QCOMPARE(model->section.get(), section);
        // Activation is up to the desktop and comes later, so it is polled.
        QTRY_VERIFY(window.isActiveWindow());
        QVERIFY(window.isVisible());
        QVERIFY(!window.isMinimized());
        QVERIFY(!other.isActiveWindow());
    }
};

QTEST_MAIN(TestNotificationWindow)
#include "integration_notificationwindow.moc"
