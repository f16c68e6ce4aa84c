// tarnel-test: sipp, dbus
// «Contestar» on the desktop's notification, through the real program: it runs on a private virtual display
// with a window manager (openbox), a private session bus and keyring (with-private-keyring.sh) whose notification
// service is a fake of this test, a private sound server, and a line of another operator stored as a hand-entered
// line, registered with sipp. The window is minimised, sipp calls, the service sends the activation token and the
// answer action; the call is answered and the display server says the window is back, restored and active.

#include "engine/pulseserver.h"
#include "models/pbxinstance.h"
#include "models/sipprofile.h"
#include "phone/fakenotifications.h"
#include "phone/securestore.h"
#include "support/childprocess.h"
#include "support/engineharness.h"
#include "support/privatedisplay.h"
#include "support/sipp.h"

#include <QDir>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include <xcb/xcb.h>

#include <functional>

using namespace tarnel;
using namespace tarnel::test;

namespace {

// Waits for the program, the window manager and the SIP peers: generous, since the machine may be busy.
constexpr int kWait = 60000;

QString program()
{
    return QStringLiteral(TARNEL_BINARY_DIR "/src/tarnel");
}

// What the display server says of a top-level window, as a window manager and a pager see it.
class DisplayState {
public:
    explicit DisplayState(const QString &display)
        : m_connection(xcb_connect(display.toLocal8Bit().constData(), nullptr))
    {
    }
    ~DisplayState() { xcb_disconnect(m_connection); }
    DisplayState(const DisplayState &) = delete;
    DisplayState &operator=(const DisplayState &) = delete;

    bool connected() const { return !xcb_connection_has_error(m_connection); }

    // A window manager runs: it names its check window on the root.
    bool windowManagerRuns() { return !cardinals(root(), atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW).isEmpty(); }

    xcb_window_t activeWindow()
    {
        const QList<uint32_t> active = cardinals(root(), atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
        return active.isEmpty() ? 0 : active.first();
    }

    bool viewable(xcb_window_t window)
    {
        xcb_get_window_attributes_reply_t *reply
            = xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        const bool result = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        free(reply);
        return result;
    }

    // Minimised: the window manager's hidden state, and the ICCCM's iconic state.
    bool minimised(xcb_window_t window)
    {
        const QList<uint32_t> states = cardinals(window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM);
        const xcb_atom_t wmState = atom("WM_STATE");
        const QList<uint32_t> icccm = cardinals(window, wmState, wmState);
        constexpr uint32_t iconicState = 3;
        return states.contains(atom("_NET_WM_STATE_HIDDEN")) || (!icccm.isEmpty() && icccm.first() == iconicState);
    }

    // On screen as the user left it before: mapped, not minimised, and the one with the keyboard.
    bool inFront(xcb_window_t window) { return viewable(window) && !minimised(window) && activeWindow() == window; }

    QRect screen()
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        return QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    }

    // The window with the window manager's frame around it, title bar included, on the screen; empty until framed.
    QRect framed(xcb_window_t window)
    {
        xcb_translate_coordinates_reply_t *place = xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, window, root(), 0, 0), nullptr);
        xcb_get_geometry_reply_t *size
            = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        const QList<uint32_t> extents = cardinals(window, atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL);
        QRect result;
        if (place && size && extents.size() == 4)
            result = QRect(place->dst_x, place->dst_y, size->width, size->height)
                         .adjusted(-int(extents[0]), -int(extents[2]), int(extents[1]), int(extents[3]));
        free(place);
        free(size);
        return result;
    }

private:
    xcb_window_t root() { return xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root; }

    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return value;
    }

    // A property of 32-bit items (cardinals, atoms, windows); empty when absent.
    QList<uint32_t> cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
    {
        QList<uint32_t> values;
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, property, type, 0, 64), nullptr);
        if (reply && reply->format == 32) {
            const auto *items = static_cast<const uint32_t *>(xcb_get_property_value(reply));
            for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
                values.append(items[i]);
        }
        free(reply);
        return values;
    }

    xcb_connection_t *m_connection;
};

// The SIP messages of a traced sipp, each with its direction ("sent" or "received") first.
QList<QByteArray> tracedMessages(const Sipp &sipp, const QByteArray &direction)
{
    QList<QByteArray> found;
    const QByteArray marker = "message " + direction;
    const QList<QByteArray> blocks = sipp.messages().split('\n');
    QByteArray current;
    bool inside = false;
    for (const QByteArray &line : blocks) {
        if (line.startsWith("----------")) {
            if (inside)
                found.append(current.trimmed());
            current.clear();
            inside = false;
        } else if (line.contains(marker)) {
            inside = true;
        } else if (inside) {
            current += line + '\n';
        }
    }
    if (inside)
        found.append(current.trimmed());
    return found;
}

// A final answer of `code` to `method` in the messages.
bool hasAnswer(const QList<QByteArray> &messages, const QByteArray &code, const QByteArray &method)
{
    const QRegularExpression cseq(QStringLiteral("\\nCSeq:\\s*\\d+\\s+%1").arg(QString::fromLatin1(method)));
    for (const QByteArray &message : messages) {
        if (message.startsWith("SIP/2.0 " + code) && cseq.match(QString::fromUtf8(message)).hasMatch())
            return true;
    }
    return false;
}

// Waits for `done` while the program runs: a program that ends on the way (a sanitizer's report ends it at once)
// ends the wait, rather than leaving it to run out.
bool whileRunning(const QProcess &app, const std::function<bool()> &done)
{
    return QTest::qWaitFor([&] { return done() || app.state() != QProcess::Running; }, kWait) && done();
}

// What did not come, and that the program had ended when that is why.
QString missing(const QProcess &app, const QString &what)
{
    if (app.state() == QProcess::Running)
        return what;
    return QStringLiteral("%1: the program ended (%2, exit code %3)")
        .arg(what, app.exitStatus() == QProcess::NormalExit ? QStringLiteral("exit") : QStringLiteral("crash"))
        .arg(app.exitCode());
}

} // namespace

class TestNotificationProcess : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answerFromTheNotification()
    {
        pulsetest::PulseServer sound;
        QVERIFY2(pulsetest::PulseServer::available(), "pulseaudio is not installed (scripts/setup.sh)");
        QVERIFY2(sound.start(), "the private sound server did not start");

        PrivateDisplay screen;
        if (const std::optional<QString> failure = screen.start())
            QFAIL(qPrintable(*failure));
        // The program's bus is the private one of this test (with its keyring), not the display's none.
        QProcessEnvironment environment = screen.environment();
        environment.insert(
            QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
        environment.insert(QStringLiteral("PULSE_SERVER"), sound.address());

        DisplayState display(screen.display());
        QVERIFY(display.connected());
        QVERIFY2(QTest::qWaitFor([&] { return display.windowManagerRuns(); }, kWait),
            "the private display has no window manager");

        phonetest::FakeNotifications service;
        QVERIFY2(service.start(), "the notification service's name is taken on the private bus");

        // The line's server registers the line; its password is the registrar scenario's.
        Sipp registrar(QStringLiteral("registrar_callee.xml"));
        registrar.setCalls(0);
        registrar.setTraceMessages(true);
        registrar.setSdpPort(freeMediaPort());
        QVERIFY2(registrar.start(), qPrintable(registrar.error()));

        // A line of another operator, entered by hand: stored as the line of the origin the program starts
        // with, its password in the keychain, and the hand-entered line chosen over the sign-in screen.
        const SIPProfile line = testProfile(registrar.port());
        SecureStore::save(QString::fromLatin1(kTestPassword), line.credentialAccount());
        {
            QDir().mkpath(screen.homeFile(QStringLiteral("config/Tarnel")));
            QSettings preferences(screen.homeFile(QStringLiteral("config/Tarnel/Tarnel.conf")), QSettings::IniFormat);
            json::Value profiles = json::Value::object();
            profiles.insert(line.credentialAccount(), line.toJson());
            preferences.setValue(QStringLiteral("sipProfiles.v2"), profiles.serialize());
            preferences.setValue(QStringLiteral("sipLastProfiles.v2"),
                QVariantMap{{PBXInstance(PBXInstance::brisolda).origin(), line.credentialAccount()}});
            preferences.setValue(QStringLiteral("pbxManualLine"), true);
            preferences.sync();
            QCOMPARE(preferences.status(), QSettings::NoError);
        }

        QProcess app;
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.setStandardOutputFile(QProcess::nullDevice());
        endWithTest(app);
        constexpr int width = 1200;
        constexpr int height = 720;
        app.start(program(), {QStringLiteral("-geometry"), QStringLiteral("%1x%2+0+0").arg(width).arg(height)});
        QVERIFY(app.waitForStarted());
        const xcb_window_t window = screen.waitForWindow(app, kWait);
        QVERIFY2(window != 0, "the window never showed");
        QVERIFY2(QTest::qWaitFor([&] { return display.activeWindow() == window; }, kWait),
            "the window manager never made the new window active");

        // "Conectar línea", the top bar's last button, right-aligned. The window manager may still be placing and
        // sizing the new window, so the click is aimed at the window's size of the moment, and made again while no
        // REGISTER has come (a second click after one did would take the line down again).
        const auto registerArrived = [&] {
            for (const QByteArray &message : tracedMessages(registrar, "received"))
                if (message.startsWith("REGISTER "))
                    return true;
            return false;
        };
        for (int attempt = 0; attempt < 5 && !registerArrived(); ++attempt) {
            // A user reaches the top bar's buttons only on a window that lies wholly on the screen.
            QRect framed;
            QVERIFY2(whileRunning(app,
                         [&] {
                             framed = display.framed(window);
                             return !framed.isEmpty() && display.screen().contains(framed);
                         }),
                qPrintable(missing(app,
                    QStringLiteral("the window is not wholly on the screen: its frame is %1,%2 %3x%4")
                        .arg(framed.x())
                        .arg(framed.y())
                        .arg(framed.width())
                        .arg(framed.height()))));
            const std::optional<QByteArray> geometry
                = screen.run(QStringLiteral("xdotool"), {"getwindowgeometry", "--shell", QString::number(window)});
            QVERIFY(geometry);
            const QRegularExpressionMatch match
                = QRegularExpression(QStringLiteral("WIDTH=(\\d+)")).match(QString::fromUtf8(*geometry));
            const int shownWidth = match.hasMatch() ? match.captured(1).toInt() : width;
            QVERIFY(screen.run(QStringLiteral("xdotool"),
                {"mousemove", "--window", QString::number(window), QString::number(shownWidth - 60), "70", "click",
                    "1"}));
            (void)QTest::qWaitFor(registerArrived, kWait / 5);
        }
        QVERIFY2(whileRunning(app, [&] { return hasAnswer(tracedMessages(registrar, "sent"), "200", "REGISTER"); }),
            qPrintable(missing(app,
                registerArrived() ? QStringLiteral("the line never registered (its REGISTER came, no 200 went back)")
                                  : QStringLiteral("the line never registered (no REGISTER came: the click missed)"))));
        // Where the line takes its calls: the contact of its registration.
        QString contact;
        for (const QByteArray &message : tracedMessages(registrar, "received")) {
            const QRegularExpressionMatch match
                = QRegularExpression(QStringLiteral("\\nContact:\\s*<sip:[^@>]*@([^;>]+)"))
                      .match(QString::fromUtf8(message));
            if (message.startsWith("REGISTER") && match.hasMatch())
                contact = match.captured(1);
        }
        QVERIFY2(!contact.isEmpty(), registrar.messages().constData());

        // The user minimises the window.
        QVERIFY(screen.run(QStringLiteral("xdotool"), {"windowminimize", "--sync", QString::number(window)}));
        QVERIFY2(whileRunning(app, [&] { return display.minimised(window) && display.activeWindow() != window; }),
            qPrintable(missing(app, QStringLiteral("the window did not minimise"))));

        Sipp caller(QStringLiteral("uac_call.xml"));
        caller.setTraceMessages(true);
        caller.setSdpPort(freeMediaPort());
        QVERIFY2(
            caller.start(contact, {QStringLiteral("-s"), QString::fromLatin1(kTestUser)}), qPrintable(caller.error()));

        const auto ringing = [&] {
            const QList<phonetest::FakeNotifications::Posted> open = service.open();
            return !open.isEmpty() && open.constLast().actions.contains(QStringLiteral("ANSWER"));
        };
        QVERIFY2(whileRunning(app, ringing), qPrintable(missing(app, QStringLiteral("no incoming-call notification"))));
        const phonetest::FakeNotifications::Posted notification = service.open().constLast();
        QCOMPARE(notification.summary, QStringLiteral("Llamada entrante"));
        // Ringing alone leaves the window where the user put it.
        QVERIFY(display.minimised(window));
        QVERIFY(!hasAnswer(tracedMessages(caller, "received"), "200", "INVITE"));

        service.invoke(notification.id, QStringLiteral("ANSWER"), QStringLiteral("tarnel-test-activation"));
        QVERIFY2(whileRunning(app, [&] { return hasAnswer(tracedMessages(caller, "received"), "200", "INVITE"); }),
            qPrintable(missing(app, QStringLiteral("the call was not answered"))));
        QVERIFY2(whileRunning(app, [&] { return display.inFront(window); }),
            qPrintable(missing(app,
                QStringLiteral("the window did not come forward: viewable %1, minimised %2, active 0x%3")
                    .arg(display.viewable(window))
                    .arg(display.minimised(window))
                    .arg(display.activeWindow(), 0, 16))));

        // The desktop's log-out: the program hangs up and ends.
        app.terminate();
        QVERIFY2(app.waitForFinished(kWait), "the program did not end");
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QVERIFY2(caller.waitForFinished(kWait), "the caller was never hung up on");
        QCOMPARE(caller.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestNotificationProcess)
#include "integration_notificationprocess.moc"
