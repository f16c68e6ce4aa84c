// tarnel-test: sipp
// A consult from end to end with the real engine, SIP peers and the stand-in platform: a caller is answered
// and linked to its platform call, held on the platform and parked while the agent calls a colleague; the
// colleague hangs up and the agent is back with the caller, whom the platform no longer holds.

#include "phone/linkedcallfixture.h"
#include "phone/realenginefixture.h"
#include "support/sipp.h"
#include "support/taskrunner.h"

#include <QTest>

using namespace tarnel;
using namespace tarnel::test;
using namespace phonetest;

class TestPhoneConsultSip : public QObject {
    Q_OBJECT

private:
    Environment env;

private Q_SLOTS:
    void init() { env.reset(); }

    void colleagueHangsUpAndTheCallerIsBack()
    {
        Sipp registrar(QStringLiteral("registrar_auth.xml"));
        QVERIFY2(startRegistrar(registrar), qPrintable(registrar.error()));
        const SIPProfile line = testProfile(registrar.port());
        RealEnginePhone phone(env, line);
        PhoneModel &model = phone.model;
        const QString notRegistered = connectAndRegister(model);
        QVERIFY2(notRegistered.isEmpty(), qPrintable(notRegistered));

        // The colleague answers and hangs up a while later.
        Sipp colleague(QStringLiteral("uas_answer_hangup.xml"));
        colleague.setSdpPort(freeMediaPort());
        colleague.setPauseMs(1500);
        QVERIFY2(colleague.start(), qPrintable(colleague.error()));
        const QString colleagueURI = QStringLiteral("sip:luis@") + colleague.address();

        // The platform knows the caller's call by its SIP Call-ID, once the engine has named it, and lists
        // the colleague.
        TestPlatform server;
        QJsonObject me = fixture::user(QStringLiteral("u1"));
        me.insert("extension", QString::fromLatin1(kTestUser));
        fixture::routeSignIn(server, me);
        server.route("GET", "/api/forms/", Reply::json(200, QByteArray("[]")));
        QString callerSipID;
        server.route("GET", "/api/phone", [&callerSipID, colleagueURI](const Request &) {
            QList<CallRecord> calls;
            if (!callerSipID.isEmpty()) {
                CallRecord call;
                call.from = QStringLiteral("caller");
                call.to = QString::fromLatin1(kTestUser);
                call.sipCallId = callerSipID;
                calls << call;
            }
            return Reply::json(200, snapshotBody(calls, true, QJsonArray{agentRecord("Luis", colleagueURI)}));
        });
        server.route("POST", "/api/calls/p1/hold", [](const Request &request) {
            return Reply::json(200, fixture::bytes(QJsonObject{{"held", request.json().value(u"held")}}));
        });
        QVERIFY(fixture::signIn(model.pbx(), server));
        // The line becomes the user's managed line of this platform, as an import would make it.
        model.profile.modify([&server](SIPProfile &profile) {
            profile.pbxManaged = true;
            profile.pbxOrigin = server.origin();
            profile.pbxUserID = QStringLiteral("u1");
            profile.pbxCompany = QStringLiteral("acme");
        });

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
        QTRY_COMPARE_WITH_TIMEOUT(model.pbxAgents->size(), 1, kWait);

        // Every state the current call goes through, with the engine id it has then.
        QStringList states;
        QObject watcher;
        model.callState.subscribe(&watcher, [&] { states << model.callState.get() + u'/' + model.sipID.get(); });

        model.startConsult(model.pbxAgents->first());
        QTRY_VERIFY_WITH_TIMEOUT(model.consult->has_value(), kWait);
        QCOMPARE(model.consult->value().to, QStringLiteral("Luis"));
        QCOMPARE(model.wizardSipID(), callerSipID);

        // The colleague hangs up: the caller is the current call again.
        QTRY_VERIFY_WITH_TIMEOUT(!model.consult->has_value(), kWait);
        QCOMPARE(model.callState.get(), QStringLiteral("active"));
        QCOMPARE(model.sipID.get(), callerSipID);
        QCOMPARE(model.pbxCallID.get(), QStringLiteral("p1"));
        QVERIFY(!model.held.get());
        QVERIFY(model.message->isEmpty());
        QVERIFY(colleague.waitForFinished(kWait));
        QCOMPARE(colleague.exitCode(), 0);

        // The consult call was dialled and answered under an id of its own.
        QCOMPARE(states.first(), QStringLiteral("dialing/"));
        const auto answered = std::find_if(states.cbegin(), states.cend(), [&](const QString &state) {
            return state.startsWith(u"active/") && state != QStringLiteral("active/") + callerSipID;
        });
        QVERIFY2(answered != states.cend(), qPrintable(states.join(u' ')));
        QCOMPARE(states.last(), QStringLiteral("active/") + callerSipID);

        // Held on the platform for the consult, and resumed there on return.
        QTRY_COMPARE_WITH_TIMEOUT(server.requests("POST", "/api/calls/p1/hold").size(), 2, kWait);
        QCOMPARE(server.requests("POST", "/api/calls/p1/hold").at(0).json().value(u"held").toBool(), true);
        QCOMPARE(server.requests("POST", "/api/calls/p1/hold").at(1).json().value(u"held").toBool(), false);

        // The agent hangs up the caller.
        model.requestHangup();
        QTRY_COMPARE_WITH_TIMEOUT(model.callState.get(), QStringLiteral("idle"), kWait);
        QVERIFY(caller.waitForFinished(kWait));
        QCOMPARE(caller.exitCode(), 0);

        QVERIFY(model.command(7, QString()));
        QTRY_VERIFY_WITH_TIMEOUT(!model.engineRunning.get(), kWait);
    }
};

QTEST_GUILESS_MAIN(TestPhoneConsultSip)
#include "tst_phoneconsultsip.moc"
