// The window's animations stop when a real display server stops drawing the window, and start again when it is
// back: the window unmapped (as a window manager minimises it or moves it to another desktop) and iconified
// (unmapped with the icon state set, which the toolkit reports as minimised). It runs on a private virtual
// display (Xvfb on a free display number), with no window manager, and speaks to the display server as a window
// manager would.
// tarnel-test: x11

#include "app/brandmark.h"
#include "app/frametimer.h"
#include "app/loginbrandpanel.h"
#include "app/statusdot.h"
#include "support/childprocess.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

using namespace tarnel;

namespace {

constexpr uint32_t iconicState = 3;
constexpr uint32_t normalState = 1;

// A second connection to the display, doing what a window manager does to a window.
class WindowManager {
public:
    WindowManager()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
    }
    ~WindowManager() { xcb_disconnect(m_connection); }
    WindowManager(const WindowManager &) = delete;
    WindowManager &operator=(const WindowManager &) = delete;

    bool isConnected() const { return !xcb_connection_has_error(m_connection); }

    void unmap(WId window)
    {
        xcb_unmap_window(m_connection, xcb_window_t(window));
        sync();
    }

    void map(WId window)
    {
        xcb_map_window(m_connection, xcb_window_t(window));
        sync();
    }

    // WM_STATE as a window manager sets it when it iconifies or restores a window.
    void setState(WId window, uint32_t state)
    {
        const xcb_atom_t wmState = atom("WM_STATE");
        const uint32_t value[2] = {state, XCB_NONE};
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window), wmState, wmState, 32, 2, value);
        sync();
    }

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return value;
    }

    // Waits until the server has handled every request so far.
    void sync() { free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    xcb_connection_t *m_connection;
};

int runningFrameTimers()
{
    return FrameTimer::running(FrameTimer::calm) + FrameTimer::running(FrameTimer::smooth);
}

} // namespace

class TestOnScreenX11 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stopWhileTheServerDoesNotDrawTheWindow_data()
    {
        QTest::addColumn<bool>("iconified");
        QTest::newRow("unmapped") << false;
        QTest::newRow("iconified") << true;
    }

    void stopWhileTheServerDoesNotDrawTheWindow()
    {
        QFETCH(bool, iconified);
        WindowManager manager;
        QVERIFY(manager.isConnected());

        // The sign-in screen's brand column and a live marker of the workspace, in one window.
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        auto *panel = new LoginBrandPanel(&window);
        panel->setFixedWidth(470);
        row->addWidget(panel);
        auto *dot = new StatusDot(8, PBXTheme::ok, &window);
        dot->enablePulse(true);
        row->addWidget(dot);
        window.resize(800, 760);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(panel->barsTicking());
        QVERIFY(panel->markTicking());
        QVERIFY(dot->pulse()->isTicking());

        if (iconified)
            manager.setState(window.winId(), iconicState);
        manager.unmap(window.winId());
        QTRY_VERIFY(!panel->barsTicking());
        QVERIFY(!panel->markTicking());
        QVERIFY(!panel->headlineTicking());
        QVERIFY(!dot->pulse()->isTicking());
        QCOMPARE(runningFrameTimers(), 0);
        if (iconified)
            QVERIFY(window.isMinimized());

        manager.map(window.winId());
        if (iconified)
            manager.setState(window.winId(), normalState);
        QTRY_VERIFY(panel->barsTicking());
        QVERIFY(panel->markTicking());
        QVERIFY(dot->pulse()->isTicking());
        QVERIFY(!window.isMinimized());
    }
};

// A private display for the whole run: the server chooses a free display number and writes it to a pipe.
int main(int argc, char **argv)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return 1;
    const pid_t parent = getpid();
    const pid_t server = fork();
    if (server == 0) {
        tarnel::test::dieWithParent(parent);
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        // Without -noreset the server resets when the last client leaves.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset",
            static_cast<char *>(nullptr));
        std::perror("Xvfb (scripts/setup.sh installs it)");
        _exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    int status = 1;
    if (!number.empty()) {
        setenv("DISPLAY", (":" + number).c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        unsetenv("XAUTHORITY");
        QApplication application(argc, argv);
        TestOnScreenX11 test;
        status = QTest::qExec(&test, argc, argv);
    } else {
        std::fprintf(stderr, "the virtual display did not start\n");
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return status;
}

#include "tst_onscreenx11.moc"
