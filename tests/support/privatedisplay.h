#pragma once

// A private virtual display for the real program: Xvfb on a display number it picks itself, a window manager
// (openbox) that frames the windows with a title bar as a user's desktop does, and a private home (preferences,
// data, cache and runtime folders) with no session bus, so that nothing of the user's desktop is touched. The
// servers are stopped when the object goes.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace tarnel::test {

class PrivateDisplay {
public:
    PrivateDisplay() = default;
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay &) = delete;
    PrivateDisplay &operator=(const PrivateDisplay &) = delete;

    // Lays out the home and starts the server of a screen of `screen` pixels and its window manager; the reason
    // when it fails. `bottomBorder` above 0 gives the window manager's frames a bottom border (its handle) of that
    // many pixels, as themes with a thick one do.
    std::optional<QString> start(QSize screen = QSize(1280, 800), int bottomBorder = 0);

    QString display() const { return m_display; }
    // A file or folder of the private home ("config", "runtime", …).
    QString homeFile(const QString &name) const { return m_home.filePath(name); }
    // The environment of a program on this display, with this home.
    QProcessEnvironment environment() const;
    // Runs a helper (xdotool, …) on this display and returns its standard output; none when it failed.
    std::optional<QByteArray> run(const QString &tool, const QStringList &arguments) const;
    // The visible top-level window titled "Tarnel" of `app` once it shows; 0 when the program ended or no window
    // showed within `msecs`.
    quint32 waitForWindow(const QProcess &app, int msecs) const;

    // Runs a test program (argv) again on a private display with a window manager, unless this process already
    // runs on one; the test's exit code, or none when this process is the one on the display and runs its tests.
    static std::optional<int> rerunUnderWindowManager(int argc, char **argv, QSize screen);

private:
    std::optional<QString> startWindowManager(int bottomBorder);

    QTemporaryDir m_home;
    QProcess m_xvfb;
    QProcess m_windowManager;
    QString m_display;
};

} // namespace tarnel::test
