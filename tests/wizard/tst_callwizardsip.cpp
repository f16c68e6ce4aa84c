// tarnel-test: sipp
// The call wizard from end to end with the real engine, a SIP caller and the stand-in platform: a caller
// rings, the agent answers, the call is linked to its platform record, the agent hangs up and registers the
// typification at the hang-up gate, the call ends, and the platform has exactly one typification for it.

#include "phone/linkedcallfixture.h"
#include "phone/realenginefixture.h"
#include "support/sipp.h"
#include "support/taskrunner.h"
#include "wizard/appointmentcallwizard.h"
#include "wizard/callwizardstate.h"
#include "wizard/wizardsteps.h"

#include <QTest>

using namespace tarnel;
using namespace tarnel::test;
using namespace phonetest;

class TestCallWizardSip : public QObject {
    Q_OBJECT

private:
    Environment env;

private Q_SLOTS:
    void init() { env.reset(); }

    void typifiedAtTheGateOnce()
    {
        Sipp registrar(QStringLiteral("registrar_auth.xml"));
        QVERIFY2(startRegistrar(registrar), qPrintable(registrar.error()));
        const SIPProfile line = testProfile(registrar.port());
        RealEnginePhone phone(env, line);
        PhoneModel &model = phone.model;
        const QString notRegistered = connectAndRegister(model);
        QVERIFY2(notRegistered.isEmpty(), qPrintable(notRegistered));

        // An agent of an appointments tenant who may book; the platform knows the caller's call by its SIP
        // Call-ID once the engine has named it.
        TestPlatform server;
        QJsonObject me = fixture::user(QStringLiteral("u1"), {"phone.use", "appointments.read", "appointments.book"});
        me.insert("extension", QString::fromLatin1(kTestUser));
        fixture::routeSignIn(server, me, fixture::bytes(fixture::capabilities({"appointments"}, {"appointments"})));
        QString callerSipID;
        server.route("GET", "/api/phone", [&callerSipID](const Request &) {
            QList<CallRecord> calls;
            if (!callerSipID.isEmpty()) {
                CallRecord call;
                call.from = callerNumber;
                call.to = QString::fromLatin1(kTestUser);
                call.sipCallId = callerSipID;
                calls << call;
            }
            return Reply::json(200, snapshotBody(calls));
        });
        server.route("POST", "/api/appointments/typifications", Reply::json(201, QByteArray(R"({"id":"t-1"})")));
        QVERIFY(fixture::signIn(model.pbx(), server));
        model.profile.modify([&server](SIPProfile &profile) {
            profile.pbxManaged = true;
            profile.pbxOrigin = server.origin();
            profile.pbxUserID = QStringLiteral("u1");
            profile.pbxCompany = QStringLiteral("acme");
        });
        QCOMPARE(model.pbx().workspaceModule(), WorkspaceModule::appointments);
        AppointmentCallWizard wizard(model, model.pbx(), false);

        Sipp caller(QStringLiteral("uac_call.xml"));
        caller.setRtpEcho(true);
        QVERIFY2(
            caller.start(QStringLiteral("127.0.0.1:%1").arg(line.localPort), {"-s", QString::fromLatin1(kTestUser)}),
            qPrintable(caller.error()));
        QTRY_COMPARE_WITH_TIMEOUT(model.callState.get(), QStringLiteral("incoming"), kWait);
        callerSipID = model.sipID.get();
        model.answer();
        QTRY_COMPARE_WITH_TIMEOUT(model.callState.get(), QStringLiteral("active"), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(model.pbxCallID.get(), QStringLiteral("p1"), kWait);
        QCOMPARE(wizard.state()->linkedCallID(), QStringLiteral("p1"));

        // "Colgar" waits for the typification: the gate opens in the wizard and nothing is hung up.
        model.requestHangup();
        QTRY_VERIFY_WITH_TIMEOUT(wizard.gateView(), kWait);
        QCOMPARE(model.callState.get(), QStringLiteral("active"));
        auto *gate = qobject_cast<HangupGateView *>(wizard.gateView());
        QVERIFY(gate);
        gate->setChosenKind(QStringLiteral("general_info"));
        gate->setNotes(QStringLiteral("Pregunta por horarios"));
        gate->registerCall();

        QTRY_COMPARE_WITH_TIMEOUT(model.callState.get(), QStringLiteral("idle"), kWait);
        QVERIFY(caller.waitForFinished(kWait));
        QCOMPARE(caller.exitCode(), 0);
        QCOMPARE(wizard.state()->step.get(), CallWizardState::Step::logged);
        QVERIFY(model.lastEnded->has_value());
        QCOMPARE(model.lastEnded.get()->callID, QStringLiteral("p1"));
        QVERIFY(model.lastEnded.get()->resolved);

        // Exactly one typification, linked to that call.
        QTest::qWait(300);
        const QList<Request> typifications = server.requests("POST", "/api/appointments/typifications");
        QCOMPARE(typifications.size(), 1);
        // sipp calls as "caller", a peer without digits: no caller phone is sent.
        const QJsonObject expected{
            {"typification", "general_info"}, {"notes", "Pregunta por horarios"}, {"callId", "p1"}};
        QCOMPARE(typifications.first().json(), expected);

        QVERIFY(model.command(7, QString()));
        QTRY_VERIFY_WITH_TIMEOUT(!model.engineRunning.get(), kWait);
    }
};

QTEST_MAIN(TestCallWizardSip)
#include "tst_callwizardsip.moc"
