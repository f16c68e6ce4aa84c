#pragma once

// A private virtual display for the real program: Xvfb on a display number it picks itself, and a private home
// (preferences, data, cache and runtime folders) with no session bus, so that nothing of the user's desktop is
// touched. The server is stopped when the object goes.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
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

    // Lays out the home and starts the server; the reason when it fails.
    std::optional<QString> start();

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

private:
    QTemporaryDir m_home;
    QProcess m_xvfb;
    QString m_display;
};

} // namespace tarnel::test
