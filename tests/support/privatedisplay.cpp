#include "support/privatedisplay.h"

#include "support/childprocess.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

namespace tarnel::test {

PrivateDisplay::~PrivateDisplay()
{
    if (m_xvfb.state() == QProcess::NotRunning)
        return;
    m_xvfb.terminate();
    if (!m_xvfb.waitForFinished(10000)) {
        m_xvfb.kill();
        m_xvfb.waitForFinished();
    }
}

std::optional<QString> PrivateDisplay::start()
{
    for (const char *tool : {"Xvfb", "xdotool"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QStringLiteral("%1 is not installed (scripts/setup.sh)").arg(QLatin1String(tool));
    }
    if (!m_home.isValid())
        return QStringLiteral("no temporary folder for the home");
    for (const char *dir : {"config", "data", "cache", "runtime"}) {
        if (!QDir(m_home.path()).mkpath(QString::fromLatin1(dir)))
            return QStringLiteral("cannot make the home's folders");
    }
    if (!QFile::setPermissions(homeFile(QStringLiteral("runtime")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return QStringLiteral("cannot restrict the runtime folder");

    // The server picks a free display number itself and writes it to the descriptor given. Without -noreset it
    // resets when the last client leaves, and the next start can find it unreachable.
    endWithTest(m_xvfb);
    m_xvfb.start(
        QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"});
    if (!m_xvfb.waitForStarted())
        return QStringLiteral("Xvfb did not start");
    if (!QTest::qWaitFor([&] { return m_xvfb.canReadLine() || m_xvfb.state() != QProcess::Running; }, 30000))
        return QStringLiteral("Xvfb never named its display");
    const QByteArray number = m_xvfb.readLine().trimmed();
    if (number.isEmpty())
        return QString::fromLocal8Bit(m_xvfb.readAllStandardError());
    m_display = u':' + QString::fromLatin1(number);
    return std::nullopt;
}

QProcessEnvironment PrivateDisplay::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("HOME"), m_home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), homeFile(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), homeFile(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), homeFile(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), homeFile(QStringLiteral("runtime")));
    // No session bus: never the user's, and no bus started on the display's behalf.
    env.insert(
        QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + homeFile(QStringLiteral("no-bus")));
    env.remove(QStringLiteral("XAUTHORITY"));
    return env;
}

std::optional<QByteArray> PrivateDisplay::run(const QString &tool, const QStringList &arguments) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(tool, arguments);
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

quint32 PrivateDisplay::waitForWindow(const QProcess &app, int msecs) const
{
    quint32 window = 0;
    // On time-out the window is still 0, which the caller reports.
    (void)QTest::qWaitFor(
        [&] {
            if (app.state() != QProcess::Running)
                return true;
            const QList<QByteArray> ids
                = run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "^Tarnel$"})
                      .value_or(QByteArray())
                      .split('\n');
            window = ids.first().trimmed().toUInt();
            return window != 0;
        },
        msecs);
    return window;
}

} // namespace tarnel::test
