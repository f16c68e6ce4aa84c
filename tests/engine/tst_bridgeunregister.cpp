// tarnel-test: sipp
// Stopping the engine (sign-out, "Desconectar", quit) removes the line's binding at the registrar: the
// un-registration answers the registrar's challenge and the engine stops only after the final answer,
// or after a bound when none comes, so that quitting still ends in its time.

#include "engine/bridge.h"
#include "support/engineharness.h"
#include "support/sipp.h"

#include <QTest>

using namespace tarnel;
using namespace tarnel::test;

namespace {

constexpr int kWait = 10000; // upper bound for anything the engine should do; never reached when all is well

} // namespace

class TestBridgeUnregister : public QObject {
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

    // The registrar challenges every REGISTER, the one with expires 0 included: the authenticated
    // un-registration reaches it and gets its 200 before "stopped".
    void stopRemovesTheBinding()
    {
        Sipp registrar(QStringLiteral("ua_register_unregister_auth.xml"));
        QVERIFY2(startRegistered(registrar), registrar.output().right(2000).constData());
        const int from = events.count();
        QCOMPARE(cc_command(7, ""), 0);
        QVERIFY(events.waitFor(QStringLiteral("stopped"), kWait, from) >= 0);
        QVERIFY(registrar.waitForFinished(kWait));
        QVERIFY2(registrar.exitCode() == 0, registrar.output().right(9000).constData());
        QCOMPARE(events.names(from), QStringList{QStringLiteral("stopped")});
    }

    // A registrar that never answers the un-registration does not hold the stop up.
    void stopEndsWhenTheRegistrarIsSilent()
    {
        Sipp registrar(QStringLiteral("registrar_unregister_silent.xml"));
        QVERIFY2(startRegistered(registrar), registrar.output().right(2000).constData());
        const int from = events.count();
        QCOMPARE(cc_command(7, ""), 0);
        QVERIFY(events.waitFor(QStringLiteral("stopped"), kWait, from) >= 0);
        QCOMPARE(events.names(from), QStringList{QStringLiteral("stopped")});
    }

    // Commands posted behind command 7 are not run while the line un-registers.
    void commandsAfterStopAreDropped()
    {
        Sipp registrar(QStringLiteral("registrar_unregister_silent.xml"));
        QVERIFY2(startRegistered(registrar), registrar.output().right(2000).constData());
        const int from = events.count();
        QCOMPARE(cc_command(7, ""), 0);
        const int posted = cc_command(1, "sip:bob@127.0.0.1:9");
        QVERIFY(posted == 0 || posted == CC_ENOTCONN);
        QVERIFY(events.waitFor(QStringLiteral("stopped"), kWait, from) >= 0);
        QCOMPARE(events.names(from), QStringList{QStringLiteral("stopped")});
    }
};

QTEST_GUILESS_MAIN(TestBridgeUnregister)
#include "tst_bridgeunregister.moc"
