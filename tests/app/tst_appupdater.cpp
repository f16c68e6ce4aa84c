// The relaunch that finishes an update waits for the phone to be idle and then goes through the quit path;
// checks are never held back.

#include "app/appupdater.h"
#include "app/termination.h"

#include "phone/phonefixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

using namespace tarnel;
using phonetest::Environment;

namespace {

class FakeSource : public UpdateSource {
public:
    int starts = 0;
    int checks = 0;
    int relaunches = 0;

    void start() override { ++starts; }
    void checkForUpdates() override { ++checks; }
    // The installer is ready to relaunch; `tag` tells the continuations apart.
    void ready(int tag = 1)
    {
        offerRelaunch([this, tag] { relaunches += tag; });
    }
};

// The quit path as the window offers it: records the requests and answers as told.
class FakeQuitPath : public Termination::Handler {
public:
    QList<Termination::Reason> requests;
    bool accept = true;
    bool terminate(Termination::Reason reason) override
    {
        requests << reason;
        return accept;
    }
};

enum class Replacement { removeThenRename, renameOver, rewriteInPlace };

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

Q_DECLARE_METATYPE(Replacement)

class AppUpdaterTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void relaunchRule_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("may");
        QTest::newRow("idle") << "idle" << true;
        QTest::newRow("incoming") << "incoming" << false;
        QTest::newRow("dialing") << "dialing" << false;
        QTest::newRow("ringing") << "ringing" << false;
        QTest::newRow("active") << "active" << false;
        QTest::newRow("idle with a space") << "idle " << false;
        QTest::newRow("empty") << "" << false;
    }
    void relaunchRule()
    {
        QFETCH(QString, state);
        QFETCH(bool, may);
        QCOMPARE(UpdateRules::mayRelaunch(state), may);
    }

    void startsTheSourceAtOnce()
    {
        auto source = std::make_unique<FakeSource>();
        FakeSource *fake = source.get();
        AppUpdater updater(std::move(source));
        QCOMPARE(fake->starts, 1);
    }

    void idleOrNoModelRelaunchesAtOnce()
    {
        auto source = std::make_unique<FakeSource>();
        FakeSource *fake = source.get();
        AppUpdater updater(std::move(source));
        QVERIFY(!PhoneModel::active());
        fake->ready();
        QCOMPARE(fake->relaunches, 1);

        Environment env;
        auto model = env.model(false);
        fake->ready();
        QCOMPARE(fake->relaunches, 2);
        QVERIFY(!updater.waiter());
    }

    void callHoldsTheRelaunchUntilIdle_data()
    {
        QTest::addColumn<QString>("state");
        for (const char *state : {"incoming", "dialing", "ringing", "active"})
            QTest::newRow(state) << QString::fromLatin1(state);
    }
    void callHoldsTheRelaunchUntilIdle()
    {
        QFETCH(QString, state);
        Environment env;
        auto model = env.model(false);
        auto source = std::make_unique<FakeSource>();
        FakeSource *fake = source.get();
        AppUpdater updater(std::move(source));

        model->callState.set(state);
        fake->ready();
        QCOMPARE(fake->relaunches, 0);
        QVERIFY(updater.waiter());
        QVERIFY(updater.waiter()->isActive());
        QCOMPARE(updater.waiter()->interval(), AppUpdater::waitIntervalMs);

        updater.tick();
        QCOMPARE(fake->relaunches, 0);

        // The call ended and another began between two ticks: still waiting.
        model->callState.set(QStringLiteral("idle"));
        model->callState.set(QStringLiteral("incoming"));
        updater.tick();
        QCOMPARE(fake->relaunches, 0);

        model->callState.set(QStringLiteral("idle"));
        updater.tick();
        QCOMPARE(fake->relaunches, 1);
        QVERIFY(!updater.waiter());
        QVERIFY(!updater.hasPostponed());
        updater.tick();
        QCOMPARE(fake->relaunches, 1);
    }

    void secondQuestionReplacesTheFirst()
    {
        Environment env;
        auto model = env.model(false);
        auto source = std::make_unique<FakeSource>();
        FakeSource *fake = source.get();
        AppUpdater updater(std::move(source));
        model->callState.set(QStringLiteral("active"));

        fake->ready(1);
        QPointer<QTimer> first = updater.waiter();
        fake->ready(10);
        QVERIFY(updater.waiter());
        QVERIFY(updater.waiter() != first.data());
        QVERIFY(!first || !first->isActive());

        model->callState.set(QStringLiteral("idle"));
        updater.tick();
        QCOMPARE(fake->relaunches, 10);
    }

    void theTimerReleasesTheWait()
    {
        Environment env;
        auto model = env.model(false);
        auto source = std::make_unique<FakeSource>();
        FakeSource *fake = source.get();
        AppUpdater updater(std::move(source));
        model->callState.set(QStringLiteral("active"));
        fake->ready();
        updater.waiter()->setInterval(1);
        model->callState.set(QStringLiteral("idle"));
        QTRY_COMPARE(fake->relaunches, 1);
    }

    void checksAreNeverHeldBack()
    {
        Environment env;
        auto model = env.model(false);
        auto source = std::make_unique<FakeSource>();
        FakeSource *fake = source.get();
        AppUpdater updater(std::move(source));
        model->callState.set(QStringLiteral("active"));
        updater.checkForUpdates();
        QCOMPARE(fake->checks, 1);
    }

    // The package manager's installer: a replaced program is offered for relaunch, held during a call.
    void installedProgramReplaced_data()
    {
        QTest::addColumn<Replacement>("replacement");
        QTest::newRow("removed, then a new file renamed in") << Replacement::removeThenRename;
        // dpkg writes the new file beside the old one and renames it over it in one step.
        QTest::newRow("a new file renamed over the old one") << Replacement::renameOver;
        QTest::newRow("rewritten in place") << Replacement::rewriteInPlace;
    }

    void installedProgramReplaced()
    {
        QFETCH(Replacement, replacement);
        QTemporaryDir dir;
        const QString program = dir.filePath(QStringLiteral("tarnel"));
        {
            QFile file(program);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("version 1");
        }
        QStringList told;
        int confirmations = 0;
        int relaunches = 0;
        InstalledUpdateSource::Hooks hooks;
        hooks.program = program;
        hooks.inform = [&](const QString &text) { told << text; };
        hooks.confirmRelaunch = [&](const QString &) {
            ++confirmations;
            return true;
        };
        hooks.relaunch = [&] { ++relaunches; };
        auto source = std::make_unique<InstalledUpdateSource>(hooks);
        InstalledUpdateSource *installed = source.get();

        Environment env;
        auto model = env.model(false);
        AppUpdater updater(std::move(source));

        updater.checkForUpdates();
        QCOMPARE(told.size(), 1);
        QVERIFY(told.first().contains(QStringLiteral("gestor de paquetes")));
        QCOMPARE(confirmations, 0);

        // The package manager writes a new file and puts it in place of the old one.
        const QString fresh = dir.filePath(QStringLiteral("tarnel.new"));
        model->callState.set(QStringLiteral("active"));
        switch (replacement) {
        case Replacement::removeThenRename:
            writeFile(fresh, "version 2, longer");
            QVERIFY(QFile::remove(program));
            QVERIFY(QFile::rename(fresh, program));
            break;
        case Replacement::renameOver:
            writeFile(fresh, "version 2, longer");
            QCOMPARE(std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(program).constData()), 0);
            break;
        case Replacement::rewriteInPlace:
            writeFile(program, "version 2, longer");
            break;
        }
        QTRY_VERIFY(installed->replaced());
        QTRY_COMPARE(confirmations, 1);
        QCOMPARE(relaunches, 0);
        QVERIFY(updater.hasPostponed());

        model->callState.set(QStringLiteral("idle"));
        updater.tick();
        QCOMPARE(relaunches, 1);
    }

    // Only a new file, or new content, is a new program; dpkg's backup link of the old file, made just before the
    // new one is renamed over it, is not.
    void metadataAloneIsNoNewProgram_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("a hard link made beside it") << "link";
        QTest::newRow("permissions changed") << "chmod";
    }
    void metadataAloneIsNoNewProgram()
    {
        QFETCH(QString, change);
        QTemporaryDir dir;
        const QString program = dir.filePath(QStringLiteral("tarnel"));
        writeFile(program, "version 1");
        int confirmations = 0;
        InstalledUpdateSource::Hooks hooks;
        hooks.program = program;
        hooks.inform = [](const QString &) {};
        hooks.confirmRelaunch = [&](const QString &) {
            ++confirmations;
            return false;
        };
        InstalledUpdateSource source(hooks);
        source.start();

        // The file's change time moves on a later tick of the clock.
        QTest::qWait(20);
        const QByteArray path = QFile::encodeName(program);
        if (change == u"link")
            QCOMPARE(::link(path.constData(), QFile::encodeName(program + QStringLiteral(".dpkg-tmp")).constData()), 0);
        else
            QVERIFY(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QVERIFY(!source.replaced());
        QTest::qWait(100);
        QCOMPARE(confirmations, 0);

        // The new file renamed over it is.
        const QString fresh = dir.filePath(QStringLiteral("tarnel.dpkg-new"));
        writeFile(fresh, "version 2");
        QCOMPARE(std::rename(QFile::encodeName(fresh).constData(), path.constData()), 0);
        QVERIFY(source.replaced());
        QTRY_COMPARE(confirmations, 1);
    }

    // The restart asks the quit path like any quit (the question for unsaved work, the engine's stop); the new
    // program is started only once the quit was accepted.
    void relaunchGoesThroughTheQuitPath()
    {
        QTemporaryDir dir;
        const QString program = dir.filePath(QStringLiteral("tarnel"));
        writeFile(program, "version 1");
        InstalledUpdateSource::Hooks hooks;
        hooks.program = program;
        hooks.inform = [](const QString &) {};
        hooks.confirmRelaunch = [](const QString &) { return true; };
        auto source = std::make_unique<InstalledUpdateSource>(hooks);
        Environment env;
        auto model = env.model(false);
        AppUpdater updater(std::move(source));

        FakeQuitPath quitPath;
        Termination::setHandler(&quitPath);
        quitPath.accept = false;
        writeFile(program, "version 2, longer");
        QTRY_COMPARE(quitPath.requests.size(), 1);
        QCOMPARE(quitPath.requests.first(), Termination::Reason::update);
        // The user chose to stay: nothing starts.
        QVERIFY(!InstalledUpdateSource::relaunchRequested());

        // A later check offers it again; this time the quit goes on.
        quitPath.accept = true;
        updater.checkForUpdates();
        QCOMPARE(quitPath.requests.size(), 2);
        QVERIFY(InstalledUpdateSource::relaunchRequested());
    }
};

QTEST_MAIN(AppUpdaterTest)
#include "tst_appupdater.moc"
