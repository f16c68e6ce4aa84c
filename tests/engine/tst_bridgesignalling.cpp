// tarnel-test: sipp
// The line's signalling through the bridge. Stopping the engine (sign-out, "Desconectar", quit) removes
// the binding at the registrar: the un-registration answers the registrar's challenge and the engine
// stops only after the final answer, or after a bound when none comes, so that quitting still ends in
// its time. Credentials that would break out of the digest answer never reach the wire.

#include "engine/bridge.h"
#include "support/engineharness.h"
#include "support/sipp.h"

#include <QTest>

using namespace tarnel;
using namespace tarnel::test;

namespace {

constexpr int kWait = 10000; // upper bound for anything the engine should do; never reached when all is well

} // namespace

class TestBridgeSignalling : public QObject {
    Q_OBJECT

private:
    EngineEvents &events = EngineEvents::instance();

    // Starts a registrar running `scenario` and an engine registering there; true once "registered" came.
    bool startRegistered(Sipp &registrar)
    {
        if (!registrar.start())
            return false;
        const SIPProfile profile = testProfile(registrar.port());
        const int from = events.count();
        if (startEngine(testEngineConfig(profile), profile.account()) != 0)
            return false;
        return events.waitFor(QStringLiteral("registered"), kWait, from) >= 0;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(stopEngine());
        events.clear();
    }

    void cleanup() { QVERIFY2(stopEngine(), "the engine did not stop"); }

    // Command 7 with a registrar that challenges every REGISTER, the one with expires 0 included: the
    // authenticated un-registration reaches it and gets its 200 before "stopped". With a registrar that
    // never answers the un-registration, "stopped" comes all the same. Either way a command posted behind
    // command 7 is not run while the line un-registers.
    void stopUnregisters_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<bool>("answered");
        QTest::newRow("challenged un-registration") << QStringLiteral("ua_register_unregister_auth.xml") << true;
        QTest::newRow("silent registrar") << QStringLiteral("registrar_unregister_silent.xml") << false;
    }

    void stopUnregisters()
    {
        QFETCH(QString, scenario);
        QFETCH(bool, answered);
        Sipp registrar(scenario);
        QVERIFY2(startRegistered(registrar), registrar.output().right(2000).constData());
        const int from = events.count();
        QCOMPARE(cc_command(7, ""), 0);
        const int posted = cc_command(1, "sip:bob@127.0.0.1:9");
        QVERIFY(posted == 0 || posted == CC_ENOTCONN);
        QVERIFY(events.waitFor(QStringLiteral("stopped"), kWait, from) >= 0);
        QCOMPARE(events.names(from), QStringList{QStringLiteral("stopped")});
        if (answered) {
            QVERIFY(registrar.waitForFinished(kWait));
            QVERIFY2(registrar.exitCode() == 0, registrar.output().right(9000).constData());
        }
    }

    // An authentication user with a quote or a backslash would add parameters to the Authorization
    // header: the engine refuses it at start-up, before any REGISTER is sent.
    void unquotableAuthUserIsRefused_data()
    {
        QTest::addColumn<QString>("authUser");
        QTest::newRow("quote") << QStringLiteral("alice\", algorithm=\"MD5");
        QTest::newRow("backslash") << QStringLiteral("alice\\");
    }

    void unquotableAuthUserIsRefused()
    {
        QFETCH(QString, authUser);
        Sipp registrar(QStringLiteral("registrar_silent.xml"));
        registrar.setTraceMessages(true);
        QVERIFY2(registrar.start(), qPrintable(registrar.error()));
        const SIPProfile profile = testProfile(registrar.port());
        const int from = events.count();
        QCOMPARE(startEngine(testEngineConfig(profile), profile.account(), authUser), 0);
        const int stopped = events.waitFor(QStringLiteral("stopped"), kWait, from);
        QVERIFY(stopped >= 0);
        QCOMPARE(events.names(from), (QStringList{QStringLiteral("engine_error"), QStringLiteral("stopped")}));
        QVERIFY(!registrar.messages().contains("REGISTER"));
    }
};

QTEST_GUILESS_MAIN(TestBridgeSignalling)
#include "tst_bridgesignalling.moc"
