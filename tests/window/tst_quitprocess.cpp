// The real program ends through its quit path: Ctrl+Q from the menu (in the window, or in a sheet over it), the
// window manager's close (WM_DELETE_WINDOW, as a window manager sends it) and the desktop's termination signals. It
// runs on a private virtual display (Xvfb on a free display number) with private preferences and no session bus. The
// credential option with no account after it is no credential mode: the program starts as usual.
// tarnel-test: x11

#include "support/childprocess.h"
#include "support/privatedisplay.h"

#include <QDir>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <xcb/xcb.h>

namespace {

QString program()
{
    return QStringLiteral(TARNEL_BINARY_DIR "/src/tarnel");
}

// Sends the close request a window manager sends when the user clicks the title bar's close button.
bool sendDeleteWindow(const QString &display, xcb_window_t window)
{
    xcb_connection_t *connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    auto atom = [connection](const char *name) {
        xcb_intern_atom_reply_t *reply
            = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return value;
    };
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    const xcb_void_cookie_t cookie = xcb_send_event_checked(
        connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    // Waits until the server has handled the request: a connection closed right after its last request
    // may lose it.
    xcb_generic_error_t *error = xcb_request_check(connection, cookie);
    const bool sent = !error && event.type != XCB_ATOM_NONE;
    free(error);
    xcb_disconnect(connection);
    return sent;
}

} // namespace

class TestQuitProcess : public QObject {
    Q_OBJECT
private:
    tarnel::test::PrivateDisplay screen;

private Q_SLOTS:
    void initTestCase()
    {
        if (const std::optional<QString> failure = screen.start())
            QFAIL(qPrintable(*failure));
    }

    void init()
    {
        // Every start is a first start.
        QDir(screen.homeFile(QStringLiteral("config"))).removeRecursively();
        QDir().mkpath(screen.homeFile(QStringLiteral("config")));
    }

    void quits_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("Ctrl+Q") << "ctrl+q" << QStringList();
        QTest::newRow("Ctrl+Q in the line settings sheet") << "sheet" << QStringList();
        QTest::newRow("window manager's close") << "close" << QStringList();
        QTest::newRow("SIGTERM") << "SIGTERM" << QStringList();
        QTest::newRow("SIGINT") << "SIGINT" << QStringList();
        QTest::newRow("Ctrl+Q, the credential option as the last argument")
            << "ctrl+q" << QStringList{"--store-web-credential"};
    }

    void quits()
    {
        QFETCH(QString, how);
        QFETCH(QStringList, arguments);
        QProcess app;
        app.setProcessEnvironment(screen.environment());
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tarnel::test::endWithTest(app);
        app.start(program(), arguments);
        QVERIFY(app.waitForStarted());
        const xcb_window_t window = screen.waitForWindow(app, 30000);
        QVERIFY2(window != 0, "the window never showed");

        if (how == u"ctrl+q") {
            screen.run(QStringLiteral("xdotool"), {"windowfocus", "--sync", QString::number(window)});
            screen.run(QStringLiteral("xdotool"), {"key", "ctrl+q"});
        } else if (how == u"sheet") {
            // The sign-in screen's last control opens the line settings of another operator's line.
            screen.run(QStringLiteral("xdotool"), {"windowfocus", "--sync", QString::number(window)});
            screen.run(QStringLiteral("xdotool"), {"key", "shift+Tab"});
            screen.run(QStringLiteral("xdotool"), {"key", "space"});
            QString sheet;
            QVERIFY2(
                QTest::qWaitFor(
                    [&] {
                        sheet = QString::fromLatin1(
                            screen
                                .run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "^Tu línea SIP$"})
                                .value_or(QByteArray())
                                .split('\n')
                                .first()
                                .trimmed());
                        return !sheet.isEmpty();
                    },
                    30000),
                "the line settings sheet never showed");
            screen.run(QStringLiteral("xdotool"), {"windowfocus", "--sync", sheet});
            screen.run(QStringLiteral("xdotool"), {"key", "ctrl+q"});
        } else if (how == u"close") {
            QVERIFY(sendDeleteWindow(screen.display(), window));
        } else {
            ::kill(pid_t(app.processId()), how == u"SIGTERM" ? SIGTERM : SIGINT);
        }

        // Nothing to lose on a first start: no question, the engine's stop, and the end. The wait only
        // tells a hang from an end; ctest's time-out is the bound that matters.
        const bool ended = app.waitForFinished(60000);
        if (!ended) {
            app.kill();
            app.waitForFinished();
        }
        QVERIFY2(ended, "the program did not end");
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestQuitProcess)
#include "tst_quitprocess.moc"
