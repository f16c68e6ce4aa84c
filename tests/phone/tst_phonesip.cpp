// tarnel-test: sipp
// The phone model with the real engine and a SIP peer: connect, register, dial, established, hang up, and
// the call kept among the recent calls.

#include "phone/realenginefixture.h"
#include "support/sipp.h"
#include "support/taskrunner.h"

#include <QTest>

using namespace tarnel;
using namespace tarnel::test;
using namespace phonetest;

class TestPhoneSip : public QObject {
    Q_OBJECT

private:
    Environment env;

private Q_SLOTS:
    void init() { env.reset(); }

    void callThroughTheEngine()
    {
        Sipp registrar(QStringLiteral("registrar_auth.xml"));
        registrar.setCalls(0);
        QVERIFY2(registrar.start(), qPrintable(registrar.error()));
        const SIPProfile line = testProfile(registrar.port());

        RealEnginePhone phone(env, line);
        PhoneModel &model = phone.model;

        QVERIFY(testing::awaitTask(model.connect()).succeeded());
        QVERIFY2(model.message->isEmpty(), qPrintable(model.message.get()));
        QVERIFY(model.engineRunning.get());
        QCOMPARE(phone.engine->requestedConfig, line.engineConfig());
        QTRY_VERIFY_WITH_TIMEOUT(model.registered.get(), kWait);
        QCOMPARE(model.registration.get(), QStringLiteral("Disponible"));
        QVERIFY(model.ready.get());

        Sipp callee(QStringLiteral("uas_answer.xml"));
        callee.setSdpPort(freeMediaPort());
        QVERIFY2(callee.start(), qPrintable(callee.error()));
        const QString target = QStringLiteral("sip:bob@") + callee.address();
        model.setDial(target);
        model.call();
        QCOMPARE(model.callState.get(), QStringLiteral("dialing"));
        QTRY_VERIFY_WITH_TIMEOUT(!model.sipID->isEmpty(), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(model.callState.get(), QStringLiteral("active"), kWait);
        QVERIFY(model.startedAt->has_value());
        QVERIFY(!model.inbound.get());

        model.requestHangup();
        QTRY_COMPARE_WITH_TIMEOUT(model.callState.get(), QStringLiteral("idle"), kWait);
        QCOMPARE(model.history->size(), 1);
        const RecentCall recent = model.history->first();
        QVERIFY(recent.peer.contains(QStringLiteral("bob@")));
        QVERIFY(recent.answered);
        QVERIFY(!recent.inbound);
        QVERIFY(model.dial().isEmpty());
        QVERIFY(env.output->played().contains(QStringLiteral("hangup")));
        QVERIFY(callee.waitForFinished(kWait));
        QCOMPARE(callee.exitCode(), 0);

        QVERIFY(model.command(7, QString()));
        QTRY_VERIFY_WITH_TIMEOUT(!model.engineRunning.get(), kWait);
        QCOMPARE(model.registration.get(), QStringLiteral("Sin conectar"));

        // The recent call is stored for the next start.
        QCOMPARE(env.model()->history.get(), model.history.get());
    }

    // A hold the far end refuses is not shown as a hold: the model shows it held while the request is on
    // its way, then not held, with the engine's failure in the notice; the call goes on.
    void refusedHoldIsNoHold()
    {
        Sipp registrar(QStringLiteral("registrar_auth.xml"));
        QVERIFY2(startRegistrar(registrar), qPrintable(registrar.error()));
        RealEnginePhone phone(env, testProfile(registrar.port()));
        PhoneModel &model = phone.model;
        const QString failure = connectAndRegister(model);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        Sipp callee(QStringLiteral("uas_refuses_reinvite.xml"));
        callee.setLoadKey(QStringLiteral("status"), QStringLiteral("500 Server Internal Error"));
        callee.setSdpPort(freeMediaPort());
        QVERIFY2(callee.start(), qPrintable(callee.error()));
        model.setDial(QStringLiteral("sip:bob@") + callee.address());
        model.call();
        QTRY_COMPARE_WITH_TIMEOUT(model.callState.get(), QStringLiteral("active"), kWait);

        model.toggleHold();
        QTRY_COMPARE_WITH_TIMEOUT(model.message.get(), QStringLiteral("La operación SIP falló (500)."), kWait);
        QVERIFY(!model.held.get());
        QCOMPARE(model.callState.get(), QStringLiteral("active"));

        model.requestHangup();
        QTRY_COMPARE_WITH_TIMEOUT(model.callState.get(), QStringLiteral("idle"), kWait);
        QVERIFY(callee.waitForFinished(kWait));
        QVERIFY2(callee.exitCode() == 0, callee.output().right(3000).constData());
        QVERIFY(model.command(7, QString()));
        QTRY_VERIFY_WITH_TIMEOUT(!model.engineRunning.get(), kWait);
    }

    // A caller gone without a CANCEL while the call rings: answering it again while the first 200 waits
    // for its ACK is no failure, and the call ends when the 200's transaction gives up (about 32 s),
    // kept as a missed call.
    void vanishedCallerEndsTheCall()
    {
        Sipp registrar(QStringLiteral("registrar_auth.xml"));
        QVERIFY2(startRegistrar(registrar), qPrintable(registrar.error()));
        const SIPProfile line = testProfile(registrar.port());
        RealEnginePhone phone(env, line);
        PhoneModel &model = phone.model;
        const QString failure = connectAndRegister(model);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        Sipp caller(QStringLiteral("uac_vanishing.xml"));
        QVERIFY2(
            caller.start(QStringLiteral("127.0.0.1:%1").arg(line.localPort), {"-s", QString::fromLatin1(kTestUser)}),
            qPrintable(caller.error()));
        QTRY_COMPARE_WITH_TIMEOUT(model.callState.get(), QStringLiteral("incoming"), kWait);
        QVERIFY(caller.waitForFinished(kWait));

        model.answer();
        QTest::qWait(300);
        model.answer();
        QTest::qWait(300);
        QVERIFY2(model.message->isEmpty(), qPrintable(model.message.get()));
        QCOMPARE(model.callState.get(), QStringLiteral("incoming"));

        QTRY_COMPARE_WITH_TIMEOUT(model.callState.get(), QStringLiteral("idle"), 40000);
        QVERIFY2(model.message->isEmpty(), qPrintable(model.message.get()));
        QCOMPARE(model.history->size(), 1);
        QVERIFY(model.history->first().inbound);
        QVERIFY(!model.history->first().answered);
    }
};

QTEST_GUILESS_MAIN(TestPhoneSip)
#include "tst_phonesip.moc"
