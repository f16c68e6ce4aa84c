// Consult with park and the platform transfer, against the stand-in platform and a fake engine: what starts a
// consult, the caller's call parked and given back (its platform or engine hold lifted again), the ways a
// consult ends, the transfer with its hand-off and cancellation, and the hold toggle's fallback by status.

#include "phone/linkedcallfixture.h"

#include <QTest>

using namespace tarnel;
using namespace phonetest;

// Lets an agent be a column of the test data, as in the guard tests below.
Q_DECLARE_METATYPE(tarnel::PBXAgent)

namespace {

using Results = QHash<int, int>;

// Both paths contain the platform call "p1". A request for another call, such as "p2" after a
// relink, would not be counted under them.
const QString holdPath = QStringLiteral("/api/calls/p1/hold");
const QString transferPath = QStringLiteral("/api/calls/p1/transfer");

// The standard linked call: the caller chose "Citas" in the IVR, has priority, and Luis (1002) may take it.
CallRecord linkedRecord()
{
    CallRecord record;
    record.ivrChoice = ivrRecord(QStringLiteral("Citas"));
    record.priority = true;
    return record;
}

// Marta is offline, so a consult or transfer in these tests goes to Luis. The order matters: the
// parked call is later compared with a list that has Luis first.
QJsonArray colleagues()
{
    return {agentRecord("Luis", "1002"), agentRecord("Marta", "1003", "offline")};
}

// Equal to the Luis of colleagues() once that record is read from the snapshot; the comparison of
// the parked agents relies on it.
PBXAgent luis()
{
    return agent(QStringLiteral("Luis"), QStringLiteral("1002"));
}

// The "held" values of the hold requests, in order.
QList<bool> holdRequests(const LinkedPhone &line)
{
    // True stands for a hold and false for a resume, so {true, false} is a call held and given
    // back. A request without "held" would read as false.
    QList<bool> held;
    for (const testing::Request &request : line.server.requests("POST", holdPath))
        held << request.json().value(u"held").toBool();
    return held;
}

} // namespace

class TestPhoneConsult : public QObject {
    Q_OBJECT

private:
    Environment env;

    // A call answered and linked to platform call "p1"; the platform holds and resumes with `holdStatus`.
    bool linkedCall(LinkedPhone &line, const QStringList &permissions = {"phone.use"},
        const QStringList &tenantModules = {}, int holdStatus = 200)
    {
        // The status is captured by value because the handler runs long after this function has
        // returned. With 200 it echoes the asked state; with any other status the body is empty,
        // so the model has no platform text to show.
        line.server.route("POST", holdPath, [holdStatus](const testing::Request &request) {
            return Reply::json(holdStatus,
                holdStatus == 200 ? fixture::bytes(QJsonObject{{"held", request.json().value(u"held")}})
                                  : QByteArray());
        });
        if (!line.setUp(env, permissions, tenantModules))
            return false;
        // The snapshot has to be ready before the call is answered, because the link to the
        // platform call is taken from what the platform reports.
        line.phoneBody = snapshotBody({linkedRecord()}, true, colleagues());
        if (!line.answerCall())
            return false;
        // Drops the requests made by signing in and linking, so the tests count from zero: the
        // single poll expected after a transfer is the transfer's own.
        line.server.clearRequests();
        // The answer is false when the call was not linked to "p1". Callers wrap it in QVERIFY,
        // since the paths above would be pointless otherwise.
        return line.model->pbxCallID.get() == u"p1";
    }

    // The expected address comes from the profile's own rule for turning an extension into a
    // destination, so the tests do not repeat its format.
    static QString consultTarget(const PhoneModel &model) { return model.profile->destination(QStringLiteral("1002")); }

    // Starts the consult with Luis and waits until it is set up.
    static bool consultLuis(PhoneModel &model)
    {
        // For a call not yet held, consultBusy is already up when startConsult returns, so the
        // wait below cannot pass too early.
        model.startConsult(luis());
        // True means that the setup is over, not that it worked: a refused platform hold also ends
        // with consultBusy down.
        return QTest::qWaitFor([&] { return !model.consultBusy.get(); }, 5000);
    }

private Q_SLOTS:
    void init() { env.reset(); }

    // The rows with a change alter the state of a good call and keep a colleague who could be
    // asked. The rows with empty text leave the call alone and vary the colleague, the last of
    // them available by status but refused by the platform's flag.
    void startConsultGuards_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<PBXAgent>("colleague");
        QTest::newRow("call not active") << "ringing" << luis();
        QTest::newRow("a call is parked") << "parked" << luis();
        QTest::newRow("a consult is shown") << "consult" << luis();
        QTest::newRow("a consult is being set up") << "busy" << luis();
        QTest::newRow("call not linked") << "unlinked" << luis();
        QTest::newRow("signed out") << "signed out" << luis();
        QTest::newRow("colleague offline") << "" << agent(QStringLiteral("Marta"), QStringLiteral("1003"), "offline");
        QTest::newRow("colleague busy") << "" << agent(QStringLiteral("Marta"), QStringLiteral("1003"), "busy");
        QTest::newRow("colleague refused by the platform")
            << "" << agent(QStringLiteral("Marta"), QStringLiteral("1003"), "available", false);
    }

    void startConsultGuards()
    {
        QFETCH(QString, change);
        QFETCH(PBXAgent, colleague);
        LinkedPhone line;
        QVERIFY(linkedCall(line));
        PhoneModel &model = *line.model;
        if (change == u"ringing")
            model.callState.set(QStringLiteral("ringing"));
        if (change == u"parked")
            PhoneModelTestAccess::parked(model) = ParkedCall();
        if (change == u"consult")
            model.consult.set(Consult{QStringLiteral("300"), QDateTime::currentDateTimeUtc(), QStringLiteral("Ana")});
        if (change == u"busy")
            model.consultBusy.set(true);
        if (change == u"unlinked")
            model.pbxCallID.set(QString());
        if (change == u"signed out")
            model.pbx().user.set(std::nullopt);
        // The guards are silent: this earlier notice must survive. An invalid address, in the next
        // test, does get a notice.
        model.message.set(QStringLiteral("aviso anterior"));

        model.startConsult(colleague);
        QTest::qWait(50); // a request would be on its way by now; nothing must be
        QVERIFY(line.server.requests().isEmpty());
        QVERIFY(env.engine->commands.isEmpty());
        QCOMPARE(model.message.get(), QStringLiteral("aviso anterior"));
        // Only the row that set the flag itself may find it up, so a guard neither raises
        // consultBusy nor clears one that belongs to a setup under way.
        QCOMPARE(model.consultBusy.get(), change == u"busy");
        QCOMPARE(model.consult->has_value(), change == u"consult");
    }

    // The colleague passes the guards here and the address fails. Empty text and a malformed
    // address have notices of their own.
    void invalidTargetIsShown_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("notice");
        QTest::newRow("empty") << "" << QStringLiteral("Marca un número, extensión o dirección SIP.");
        QTest::newRow("bad address") << "sip:@x" << QStringLiteral("La dirección SIP no es válida.");
    }

    void invalidTargetIsShown()
    {
        QFETCH(QString, extension);
        QFETCH(QString, notice);
        LinkedPhone line;
        QVERIFY(linkedCall(line));
        PhoneModel &model = *line.model;
        model.startConsult(agent(QStringLiteral("Raro"), extension));
        QCOMPARE(model.message.get(), notice);
        // Checked straight after the call, without waiting: the address is tested before any
        // platform request, so the caller is not put on hold for a consult that cannot be dialled.
        QVERIFY(!model.consultBusy.get());
        QCOMPARE(model.callState.get(), QStringLiteral("active"));
        // Gives a request sent by mistake time to arrive before the list is found empty.
        QTest::qWait(50);
        QVERIFY(line.server.requests().isEmpty());
        QVERIFY(env.engine->commands.isEmpty());
    }

    // Follows one consult from start to end. The engine is a fake, so its events are handed to
    // receive() by the test, and the model has to move by those events and the platform's answers
    // alone.
    void consultParksTheCallerAndGivesItBack()
    {
        LinkedPhone line;
        QVERIFY(linkedCall(line));
        PhoneModel &model = *line.model;
        // The typed tones and the transfer text belong to the caller's call. They are filled here
        // so that finding them empty during the consult means something.
        model.dtmfTrail.set(QStringLiteral("12"));
        model.transferMessage.set(QStringLiteral("Transferencia cancelada"));
        // Read now because startedAt is cleared for the consult call. The value comes back twice:
        // as the consult's heldSince and as the restored start time.
        const QDateTime answeredAt = model.startedAt->value();

        model.startConsult(luis());
        QVERIFY(model.consultBusy.get());
        QTRY_VERIFY(!model.consultBusy.get());
        // The caller is held on the platform before the colleague is dialled, with one request.
        QCOMPARE(holdRequests(line), QList<bool>{true});

        ParkedCall caller;
        caller.sipID = QStringLiteral("call-1");
        caller.pbxCallID = QStringLiteral("p1");
        caller.peer = callerURI;
        caller.inbound = true;
        caller.startedAt = answeredAt;
        caller.ivrChoice = IVRChoice::fromJson(ivrRecord(QStringLiteral("Citas")));
        caller.priority = true;
        caller.agents = {luis(), agent(QStringLiteral("Marta"), QStringLiteral("1003"), "offline")};
        caller.kind = CallKind::external;
        // The record is compared as a whole, so a field lost while parking shows up here and not
        // only when the caller comes back.
        QCOMPARE(PhoneModelTestAccess::parked(model), std::optional(caller));
        // The time shown for the caller is when the call was answered, not when the consult began.
        // The last value says that the caller has not left.
        QCOMPARE(model.consult.get(), std::optional(Consult{callerNumber, answeredAt, QStringLiteral("Luis"), false}));

        const QString target = consultTarget(model);
        // One command, the consult with its target. The platform holds the caller, so the engine
        // gets neither "5:1" nor "4:1".
        QCOMPARE(env.engine->commandTexts(), QStringList{"9:" + target});
        QCOMPARE(model.callState.get(), QStringLiteral("dialing"));
        // The consult call has no id until the engine's "outgoing" event brings "consult-1". Until
        // then the empty id must not be mistaken for a call.
        QVERIFY(model.sipID->isEmpty());
        QCOMPARE(model.peer.get(), target);
        QVERIFY(!model.inbound.get());
        QVERIFY(model.pbxCallID->isEmpty());
        QVERIFY(!model.ivrChoice->has_value());
        QVERIFY(!model.callPriority.get());
        QCOMPARE(model.callKind.get(), CallKind::internal);
        QVERIFY(!model.startedAt->has_value());
        QVERIFY(!model.held.get());
        QVERIFY(model.dtmfTrail->isEmpty());
        QVERIFY(model.transferMessage->isEmpty());
        // The list of colleagues stays although the platform link is cleared, so the view is not
        // emptied during the consult.
        QCOMPARE(model.pbxAgents.get(), caller.agents);
        // The call wizard keeps reading the caller's call.
        QCOMPARE(model.wizardPeer(), callerURI);
        QCOMPARE(model.wizardCallID(), QStringLiteral("p1"));

        // The colleague answers, then hangs up: the engine gives the caller back.
        line.phoneBody = snapshotBody({}, true, colleagues());
        // The snapshot now lists no call, so the consult call cannot be linked to the caller's
        // platform call by a poll.
        model.receive(QStringLiteral("outgoing"), target, QStringLiteral("consult-1"), 0);
        model.receive(QStringLiteral("established"), target, QStringLiteral("consult-1"), 0);
        // The poll started for the consult call has to end with the empty snapshot before the
        // caller's record is put back. Otherwise it could read the new one, and the count taken
        // below would be off.
        QTRY_VERIFY(!line.polling());
        line.phoneBody = snapshotBody({linkedRecord()}, true, colleagues());
        const qsizetype polls = line.phoneRequests();
        model.receive(QStringLiteral("closed"), target, QStringLiteral("consult-1"), 0);
        QCOMPARE(model.callState.get(), QStringLiteral("active")); // the consult call's end is not the call's
        // Between "closed" and "consult_resumed" the model stays with the consult call, so the
        // window does not fall back to idle for a moment.
        QCOMPARE(model.sipID.get(), QStringLiteral("consult-1"));
        // This event is what brings the parked call back; the end of the consult call alone does
        // not.
        model.receive(QStringLiteral("consult_resumed"), callerURI, QStringLiteral("call-1"), 0);

        QVERIFY(!PhoneModelTestAccess::parked(model));
        QVERIFY(!model.consult->has_value());
        QCOMPARE(model.sipID.get(), QStringLiteral("call-1"));
        QCOMPARE(model.pbxCallID.get(), QStringLiteral("p1"));
        QCOMPARE(model.peer.get(), callerURI);
        QVERIFY(model.inbound.get());
        // The original answer time returns, so the call's duration runs on instead of starting
        // again.
        QCOMPARE(model.startedAt.get(), std::optional(answeredAt));
        QCOMPARE(model.ivrChoice.get(), caller.ivrChoice);
        QVERIFY(model.callPriority.get());
        QCOMPARE(model.pbxAgents.get(), caller.agents);
        QCOMPARE(model.callKind.get(), CallKind::external);
        QCOMPARE(model.callState.get(), QStringLiteral("active"));
        QVERIFY(!model.held.get());
        // Remembering the ended id is what lets the late "outgoing" event at the end of this test
        // be ignored.
        QVERIFY(PhoneModelTestAccess::endedCallIDs(model).contains(QStringLiteral("consult-1")));
        QCOMPARE(env.output->played().last(), QStringLiteral("holdOff"));

        // The platform resumes the caller too, and the link is checked again.
        QTRY_COMPARE(holdRequests(line), (QList<bool>{true, false}));
        QTRY_COMPARE(line.phoneRequests(), polls + 1);
        QTRY_VERIFY(!model.holdBusy.get());
        // Emptied once the platform has accepted the resume, so the call is not resumed a second
        // time.
        QVERIFY(PhoneModelTestAccess::platformHeldCallID(model).isEmpty());
        // No "3:" was sent: the colleague hung up, so there was nothing for the model to end.
        QCOMPARE(env.engine->commandTexts(), QStringList{"9:" + target});
        QVERIFY(model.message->isEmpty());

        // A late event of the consult call does not revive it.
        model.receive(QStringLiteral("outgoing"), target, QStringLiteral("consult-1"), 0);
        QCOMPARE(model.sipID.get(), QStringLiteral("call-1"));
    }

    void callerAlreadyHeld_data()
    {
        QTest::addColumn<int>("holdStatus");
        QTest::addColumn<QStringList>("beforeConsult");
        QTest::addColumn<QStringList>("afterReturn");
        QTest::addColumn<QList<bool>>("holds");
        // Held through the platform, which muted the microphone: muted again on return, the platform resumes.
        QTest::newRow("held by the platform")
            << 200 << QStringList{"4:1"} << QStringList{"4:1"} << QList<bool>{true, false};
        // The platform could not hold the call, the engine did: the engine resumes it on return.
        QTest::newRow("held by the engine") << 405 << QStringList{"5:1"} << QStringList{"5:0"} << QList<bool>{true};
    }

    // The call is on hold before the consult begins, by one of two ways. The consult must not hold
    // it twice, and the return must lift the hold on the side that placed it.
    void callerAlreadyHeld()
    {
        QFETCH(int, holdStatus);
        QFETCH(QStringList, beforeConsult);
        QFETCH(QStringList, afterReturn);
        QFETCH(QList<bool>, holds);
        LinkedPhone line;
        // The permissions and modules are the defaults of linkedCall, written out to reach the
        // last argument. With 405 the platform refuses the hold and toggleHold turns to the
        // engine.
        QVERIFY(linkedCall(line, {"phone.use"}, {}, holdStatus));
        PhoneModel &model = *line.model;
        model.toggleHold();
        QTRY_VERIFY(!model.holdBusy.get());
        // What the engine reports for the commands the hold sent.
        if (beforeConsult.first() == u"4:1")
            model.receive(QStringLiteral("mute_state"), callerURI, QStringLiteral("call-1"), 1);
        else
            model.receive(QStringLiteral("hold_state"), callerURI, QStringLiteral("call-1"), 1);
        // The state comes from the engine's report and not from the command, which is why the
        // event had to be delivered by hand first.
        QVERIFY(model.held.get());
        QCOMPARE(env.engine->commandTexts(), beforeConsult);

        model.startConsult(luis());
        // No platform request: the call is parked at once.
        QVERIFY(!model.consultBusy.get());
        QVERIFY(model.consult->has_value());
        const QString target = consultTarget(model);
        QCOMPARE(env.engine->commandTexts(), beforeConsult + QStringList{"9:" + target});
        // Still the single request of toggleHold, so the consult added none. In the 405 row it
        // would have been refused again.
        QCOMPARE(holdRequests(line), QList<bool>{true});

        model.returnToCaller();
        // The id is empty because this test skipped the "outgoing" event. The end must still be
        // understood as that of the consult call.
        model.receive(QStringLiteral("closed"), target, QString(), 0);
        model.receive(QStringLiteral("consult_resumed"), callerURI, QStringLiteral("call-1"), 0);
        QTRY_VERIFY(!line.polling());
        QTRY_VERIFY(!model.holdBusy.get());
        // The whole order is fixed. For the engine's hold it reads "5:1", the consult, "3:",
        // "5:0": the hold is lifted only after the consult call has been ended.
        QCOMPARE(env.engine->commandTexts(), (beforeConsult + QStringList{"9:" + target, "3:"} + afterReturn));
        // For the engine's hold the list stays at {true}: the platform had refused it, so there is
        // nothing to resume there.
        QCOMPARE(holdRequests(line), holds);
        QVERIFY(!model.held.get());
        QVERIFY(!PhoneModelTestAccess::mutedForHold(model));
        QVERIFY(model.message->isEmpty());
    }

    // With 405 the hold toggle would turn to the engine's own hold. A consult does not: every
    // refusal ends it, with the notice built from the status.
    void platformHoldRefusedParksNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("notice");
        QTest::newRow("405: no engine hold here") << 405 << QStringLiteral("PBX respondió HTTP 405.");
        QTest::newRow("404") << 404 << QStringLiteral("PBX respondió HTTP 404.");
        QTest::newRow("server error") << 500 << QStringLiteral("PBX respondió HTTP 500.");
    }

    void platformHoldRefusedParksNothing()
    {
        QFETCH(int, status);
        QFETCH(QString, notice);
        LinkedPhone line;
        QVERIFY(linkedCall(line, {"phone.use"}, {}, status));
        PhoneModel &model = *line.model;
        QVERIFY(consultLuis(model));
        QCOMPARE(model.message.get(), notice);
        QCOMPARE(holdRequests(line), QList<bool>{true});
        // The hold is the condition for dialling, so after a refusal the caller is still on the
        // line and the colleague is not called.
        QVERIFY(env.engine->commands.isEmpty());
        QVERIFY(!PhoneModelTestAccess::parked(model));
        QVERIFY(!model.consult->has_value());
        QVERIFY(!model.held.get());
        QCOMPARE(model.callState.get(), QStringLiteral("active"));
        QCOMPARE(model.pbxCallID.get(), QStringLiteral("p1"));
    }

    void callChangesDuringThePlatformHold_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QList<bool>>("holds");
        QTest::addColumn<QString>("state");
        // The platform call is gone with the caller: nothing to resume.
        QTest::newRow("caller hung up") << "closed" << QList<bool>{true} << "idle";
        // The caller is still on the line, now linked to another platform call: the hold placed for the
        // consult is lifted again.
        QTest::newRow("call relinked") << "relinked" << QList<bool>{true, false} << "active";
    }

    // The answer to the hold arrives when the call it was meant for is gone or linked elsewhere.
    // The consult must then be dropped without a word, and without leaving a caller on hold.
    void callChangesDuringThePlatformHold()
    {
        QFETCH(QString, change);
        QFETCH(QList<bool>, holds);
        QFETCH(QString, state);
        LinkedPhone line;
        QVERIFY(linkedCall(line));
        PhoneModel &model = *line.model;
        // Replaces the quick answer of linkedCall. With 300 ms there is time to change the call
        // while the hold is still unanswered.
        line.server.route("POST", holdPath, [](const testing::Request &request) {
            return Reply::json(200, fixture::bytes(QJsonObject{{"held", request.json().value(u"held")}}))
                .after(std::chrono::milliseconds(300));
        });

        model.startConsult(luis());
        // The change may come only once the request is at the platform; made earlier, it would
        // test the guards instead.
        QVERIFY(line.server.waitForRequests(1));
        if (change == u"closed")
            model.receive(QStringLiteral("closed"), callerURI, QStringLiteral("call-1"), 0);
        else
            model.pbxCallID.set(QStringLiteral("p2"));
        QTRY_VERIFY(!model.consultBusy.get());
        // The path names "p1", so the false in the second row shows that the resume goes to the
        // call that was held and not to the new "p2".
        QTRY_COMPARE(holdRequests(line), holds);
        QTRY_VERIFY(!model.holdBusy.get());
        QTRY_VERIFY(!line.polling());

        QVERIFY(!PhoneModelTestAccess::parked(model));
        QVERIFY(!model.consult->has_value());
        QVERIFY(!model.held.get());
        QCOMPARE(model.callState.get(), state);
        QVERIFY(!env.engine->commandTexts().contains("9:" + consultTarget(model)));
        QVERIFY(model.message->isEmpty());
    }

    void heldSinceWithoutStartTime()
    {
        LinkedPhone line;
        QVERIFY(linkedCall(line));
        PhoneModel &model = *line.model;
        // Without a start time there is nothing to show as heldSince, so the model takes the
        // present moment; the two readings around the consult enclose it.
        model.startedAt.set(std::nullopt);
        const QDateTime before = QDateTime::currentDateTimeUtc();
        QVERIFY(consultLuis(model));
        const QDateTime after = QDateTime::currentDateTimeUtc();
        QVERIFY(model.consult->has_value());
        QVERIFY(model.consult->value().heldSince >= before);
        QVERIFY(model.consult->value().heldSince <= after);
        // The substitute time stays in the consult. The parked call keeps its missing start, so no
        // invented answer time comes back with the caller.
        QVERIFY(!PhoneModelTestAccess::parked(model)->startedAt);
    }

    // Four ways out of a consult must all lead to the same caller on an active, resumed call. They
    // differ in the notice and in "3:", which is sent only when the agent chooses to return.
    void consultEnds_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<Results>("results");
        QTest::addColumn<QStringList>("extraCommands");
        QTest::addColumn<QString>("notice");
        QTest::newRow("the colleague hangs up") << "colleague" << Results() << QStringList() << QString();
        QTest::newRow("the agent returns") << "return" << Results() << QStringList{"3:"} << QString();
        QTest::newRow("the colleague cannot be called")
            << "failed" << Results() << QStringList()
            << QStringLiteral("No se pudo llamar al compañero (16). Volviste a la llamada.");
        QTest::newRow("the engine refuses the consult") << "refused" << Results{{9, 16}} << QStringList()
                                                        << QStringLiteral("El motor no pudo ejecutar la acción (16).");
    }

    void consultEnds()
    {
        QFETCH(QString, how);
        QFETCH(Results, results);
        QFETCH(QStringList, extraCommands);
        QFETCH(QString, notice);
        LinkedPhone line;
        QVERIFY(linkedCall(line));
        PhoneModel &model = *line.model;
        // Set before the consult starts, since the refusal is the engine's direct result for
        // command 9.
        for (auto it = results.constBegin(); it != results.constEnd(); ++it)
            env.engine->commandResults.insert(it.key(), it.value());

        QVERIFY(consultLuis(model));
        const QString target = consultTarget(model);
        // A refused command brings no events. The model has to give the caller back from the
        // result alone, here 16.
        if (how != u"refused") {
            model.receive(QStringLiteral("outgoing"), target, QStringLiteral("consult-1"), 0);
            if (how == u"failed") {
                // This event carries the caller's address and id and restores the call by itself,
                // with no "closed" before it. Its number ends up in the notice.
                model.receive(QStringLiteral("consult_failed"), callerURI, QStringLiteral("call-1"), 16);
            } else {
                model.receive(QStringLiteral("established"), target, QStringLiteral("consult-1"), 0);
                if (how == u"return")
                    model.returnToCaller();
                model.receive(QStringLiteral("closed"), target, QStringLiteral("consult-1"), 0);
                model.receive(QStringLiteral("consult_resumed"), callerURI, QStringLiteral("call-1"), 0);
            }
        }
        QCOMPARE(model.message.get(), notice);
        QVERIFY(!model.consult->has_value());
        QVERIFY(!PhoneModelTestAccess::parked(model));
        QCOMPARE(model.callState.get(), QStringLiteral("active"));
        QCOMPARE(model.sipID.get(), QStringLiteral("call-1"));
        QCOMPARE(model.pbxCallID.get(), QStringLiteral("p1"));
        QCOMPARE(model.peer.get(), callerURI);
        QVERIFY(!model.held.get());
        // A refused consult had no id to remember. Empty text must not be kept as an ended call,
        // because a call being dialled has an empty id too.
        QVERIFY(!PhoneModelTestAccess::endedCallIDs(model).contains(QString()));
        QCOMPARE(env.engine->commandTexts(), QStringList{"9:" + target} + extraCommands);
        // The platform's hold is lifted in all four cases, also when the colleague was not
        // reached.
        QTRY_COMPARE(holdRequests(line), (QList<bool>{true, false}));
        QTRY_VERIFY(!model.holdBusy.get());
        QTRY_VERIFY(!line.polling());
        // Checked again once the resume and the poll are over: their success must not wipe the
        // notice the agent still has to read.
        QCOMPARE(model.message.get(), notice);
    }

    void resumeRefusedByThePlatformIsShown()
    {
        LinkedPhone line;
        QVERIFY(linkedCall(line));
        PhoneModel &model = *line.model;
        QVERIFY(consultLuis(model));
        // The route changes after the hold was accepted, so the resume is the request that fails.
        line.server.route("POST", holdPath, Reply::json(500, QByteArray("{\"error\":\"Sin respuesta\"}")));
        model.receive(QStringLiteral("closed"), consultTarget(model), QString(), 0);
        model.receive(QStringLiteral("consult_resumed"), callerURI, QStringLiteral("call-1"), 0);
        QVERIFY(model.holdBusy.get()); // the hold toggle waits for the platform's answer
        QTRY_VERIFY(!model.holdBusy.get());
        // The refusal is shown in the platform's words. The caller is back in the model by then,
        // whatever the platform answers.
        QCOMPARE(model.message.get(), QStringLiteral("Sin respuesta"));
        QCOMPARE(holdRequests(line), (QList<bool>{true, false}));
    }

    // When the parked caller hangs up, the talk with the colleague goes on. The parked call is
    // dropped at once and the consult is marked, so the end of the consult leads to idle and not
    // back to a call that no longer exists.
    void callerLeavesDuringTheConsult()
    {
        LinkedPhone line;
        QVERIFY(linkedCall(line));
        PhoneModel &model = *line.model;
        QVERIFY(consultLuis(model));
        const QString target = consultTarget(model);
        model.receive(QStringLiteral("outgoing"), target, QStringLiteral("consult-1"), 0);
        model.receive(QStringLiteral("established"), target, QStringLiteral("consult-1"), 0);
        model.receive(QStringLiteral("parked_closed"), callerURI, QStringLiteral("call-1"), 0);
        QVERIFY(!PhoneModelTestAccess::parked(model));
        QVERIFY(model.consult->value().callerLeft);
        model.receive(QStringLiteral("closed"), target, QStringLiteral("consult-1"), 0);
        QCOMPARE(model.callState.get(), QStringLiteral("idle"));
        QVERIFY(!model.consult->has_value());
        // Once polling has ended, a resume sent by mistake would be among the requests counted
        // next.
        QTRY_VERIFY(!line.polling());
        // The caller's platform call ended with the caller: nothing to resume.
        QCOMPARE(holdRequests(line), QList<bool>{true});
    }

    // An active call is not enough: without a consult there is nobody to return to, and "3:" must
    // not reach the engine.
    void returnToCallerWithoutConsult()
    {
        const auto model = env.model(false);
        model->callState.set(QStringLiteral("active"));
        model->returnToCaller();
        QVERIFY(env.engine->commands.isEmpty());
    }

    void transferGuards_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<PBXAgent>("colleague");
        QTest::newRow("call not active") << "ringing" << luis();
        QTest::newRow("call not linked") << "unlinked" << luis();
        QTest::newRow("a transfer request runs") << "busy" << luis();
        QTest::newRow("colleague offline") << "" << agent(QStringLiteral("Marta"), QStringLiteral("1003"), "offline");
    }

    void transferGuards()
    {
        QFETCH(QString, change);
        QFETCH(PBXAgent, colleague);
        LinkedPhone line;
        QVERIFY(linkedCall(line));
        PhoneModel &model = *line.model;
        if (change == u"ringing")
            model.callState.set(QStringLiteral("ringing"));
        if (change == u"unlinked")
            model.pbxCallID.set(QString());
        if (change == u"busy")
            model.transferBusy.set(true);
        // The transfer is awaited to its end, so no extra waiting is needed before the request
        // list is found empty.
        QVERIFY(testing::awaitTask(model.transfer(colleague)).succeeded());
        QVERIFY(line.server.requests().isEmpty());
        QVERIFY(model.transferMessage->isEmpty());
        QCOMPARE(model.transferBusy.get(), change == u"busy");
        // No hand-off may be noted for a transfer that was not asked for, since a hand-off lifts
        // the duty to typify the call before hanging up.
        QVERIFY(PhoneModelTestAccess::handoffCallID(model).isEmpty());
    }

    void transferAndCancel()
    {
        LinkedPhone line;
        // An agent who books appointments: the call must be typified before hanging up, unless handed off.
        QVERIFY(linkedCall(line, {"phone.use", "appointments.read", "appointments.book"}, {"appointments"}));
        PhoneModel &model = *line.model;
        line.server.route("POST", transferPath, Reply::json(200, QByteArray("{\"status\":\"pending\"}")));
        line.server.route("DELETE", transferPath, Reply::json(200, QByteArray("{\"status\":\"cancelled\"}")));
        // Confirms the starting point; without it the check after the transfer would pass even if
        // the hand-off had no effect.
        QVERIFY(model.mustTypifyBeforeHangup());

        // Nothing to cancel before the platform reports the pending transfer.
        QVERIFY(testing::awaitTask(model.cancelTransfer()).succeeded());
        QVERIFY(line.server.requests("DELETE", transferPath).isEmpty());

        CallRecord pending = linkedRecord();
        pending.transferTo = QStringLiteral("1002");
        // The pending transfer must be in the snapshot before the request, because transfer() also
        // waits for a poll and learns the target from it.
        line.phoneBody = snapshotBody({pending}, true, colleagues());
        auto transfer = testing::startTask(model.transfer(luis()));
        QVERIFY(model.transferBusy.get());
        QVERIFY(transfer.wait());
        QVERIFY(!model.transferBusy.get());
        const QList<testing::Request> sent = line.server.requests("POST", transferPath);
        QCOMPARE(sent.size(), 1);
        // The body has the extension and nothing else; the call is named by the path.
        QCOMPARE(sent.first().json(), (QJsonObject{{"extension", "1002"}}));
        QCOMPARE(model.transferMessage.get(), QStringLiteral("Esperando respuesta de Luis"));
        QCOMPARE(PhoneModelTestAccess::handoffCallID(model), QStringLiteral("p1"));
        // The awaited poll saw the transfer on the platform.
        QCOMPARE(line.phoneRequests(), 1);
        QVERIFY(PhoneModelTestAccess::handoffSeen(model));
        QCOMPARE(model.transferTarget.get(), QStringLiteral("1002"));
        // The colleague takes the call over, and with it the duty to typify.
        QVERIFY(!model.mustTypifyBeforeHangup());

        // Without the pending target now, so the poll that follows the cancellation clears
        // transferTarget.
        line.phoneBody = snapshotBody({linkedRecord()}, true, colleagues());
        auto cancel = testing::startTask(model.cancelTransfer());
        QVERIFY(model.transferBusy.get());
        QVERIFY(cancel.wait());
        QVERIFY(!model.transferBusy.get());
        QCOMPARE(line.server.requests("DELETE", transferPath).size(), 1);
        QCOMPARE(model.transferMessage.get(), QStringLiteral("Transferencia cancelada"));
        QVERIFY(PhoneModelTestAccess::handoffCallID(model).isEmpty());
        QVERIFY(!PhoneModelTestAccess::handoffSeen(model));
        // One poll from the transfer and one from the cancellation.
        QCOMPARE(line.phoneRequests(), 2);
        QVERIFY(model.transferTarget->isEmpty());
        // With the transfer cancelled the call is the agent's again, and so is the duty.
        QVERIFY(model.mustTypifyBeforeHangup());
    }

    void transferFailures_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("notice");
        QTest::newRow("transfer refused")
            << QByteArray("POST") << 409 << QByteArray("{\"error\":\"El agente no está disponible\"}")
            << QStringLiteral("El agente no está disponible");
        QTest::newRow("transfer, bare status")
            << QByteArray("POST") << 500 << QByteArray() << QStringLiteral("PBX respondió HTTP 500.");
        QTest::newRow("cancel refused") << QByteArray("DELETE") << 404
                                        << QByteArray("{\"error\":\"La transferencia ya no existe\"}")
                                        << QStringLiteral("La transferencia ya no existe");
    }

    // A refused request changes nothing but the text: the earlier hand-off, its "seen" mark and
    // the number of polls all stay as they were.
    void transferFailures()
    {
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, notice);
        LinkedPhone line;
        QVERIFY(linkedCall(line));
        PhoneModel &model = *line.model;
        line.server.route(method, transferPath, Reply::json(status, body));
        // A hand-off seen earlier, and the pending transfer the cancellation needs.
        PhoneModelTestAccess::handoffCallID(model) = QStringLiteral("p1");
        PhoneModelTestAccess::handoffSeen(model) = true;
        // Without a target cancelTransfer() returns before sending anything, and the DELETE row
        // would test nothing.
        model.transferTarget.set(QStringLiteral("1002"));

        if (method == "POST")
            QVERIFY(testing::awaitTask(model.transfer(luis())).succeeded());
        else
            QVERIFY(testing::awaitTask(model.cancelTransfer()).succeeded());
        QCOMPARE(line.server.requests(method, transferPath).size(), 1);
        QCOMPARE(model.transferMessage.get(), notice);
        QVERIFY(!model.transferBusy.get());
        QCOMPARE(PhoneModelTestAccess::handoffCallID(model), QStringLiteral("p1"));
        QVERIFY(PhoneModelTestAccess::handoffSeen(model));
        // Polling follows a success only; after a refusal there is no new state to fetch.
        QCOMPARE(line.phoneRequests(), 0);
    }

    // The hold toggle falls back to the engine's hold on the platform's 404 and 405 answers that carry no text
    // of the platform's own, and only on those; an explained refusal is shown. The status decides, never what
    // a text says.
    void holdFallbackFollowsTheStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QString>("notice");
        QTest::newRow("404 with its own text") << 404 << QByteArray("{\"error\":\"Llamada desconocida\"}")
                                               << QStringList() << QStringLiteral("Llamada desconocida");
        QTest::newRow("405 with its own text")
            << 405 << QByteArray("{\"error\":\"La central no retiene esta llamada\"}") << QStringList()
            << QStringLiteral("La central no retiene esta llamada");
        // From here on four bodies count as having no text: an empty one, one that is not JSON, an
        // "error" that is a number, and an "error" that is blank. Each leads to the engine's hold,
        // "5:1".
        QTest::newRow("405 without text") << 405 << QByteArray() << QStringList{"5:1"} << QString();
        QTest::newRow("404 not JSON") << 404 << QByteArray("Not Found") << QStringList{"5:1"} << QString();
        QTest::newRow("404, error not a text") << 404 << QByteArray("{\"error\":3}") << QStringList{"5:1"} << QString();
        QTest::newRow("405, blank text") << 405 << QByteArray("{\"error\":\"\"}") << QStringList{"5:1"} << QString();
        // The words name 404, but the status is 409, so the text is shown and the engine is left
        // alone.
        QTest::newRow("409 whose text names 404") << 409 << QByteArray("{\"error\":\"PBX respondió HTTP 404.\"}")
                                                  << QStringList() << QStringLiteral("PBX respondió HTTP 404.");
        QTest::newRow("500 whose text names 405")
            << 500 << QByteArray("{\"error\":\"Falla HTTP 405\"}") << QStringList() << QStringLiteral("Falla HTTP 405");
    }

    void holdFallbackFollowsTheStatus()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, commands);
        QFETCH(QString, notice);
        LinkedPhone line;
        QVERIFY(linkedCall(line));
        PhoneModel &model = *line.model;
        // Replaces the accepting route of linkedCall, which was needed only to set the call up.
        line.server.route("POST", holdPath, Reply::json(status, body));
        model.toggleHold();
        QTRY_VERIFY(!model.holdBusy.get());
        QCOMPARE(env.engine->commandTexts(), commands);
        // The fallback is silent: the agent asked for a hold and gets one, so the platform's
        // refusal is not worth a notice.
        QCOMPARE(model.message.get(), notice);
        // Empty after the fallback as well. The engine holds that call, and a platform id kept
        // here would mark it as held by the platform.
        QVERIFY(PhoneModelTestAccess::platformHeldCallID(model).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPhoneConsult)
#include "tst_phoneconsult.moc"
