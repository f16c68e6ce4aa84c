// The engine's events on the main thread: the hop from the engine thread, in order, and what each event
// does to the phone model; late events of a call that ended never revive it.

#include "phone/phonefixture.h"

#include <QTest>

#include <thread>

using namespace tarnel;
using namespace phonetest;

namespace {

// External caller of most rows. The user part 3001234567 is what makes a call count as external,
// while sip:1002 in other rows counts as internal.
const QString external = QStringLiteral("sip:3001234567@pbx.test");
// Id of the first call in each setup. Rows that use another id, such as s2 or s7, check that
// events are matched by id and not by peer.
const QString s1 = QStringLiteral("s1");

// Brings the model to a named starting point, as the engine would have.
void setUp(PhoneModel &model, const QString &setup)
{
    // Drives the model through receive(), the same entry the tests use, so a setup reaches its
    // state through the real event handling rather than through hand-set fields.
    auto event = [&model](const char *name, const QString &id, const QString &peer = external, int code = 0) {
        model.receive(QString::fromLatin1(name), peer, id, code);
    };
    if (setup == u"idle")
        return;
    // A call dialed here whose id the engine has not reported yet. No event produces this state,
    // so the two fields are set by hand and sipID stays empty.
    if (setup == u"dialing, no id") {
        model.callState.set(QStringLiteral("dialing"));
        model.peer.set(external);
    } else if (setup == u"incoming") {
        event("incoming", s1);
    } else if (setup == u"outgoing") {
        event("outgoing", s1);
    } else if (setup == u"active") {
        event("incoming", s1);
        event("established", s1);
    } else if (setup == u"active outgoing") {
        event("outgoing", s1);
        event("established", s1);
    } else if (setup == u"ended") {
        // Leaves the model idle with s1 remembered as ended and one entry already in the history,
        // so tests that start here must count from that entry.
        event("incoming", s1);
        event("established", s1);
        event("closed", s1);
    } else if (setup == u"consulting") {
        // The caller s1 parked, the consult call c2 up, as the consult start leaves it.
        event("incoming", s1);
        event("established", s1);
        // Built after the established event so that startedAt holds the caller's answer time. The
        // fields not set here, such as muted and pbxCallID, keep their defaults, and the tests
        // that need them fill them in later.
        ParkedCall caller;
        caller.sipID = s1;
        caller.peer = external;
        caller.inbound = true;
        caller.startedAt = model.startedAt.get();
        PhoneModelTestAccess::parked(model) = caller;
        model.consult.set(
            Consult{QStringLiteral("3001234567"), QDateTime::currentDateTimeUtc(), QStringLiteral("Luis"), false});
        // With the id emptied and the state back at dialing, the model looks like a dial that
        // waits for its id. The outgoing event below then gives it c2, as in the row "outgoing
        // fills a dial".
        model.sipID.set(QString());
        model.callState.set(QStringLiteral("dialing"));
        event("outgoing", QStringLiteral("c2"), QStringLiteral("sip:1002@pbx.test"));
        event("established", QStringLiteral("c2"), QStringLiteral("sip:1002@pbx.test"));
    } else {
        // A misspelt setup name aborts the run. Otherwise the row would silently start from idle
        // and could pass for the wrong reason.
        qFatal("unknown setup");
    }
}

} // namespace

// Most tests build a fresh model, bring it to a starting state, hand one or two events straight to
// receive() and compare the fields, sounds and history that result. These run synchronously on the
// main thread. The last three go through the static engineCallback instead, so their events are
// queued and need the event loop to turn before anything changes. Env is shared by all the tests,
// which is why it is reset before each one.
class TestPhoneEvents : public QObject {
    Q_OBJECT

private:
    Environment env;

private Q_SLOTS:
    // Qt Test calls init() before each test function and again before each data row, so logged
    // sounds and commands do not leak from one row into the next.
    void init() { env.reset(); }

    // Rows for events of the line and the engine rather than of a call. Each gives the
    // registration text before the event, then the text, flags and notice expected after it.
    void lineEvents_data()
    {
        QTest::addColumn<QString>("registrationBefore");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("registration");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("notice");
        // Must equal the message lineEvents() sets before the event. A row that expects this text
        // says that the event leaves the notice alone.
        const QString before = QStringLiteral("aviso anterior");
        // Only the ready flag changes. The registration text stays at "Conectando…", because being
        // ready says nothing yet about the account.
        QTest::newRow("ready") << "Conectando…"
                               << "ready" << 0 << "Conectando…" << false << true << true << before;
        QTest::newRow("registering") << "Disponible"
                                     << "registering" << 0 << "Registrando…" << false << false << true << before;
        QTest::newRow("registered") << "Registrando…"
                                    << "registered" << 0 << "Disponible" << true << false << true << before;
        QTest::newRow("registration_failed")
            << "Registrando…"
            << "registration_failed" << 0 << "Registro fallido" << false << false << true
            << "El proveedor rechazó el registro o no responde. Revisa cuenta, transporte, red y certificado TLS.";
        // The event's code is inserted into the notice, here 98. The engine still counts as
        // running after the error, since only the stopped rows expect that flag to go false.
        QTest::newRow("engine_error") << "Conectando…"
                                      << "engine_error" << 98 << "Error de SIP" << false << false << true
                                      << "No se pudo preparar el motor SIP (98). Revisa puertos y configuración.";
        QTest::newRow("audio_error")
            << "Disponible"
            << "audio_error" << 0 << "Disponible" << false << false << true
            << "El dispositivo de audio no está disponible. Revisa el micrófono y la salida del sistema.";
        // A failed command changes the notice but not the registration text. Negative codes keep
        // their sign, so -5 reads "(-5)".
        QTest::newRow("command_error") << "Disponible"
                                       << "command_error" << -5 << "Disponible" << false << false << true
                                       << "La operación SIP falló (-5).";
        // Stopping normally resets the text to "Sin conectar". The next row is the exception: an
        // "Error de SIP" already shown survives the stop, so the user still sees why the line went
        // down.
        QTest::newRow("stopped") << "Disponible"
                                 << "stopped" << 0 << "Sin conectar" << false << false << false << before;
        QTest::newRow("stopped after an engine error")
            << "Error de SIP"
            << "stopped" << 0 << "Error de SIP" << false << false << false << before;
        // The three media events and the unknown name carry code 1 and must change none of the
        // five compared values. An event name the model does not know is ignored, not reported as
        // an error.
        QTest::newRow("media_received") << "Disponible"
                                        << "media_received" << 1 << "Disponible" << false << false << true << before;
        QTest::newRow("media_tx") << "Disponible"
                                  << "media_tx" << 1 << "Disponible" << false << false << true << before;
        QTest::newRow("media_rx") << "Disponible"
                                  << "media_rx" << 1 << "Disponible" << false << false << true << before;
        QTest::newRow("unknown") << "Disponible"
                                 << "something_else" << 1 << "Disponible" << false << false << true << before;
    }

    void lineEvents()
    {
        QFETCH(QString, registrationBefore);
        QFETCH(QString, name);
        QFETCH(int, code);
        QFETCH(QString, registration);
        QFETCH(bool, registered);
        QFETCH(bool, ready);
        QFETCH(bool, running);
        QFETCH(QString, notice);
        const auto model = env.model(false);
        // Starts as true so that the running column proves something: it stays true for ordinary
        // events and turns false only in the stopped rows.
        model->engineRunning.set(true);
        model->registration.set(registrationBefore);
        model->message.set(QStringLiteral("aviso anterior"));
        model->receive(name, QString(), QString(), code);
        QCOMPARE(model->registration.get(), registration);
        QCOMPARE(model->registered.get(), registered);
        QCOMPARE(model->ready.get(), ready);
        QCOMPARE(model->engineRunning.get(), running);
        QCOMPARE(model->message.get(), notice);
    }

    // Each row is a setup, one event, and the state, id, sounds, history entry and notice expected
    // afterwards. The id and state columns show whether the event was accepted or ignored.
    void callEvents_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("sipID");
        QTest::addColumn<QStringList>("sounds");
        // A recent call recorded by the event: "" none, "answered", "missed" or "unanswered".
        QTest::addColumn<QString>("recent");
        QTest::addColumn<QString>("notice");
        // Stands for both "no history entry" and "no notice", depending on the column. In the same
        // way, quiet is the empty list and means that the event plays no sound.
        const QString none;
        const QString internal = QStringLiteral("sip:1002@pbx.test");
        const QStringList quiet;
        QTest::newRow("incoming") << "idle"
                                  << "incoming" << external << "s1" << 0 << "incoming"
                                  << "s1" << QStringList{"bell"} << none << none;
        QTest::newRow("outgoing") << "idle"
                                  << "outgoing" << external << "s1" << 0 << "dialing"
                                  << "s1" << quiet << none << none;
        QTest::newRow("incoming without id") << "idle"
                                             << "incoming" << external << "" << 0 << "idle"
                                             << "" << quiet << none << none;
        // The setup has already closed s1, so a repeated incoming event with that id is refused:
        // no bell rings and the model stays idle.
        QTest::newRow("incoming of an ended call") << "ended"
                                                   << "incoming" << external << "s1" << 0 << "idle"
                                                   << "" << quiet << none << none;
        // A dial without an id takes the id of the outgoing event, here s9, and stays the same
        // call in the dialing state.
        QTest::newRow("outgoing fills a dial") << "dialing, no id"
                                               << "outgoing" << external << "s9" << 0 << "dialing"
                                               << "s9" << quiet << none << none;
        // A second incoming call neither takes the line from s1 nor rings the bell while a call is
        // up.
        QTest::newRow("second call while one is up") << "active"
                                                     << "incoming" << internal << "s2" << 0 << "active"
                                                     << "s1" << quiet << none << none;
        QTest::newRow("ringing of an outgoing call") << "outgoing"
                                                     << "ringing" << external << "s1" << 0 << "ringing"
                                                     << "s1" << QStringList{"ringback"} << none << none;
        // Progress leads to the same "ringing" state as the ringing event. The ringback tone is
        // for outgoing calls, so this incoming one plays nothing.
        QTest::newRow("progress of an incoming call") << "incoming"
                                                      << "progress" << external << "s1" << 0 << "ringing"
                                                      << "s1" << quiet << none << none;
        // The state never steps back from active to ringing, so a ringing event that arrives after
        // the answer starts no ringback over the conversation.
        QTest::newRow("ringing after established") << "active outgoing"
                                                   << "ringing" << external << "s1" << 0 << "active"
                                                   << "s1" << quiet << none << none;
        QTest::newRow("ringing of another call") << "outgoing"
                                                 << "ringing" << external << "s2" << 0 << "dialing"
                                                 << "s1" << quiet << none << none;
        QTest::newRow("established") << "outgoing"
                                     << "established" << external << "s1" << 0 << "active"
                                     << "s1" << quiet << none << none;
        QTest::newRow("established of another call") << "outgoing"
                                                     << "established" << external << "s2" << 0 << "dialing"
                                                     << "s1" << quiet << none << none;
        QTest::newRow("closed, answered") << "active"
                                          << "closed" << external << "s1" << 0 << "idle"
                                          << "" << QStringList{"hangup"} << "answered" << none;
        QTest::newRow("closed, unanswered outgoing") << "outgoing"
                                                     << "closed" << external << "s1" << 0 << "idle"
                                                     << "" << QStringList{"hangup"} << "unanswered" << none;
        // An incoming call that ends unanswered counts as missed and plays no hangup sound, unlike
        // the two closed rows above.
        QTest::newRow("closed, missed incoming") << "incoming"
                                                 << "closed" << external << "s1" << 0 << "idle"
                                                 << "" << quiet << "missed" << none;
        // A line whose media waits for its NAT server learns the call id later: a hang-up in that wait
        // closes a call the model has no id for yet.
        QTest::newRow("closed before the call had an id") << "dialing, no id"
                                                          << "closed" << external << "" << 0 << "idle"
                                                          << "" << QStringList{"hangup"} << "unanswered" << none;
        // The counterpart of the previous row: an empty id closes only a call that has no id
        // itself. Here the current call is s1, so the event does not match and the call goes on.
        QTest::newRow("closed without id during a call") << "active"
                                                         << "closed" << external << "" << 0 << "active"
                                                         << "s1" << quiet << none << none;
        QTest::newRow("closed of another call") << "active"
                                                << "closed" << external << "s2" << 0 << "active"
                                                << "s1" << quiet << none << none;
        // While a caller is parked, the end of the consult call changes nothing by itself. The
        // model keeps c2 until consult_resumed or consult_failed brings the caller back, as
        // consultResumedBringsTheCallerBack() shows.
        QTest::newRow("closed while a call is parked") << "consulting"
                                                       << "closed" << internal << "c2" << 0 << "active"
                                                       << "c2" << quiet << none << none;
        // With no dial to fail, the event is dropped and the user gets no notice. The next two
        // rows have a dial in progress and do expect one.
        QTest::newRow("dial_failed while idle") << "idle"
                                                << "dial_failed" << external << "" << 408 << "idle"
                                                << "" << quiet << none << none;
        // A failed dial ends in a notice with the code, here 408, and not in a hangup sound or a
        // history entry. An empty id matches because the dial has none yet.
        QTest::newRow("dial_failed without id") << "dialing, no id"
                                                << "dial_failed" << external << "" << 408 << "idle"
                                                << "" << quiet << none << "No se pudo iniciar la llamada SIP (408).";
        QTest::newRow("dial_failed of the call") << "outgoing"
                                                 << "dial_failed" << external << "s1" << 16 << "idle"
                                                 << "" << quiet << none << "No se pudo iniciar la llamada SIP (16).";
        QTest::newRow("dial_failed of another call") << "active"
                                                     << "dial_failed" << external << "s2" << 16 << "active"
                                                     << "s1" << quiet << none << none;
        // When the engine stops, the call is dropped without a hangup sound and without a history
        // entry, unlike a closed event for the same call.
        QTest::newRow("stopped during a call") << "active"
                                               << "stopped" << external << "" << 0 << "idle"
                                               << "" << quiet << none << none;
    }

    void callEvents()
    {
        QFETCH(QString, setup);
        QFETCH(QString, name);
        QFETCH(QString, peer);
        QFETCH(QString, id);
        QFETCH(int, code);
        QFETCH(QString, state);
        QFETCH(QString, sipID);
        QFETCH(QStringList, sounds);
        QFETCH(QString, recent);
        QFETCH(QString, notice);
        const auto model = env.model(false);
        setUp(*model, setup);
        // The setup itself may have played sounds, such as the bell of an incoming call. Clearing
        // the log leaves only what the tested event plays.
        env.output->log.clear();
        // Taken after the setup because "ended" already leaves one entry. The checks below compare
        // against this count and not against zero.
        const qsizetype recentsBefore = model->history->size();
        model->message.set(QString());

        model->receive(name, peer, id, code);
        QCOMPARE(model->callState.get(), state);
        QCOMPARE(model->sipID.get(), sipID);
        QCOMPARE(env.output->played(), sounds);
        QCOMPARE(model->message.get(), notice);
        if (recent.isEmpty()) {
            QCOMPARE(model->history->size(), recentsBefore);
        } else {
            // Exactly one entry is added, and it goes to the front of the list, so first() is the
            // call that just ended.
            QCOMPARE(model->history->size(), recentsBefore + 1);
            const RecentCall &entry = model->history->first();
            QCOMPARE(entry.peer, external);
            // The two flags tell three cases apart: "answered" is true and false, "missed" is
            // false and true, and "unanswered", an outgoing call nobody took, is false for both.
            QCOMPARE(entry.answered, recent == u"answered");
            QCOMPARE(entry.missed(), recent == u"missed");
        }
    }

    // The kind is derived from the peer: extension 1002 is internal and the ten-digit number is
    // external. The direction follows from the event name alone.
    void newCallClearsThePreviousCall_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<CallKind>("kind");
        QTest::addColumn<bool>("inbound");
        QTest::newRow("incoming from an extension") << "incoming"
                                                    << "sip:1002@pbx.test" << CallKind::internal << true;
        QTest::newRow("incoming from outside") << "incoming" << external << CallKind::external << true;
        QTest::newRow("outgoing to an extension") << "outgoing"
                                                  << "sip:1002@pbx.test" << CallKind::internal << false;
    }

    void newCallClearsThePreviousCall()
    {
        QFETCH(QString, name);
        QFETCH(QString, peer);
        QFETCH(CallKind, kind);
        QFETCH(bool, inbound);
        const auto model = env.model(false);
        // Every field that belongs to a single call is filled with leftovers, so the checks after
        // the event can only pass if starting a call really resets them. A new field of this sort
        // belongs both here and among the checks.
        model->dtmfTrail.set(QStringLiteral("12"));
        model->pbxAgents.set({PBXAgent{}});
        model->transferTarget.set(QStringLiteral("Luis"));
        model->transferMessage.set(QStringLiteral("Esperando"));
        model->pbxCallID.set(QStringLiteral("p0"));
        model->ivrChoice.set(IVRChoice{});
        model->callPriority.set(true);
        model->muted.set(true);
        model->held.set(true);
        model->startedAt.set(QDateTime::currentDateTimeUtc());
        // No row expects the transfer kind, so the comparison below proves that the kind was
        // worked out again for the new call.
        model->callKind.set(CallKind::transfer);
        // These three values are not part of the model's public interface, so they are reached
        // through PhoneModelTestAccess. If they survived, the new call would start with the
        // previous call's correlation and handoff state.
        PhoneModelTestAccess::correlationError(*model) = true;
        PhoneModelTestAccess::handoffCallID(*model) = QStringLiteral("p0");
        PhoneModelTestAccess::handoffSeen(*model) = true;

        model->receive(name, peer, s1, 0);
        QCOMPARE(model->peer.get(), peer);
        QCOMPARE(model->sipID.get(), s1);
        QCOMPARE(model->inbound.get(), inbound);
        QCOMPARE(model->callKind.get(), kind);
        QVERIFY(model->dtmfTrail->isEmpty());
        QVERIFY(model->pbxAgents->isEmpty());
        QVERIFY(model->transferTarget->isEmpty());
        QVERIFY(model->transferMessage->isEmpty());
        QVERIFY(model->pbxCallID->isEmpty());
        QVERIFY(!model->ivrChoice->has_value());
        QVERIFY(!model->callPriority.get());
        QVERIFY(!model->muted.get());
        QVERIFY(!model->held.get());
        // The clock stays empty for a call that has only been announced. It starts at the
        // established event, which establishedStartsTheClock() checks.
        QVERIFY(!model->startedAt->has_value());
        QVERIFY(!PhoneModelTestAccess::correlationError(*model));
        QVERIFY(PhoneModelTestAccess::handoffCallID(*model).isEmpty());
        QVERIFY(!PhoneModelTestAccess::handoffSeen(*model));
    }

    // Both events carry the new state in their code. The last two rows use s2 while s1 is the
    // current call, so neither flag may change.
    void muteAndHoldStates_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<bool>("held");
        QTest::newRow("muted") << "mute_state"
                               << "s1" << 1 << true << false;
        // The code is read as zero or non-zero, so 7 mutes just as 1 does.
        QTest::newRow("any non-zero value") << "mute_state"
                                            << "s1" << 7 << true << false;
        QTest::newRow("held") << "hold_state"
                              << "s1" << 1 << false << true;
        QTest::newRow("another call muted") << "mute_state"
                                            << "s2" << 1 << false << false;
        QTest::newRow("another call held") << "hold_state"
                                           << "s2" << 1 << false << false;
    }

    void muteAndHoldStates()
    {
        QFETCH(QString, name);
        QFETCH(QString, id);
        QFETCH(int, code);
        QFETCH(bool, muted);
        QFETCH(bool, held);
        const auto model = env.model(false);
        establish(*model, s1);
        // The peer is left empty because these events are matched to the current call by id alone.
        model->receive(name, QString(), id, code);
        QCOMPARE(model->muted.get(), muted);
        QCOMPARE(model->held.get(), held);
    }

    void establishedStartsTheClock()
    {
        const auto model = env.model(false);
        model->receive(QStringLiteral("incoming"), external, s1, 0);
        QCOMPARE(env.output->played(), QStringList{QStringLiteral("bell")});
        model->receive(QStringLiteral("established"), external, s1, 0);
        QVERIFY(model->startedAt->has_value());
        // The log also records when a sound is stopped, with ":stop" after its name. Without that
        // stop the bell would go on ringing into the answered call.
        QVERIFY(env.output->log.contains(QStringLiteral("bell:stop")));
        QVERIFY(model->connected());
    }

    // One row for each event name that can refer to a call by its id. All of them are sent for s1
    // after it has closed.
    void lateEventsNeverReviveAnEndedCall_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("incoming") << "incoming";
        QTest::newRow("outgoing") << "outgoing";
        QTest::newRow("ringing") << "ringing";
        QTest::newRow("progress") << "progress";
        QTest::newRow("established") << "established";
        QTest::newRow("mute_state") << "mute_state";
        QTest::newRow("hold_state") << "hold_state";
        QTest::newRow("closed") << "closed";
        QTest::newRow("dial_failed") << "dial_failed";
    }

    void lateEventsNeverReviveAnEndedCall()
    {
        QFETCH(QString, name);
        const auto model = env.model(false);
        setUp(*model, QStringLiteral("ended"));
        model->message.set(QString());
        // The code is 1 and not 0 so that mute_state and hold_state would switch their flags on if
        // the model accepted them.
        model->receive(name, external, s1, 1);
        QCOMPARE(model->callState.get(), QStringLiteral("idle"));
        QVERIFY(model->sipID->isEmpty());
        QVERIFY(!model->muted.get());
        QVERIFY(!model->held.get());
        // The one entry comes from the setup. A second closed event for the same call must not
        // record it twice.
        QCOMPARE(model->history->size(), 1);
        QVERIFY(model->message->isEmpty());
    }

    // Covers both ways back to the parked caller. A caller who was muted when parked needs one
    // command to the engine to be muted again, while the others need none.
    void consultResumedBringsTheCallerBack_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("callerMuted");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QString>("notice");
        QTest::newRow("resumed") << "consult_resumed" << false << QStringList() << QString();
        QTest::newRow("resumed, caller muted") << "consult_resumed" << true << QStringList{"4:1"} << QString();
        QTest::newRow("failed") << "consult_failed" << false << QStringList()
                                << "No se pudo llamar al compañero (486). "
                                   "Volviste a la llamada.";
    }

    void consultResumedBringsTheCallerBack()
    {
        QFETCH(QString, name);
        QFETCH(bool, callerMuted);
        QFETCH(QStringList, commands);
        QFETCH(QString, notice);
        const auto model = env.model(false);
        setUp(*model, QStringLiteral("consulting"));
        PhoneModelTestAccess::parked(*model)->muted = callerMuted;
        PhoneModelTestAccess::parked(*model)->pbxCallID = QStringLiteral("p1");
        // Copied before the events, because the parked call is emptied on resumption and could no
        // longer be compared.
        const std::optional<QDateTime> answeredAt = PhoneModelTestAccess::parked(*model)->startedAt;
        model->dtmfTrail.set(QStringLiteral("55"));
        env.output->log.clear();
        model->message.set(QString());

        // The consult call's end is ignored while the caller is parked; the engine then reports the resumption.
        model->receive(QStringLiteral("closed"), QString(), QStringLiteral("c2"), 0);
        QCOMPARE(model->sipID.get(), QStringLiteral("c2"));
        // Both events arrive without peer or id, so the model has to restore the caller from the
        // parked call. The 486 is sent in every row, but only consult_failed shows it in a notice.
        model->receive(name, QString(), QString(), 486);

        QCOMPARE(model->callState.get(), QStringLiteral("active"));
        QCOMPARE(model->sipID.get(), s1);
        QCOMPARE(model->peer.get(), external);
        QCOMPARE(model->pbxCallID.get(), QStringLiteral("p1"));
        // The original answer time comes back, so the call's duration goes on from where it began
        // instead of restarting after the consult.
        QCOMPARE(model->startedAt.get(), answeredAt);
        QVERIFY(model->inbound.get());
        QVERIFY(!model->consult->has_value());
        QVERIFY(!PhoneModelTestAccess::parked(*model));
        QVERIFY(model->dtmfTrail->isEmpty());
        // Stays false even in the row with the muted caller. Resuming only sends the command, and
        // it is the engine's mute_state event that sets the flag.
        QVERIFY(!model->muted.get());
        QCOMPARE(env.engine->commandTexts(), commands);
        QCOMPARE(env.output->played(), QStringList{QStringLiteral("holdOff")});
        QCOMPARE(model->message.get(), notice);
        // Neither the consult call nor the parked caller is recorded: the first leaves no entry of
        // its own and the second is still in progress.
        QVERIFY(model->history->isEmpty());
        // The consult id has to be remembered as ended even though its closed event was ignored.
        // That is what makes the model refuse the late outgoing event below.
        QVERIFY(PhoneModelTestAccess::endedCallIDs(*model).contains(QStringLiteral("c2")));

        // A late event of the consult call does not take the line again.
        model->receive(QStringLiteral("outgoing"), QString(), QStringLiteral("c2"), 0);
        QCOMPARE(model->sipID.get(), s1);
    }

    // The caller is handed over as the last ended call only if external, answered and linked to a
    // PBX call id. The three middle rows each break one of these conditions and are still handled,
    // but hand nothing over. The last row has an id that is not the parked one, so it is ignored.
    void parkedCallerHangsUp_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<CallKind>("kind");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("pbxCallID");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<bool>("handed");
        QTest::newRow("answered external linked") << "s1" << CallKind::external << true << "p1" << true << true;
        QTest::newRow("unanswered") << "s1" << CallKind::external << false << "p1" << true << false;
        QTest::newRow("internal") << "s1" << CallKind::internal << true << "p1" << true << false;
        QTest::newRow("not linked") << "s1" << CallKind::external << true << "" << true << false;
        QTest::newRow("another id") << "s7" << CallKind::external << true << "p1" << false << false;
    }

    void parkedCallerHangsUp()
    {
        QFETCH(QString, id);
        QFETCH(CallKind, kind);
        QFETCH(bool, answered);
        QFETCH(QString, pbxCallID);
        QFETCH(bool, handled);
        QFETCH(bool, handed);
        const auto model = env.model(false);
        setUp(*model, QStringLiteral("consulting"));
        // A reference to the model's own parked call, not a copy, so the changes below set up the
        // model directly.
        std::optional<ParkedCall> &parked = PhoneModelTestAccess::parked(*model);
        parked->kind = kind;
        parked->pbxCallID = pbxCallID;
        // The plus sign and the spaces are there on purpose: the number handed over keeps only the
        // digits, 573001234567.
        parked->peer = QStringLiteral("sip:+57 300 1234567@pbx.test");
        if (!answered)
            parked->startedAt.reset();
        // Equal to the parked call's PBX id in the linked rows, which is why the ended call is
        // expected to be marked as resolved.
        model->resolvedCallID.set(QStringLiteral("p1"));
        model->message.set(QString());

        model->receive(QStringLiteral("parked_closed"), QString(), id, 0);
        QCOMPARE(!PhoneModelTestAccess::parked(*model), handled);
        // The consult itself is kept and only marked, because the conversation with the colleague
        // continues after the caller has left.
        QCOMPARE(model->consult.get()->callerLeft, handled);
        QCOMPARE(model->message.get(),
            handled ? QStringLiteral("La persona en espera colgó mientras consultabas.") : QString());
        QCOMPARE(model->lastEnded->has_value(), handed);
        if (handed) {
            QCOMPARE(model->lastEnded.get()->callID, QStringLiteral("p1"));
            QCOMPARE(model->lastEnded.get()->phone, QStringLiteral("573001234567"));
            QVERIFY(model->lastEnded.get()->resolved);
        }
        // The consult call goes on as the current call.
        QCOMPARE(model->sipID.get(), QStringLiteral("c2"));
        QCOMPARE(model->callState.get(), QStringLiteral("active"));
    }

    void stoppedClearsTheConsult()
    {
        const auto model = env.model(false);
        setUp(*model, QStringLiteral("consulting"));
        // Set by hand because the setup sends no event that starts the engine. The last check then
        // shows that stopped turned it off.
        model->engineRunning.set(true);
        model->receive(QStringLiteral("stopped"), QString(), QString(), 0);
        QVERIFY(!PhoneModelTestAccess::parked(*model));
        QVERIFY(!model->consult->has_value());
        QCOMPARE(model->callState.get(), QStringLiteral("idle"));
        QVERIFY(!model->engineRunning.get());
    }

    // ---- The hop from the engine thread ----

    void eventsArriveOnTheMainThreadInOrder()
    {
        const auto model = env.model(false);
        std::thread engine([] {
            // Twenty calls of three events each depend on strict order. If a call's closed event
            // came after the next incoming one, that next call would be ignored as a second call,
            // and the history would never reach 20.
            for (int i = 0; i < 20; ++i) {
                // This buffer is gone after each pass, long before the main thread handles the
                // events, so engineCallback must not hold on to the pointer it is given.
                const QByteArray id = "call-" + QByteArray::number(i);
                PhoneModel::engineCallback("incoming", "sip:3001234567@pbx.test", id.constData(), 0);
                PhoneModel::engineCallback("established", "sip:3001234567@pbx.test", id.constData(), 0);
                PhoneModel::engineCallback("closed", "sip:3001234567@pbx.test", id.constData(), 0);
            }
        });
        // Joining without running the event loop leaves all sixty events queued. That makes the
        // empty history below a reliable check and not a matter of timing.
        engine.join();
        // Nothing was handled on the engine thread.
        QVERIFY(model->history->isEmpty());
        // Keeps the event loop running until the queued events have been handled or the wait times
        // out. A plain comparison would still see an empty history.
        QTRY_COMPARE(model->history->size(), 20);
        for (const RecentCall &call : model->history.get())
            QVERIFY(call.answered);
        // Ended ids are appended, so the newest is last, whereas the history puts its newest entry
        // first.
        QCOMPARE(PhoneModelTestAccess::endedCallIDs(*model).last(), QStringLiteral("call-19"));
    }

    void nullTextsArriveEmpty()
    {
        const auto model = env.model(false);
        PhoneModel::engineCallback("incoming", nullptr, nullptr, 0);
        // Also serves as a marker: events keep their order, so once this notice appears the
        // incoming event before it has been handled too. Only then does the idle check prove that
        // a call without an id was ignored.
        PhoneModel::engineCallback("command_error", nullptr, nullptr, 3);
        QTRY_COMPARE(model->message.get(), QStringLiteral("La operación SIP falló (3)."));
        QCOMPARE(model->callState.get(), QStringLiteral("idle"));
    }

    void eventWithoutModelIsDropped()
    {
        auto model = env.model(false);
        // Queued while the model still exists. The reset below destroys the model before the event
        // loop has had a chance to deliver the event.
        PhoneModel::engineCallback("registered", "", "", 0);
        model.reset();
        QCOMPARE(PhoneModel::active(), nullptr);
        // Gives the queued event its chance to run with no model present. The test fails by
        // crashing if the delivery touches the destroyed model.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QVERIFY(PhoneModel::active() == nullptr);
    }
};

// Creates a QCoreApplication without any GUI. The queued hop to the main thread needs its event
// loop, but no test needs a window.
QTEST_GUILESS_MAIN(TestPhoneEvents)
#include "tst_phoneevents.moc"
