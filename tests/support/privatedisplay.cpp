#include "support/privatedisplay.h"

#include "support/childprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>

namespace tarnel::test {

namespace {

void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
}

const char *const kOnPrivateDesktop = "TARNEL_TEST_PRIVATE_DESKTOP";

} // namespace

PrivateDisplay::~PrivateDisplay()
{
    // The window manager first: it is a client of the server.
    stop(m_windowManager);
    stop(m_xvfb);
}

std::optional<QString> PrivateDisplay::start(QSize screen, int bottomBorder)
{
    for (const char *tool : {"Xvfb", "xdotool", "openbox"}) {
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

    // A display number far from the usual ones, tried until one is free. Servers of other sessions on the machine
    // may hide their lock files from this one (a private /tmp), while their abstract sockets, which clients try
    // first, are shared: a number picked by the server itself (-displayfd) can be another session's, and the
    // program then shows on that session's screen. The server writes the number to the descriptor once it is
    // ready. Without -noreset it resets when the last client leaves, and the next start can find it unreachable.
    endWithTest(m_xvfb);
    const QString geometry = QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height());
    QByteArray number;
    for (int attempt = 0; attempt < 20 && number.isEmpty(); ++attempt) {
        const QString display = u':' + QString::number(QRandomGenerator::global()->bounded(2000, 30000));
        m_xvfb.start(QStringLiteral("Xvfb"),
            {display, "-displayfd", "1", "-screen", "0", geometry, "-nolisten", "tcp", "-noreset"});
        if (!m_xvfb.waitForStarted())
            return QStringLiteral("Xvfb did not start");
        if (!QTest::qWaitFor([&] { return m_xvfb.canReadLine() || m_xvfb.state() != QProcess::Running; }, 30000))
            return QStringLiteral("Xvfb never named its display");
        number = m_xvfb.readLine().trimmed();
        if (number.isEmpty())
            m_xvfb.waitForFinished();
    }
    if (number.isEmpty())
        return QString::fromLocal8Bit(m_xvfb.readAllStandardError());
    m_display = u':' + QString::fromLatin1(number);
    return startWindowManager(bottomBorder);
}

std::optional<QString> PrivateDisplay::startWindowManager(int bottomBorder)
{
    if (bottomBorder > 0) {
        // The window manager's own theme and settings, copied into the private home with a thicker handle.
        const QString theme = QStringLiteral("/usr/share/themes/Clearlooks/openbox-3/themerc");
        QFile themeFile(theme);
        QFile settingsFile(QStringLiteral("/etc/xdg/openbox/rc.xml"));
        if (!themeFile.open(QIODevice::ReadOnly) || !settingsFile.open(QIODevice::ReadOnly))
            return QStringLiteral("the window manager's theme or settings are missing");
        QByteArray themeText = themeFile.readAll();
        if (!themeText.contains("window.handle.width: 3"))
            return QStringLiteral("the window manager's theme has no handle to widen");
        themeText.replace("window.handle.width: 3", "window.handle.width: " + QByteArray::number(bottomBorder));
        QByteArray settings = settingsFile.readAll();
        settings.replace("<name>Clearlooks</name>", "<name>TarnelTest</name>");
        const QString themeDir = homeFile(QStringLiteral("data/themes/TarnelTest/openbox-3"));
        QFile ownTheme(themeDir + QStringLiteral("/themerc"));
        QFile ownSettings(homeFile(QStringLiteral("config/openbox/rc.xml")));
        if (!QDir().mkpath(themeDir) || !QDir().mkpath(homeFile(QStringLiteral("config/openbox")))
            || !ownTheme.open(QIODevice::WriteOnly) || ownTheme.write(themeText) != themeText.size()
            || !ownSettings.open(QIODevice::WriteOnly) || ownSettings.write(settings) != settings.size())
            return QStringLiteral("cannot write the window manager's theme");
    }
    // The window manager runs its start-up command once it manages the screen; a window shown before that
    // would be placed by nobody.
    const QString ready = homeFile(QStringLiteral("runtime/window-manager-ready"));
    endWithTest(m_windowManager);
    m_windowManager.setProcessEnvironment(environment());
    // Its notes about a missing menu or theme file are no test's business.
    m_windowManager.setStandardOutputFile(QProcess::nullDevice());
    m_windowManager.setStandardErrorFile(QProcess::nullDevice());
    m_windowManager.start(QStringLiteral("openbox"), {"--sm-disable", "--startup", "touch " + ready});
    if (!m_windowManager.waitForStarted())
        return QStringLiteral("openbox did not start");
    const bool managing
        = QTest::qWaitFor([&] { return m_windowManager.state() != QProcess::Running || QFile::exists(ready); }, 30000);
    if (!managing || m_windowManager.state() != QProcess::Running)
        return QStringLiteral("openbox does not manage the display");
    return std::nullopt;
}

std::optional<int> PrivateDisplay::rerunUnderWindowManager(int argc, char **argv, QSize screen)
{
    if (qEnvironmentVariableIsSet(kOnPrivateDesktop))
        return std::nullopt;
    QCoreApplication application(argc, argv);
    PrivateDisplay desktop;
    if (const std::optional<QString> failure = desktop.start(screen)) {
        qCritical("no private desktop: %s", qPrintable(*failure));
        return 1;
    }
    QProcessEnvironment env = desktop.environment();
    env.insert(QString::fromLatin1(kOnPrivateDesktop), QStringLiteral("1"));
    QProcess test;
    endWithTest(test);
    test.setProcessEnvironment(env);
    test.setProcessChannelMode(QProcess::ForwardedChannels);
    test.setInputChannelMode(QProcess::ForwardedInputChannel);
    test.start(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
    if (!test.waitForStarted())
        return 1;
    test.waitForFinished(-1);
    return test.exitStatus() == QProcess::NormalExit ? test.exitCode() : 1;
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
