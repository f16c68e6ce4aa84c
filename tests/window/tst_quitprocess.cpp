// The real program ends through its quit path: Ctrl+Q from the menu, the window manager's close
// (WM_DELETE_WINDOW, as a window manager sends it) and the desktop's termination signals. It runs on a private
// virtual display (Xvfb on a free display number) with private preferences and no session bus.
// tarnel-test: x11

#include "support/childprocess.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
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
    QProcess xvfb;
    QString display;
    QTemporaryDir home;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        // No session bus: never the user's, and no bus started on the display's behalf.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
            QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus")));
        env.remove(QStringLiteral("XAUTHORITY"));
        return env;
    }

    // A helper tool on the virtual display; its standard output.
    QByteArray run(const QString &tool, const QStringList &arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(tool, arguments);
        if (!process.waitForFinished(20000))
            process.kill();
        process.waitForFinished();
        return process.readAllStandardOutput();
    }

    // The program's top-level window once it is on screen; 0 when it never shows.
    xcb_window_t waitForWindow(QProcess &app) const
    {
        xcb_window_t window = 0;
        // On time-out the window is still 0, which the caller reports.
        (void)QTest::qWaitFor(
            [&] {
                if (app.state() != QProcess::Running)
                    return true;
                const QList<QByteArray> ids
                    = run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "^Tarnel$"}).split('\n');
                window = ids.first().trimmed().toUInt();
                return window != 0;
            },
            30000);
        return window;
    }

private Q_SLOTS:
    void initTestCase()
    {
        for (const char *tool : {"Xvfb", "xdotool"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QFAIL(qPrintable(QStringLiteral("%1 is not installed (scripts/setup.sh)").arg(QLatin1String(tool))));
        }
        QVERIFY(home.isValid());
        for (const char *dir : {"config", "data", "cache", "runtime"})
            QVERIFY(QDir(home.path()).mkpath(QString::fromLatin1(dir)));
        QVERIFY(QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

        // The server picks a free display number itself and writes it to the descriptor given. Without
        // -noreset it resets when the last client leaves, and the next start can find it unreachable.
        tarnel::test::endWithTest(xvfb);
        xvfb.start(
            QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"});
        QVERIFY(xvfb.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return xvfb.canReadLine() || xvfb.state() != QProcess::Running; }, 30000));
        const QByteArray number = xvfb.readLine().trimmed();
        QVERIFY2(!number.isEmpty(), xvfb.readAllStandardError().constData());
        display = u':' + QString::fromLatin1(number);
    }

    void cleanupTestCase()
    {
        xvfb.terminate();
        if (!xvfb.waitForFinished(10000))
            xvfb.kill();
    }

    void init()
    {
        // Every start is a first start.
        QDir(home.filePath(QStringLiteral("config"))).removeRecursively();
        QDir(home.path()).mkpath(QStringLiteral("config"));
    }

    void quits_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Ctrl+Q") << "ctrl+q";
        QTest::newRow("window manager's close") << "close";
        QTest::newRow("SIGTERM") << "SIGTERM";
        QTest::newRow("SIGINT") << "SIGINT";
    }

    void quits()
    {
        QFETCH(QString, how);
        QProcess app;
        app.setProcessEnvironment(environment());
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tarnel::test::endWithTest(app);
        app.start(program(), {});
        QVERIFY(app.waitForStarted());
        const xcb_window_t window = waitForWindow(app);
        QVERIFY2(window != 0, "the window never showed");

        if (how == u"ctrl+q") {
            run(QStringLiteral("xdotool"), {"windowfocus", "--sync", QString::number(window)});
            run(QStringLiteral("xdotool"), {"key", "ctrl+q"});
        } else if (how == u"close") {
            QVERIFY(sendDeleteWindow(display, window));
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
