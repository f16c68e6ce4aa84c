// Call control against a fake engine: the command entry, placing, answering, mute, hold (through the platform
// first, the engine otherwise), dial-pad keys, the end of a call and the typify-before-hang-up gate.

#include "phone/phonefixture.h"
#include "platform/platformfixture.h"

#include <QJsonArray>
#include <QTest>

using namespace tarnel;
using namespace phonetest;

namespace {

// Engine result per command number.
using Results = QHash<int, int>;

// The address expected when 300 is dialled on the line from manualLine(). The user dials only the
// extension; host, port and transport are added from the line.
const QString line200 = QStringLiteral("sip:300@sip.provider.test:5060;transport=udp");

// A user allowed to book appointments in a tenant with the appointments module, as the gate needs.
void grantAppointments(PBXClient &client, const QStringList &permissions)
{
    PBXUser user = PBXUser::fromJson(fixture::user(QStringLiteral("u1"), permissions));
    client.user.set(user);
    // The module is present for every caller of this helper, so a test that leaves out a
    // permission shows the effect of that permission alone.
    client.capabilities.set(PBXCapabilities::fromJson(fixture::capabilities({"appointments"}, {"appointments"})));
}

} // namespace

// A test brings the model into a state, either by setting its fields or by feeding engine events
// to receive(), then triggers an action and compares what came out. The fake engine records each
// command as "number:argument": 1 places a call, 2 answers, 3 hangs up, 4 mutes, 5 holds and 6
// sends a dial-pad key. Results are primed per command number, and PhoneModelTestAccess reaches
// state that the model does not expose.
class TestPhoneCalls : public QObject {
    Q_OBJECT

private:
    // Shared by all tests, and reset by init() before each test and each data row, so recorded
    // commands, sounds and primed results do not carry over.
    Environment env;

    // Sets the line and the registered flag by hand, so that call() gets past its registration
    // check without any registration taking place.
    std::unique_ptr<PhoneModel> registeredModel()
    {
        auto model = env.model(false);
        model->profile.set(manualLine());
        model->registered.set(true);
        return model;
    }

private Q_SLOTS:
    void init() { env.reset(); }

    void refusedCommandShowsItsCode_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("notice");
        QTest::newRow("queued") << 0 << true << QString();
        QTest::newRow("no engine") << 57 << false << QStringLiteral("El motor no pudo ejecutar la acción (57).");
        QTest::newRow("out of memory") << 12 << false << QStringLiteral("El motor no pudo ejecutar la acción (12).");
        // Any result other than 0 is a refusal, negative ones included, and the number is shown as
        // it came.
        QTest::newRow("negative") << -3 << false << QStringLiteral("El motor no pudo ejecutar la acción (-3).");
    }

    void refusedCommandShowsItsCode()
    {
        QFETCH(int, code);
        QFETCH(bool, accepted);
        QFETCH(QString, notice);
        const auto model = env.model(false);
        env.engine->commandResults.insert(6, code);
        QCOMPARE(model->command(6, QStringLiteral("5")), accepted);
        QCOMPARE(model->message.get(), notice);
        // The command is recorded even when it is refused: the refusal is the engine's answer, not
        // a check made beforehand.
        QCOMPARE(env.engine->commandTexts(), QStringList{QStringLiteral("6:5")});
    }

    void call_data()
    {
        QTest::addColumn<bool>("registered");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("dial");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QString>("stateAfter");
        QTest::addColumn<QString>("peerAfter");
        QTest::addColumn<QString>("notice");
        // A notice left from earlier tells "message untouched" apart from "message cleared". The
        // accepted call clears it; the rows that are turned away for the registration or the call
        // state keep it.
        const QString old = QStringLiteral("aviso anterior");
        // The blanks around 300 are dropped for the address, while the dial field keeps the text
        // as typed.
        QTest::newRow("accepted") << true << "idle"
                                  << " 300 " << 0 << QStringList{"1:" + line200} << "dialing" << line200 << QString();
        QTest::newRow("not registered") << false << "idle"
                                        << "300" << 0 << QStringList() << "idle" << QString() << old;
        // Any state but idle would do to block a second call; the incoming one must be left as it
        // is, without a notice.
        QTest::newRow("call up") << true << "incoming"
                                 << "300" << 0 << QStringList() << "incoming" << QString() << old;
        QTest::newRow("empty dial") << true << "idle"
                                    << "" << 0 << QStringList() << "idle" << QString()
                                    << QStringLiteral("Marca un número, extensión o dirección SIP.");
        // A SIP address needs a user part before the @. It is refused before a command reaches the
        // engine.
        QTest::newRow("bad address") << true << "idle"
                                     << "sip:@x" << 0 << QStringList() << "idle" << QString()
                                     << QStringLiteral("La dirección SIP no es válida.");
        // The address itself is valid, but sips demands a secure transport and this line uses udp.
        QTest::newRow("secure address on udp") << true << "idle"
                                               << "sips:300@x.test" << 0 << QStringList() << "idle" << QString()
                                               << QStringLiteral("La dirección segura requiere una línea TLS.");
        // The command did go out, yet the state stays idle and the peer empty, so a refused call
        // leaves nothing to hang up.
        QTest::newRow("engine refuses") << true << "idle"
                                        << "300" << 16 << QStringList{"1:" + line200} << "idle" << QString()
                                        << QStringLiteral("El motor no pudo ejecutar la acción (16).");
    }

    void call()
    {
        QFETCH(bool, registered);
        QFETCH(QString, state);
        QFETCH(QString, dial);
        QFETCH(int, result);
        QFETCH(QStringList, commands);
        QFETCH(QString, stateAfter);
        QFETCH(QString, peerAfter);
        QFETCH(QString, notice);
        const auto model = registeredModel();
        model->registered.set(registered);
        model->callState.set(state);
        model->setDial(dial);
        model->message.set(QStringLiteral("aviso anterior"));
        // Leftovers of an earlier call. Only an accepted call has to wipe them, which the block at
        // the end checks.
        model->pbxCallID.set(QStringLiteral("previous"));
        model->callPriority.set(true);
        env.engine->commandResults.insert(1, result);

        model->call();
        QCOMPARE(env.engine->commandTexts(), commands);
        QCOMPARE(model->callState.get(), stateAfter);
        QCOMPARE(model->peer.get(), peerAfter);
        QCOMPARE(model->message.get(), notice);
        // The dial field survives in every row, accepted or not, so the user can correct or repeat
        // the number.
        QCOMPARE(model->dial(), dial);
        if (stateAfter == u"dialing") {
            QVERIFY(!model->inbound.get());
            QVERIFY(model->pbxCallID->isEmpty());
            QVERIFY(!model->callPriority.get());
            // The engine has not reported an id for the new call yet, so none may remain from the
            // previous one.
            QVERIFY(model->sipID->isEmpty());
        }
    }

    void answerOnlyWhileIncoming_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("commands");
        QTest::newRow("incoming") << "incoming" << QStringList{"2:"};
        // Outside "incoming", answer() returns without a command. "ringing" is a different state
        // and does not count as incoming.
        QTest::newRow("idle") << "idle" << QStringList();
        QTest::newRow("ringing") << "ringing" << QStringList();
        QTest::newRow("active") << "active" << QStringList();
    }

    void answerOnlyWhileIncoming()
    {
        QFETCH(QString, state);
        QFETCH(QStringList, commands);
        const auto model = env.model(false);
        model->callState.set(state);
        model->answer();
        QCOMPARE(env.engine->commandTexts(), commands);
    }

    void muteFollowsTheEngine_data()
    {
        QTest::addColumn<bool>("muted");
        QTest::addColumn<QString>("sent");
        // The argument is the wanted state, not the present one: an unmuted call sends 1, a muted
        // one 0.
        QTest::newRow("unmuted") << false << "4:1";
        QTest::newRow("muted") << true << "4:0";
    }

    void muteFollowsTheEngine()
    {
        QFETCH(bool, muted);
        QFETCH(QString, sent);
        const auto model = env.model(false);
        model->muted.set(muted);
        model->toggleMute();
        QCOMPARE(env.engine->commandTexts(), QStringList{sent});
        // toggleMute() only sends the command. The flag keeps its old value even though the engine
        // accepted, so code that reads it right after the toggle still sees the state from before.
        QCOMPARE(model->muted.get(), muted);
    }

    void engineHold_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QStringList>("sounds");
        QTest::newRow("hold") << "active" << false << false << 0 << QStringList{"5:1"} << QStringList{"holdOn"};
        QTest::newRow("resume") << "active" << true << false << 0 << QStringList{"5:0"} << QStringList{"holdOff"};
        // On this direct path the click does not wait for the result, so it sounds even when the
        // engine refuses. The fallback after a platform reply behaves differently, see
        // platformHold_data.
        QTest::newRow("refused still clicks")
            << "active" << false << false << 57 << QStringList{"5:1"} << QStringList{"holdOn"};
        QTest::newRow("not active") << "ringing" << false << false << 0 << QStringList() << QStringList();
        // While a hold is under way the toggle does nothing at all: no command and no sound.
        QTest::newRow("busy") << "active" << false << true << 0 << QStringList() << QStringList();
    }

    void engineHold()
    {
        QFETCH(QString, state);
        QFETCH(bool, held);
        QFETCH(bool, busy);
        QFETCH(int, result);
        QFETCH(QStringList, commands);
        QFETCH(QStringList, sounds);
        const auto model = env.model(false);
        // With a manual line the toggle goes straight to the engine, and no platform server is
        // needed.
        model->profile.set(manualLine());
        model->callState.set(state);
        model->held.set(held);
        model->holdBusy.set(busy);
        env.engine->commandResults.insert(5, result);
        model->toggleHold();
        QCOMPARE(env.engine->commandTexts(), commands);
        QCOMPARE(env.output->played(), sounds);
        // As with mute, sending the command does not change the flag, whether it was accepted or
        // refused.
        QCOMPARE(model->held.get(), held);
    }

    // The platform is asked first. On success the model also mutes the microphone for the hold,
    // and mutedForHold remembers that the mute was its own, so that resuming undoes that mute and
    // no other. A 404 or 405 passes the hold on to the engine; the 409 does not.
    void platformHold_data()
    {
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<bool>("mutedForHold");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Results>("results");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QStringList>("sounds");
        QTest::addColumn<bool>("heldAfter");
        QTest::addColumn<bool>("mutedForHoldAfter");
        QTest::addColumn<QString>("notice");
        // The resume rows get this same body, although it says held is true, and still end with
        // held false. The new state therefore follows from what was requested, not from the reply.
        const QByteArray ok = "{\"held\":true}";
        // Not held, so the request asks for a hold. The 200 reply leads to "4:1", the holdOn
        // click, held true and mutedForHold true.
        QTest::newRow("hold mutes") << false << false << false << 200 << ok << Results() << QStringList{"4:1"}
                                    << QStringList{"holdOn"} << true << true << QString();
        // The user had already muted, so no command is sent and mutedForHold stays false. A later
        // resume then leaves the user's mute in place.
        QTest::newRow("hold while muted") << false << true << false << 200 << ok << Results() << QStringList()
                                          << QStringList{"holdOn"} << true << false << QString();
        // The hold stands although the microphone could not be muted. mutedForHold stays false,
        // because there is no mute of its own to undo.
        QTest::newRow("hold, mute refused")
            << false << false << false << 200 << ok << Results{{4, 57}} << QStringList{"4:1"} << QStringList{"holdOn"}
            << true << false << QStringLiteral("El motor no pudo ejecutar la acción (57).");
        QTest::newRow("resume unmutes") << true << true << true << 200 << ok << Results() << QStringList{"4:0"}
                                        << QStringList{"holdOff"} << false << false << QString();
        // The call is resumed and the mark cleared even though the unmute failed; the notice is
        // what tells the user.
        QTest::newRow("resume, unmute refused")
            << true << true << true << 200 << ok << Results{{4, 57}} << QStringList{"4:0"} << QStringList{"holdOff"}
            << false << false << QStringLiteral("El motor no pudo ejecutar la acción (57).");
        // Muted, but not by the hold, so resuming sends no "4:0".
        QTest::newRow("resume without own mute") << true << true << false << 200 << ok << Results() << QStringList()
                                                 << QStringList{"holdOff"} << false << false << QString();
        // The engine gets "5:1" instead, and no mute is sent. held is still false afterwards,
        // because a hold through the engine does not set the flag by itself.
        QTest::newRow("405: engine holds")
            << false << false << false << 405 << QByteArray() << Results() << QStringList{"5:1"}
            << QStringList{"holdOn"} << false << false << QString();
        // Here the click depends on the engine accepting, so a refusal leaves only the notice.
        QTest::newRow("404, engine refuses: no click")
            << false << false << false << 404 << QByteArray() << Results{{5, 57}} << QStringList{"5:1"} << QStringList()
            << false << false << QStringLiteral("El motor no pudo ejecutar la acción (57).");
        // Another error status ends the attempt: its error text becomes the notice, and the engine
        // is not asked.
        QTest::newRow("other refusal") << false << false << false << 409
                                       << QByteArray("{\"error\":\"Llamada ocupada\"}") << Results() << QStringList()
                                       << QStringList() << false << false << QStringLiteral("Llamada ocupada");
    }

    void platformHold()
    {
        QFETCH(bool, held);
        QFETCH(bool, muted);
        QFETCH(bool, mutedForHold);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(Results, results);
        QFETCH(QStringList, commands);
        QFETCH(QStringList, sounds);
        QFETCH(bool, heldAfter);
        QFETCH(bool, mutedForHoldAfter);
        QFETCH(QString, notice);

        testing::TestPlatform server;
        fixture::routeSignIn(server);
        server.route("POST", "/api/calls/pbx-1/hold", testing::Reply::json(status, body));
        const auto model = env.model(false);
        QVERIFY(fixture::signIn(model->pbx(), server));
        model->profile.set(managedLine(server.origin()));
        model->callState.set(QStringLiteral("active"));
        model->pbxCallID.set(QStringLiteral("pbx-1"));
        model->held.set(held);
        model->muted.set(muted);
        // The mark is set directly, so a resume row needs no hold request before it.
        PhoneModelTestAccess::mutedForHold(*model) = mutedForHold;
        for (auto it = results.constBegin(); it != results.constEnd(); ++it)
            env.engine->commandResults.insert(it.key(), it.value());

        model->toggleHold();
        // The flag has to be up as soon as toggleHold() returns, before any reply, since it is
        // what blocks the second toggle.
        QVERIFY(model->holdBusy.get());
        model->toggleHold(); // a second toggle meanwhile does nothing
        QTRY_VERIFY(!model->holdBusy.get());

        const QList<testing::Request> sent = server.requests("POST", "/api/calls/pbx-1/hold");
        // One request in total shows that the second toggle was dropped, not queued. Its body
        // carries the wanted state, the opposite of the present one.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().json().value(u"held").toBool(), !held);
        QCOMPARE(env.engine->commandTexts(), commands);
        QCOMPARE(env.output->played(), sounds);
        QCOMPARE(model->held.get(), heldAfter);
        QCOMPARE(PhoneModelTestAccess::mutedForHold(*model), mutedForHoldAfter);
        QCOMPARE(model->message.get(), notice);
    }

    void callEndsWhileThePlatformHolds()
    {
        testing::TestPlatform server;
        fixture::routeSignIn(server);
        // The delay keeps the hold request open long enough for the call to end before the reply
        // arrives.
        server.route("POST", "/api/calls/pbx-1/hold",
            testing::Reply::json(200, QByteArray("{\"held\":true}")).after(std::chrono::milliseconds(300)));
        const auto model = env.model(false);
        QVERIFY(fixture::signIn(model->pbx(), server));
        model->profile.set(managedLine(server.origin()));
        establish(*model);
        model->pbxCallID.set(QStringLiteral("pbx-1"));

        model->toggleHold();
        // Waiting for the fourth request makes sure the hold has reached the server before the
        // call is closed; otherwise the test would not cover the overlap.
        QVERIFY(server.waitForRequests(4)); // sign-in, me, capabilities, hold
        model->receive(QStringLiteral("closed"), QString(), QStringLiteral("call-1"), 0);
        QTRY_VERIFY(!model->holdBusy.get());
        QVERIFY(!model->held.get());
        // A successful hold on a live call would send "4:1" and click. With the call gone there
        // must be no mute, no holdOn sound and no held flag that the next call could inherit.
        QCOMPARE(env.engine->commandTexts(), QStringList());
        QVERIFY(!env.output->played().contains(QStringLiteral("holdOn")));
    }

    void digit_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QStringList>("sounds");
        QTest::addColumn<QString>("trail");
        QTest::addColumn<QString>("dial");
        // In a call the key goes to the engine and sounds, and the trail grows from "12" to "125".
        // The dial field keeps its "9".
        QTest::newRow("active") << "active" << 0 << QStringList{"6:5"} << QStringList{"key5"} << "125"
                                << "9";
        // The key sounds whatever the result, but only a key the engine took is added to the
        // trail.
        QTest::newRow("active, refused") << "active" << 57 << QStringList{"6:5"} << QStringList{"key5"} << "12"
                                         << "9";
        // Without a call the same key is typed into the dial field, "9" becoming "95", silently
        // and without a command.
        QTest::newRow("idle") << "idle" << 0 << QStringList() << QStringList() << "12"
                              << "95";
        // While a call is being set up the key is ignored: it changes neither the trail nor the
        // dial field. The two rows below follow the same rule.
        QTest::newRow("ringing") << "ringing" << 0 << QStringList() << QStringList() << "12"
                                 << "9";
        QTest::newRow("incoming") << "incoming" << 0 << QStringList() << QStringList() << "12"
                                  << "9";
        QTest::newRow("dialing") << "dialing" << 0 << QStringList() << QStringList() << "12"
                                 << "9";
    }

    void digit()
    {
        QFETCH(QString, state);
        QFETCH(int, result);
        QFETCH(QStringList, commands);
        QFETCH(QStringList, sounds);
        QFETCH(QString, trail);
        QFETCH(QString, dial);
        const auto model = env.model(false);
        model->callState.set(state);
        model->dtmfTrail.set(QStringLiteral("12"));
        model->setDial(QStringLiteral("9"));
        env.engine->commandResults.insert(6, result);
        model->digit(QStringLiteral("5"));
        QCOMPARE(env.engine->commandTexts(), commands);
        QCOMPARE(env.output->played(), sounds);
        QCOMPARE(model->dtmfTrail.get(), trail);
        QCOMPARE(model->dial(), dial);
    }

    void dtmfTrailKeepsTheLastSixteen()
    {
        const auto model = env.model(false);
        model->callState.set(QStringLiteral("active"));
        const QString keys = QStringLiteral("1234567890*#1234");
        for (const QChar key : keys)
            model->digit(QString(key));
        // Exactly sixteen keys still fit in full. The seventeenth pushes out the oldest, so the
        // trail becomes "234567890*#12349".
        QCOMPARE(model->dtmfTrail.get(), keys);
        model->digit(QStringLiteral("9"));
        QCOMPARE(model->dtmfTrail.get(), keys.mid(1) + u'9');
    }

    void acceptsCallEvent_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("sipID");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("current call") << "active"
                                      << "a"
                                      << "a" << true;
        QTest::newRow("other call") << "active"
                                    << "a"
                                    << "b" << false;
        // A matching id is not enough: with no call up, an event for the last call is refused.
        QTest::newRow("idle") << "idle"
                              << "a"
                              << "a" << false;
        // The ids are equal here, both empty, yet the event is refused. Otherwise an event without
        // an id would match a dialled call that has no id yet.
        QTest::newRow("empty id") << "dialing"
                                  << ""
                                  << "" << false;
    }

    void acceptsCallEvent()
    {
        QFETCH(QString, state);
        QFETCH(QString, sipID);
        QFETCH(QString, id);
        QFETCH(bool, accepted);
        const auto model = env.model(false);
        model->callState.set(state);
        model->sipID.set(sipID);
        QCOMPARE(PhoneModelTestAccess::acceptsCallEvent(*model, id), accepted);
    }

    // lastEnded is filled only for an answered external call that is linked to a platform call,
    // was not handed off and has no consult open. The first row meets all of this, and the rows
    // that are not handed over each break one condition.
    void endCallHandsTheCallToTheWizard_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::addColumn<CallKind>("kind");
        QTest::addColumn<bool>("consulting");
        QTest::addColumn<QString>("handoff");
        QTest::addColumn<QString>("pbxCallID");
        QTest::addColumn<QString>("resolvedID");
        QTest::addColumn<bool>("handed");
        QTest::addColumn<bool>("resolved");
        QTest::newRow("external, linked") << true << CallKind::external << false << ""
                                          << "p1"
                                          << "" << true << false;
        // A call typified before it ended is still handed over, but marked as resolved.
        QTest::newRow("already typified") << true << CallKind::external << false << ""
                                          << "p1"
                                          << "p1" << true << true;
        QTest::newRow("unanswered") << false << CallKind::external << false << ""
                                    << "p1"
                                    << "" << false << false;
        QTest::newRow("internal") << true << CallKind::internal << false << ""
                                  << "p1"
                                  << "" << false << false;
        QTest::newRow("transferred in") << true << CallKind::transfer << false << ""
                                        << "p1"
                                        << "" << false << false;
        // The handoff mark holds the id of this very call, so the call no longer belongs to this
        // user's wizard.
        QTest::newRow("handed off") << true << CallKind::external << false << "p1"
                                    << "p1"
                                    << "" << false << false;
        QTest::newRow("during a consult") << true << CallKind::external << true << ""
                                          << "p1"
                                          << "" << false << false;
        // Without a platform id there is no call to which the result could be attached.
        QTest::newRow("not linked") << true << CallKind::external << false << ""
                                    << ""
                                    << "" << false << false;
    }

    void endCallHandsTheCallToTheWizard()
    {
        QFETCH(bool, answered);
        QFETCH(CallKind, kind);
        QFETCH(bool, consulting);
        QFETCH(QString, handoff);
        QFETCH(QString, pbxCallID);
        QFETCH(QString, resolvedID);
        QFETCH(bool, handed);
        QFETCH(bool, resolved);
        const auto model = env.model(false);
        // The peer has a plus sign, a blank and a hyphen on purpose: the phone handed over is the
        // user part reduced to digits, "57300123".
        model->receive(QStringLiteral("incoming"), QStringLiteral("sip:+57 300-123@pbx.test"), QStringLiteral("s1"), 0);
        if (answered)
            model->receive(QStringLiteral("established"), QString(), QStringLiteral("s1"), 0);
        // Filled in after the call is up, so that the check on the dial field below sees what
        // endCall() does and nothing earlier.
        model->setDial(QStringLiteral("300"));
        model->callKind.set(kind);
        model->pbxCallID.set(pbxCallID);
        model->resolvedCallID.set(resolvedID);
        PhoneModelTestAccess::handoffCallID(*model) = handoff;
        if (consulting)
            model->consult.set(
                Consult{QStringLiteral("300"), QDateTime::currentDateTimeUtc(), QStringLiteral("Luis"), false});
        // The gate, the trail and the names are filled as well, so the checks below can tell what
        // endCall() clears from what it keeps.
        model->hangupGateOpen.set(true);
        model->dtmfTrail.set(QStringLiteral("12"));
        model->agentNames.set({{QStringLiteral("1002"), QStringLiteral("Luis")}});

        PhoneModelTestAccess::endCall(*model);
        QCOMPARE(model->lastEnded->has_value(), handed);
        if (handed) {
            QCOMPARE(model->lastEnded.get()->callID, pbxCallID);
            QCOMPARE(model->lastEnded.get()->phone, QStringLiteral("57300123"));
            QCOMPARE(model->lastEnded.get()->resolved, resolved);
        }
        // The dial field is emptied only after an answered call. After an unanswered one the
        // number stays, ready for another try.
        QCOMPARE(model->dial(), answered ? QString() : QStringLiteral("300"));
        QCOMPARE(model->callState.get(), QStringLiteral("idle"));
        QVERIFY(model->sipID->isEmpty());
        QVERIFY(model->peer->isEmpty());
        QVERIFY(!model->startedAt->has_value());
        QVERIFY(model->pbxCallID->isEmpty());
        QVERIFY(!model->hangupGateOpen.get());
        QVERIFY(!model->consult->has_value());
        QVERIFY(model->dtmfTrail->isEmpty());
        // external is the resting value, so the kind of one call does not leak into the next.
        QCOMPARE(model->callKind.get(), CallKind::external);
        QVERIFY(PhoneModelTestAccess::handoffCallID(*model).isEmpty());
        // The names of the agents and the resolved id are not part of the call's own state and
        // outlive it.
        QCOMPARE(model->agentNames->size(), 1);
        QCOMPARE(model->resolvedCallID.get(), resolvedID);
        // The list holds the engine's id "s1", not the platform's "p1". These are two separate ids
        // for the same call.
        QCOMPARE(PhoneModelTestAccess::endedCallIDs(*model), QStringList{QStringLiteral("s1")});
    }

    void endedCallIDsHoldTheLastFifty()
    {
        const auto model = env.model(false);
        QStringList ids;
        for (int i = 0; i < 50; ++i)
            ids << QStringLiteral("old-%1").arg(i);
        PhoneModelTestAccess::endedCallIDs(*model) = ids;
        establish(*model, QStringLiteral("new"));
        PhoneModelTestAccess::endCall(*model);
        const QStringList after = PhoneModelTestAccess::endedCallIDs(*model);
        QCOMPARE(after.size(), 50);
        // Fifty old ids plus the new one make 51, so the oldest, "old-0", drops out and the new
        // one goes to the end.
        QCOMPARE(after.first(), QStringLiteral("old-1"));
        QCOMPARE(after.last(), QStringLiteral("new"));
    }

    void hangupGate_data()
    {
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<QString>("state");
        QTest::addColumn<CallKind>("kind");
        QTest::addColumn<QString>("pbxCallID");
        QTest::addColumn<QString>("resolvedID");
        QTest::addColumn<QString>("handoff");
        QTest::addColumn<bool>("consulting");
        QTest::addColumn<bool>("gate");
        const QStringList booking = {"phone.use", "appointments.read", "appointments.book"};
        // The only row that closes the gate. Each of the others changes one condition of it, so
        // every condition is shown to be necessary on its own.
        QTest::newRow("must typify") << booking << "active" << CallKind::external << "p1"
                                     << ""
                                     << "" << false << true;
        QTest::newRow("typified") << booking << "active" << CallKind::external << "p1"
                                  << "p1"
                                  << "" << false << false;
        // Until the call is linked there is nothing to typify, so the user can hang up freely.
        QTest::newRow("not linked yet") << booking << "active" << CallKind::external << ""
                                        << ""
                                        << "" << false << false;
        QTest::newRow("internal call") << booking << "active" << CallKind::internal << "p1"
                                       << ""
                                       << "" << false << false;
        QTest::newRow("transferred in") << booking << "active" << CallKind::transfer << "p1"
                                        << ""
                                        << "" << false << false;
        QTest::newRow("handed off") << booking << "active" << CallKind::external << "p1"
                                    << ""
                                    << "p1" << false << false;
        QTest::newRow("consulting") << booking << "active" << CallKind::external << "p1"
                                    << ""
                                    << "" << true << false;
        QTest::newRow("ringing") << booking << "ringing" << CallKind::external << "p1"
                                 << ""
                                 << "" << false << false;
        // A user who may not book cannot be held to a step that needs the booking right.
        QTest::newRow("no booking right")
            << QStringList{"phone.use", "appointments.read"} << "active" << CallKind::external << "p1"
            << ""
            << "" << false << false;
    }

    void hangupGate()
    {
        QFETCH(QStringList, permissions);
        QFETCH(QString, state);
        QFETCH(CallKind, kind);
        QFETCH(QString, pbxCallID);
        QFETCH(QString, resolvedID);
        QFETCH(QString, handoff);
        QFETCH(bool, consulting);
        QFETCH(bool, gate);
        const auto model = env.model(false);
        grantAppointments(model->pbx(), permissions);
        model->callState.set(state);
        model->callKind.set(kind);
        model->pbxCallID.set(pbxCallID);
        model->resolvedCallID.set(resolvedID);
        PhoneModelTestAccess::handoffCallID(*model) = handoff;
        // An empty consult is enough: the gate asks whether one exists, not what is in it.
        if (consulting)
            model->consult.set(Consult{});
        // Starting from another section shows whether requestHangup() moves the user to the phone,
        // which it does only when the gate holds the call back.
        model->section.set(QStringLiteral("history"));

        // Asking is separate from acting: requestHangup() either opens the gate and sends nothing,
        // or sends "3:" and leaves the section alone.
        QCOMPARE(model->mustTypifyBeforeHangup(), gate);
        model->requestHangup();
        QCOMPARE(model->hangupGateOpen.get(), gate);
        QCOMPARE(env.engine->commandTexts(), gate ? QStringList() : QStringList{QStringLiteral("3:")});
        QCOMPARE(model->section.get(), gate ? QStringLiteral("phone") : QStringLiteral("history"));

        // hangup() does not consult the gate. In the gated row this is the first command to go
        // out.
        model->hangup();
        QCOMPARE(env.engine->commandTexts().last(), QStringLiteral("3:"));
    }

    // Runs through the gate in order: the first request is held back, the call is typified, and
    // the second request passes.
    void wizardReleasesTheGate()
    {
        const auto model = env.model(false);
        grantAppointments(model->pbx(), {"phone.use", "appointments.read", "appointments.book"});
        model->callState.set(QStringLiteral("active"));
        model->pbxCallID.set(QStringLiteral("p1"));
        model->requestHangup();
        QVERIFY(model->hangupGateOpen.get());
        QVERIFY(env.engine->commands.isEmpty());
        // Storing the current call's platform id as resolved is all that lifts the gate; an id of
        // another call would not match.
        model->resolvedCallID.set(QStringLiteral("p1"));
        QVERIFY(!model->mustTypifyBeforeHangup());
        model->requestHangup();
        // Just one "3:" was sent, and only after the second request.
        QCOMPARE(env.engine->commandTexts(), QStringList{QStringLiteral("3:")});
    }
};

QTEST_GUILESS_MAIN(TestPhoneCalls)
#include "tst_phonecalls.moc"
