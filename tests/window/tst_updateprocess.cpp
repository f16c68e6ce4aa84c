// An update the way the package manager brings it, to the real program: the package is unpacked into a private
// root (nothing is installed on this system), its program runs there on a private virtual display, and a package
// of a higher version is unpacked over it as dpkg does (each new file written beside the old one, the old one
// linked to a backup name, the new one renamed over it). The running program notices, offers the restart, goes
// through its quit path and starts the new program, which reports the new version.
// tarnel-test: x11

#include "support/privatedisplay.h"

#include "appid.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

QString basePackage()
{
    const QDir dir(QStringLiteral(TARNEL_TEST_PACKAGE_DIR));
    const QStringList found = dir.entryList({QStringLiteral("*.deb")}, QDir::Files);
    return found.size() == 1 ? dir.filePath(found.first()) : QString();
}

bool copyFile(const QString &from, const QString &to)
{
    QFile::remove(to);
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::permissions(from));
}

// One property of a window as bytes; empty when it has none.
QByteArray windowProperty(const QString &display, uint window, const char *name)
{
    xcb_connection_t *connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    QByteArray value;
    if (!xcb_connection_has_error(connection)) {
        xcb_intern_atom_reply_t *atom
            = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, uint16_t(strlen(name)), name), nullptr);
        if (atom && atom->atom != XCB_ATOM_NONE) {
            xcb_get_property_reply_t *reply = xcb_get_property_reply(connection,
                xcb_get_property(connection, 0, window, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr);
            if (reply) {
                const int bytes = xcb_get_property_value_length(reply);
                value = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)), bytes);
                free(reply);
            }
        }
        free(atom);
    }
    xcb_disconnect(connection);
    return value;
}

// A process that is not this one's child has ended (or is a zombie waiting for its parent).
bool ended(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) == "Z";
}

} // namespace

class TestUpdateProcess : public QObject {
    Q_OBJECT
private:
    tarnel::test::PrivateDisplay screen;
    QTemporaryDir work;
    QString root;
    QString upgrade;
    // The restarted program, which this test must end itself.
    qint64 restarted = 0;

    QString program() const { return root + QStringLiteral("/usr/bin/tarnel"); }

    // The visible top-level windows titled "Tarnel".
    QList<uint> windows() const
    {
        QList<uint> ids;
        const QByteArray found
            = screen.run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "^Tarnel$"})
                  .value_or(QByteArray());
        for (const QByteArray &line : found.split('\n')) {
            if (const uint id = line.trimmed().toUInt())
                ids << id;
        }
        return ids;
    }

    // A new window titled "Tarnel" other than those given; 0 when none shows.
    uint waitForWindow(const QList<uint> &known) const
    {
        uint window = 0;
        // On time-out the window is still 0, which the caller reports.
        (void)QTest::qWaitFor(
            [&] {
                for (const uint id : windows()) {
                    if (!known.contains(id)) {
                        window = id;
                        return true;
                    }
                }
                return false;
            },
            30000);
        return window;
    }

    // The package of the next version: this package with the program of the next version and the control
    // file's version raised, built with dpkg-deb.
    QString buildUpgrade(const QString &base)
    {
        const QString stage = work.filePath(QStringLiteral("stage"));
        if (!screen.run(QStringLiteral("dpkg-deb"), {"-R", base, stage}))
            return {};
        const QString target = stage + QStringLiteral("/usr/bin/tarnel");
        if (!copyFile(QStringLiteral(TARNEL_NEXT_PROGRAM), target))
            return {};

        QFile control(stage + QStringLiteral("/DEBIAN/control"));
        if (!control.open(QIODevice::ReadWrite))
            return {};
        QByteArray fields = control.readAll();
        fields.replace("Version: " TARNEL_PROJECT_VERSION "\n", "Version: " TARNEL_NEXT_VERSION "\n");
        control.resize(0);
        control.write(fields);
        control.close();

        // The checksums dpkg keeps for the files, the program's among them.
        QFile program(target);
        QFile sums(stage + QStringLiteral("/DEBIAN/md5sums"));
        if (!program.open(QIODevice::ReadOnly) || !sums.open(QIODevice::ReadWrite))
            return {};
        QByteArray lines;
        for (const QByteArray &line : sums.readAll().split('\n')) {
            if (line.endsWith("  usr/bin/tarnel"))
                lines += QCryptographicHash::hash(program.readAll(), QCryptographicHash::Md5).toHex()
                    + "  usr/bin/tarnel\n";
            else if (!line.isEmpty())
                lines += line + '\n';
        }
        sums.resize(0);
        sums.write(lines);
        sums.close();

        const QString built = work.filePath(QStringLiteral("tarnel_" TARNEL_NEXT_VERSION ".deb"));
        if (!screen.run(QStringLiteral("dpkg-deb"), {"--root-owner-group", "-Zgzip", "-z1", "-b", stage, built}))
            return {};
        return built;
    }

    // What dpkg does to the files of an upgrade: each new file written as "<name>.dpkg-new" beside the old one,
    // the old one kept under a backup link "<name>.dpkg-tmp" while the new one is renamed over it.
    bool unpackLikeDpkg(const QString &package)
    {
        const QString unpacked = work.filePath(QStringLiteral("unpacked"));
        if (!screen.run(QStringLiteral("dpkg-deb"), {"-x", package, unpacked}))
            return false;
        QDirIterator files(unpacked, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString from = files.next();
            const QString to = root + u'/' + QDir(unpacked).relativeFilePath(from);
            const QByteArray name = QFile::encodeName(to);
            if (!QDir().mkpath(QFileInfo(to).absolutePath()) || !copyFile(from, to + QStringLiteral(".dpkg-new")))
                return false;
            const bool existed = QFileInfo::exists(to);
            if (existed && ::link(name.constData(), (name + ".dpkg-tmp").constData()) != 0)
                return false;
            if (std::rename((name + ".dpkg-new").constData(), name.constData()) != 0)
                return false;
            if (existed)
                ::unlink((name + ".dpkg-tmp").constData());
        }
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dpkg-deb")).isEmpty())
            QFAIL("dpkg-deb is not installed");
        QVERIFY(work.isValid());
        if (const std::optional<QString> failure = screen.start())
            QFAIL(qPrintable(*failure));

        const QString base = basePackage();
        QVERIFY2(!base.isEmpty(), "the package was not built (ctest runs packaging_deb first)");
        root = work.filePath(QStringLiteral("root"));
        QVERIFY(screen.run(QStringLiteral("dpkg-deb"), {"-x", base, root}));
        upgrade = buildUpgrade(base);
        QVERIFY(!upgrade.isEmpty());
        QCOMPARE(
            QString::fromUtf8(
                screen.run(QStringLiteral("dpkg-deb"), {"-f", upgrade, "Version"}).value_or(QByteArray()).trimmed()),
            QStringLiteral(TARNEL_NEXT_VERSION));
        QVERIFY(screen.run(
            QStringLiteral("dpkg"), {"--compare-versions", TARNEL_NEXT_VERSION, "gt", TARNEL_PROJECT_VERSION}));
    }

    void cleanupTestCase()
    {
        if (restarted > 0 && !ended(restarted)) {
            ::kill(pid_t(restarted), SIGTERM);
            if (!QTest::qWaitFor([&] { return ended(restarted); }, 20000))
                ::kill(pid_t(restarted), SIGKILL);
        }
    }

    void installedProgramRuns()
    {
        QCOMPARE(screen.run(program(), {"--version"}).value_or(QByteArray()).trimmed(),
            QByteArray("tarnel " TARNEL_PROJECT_VERSION));
    }

    void upgradeRestartsIntoTheNewVersion()
    {
        QProcess app;
        app.setProcessEnvironment(screen.environment());
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(program(), {});
        QVERIFY(app.waitForStarted());
        const uint window = waitForWindow({});
        QVERIFY2(window != 0, "the window never showed");

        // The desktop matches the window to the installed entry by its class, and shows its icon.
        QFile entry(root + QStringLiteral("/usr/share/applications/" TARNEL_APP_ID ".desktop"));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QByteArray entryText = entry.readAll();
        const qsizetype key = entryText.indexOf("\nStartupWMClass=");
        QVERIFY(key >= 0);
        const QByteArray wmClass = entryText.mid(key + 16, entryText.indexOf('\n', key + 1) - key - 16);
        const QList<QByteArray> classes = windowProperty(screen.display(), window, "WM_CLASS").split('\0');
        QVERIFY2(classes.size() >= 2, "the window has no class");
        QCOMPARE(classes.at(1), wmClass);
        QVERIFY(!windowProperty(screen.display(), window, "_NET_WM_ICON").isEmpty());

        // The package manager installs the next version while the program runs.
        QVERIFY(unpackLikeDpkg(upgrade));
        const uint question = waitForWindow({window});
        QVERIFY2(question != 0, "the restart was never offered");
        QCOMPARE(app.state(), QProcess::Running);
        screen.run(QStringLiteral("xdotool"), {"windowfocus", "--sync", QString::number(question)});
        screen.run(QStringLiteral("xdotool"), {"key", "Return"});

        // Nothing to lose: the quit path ends this program without a question, then the new one starts.
        const bool finished = app.waitForFinished(60000);
        if (!finished) {
            app.kill();
            app.waitForFinished();
        }
        QVERIFY2(finished, "the program did not end for the restart");
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);

        const uint next = waitForWindow({});
        QVERIFY2(next != 0, "the new program never showed");
        restarted = screen.run(QStringLiteral("xdotool"), {"getwindowpid", QString::number(next)})
                        .value_or(QByteArray())
                        .trimmed()
                        .toLongLong();
        QVERIFY(restarted > 0);
        QVERIFY(restarted != app.processId());
        // The running program is the installed file, and the version it reports is the package's.
        const QString image = QStringLiteral("/proc/%1/exe").arg(restarted);
        QCOMPARE(QFileInfo(image).symLinkTarget(), QFileInfo(program()).canonicalFilePath());
        QCOMPARE(screen.run(image, {"--version"}).value_or(QByteArray()).trimmed(),
            QByteArray("tarnel " TARNEL_NEXT_VERSION));

        // It ends through its quit path too.
        ::kill(pid_t(restarted), SIGTERM);
        QVERIFY2(QTest::qWaitFor([&] { return ended(restarted); }, 60000), "the new program did not end");
    }
};

QTEST_GUILESS_MAIN(TestUpdateProcess)
#include "tst_updateprocess.moc"
