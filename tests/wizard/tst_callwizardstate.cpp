// The call wizard's attention: its step machine, the typification body of each flow, the dropped-call
// typification of a new call, late answers of an earlier attention, call or session, and the platform's
// failures, against the stand-in platform and the fake engine.

#include "wizardfixture.h"

#include <QPointer>
#include <QTest>

using namespace wizardtest;
using namespace std::chrono_literals;
using Step = CallWizardState::Step;
using tarnel::testing::awaitTask;
using tarnel::testing::startTask;

// Expected request bodies travel through the data tables as QJsonObject columns, in
// typificationBodies_data() and droppedCall_data(). QTest keeps column values by their meta type,
// so the type has to be known to it.
Q_DECLARE_METATYPE(QJsonObject)

namespace {

// Keeps the order of the list, so the rows that compare ids also pin where a new booking lands:
// "b-new" comes before "b-old" and "b-moved" after a merge.
QStringList ids(const QList<WizBooking> &bookings)
{
    QStringList out;
    for (const WizBooking &b : bookings)
        out << b.id;
    return out;
}

// Runs one step of a script on the attention.
void act(CallWizardState &s, const QString &action)
{
    // The two bookings differ in role: "b-moved" is the one that "reschedule" moves, and "b-old"
    // has to survive that. The last argument ends up in requestNotes. An unknown action reaches
    // the QFAIL at the end, which returns from act() alone; the calling test is marked as failed
    // but goes on with its next statement.
    if (action == u"ready")
        s.patientReady(patient(), {booking("b-old"), booking("b-moved")}, QStringLiteral("control"));
    else if (action == u"reschedule")
        s.patientReschedule(
            patient(), {booking("b-old"), booking("b-moved")}, booking("b-moved"), QStringLiteral("scheduled_info"));
    else if (action == u"patientLogged")
        s.patientLogged(WizLogged{QStringLiteral("general_info"), patient(QStringLiteral("pa-9")), std::nullopt});
    else if (action == u"cancelled") {
        // patientCancelled() is given the booking alone, so the patient has to be shown first.
        // That is where the "pa-1" in the cancellation body of droppedCall() comes from.
        s.patientShown(patient());
        s.patientCancelled(booking("b-old"));
    } else if (action == u"draft")
        s.patientDraft(WizDraft{QStringLiteral("cancellation"), QStringLiteral("no puede")});
    else if (action == u"back")
        s.slotBack();
    else if (action == u"booked")
        s.slotBooked(booking("b-new"));
    else if (action == u"slotLogged")
        s.slotLogged(WizLogged{QStringLiteral("no_availability"), std::nullopt, QStringLiteral("Pediatría")});
    else if (action == u"doneAnother")
        s.doneAnother();
    else if (action == u"loggedAnother")
        s.loggedAnother();
    else if (action == u"edit")
        s.editPatient();
    else if (action == u"tab0")
        s.selectTab(0);
    else if (action == u"tab1")
        s.selectTab(1);
    else if (action == u"finish")
        s.finish();
    else
        QFAIL(qPrintable("unknown action " + action));
}

} // namespace

class TestCallWizardState : public QObject {
    Q_OBJECT

private:
    // Declared before the phone, which holds a pointer to it. Members are destroyed in reverse
    // order, so the phone goes first.
    Environment env;
    // Rebuilt for each test function and data row, so answers, delays and hang-up counts set by
    // one row do not leak into the next.
    std::unique_ptr<WizardPhone> phone;

    // Looks the state up on each call instead of caching it. A logout replaces the object, as
    // newSessionScope() shows, so a reference taken before one must not be used afterwards.
    CallWizardState &state() { return phone->state(); }

    // A linked, answered incoming call from the standard caller.
    bool liveCall()
    {
        // Returns a bool rather than using QVERIFY, which would leave only this helper. Callers
        // wrap it in QVERIFY so that a call that fails to come up stops the test itself.
        if (!phone->answerCall())
            return false;
        // Being answered is not enough: the platform id arrives later. Without this wait
        // linkedCallID() could still be empty, and the bodies that expect callId "p1" would fail
        // by timing.
        return QTest::qWaitFor([this] { return phone->model->pbxCallID.get() == u"p1"; }, 5000);
    }

private Q_SLOTS:
    void init()
    {
        // The environment is reset before the phone is built on it, and cleanup() has already
        // destroyed the previous phone by then.
        env.reset();
        phone = std::make_unique<WizardPhone>();
        phone->env = &env;
        QVERIFY(phone->setUpWizard(env));
        // The baseline for all tests: a signed-in attention that serves. After a logout the new
        // state reports the opposite.
        QVERIFY(state().serving());
    }
    // Runs after a failed check too, so the next init() does not reset the environment under a
    // live phone.
    void cleanup() { phone.reset(); }

    // Each transition of the step machine, from a fresh attention without a call.
    void stepMachine_data()
    {
        // A script is a comma-separated list of actions for act(). The other columns are the state
        // expected after the last action, and an empty string stands for an optional without a
        // value.
        QTest::addColumn<QString>("script");
        QTest::addColumn<Step>("step");
        QTest::addColumn<QString>("patientID");
        QTest::addColumn<QStringList>("bookings");
        QTest::addColumn<QString>("booking");
        QTest::addColumn<QString>("moving");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<QString>("notes");

        const QStringList both{"b-old", "b-moved"};
        QTest::newRow("ready") << "ready" << Step::slot << "pa-1" << both << ""
                               << ""
                               << ""
                               << "control";
        // patientReschedule() takes the booking to move and a typification but no notes, so
        // "moving" is set and the notes stay empty, the reverse of the "ready" row.
        QTest::newRow("reschedule") << "reschedule" << Step::slot << "pa-1" << both << ""
                                    << "b-moved"
                                    << ""
                                    << "";
        // Going back keeps "pa-1", its bookings and the notes. The logged result then brings its
        // own patient, "pa-9", which replaces the patient alone: the two bookings and "control"
        // stay.
        QTest::newRow("patient logged replaces the patient")
            << "ready,back,patientLogged" << Step::logged << "pa-9" << both << ""
            << ""
            << "general_info"
            << "control";
        QTest::newRow("draft stays") << "draft" << Step::patient << "" << QStringList() << ""
                                     << ""
                                     << ""
                                     << "";
        // Leaving the slot step drops the pending move: "b-moved" is no longer in the moving
        // column, yet it is still in the list of bookings because nothing was booked.
        QTest::newRow("back keeps the patient") << "reschedule,back" << Step::patient << "pa-1" << both << ""
                                                << ""
                                                << ""
                                                << "";
        // The new booking goes to the front: "b-old, b-moved" becomes "b-new, b-old, b-moved". No
        // move was pending, so nothing is taken out.
        QTest::newRow("booked merges") << "ready,booked" << Step::done << "pa-1"
                                       << QStringList{"b-new", "b-old", "b-moved"} << "b-new"
                                       << ""
                                       << ""
                                       << "control";
        // With a move pending, "b-new" takes the place of "b-moved", which leaves the list. The
        // moving booking itself stays set at the done step, so that it is still known what was
        // rescheduled.
        QTest::newRow("moved drops the old booking")
            << "reschedule,booked" << Step::done << "pa-1" << QStringList{"b-new", "b-old"} << "b-new"
            << "b-moved"
            << ""
            << "";
        // The result logged at the slot step carries no patient, and an empty one does not
        // overwrite the current "pa-1". Compare the row above where a result with a patient
        // replaces it.
        QTest::newRow("slot logged keeps the patient") << "ready,slotLogged" << Step::logged << "pa-1" << both << ""
                                                       << ""
                                                       << "no_availability"
                                                       << "control";
        // Another booking for the same patient: the list keeps the outcome of the move, while the
        // last booking and the pending move are cleared. Without that the second booking would
        // count as a reschedule of "b-moved" again.
        QTest::newRow("done, another") << "reschedule,booked,doneAnother" << Step::slot << "pa-1"
                                       << QStringList{"b-new", "b-old"} << ""
                                       << ""
                                       << ""
                                       << "";
        QTest::newRow("edit patient from slot") << "reschedule,edit" << Step::patient << "pa-1" << both << ""
                                                << ""
                                                << ""
                                                << "";
        // Editing the patient from the done step changes the step but keeps the booking just made,
        // unlike "done, another", which clears it.
        QTest::newRow("edit patient from done")
            << "ready,booked,edit" << Step::patient << "pa-1" << QStringList{"b-new", "b-old", "b-moved"} << "b-new"
            << ""
            << ""
            << "control";
        // Tab index 1 is the slot step. Going back by tab keeps "b-new" as the current booking, so
        // it is plain navigation and not the start of another booking.
        QTest::newRow("earlier tab") << "ready,booked,tab1" << Step::slot << "pa-1"
                                     << QStringList{"b-new", "b-old", "b-moved"} << "b-new"
                                     << ""
                                     << ""
                                     << "control";
        QTest::newRow("tab of the current step") << "ready,tab1" << Step::slot << "pa-1" << both << ""
                                                 << ""
                                                 << ""
                                                 << "control";
        // Returning from the logged step clears the logged result but keeps the patient "pa-9", so
        // the agent can go on with the same person.
        QTest::newRow("logged, another") << "patientLogged,loggedAnother" << Step::patient << "pa-9" << QStringList()
                                         << ""
                                         << ""
                                         << ""
                                         << "";
        // finish() empties the whole attention, the list of bookings and the notes included, where
        // the "another" actions keep the patient.
        QTest::newRow("finish from done") << "ready,booked,finish" << Step::patient << "" << QStringList() << ""
                                          << ""
                                          << ""
                                          << "";
        QTest::newRow("finish from logged") << "ready,slotLogged,finish" << Step::patient << "" << QStringList() << ""
                                            << ""
                                            << ""
                                            << "";
        // Callbacks of a step that is no longer shown change nothing.
        QTest::newRow("booked while at the patient step") << "booked" << Step::patient << "" << QStringList() << ""
                                                          << ""
                                                          << ""
                                                          << "";
        // The draft callback belongs to the patient step. Arriving at the slot step it leaves
        // step, patient, bookings and notes as "ready" set them.
        QTest::newRow("draft while at the slot step") << "ready,draft" << Step::slot << "pa-1" << both << ""
                                                      << ""
                                                      << ""
                                                      << "control";
        // The logged step cannot be left by a tab: index 0 neither goes back to the patient nor
        // clears "general_info".
        QTest::newRow("tabs from logged") << "patientLogged,tab0" << Step::logged << "pa-9" << QStringList() << ""
                                          << ""
                                          << "general_info"
                                          << "";
    }
    void stepMachine()
    {
        QFETCH(QString, script);
        QFETCH(Step, step);
        QFETCH(QString, patientID);
        QFETCH(QStringList, bookings);
        QFETCH(QString, booking);
        QFETCH(QString, moving);
        QFETCH(QString, logged);
        QFETCH(QString, notes);
        CallWizardState &s = state();
        // Actions run back to back with no event loop in between, so the columns describe what the
        // methods do synchronously. The answer to a booking's typification is not waited for here.
        for (const QString &action : script.split(u','))
            act(s, action);
        QCOMPARE(s.step.get(), step);
        QCOMPARE(s.patient->has_value() ? s.patient.get()->id : QString(), patientID);
        QCOMPARE(ids(s.bookings.get()), bookings);
        QCOMPARE(s.booking->has_value() ? s.booking.get()->id : QString(), booking);
        QCOMPARE(s.moving->has_value() ? s.moving.get()->id : QString(), moving);
        QCOMPARE(s.logged->has_value() ? s.logged.get()->typification : QString(), logged);
        QCOMPARE(s.requestNotes.get(), notes);
        // The draft and the typification of a move have no column of their own, so they are
        // checked for the exact one-action scripts that set them.
        if (script == u"draft")
            QCOMPARE(s.draftKind.get(), (WizDraft{"cancellation", "no puede"}));
        if (script == u"reschedule")
            QCOMPARE(s.moveTypification.get(), "scheduled_info");
    }

    void startOverResetsEverything()
    {
        CallWizardState &s = state();
        act(s, "reschedule");
        act(s, "booked");
        // A booking is typified even without a call. Waiting for the id gives startOver()
        // something to clear and makes sure that no answer is still on its way when the fields are
        // compared.
        QTRY_COMPARE(s.typificationID.get(), "t-1");
        const QUuid token = s.resetToken.get();
        // Set by hand because the booking went through and left no error to reset.
        s.error.set(QStringLiteral("x"));
        s.startOver(true);
        QCOMPARE(s.step.get(), Step::patient);
        QVERIFY(!s.patient->has_value() && s.bookings->isEmpty() && !s.booking->has_value());
        QVERIFY(!s.moving->has_value() && !s.logged->has_value());
        QVERIFY(s.error->isEmpty() && s.requestNotes->isEmpty() && s.typificationID->isEmpty());
        // The reschedule had set "scheduled_info"; a restart goes back to the kind of a plain
        // booking.
        QCOMPARE(s.moveTypification.get(), "appointment_request");
        QCOMPARE(s.draftKind.get(), WizDraft());
        // The argument tells whether the caller is kept: true leaves ignoreLastCall off, false
        // turns it on, after which callPhone() no longer offers the last caller.
        QVERIFY(!s.ignoreLastCall.get());
        // The token changes with the restart, so whoever compares it can tell the new attention
        // from the one before, even when all other fields are equal.
        QVERIFY(s.resetToken.get() != token);
        s.startOver(false);
        QVERIFY(s.ignoreLastCall.get());
    }

    // The call the attention serves, the caller's digits and the IVR data.
    void linkedCallAndCaller()
    {
        CallWizardState &s = state();
        QCOMPARE(s.linkedCallID(), QString());
        QVERIFY(liveCall());
        QCOMPARE(s.linkedCallID(), "p1");
        QCOMPARE(s.callPhone(), "3001234567");

        phone->model->callKind.set(CallKind::transfer);
        QCOMPARE(s.linkedCallID(), "p1");
        // The model still holds "p1" here. The kind of call alone hides both the link and the
        // caller's number, while a transfer keeps the link like an external call.
        phone->model->callKind.set(CallKind::internal);
        QCOMPARE(s.linkedCallID(), QString());
        QCOMPARE(s.callPhone(), QString());
        phone->model->callKind.set(CallKind::external);

        // "Volver a empezar atención" during the call keeps the caller; finish() forgets it but still links.
        phone->model->attentionResetToken.set(QUuid::createUuid());
        // The state reacts to the model's reset token rather than to a direct call, hence the wait
        // instead of a plain comparison.
        QTRY_VERIFY(!s.ignoreLastCall.get());
        QCOMPARE(s.callPhone(), "3001234567");
        // With a live call finish() does more than reset the steps: it marks the linked call as
        // resolved and hangs up. The link outlives it because the model has not yet seen the call
        // end, whereas the phone number is dropped through ignoreLastCall.
        s.finish();
        QCOMPARE(phone->model->resolvedCallID.get(), "p1");
        QCOMPARE(phone->hangups(), 1);
        QVERIFY(s.ignoreLastCall.get());
        QCOMPARE(s.callPhone(), QString());
        QCOMPARE(s.linkedCallID(), "p1");
    }

    // The body each flow sends: six keys, trimmed notes, empty ones dropped, the linked call id rule.
    void typificationBodies_data()
    {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<CallKind>("kind");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QJsonObject>("body");

        // The two keys that tie a body to the call. They come as a pair: the row of the internal
        // call has neither.
        const QJsonObject call{{"callId", "p1"}, {"callerPhone", "3001234567"}};
        const auto with = [&call](QJsonObject body, bool linked = true) {
            if (linked) {
                for (auto it = call.begin(); it != call.end(); ++it)
                    body.insert(it.key(), it.value());
            }
            return body;
        };
        // Blanks and line breaks trim to nothing, and the body then has no notes key at all rather
        // than an empty string.
        QTest::newRow("gate, blanks, no patient")
            << "gate" << CallKind::external << " \n\t " << with({{"typification", "general_info"}});
        QTest::newRow("gate, patient, notes trimmed")
            << "gatePatient" << CallKind::external << "  llamará luego\n"
            << with({{"typification", "general_info"}, {"patientId", "pa-1"}, {"notes", "llamará luego"}});
        QTest::newRow("gate, transfer call")
            << "gate" << CallKind::transfer << "" << with({{"typification", "general_info"}});
        QTest::newRow("booking, no notes")
            << "booking" << CallKind::external << ""
            << with({{"typification", "appointment_request"}, {"patientId", "pa-1"}, {"appointmentId", "b-new"}});
        // The call was linked before its kind changed, so this shows that the kind at sending time
        // decides: no callId and no callerPhone. The notes are trimmed as in the other flows.
        QTest::newRow("booking, internal call")
            << "booking" << CallKind::internal << " control "
            << QJsonObject{{"typification", "appointment_request"}, {"patientId", "pa-1"}, {"appointmentId", "b-new"},
                   {"notes", "control"}};
        // A reschedule sends a fixed note of its own. Typed notes are appended after " · ", so
        // "tarde" gives "Reprogramó la cita · tarde".
        QTest::newRow("reschedule, no notes") << "reschedule" << CallKind::external << ""
                                              << with({{"typification", "scheduled_info"}, {"patientId", "pa-1"},
                                                     {"appointmentId", "b-new"}, {"notes", "Reprogramó la cita"}});
        QTest::newRow("reschedule, notes") << "reschedule" << CallKind::external << "tarde"
                                           << with({{"typification", "scheduled_info"}, {"patientId", "pa-1"},
                                                  {"appointmentId", "b-new"}, {"notes", "Reprogramó la cita · tarde"}});
        // Two blanks still count as typed notes: the separator is added first and the trimming
        // comes last, which leaves the note ending in "·".
        QTest::newRow("reschedule, blank notes") << "reschedule" << CallKind::external << "  "
                                                 << with({{"typification", "scheduled_info"}, {"patientId", "pa-1"},
                                                        {"appointmentId", "b-new"}, {"notes", "Reprogramó la cita ·"}});
        QTest::newRow("ended call") << "ended" << CallKind::external << " nota "
                                    << QJsonObject{{"typification", "cancellation"}, {"patientId", "pa-1"},
                                           {"notes", "nota"}, {"callId", "p1"}, {"callerPhone", "3001234567"}};
    }
    void typificationBodies()
    {
        QFETCH(QString, flow);
        QFETCH(CallKind, kind);
        QFETCH(QString, notes);
        QFETCH(QJsonObject, body);
        CallWizardState &s = state();
        QVERIFY(liveCall());
        // Set after liveCall(), which needs the call to be linked first. From here on the kind is
        // the one difference between rows of the same flow.
        phone->model->callKind.set(kind);
        if (flow == u"gate") {
            QVERIFY(awaitTask(s.registerAndHangup(QStringLiteral("general_info"), notes)).succeeded());
        } else if (flow == u"gatePatient") {
            // Puts a patient into the attention without sending anything: the one body compared at
            // the end is that of registerAndHangup(). loggedAnother() then leaves the logged step
            // and keeps the patient.
            s.patientLogged(WizLogged{QStringLiteral("general_info"), patient(), std::nullopt});
            s.loggedAnother();
            QVERIFY(awaitTask(s.registerAndHangup(QStringLiteral("general_info"), notes)).succeeded());
        } else if (flow == u"booking" || flow == u"reschedule") {
            if (flow == u"booking")
                s.patientReady(patient(), {}, notes);
            else {
                // patientReschedule() has no notes parameter, so the notes are first stored by
                // patientReady() and survive the step back. That is how "tarde" gets into the body
                // of a move.
                s.patientReady(patient(), {}, notes);
                s.slotBack();
                s.patientReschedule(patient(), {}, booking("b-moved"), QStringLiteral("scheduled_info"));
            }
            s.slotBooked(booking("b-new"));
            // slotBooked() sends in the background and returns no task to wait for, so the id is
            // the sign that the platform has answered.
            QTRY_COMPARE(s.typificationID.get(), "t-1");
        } else {
            s.patientLogged(WizLogged{QStringLiteral("general_info"), patient(), std::nullopt});
            s.loggedAnother();
            // Removes any mark the steps above left on the call, so that it ends untypified and
            // its record is still to be registered.
            phone->model->resolvedCallID.set(QString());
            phone->endCall();
            QVERIFY(phone->model->lastEnded->has_value());
            QVERIFY(awaitTask(s.registerEnded(*phone->model->lastEnded.get(), QStringLiteral("cancellation"), notes))
                        .succeeded());
        }
        // Compares the whole list: exactly one request, with no key more or less than expected.
        QCOMPARE(phone->typifications(), QList<QJsonObject>{body});
    }

    // At the hang-up gate: a registration closes the gate, logs the call and hangs up; the call then ends
    // resolved and no dropped call follows it.
    void gateRegistration()
    {
        CallWizardState &s = state();
        QVERIFY(liveCall());
        s.patientReady(patient(), {}, QString());
        // With a call that still needs its typification, the request opens the gate and is held
        // there: the hang-up count stays at 0 until the registration succeeds.
        phone->model->requestHangup();
        QVERIFY(s.gateShown());
        QCOMPARE(phone->hangups(), 0);

        QVERIFY(awaitTask(s.registerAndHangup(QStringLiteral("scheduled_info"), QString())).succeeded());
        QCOMPARE(s.step.get(), Step::logged);
        // The call to registerAndHangup() names no patient; the logged result takes the one from
        // the attention.
        QCOMPARE(s.logged.get(), (WizLogged{"scheduled_info", patient(), std::nullopt}));
        QVERIFY(!phone->model->hangupGateOpen.get());
        QCOMPARE(phone->model->resolvedCallID.get(), "p1");
        QCOMPARE(phone->hangups(), 1);

        phone->endCall();
        // The ended call inherits the mark that was set while the call was up. This flag is what
        // keeps the next caller from triggering a dropped-call record.
        QVERIFY(phone->model->lastEnded->has_value() && phone->model->lastEnded.get()->resolved);
        QVERIFY(s.endedResolved());
        phone->ring();
        QTRY_COMPARE(s.step.get(), Step::patient);
        QVERIFY(!phone->model->lastEnded->has_value());
        QCOMPARE(phone->typifications().size(), 1);
    }

    // A refused registration at the gate: its message, the call still up, the gate open, nothing changed.
    void gateFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("message");
        // An answer with an error text is shown to the agent word for word. The next row has a
        // body that is not JSON, so the message is built from the status instead.
        QTest::newRow("platform error") << 422 << QByteArray(R"({"error":"Tipificación inválida."})")
                                        << "Tipificación inválida.";
        QTest::newRow("plain status") << 500 << QByteArray("oops") << "PBX respondió HTTP 500.";
        // A success status is not enough. Without an id the registration counts as failed, and the
        // call must stay up just as it does after a 422 or 500.
        QTest::newRow("answer without id")
            << 201 << QByteArray(R"({"requestId":"r"})")
            << "La respuesta del servidor no tiene el formato esperado: el campo «id» falta.";
    }
    void gateFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, message);
        CallWizardState &s = state();
        QVERIFY(liveCall());
        s.patientReady(patient(), {}, QString());
        phone->model->requestHangup();
        phone->typifyStatus = status;
        phone->typifyAnswer = answer;
        const auto outcome = awaitTask(s.registerAndHangup(QStringLiteral("general_info"), QString()));
        // The task ended with an error and was not cancelled: the attention is still the one that
        // started it, so the message has somewhere to be shown.
        QVERIFY(outcome.finished && outcome.error);
        QCOMPARE(outcome.message(), message);
        // The steps are as they were before the attempt, so the agent can correct the entry and
        // register again from the open gate.
        QCOMPARE(s.step.get(), Step::slot);
        QVERIFY(s.gateShown());
        QCOMPARE(phone->hangups(), 0);
        QCOMPARE(phone->model->resolvedCallID.get(), QString());
    }

    // Finishing after a refused booking typification hangs up (the booking stands for the call, so nothing asks
    // first), but the call's record is still owed: the ended-call panel asks for its typification.
    void finishAfterARefusedBookingTypification()
    {
        CallWizardState &s = state();
        QVERIFY(liveCall());
        phone->typifyStatus = 500;
        s.patientReady(patient(), {}, QString());
        s.slotBooked(booking("b-new"));
        // Waits for the refusal before finishing. Finishing with the answer still on its way is
        // another path, covered by the "finish" row of lateBookingAnswer().
        QTRY_VERIFY(!s.error->isEmpty());
        s.finish();
        QCOMPARE(phone->hangups(), 1);
        phone->endCall();
        QVERIFY(phone->model->lastEnded->has_value());
        QVERIFY(!s.endedResolved());
        QVERIFY(s.endedBooked());
        // The attention has started over; the ended call is still its booking, and registered so.
        QCOMPARE(s.step.get(), Step::patient);
        QCOMPARE(s.endedStart(), QStringLiteral("appointment_request"));
        phone->typifyStatus = 201;
        // Forgets the refused request, so the count below covers the panel's registration alone.
        phone->server.clearRequests();
        const EndedCall ended = *phone->model->lastEnded.get();
        // The kind and the notes are all that is passed. The attention is already empty, so "pa-1"
        // and "b-new" in the body come from what was kept for the ended call.
        QVERIFY(awaitTask(s.registerEnded(ended, QStringLiteral("appointment_request"), QString())).succeeded());
        const QJsonObject booked{{"typification", "appointment_request"}, {"patientId", "pa-1"},
            {"appointmentId", "b-new"}, {"callId", "p1"}, {"callerPhone", "3001234567"}};
        QCOMPARE(phone->typifications().size(), 1);
        QCOMPARE(phone->typifications().first(), booked);
    }

    // The call goes down while the gate's registration is on its way, in the same attention: the call is
    // logged, nothing else is hung up, and no dropped-call typification follows for it.
    void callEndsDuringTheGateRegistration()
    {
        CallWizardState &s = state();
        QVERIFY(liveCall());
        phone->model->requestHangup();
        phone->typifyDelay = 300ms;
        // Starts the task without waiting for it, unlike awaitTask(), so the test can change the
        // call while the answer is held back.
        auto pending = startTask(s.registerAndHangup(QStringLiteral("general_info"), QString()));
        // The request must have reached the platform before the call ends. Otherwise the test
        // could cover a registration that was never sent.
        QVERIFY(phone->server.waitForRequests(1));
        phone->endCall();
        QVERIFY(pending.wait());
        QVERIFY(pending.outcome().succeeded());
        QCOMPARE(s.step.get(), Step::logged);
        // The call was already down when the answer came, so a hang-up at this point would have no
        // call of its own to end.
        QCOMPARE(phone->hangups(), 0);
        QVERIFY(!phone->model->hangupGateOpen.get());
        QVERIFY(s.endedResolved());
        phone->typifyDelay = 0ms;
        phone->ring();
        QTRY_VERIFY(!phone->model->lastEnded->has_value());
        // Gives a wrong second request time to arrive. A count checked at once would pass before
        // it could be sent.
        QTest::qWait(100);
        QCOMPARE(phone->typifications().size(), 1);
    }

    // The attention is restarted while the gate's registration is on its way, the call still up: once
    // registered the call is marked typified and hung up, and the restarted wizard keeps its own step.
    void restartDuringTheGateRegistration()
    {
        CallWizardState &s = state();
        QVERIFY(liveCall());
        s.patientReady(patient(), {}, QString());
        phone->model->requestHangup();
        phone->typifyDelay = 300ms;
        auto pending = startTask(s.registerAndHangup(QStringLiteral("general_info"), QString()));
        QVERIFY(phone->server.waitForRequests(1));
        // The restart touches the wizard, not the call: "p1" is still up. The pending registration
        // therefore still has to mark and hang up that call but may no longer write its result
        // into the steps.
        s.startOver(true);
        QVERIFY(pending.wait());
        QVERIFY(pending.outcome().succeeded());
        QCOMPARE(phone->hangups(), 1);
        QCOMPARE(phone->model->resolvedCallID.get(), "p1");
        QVERIFY(!phone->model->hangupGateOpen.get());
        QCOMPARE(s.step.get(), Step::patient);
        QCOMPARE(s.logged.get(), std::nullopt);
        phone->typifyDelay = 0ms;
    }

    // A booking whose typification is refused: the error line, and the call's record is still owed. The booking
    // stands for the call, so the hang-up goes through without the gate (which offers no booking kind), and the
    // ended call is not shown as registered: its panel registers the booking's record.
    void bookingTypificationRefused()
    {
        CallWizardState &s = state();
        QVERIFY(liveCall());
        // Set before the booking because slotBooked() sends its typification by itself.
        phone->typifyStatus = 503;
        phone->typifyAnswer = R"({"error":"Servicio de citas no disponible."})";
        s.patientReady(patient(), {}, QString());
        s.slotBooked(booking("b-new"));
        QCOMPARE(s.step.get(), Step::done);
        // The booking itself stands, so the step is done, and the error joins a fixed opening with
        // the platform's own text.
        QTRY_COMPARE(s.error.get(), "La cita quedó, pero no la tipificación: Servicio de citas no disponible.");
        QCOMPARE(s.typificationID.get(), QString());
        // Two separate questions: the attention has no typification, yet the call may be hung up
        // without one because a booking exists. Treating them as one would either trap the agent
        // at the gate or lose the record that is owed.
        QVERIFY(!s.attentionTypified());
        QVERIFY(!phone->model->mustTypifyBeforeHangup());
        phone->model->requestHangup();
        QVERIFY(!phone->model->hangupGateOpen.get());
        QVERIFY(!s.gateShown());
        QCOMPARE(phone->hangups(), 1);

        // The error stays through step changes until a restart.
        s.doneAnother();
        QCOMPARE(s.error.get(), "La cita quedó, pero no la tipificación: Servicio de citas no disponible.");
        s.startOver(true);
        QCOMPARE(s.error.get(), QString());
    }

    // The agent hung up while the booking's typification was on its way, and it is refused: the ended call is
    // not left marked as registered.
    void bookingTypificationRefusedAfterTheCall()
    {
        CallWizardState &s = state();
        QVERIFY(liveCall());
        phone->typifyStatus = 500;
        phone->typifyAnswer = "{}";
        phone->typifyDelay = 300ms;
        s.patientReady(patient(), {}, QString());
        s.slotBooked(booking("b-new"));
        // The call is marked as soon as the booking's request goes out, before any answer. That
        // lets the hang-up below through without the gate.
        QCOMPARE(phone->model->resolvedCallID.get(), "p1");
        phone->model->requestHangup();
        QCOMPARE(phone->hangups(), 1);
        phone->endCall();
        // The ended call takes over the early mark. When the refusal arrives, the mark has to be
        // withdrawn from lastEnded too, since the call is no longer up.
        QVERIFY(phone->model->lastEnded.get()->resolved);
        QTRY_VERIFY(!s.error->isEmpty());
        QVERIFY(!phone->model->lastEnded.get()->resolved);
        QVERIFY(!s.endedResolved());
    }

    // A new caller while the previous answered call ended untypified.
    void droppedCall_data()
    {
        // Besides actions for act(), the script may hold two flags that the test reads itself:
        // "refused" for the booking's typification and "handed over" for a panel registration in
        // flight.
        QTest::addColumn<QString>("before");
        // What is posted for the ended call; nothing when empty.
        QTest::addColumn<QJsonObject>("posted");
        const QJsonObject dropped{{"typification", "dropped_call"}, {"callId", "p1"}, {"callerPhone", "3001234567"}};
        QTest::newRow("at the patient step") << "" << dropped;
        QTest::newRow("at the slot step") << "ready" << dropped;
        // A booking with an accepted record has typified the call already, so the next caller must
        // not add a second one, even with the mark removed.
        QTest::newRow("at the done step") << "ready,booked" << QJsonObject();
        QTest::newRow("at the logged step") << "ready,slotLogged" << QJsonObject();
        // A booking cancelled while the kind was still a request: the call was that cancellation.
        QTest::newRow("after a cancelled booking")
            << "cancelled"
            << QJsonObject{{"typification", "cancellation"}, {"patientId", "pa-1"}, {"appointmentId", "b-old"},
                   {"callId", "p1"}, {"callerPhone", "3001234567"}};
        // A call that booked is its booking, also when the platform refused the booking's record; so is the
        // stand-in for a registration of the ended call handed over to the next call and refused.
        const QJsonObject booked{{"typification", "appointment_request"}, {"patientId", "pa-1"},
            {"appointmentId", "b-new"}, {"callId", "p1"}, {"callerPhone", "3001234567"}};
        QTest::newRow("after a booking whose record was refused") << "refused,ready,booked" << booked;
        QTest::newRow("after a booking whose record was refused, registration handed over")
            << "refused,ready,booked,handed over" << booked;
    }
    void droppedCall()
    {
        QFETCH(QString, before);
        QFETCH(QJsonObject, posted);
        CallWizardState &s = state();
        QVERIFY(liveCall());
        // Splitting an empty string gives one empty element, which act() would report as an
        // unknown action. An empty script therefore becomes an empty list.
        const QStringList actions = before.isEmpty() ? QStringList() : before.split(u',');
        const bool refused = actions.contains(u"refused");
        const bool handedOver = actions.contains(u"handed over");
        if (refused) {
            phone->typifyStatus = 500;
            phone->typifyAnswer = R"({"error":"No."})";
        }
        for (const QString &action : actions) {
            if (action != u"refused" && action != u"handed over")
                act(s, action);
        }
        if (refused) {
            // The refusal must have been received before the platform is switched back to
            // accepting; otherwise the booking could end up registered after all.
            QTRY_VERIFY(!s.error->isEmpty());
            phone->typifyStatus = 201;
            phone->typifyAnswer = R"({"id":"t-1"})";
        } else if (actions.contains(u"booked")) {
            QTRY_COMPARE(s.typificationID.get(), "t-1");
        }
        // Whatever the steps did, the call ends untypified.
        phone->model->resolvedCallID.set(QString());
        phone->endCall();
        // Lets the polling stop before the request log is cleared, so that what is counted below
        // was sent after the call had ended.
        QTRY_VERIFY(!phone->polling());
        phone->server.clearRequests();
        QVERIFY(phone->model->lastEnded->has_value());
        QVERIFY(!phone->model->lastEnded.get()->resolved);

        // The ended-call panel's registration is on its way when the next caller rings, and is refused.
        std::optional<testing::PendingTask<void>> registering;
        // The platform's refusal is held until the next caller has rung, however slow the machine.
        testing::ReplyGate refusal;
        if (handedOver) {
            phone->typifyStatus = 500;
            phone->typifyGate = &refusal;
            // Started but not waited for: the gate holds the answer, so the registration is
            // certain to be in flight when the next caller rings.
            registering.emplace(
                s.registerEnded(*phone->model->lastEnded.get(), QStringLiteral("general_info"), QString()));
            QVERIFY(phone->server.waitForRequests(1));
        }
        phone->ring();
        QTRY_VERIFY(!phone->model->lastEnded->has_value());
        QCOMPARE(s.step.get(), Step::patient);
        // A new caller restarts the attention with the caller kept, so the phone number offered is
        // that of the second call and not of "p1".
        QVERIFY(!s.ignoreLastCall.get());
        QCOMPARE(s.callPhone(), "3109876543");
        if (registering) {
            refusal.open();
            QVERIFY(registering->wait());
            // The attention that asked is gone, so the refusal ends as cancelled and not as an
            // error shown to the agent during the next call. The record owed to the first call is
            // then sent in its place.
            QVERIFY(registering->outcome().cancelled());
            phone->typifyStatus = 201;
            // The gate is a local of this test, so the phone must let go of its address before the
            // function returns.
            phone->typifyGate = nullptr;
        }
        const qsizetype sent = registering ? 2 : 1;
        if (!posted.isEmpty()) {
            QTRY_COMPARE(phone->typifications().size(), sent);
            QCOMPARE(phone->typifications().last(), posted);
        } else {
            QTest::qWait(100);
            QVERIFY(phone->typifications().isEmpty());
        }
    }

    // An outgoing call restarts the attention while it is being placed, also when the engine's next event
    // was already waiting when the call was named.
    void outgoingCallWhileDialling()
    {
        CallWizardState &s = state();
        QVERIFY(liveCall());
        phone->endCall();
        // engineCallback() is static and is given no model, so the events below reach this phone
        // only if its model is the active one.
        QCOMPARE(PhoneModel::active(), phone->model.get());
        // Both callbacks get a pointer into this array, so it has to outlive them; a temporary
        // would be gone after the first statement.
        const QByteArray peer = secondURI.toUtf8();
        PhoneModel::engineCallback("outgoing", peer.constData(), "call-2", 0);
        // Sent without returning to the event loop, so "ringing" is already queued when the new
        // call is first handled. The attention must still notice that a new call began.
        PhoneModel::engineCallback("ringing", peer.constData(), "call-2", 0);
        QTRY_COMPARE(phone->model->callState.get(), "ringing");
        QTRY_COMPARE(phone->typifications().size(), 1);
        QCOMPARE(phone->typifications().first().value("callId").toString(), "p1");
        QVERIFY(!phone->model->lastEnded->has_value());
        // For an outgoing call the phone number is that of the person being called.
        QCOMPARE(s.callPhone(), "3109876543");
    }

    // New SIP call ids that must not restart the attention.
    void noRestart_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("internal call") << "internal";
        QTest::newRow("outgoing, already answered") << "active";
        QTest::newRow("during a consult") << "consult";
        QTest::newRow("call ended") << "ended";
    }
    void noRestart()
    {
        QFETCH(QString, change);
        CallWizardState &s = state();
        if (change == u"ended") {
            // Here it is the end of the call that must not restart: the agent still sees the slot
            // step and its patient, and nothing is posted until another call comes.
            QVERIFY(liveCall());
            s.patientReady(patient(), {}, QString());
            phone->endCall();
        } else {
            s.patientReady(patient(), {}, QString());
            // Each variant differs from a call that would restart in one respect: its kind, a
            // consult under way, or a state past dialling.
            phone->model->callKind.set(change == u"internal" ? CallKind::internal : CallKind::external);
            if (change == u"consult")
                phone->model->consult.set(Consult{QStringLiteral("caller"), QDateTime::currentDateTimeUtc(), "Luis"});
            phone->model->inbound.set(change == u"consult");
            phone->model->callState.set(change == u"active" ? QStringLiteral("active") : QStringLiteral("dialing"));
            // Set last because the change of the SIP id is what is being tested. The kind,
            // direction and state have to be in place when it is noticed.
            phone->model->sipID.set(QStringLiteral("call-x"));
        }
        // Leaves the event loop time to deliver a restart, if there were one, before the step is
        // compared.
        QTest::qWait(50);
        QCOMPARE(s.step.get(), Step::slot);
        QVERIFY(phone->typifications().isEmpty());
    }

    // The answer of a booking's typification of an earlier attention never lands in the current one.
    void lateBookingAnswer_data()
    {
        QTest::addColumn<QString>("restart");
        QTest::addColumn<int>("status");
        QTest::newRow("restart, success") << "restart" << 201;
        QTest::newRow("restart, failure") << "restart" << 500;
        QTest::newRow("new caller, success") << "caller" << 201;
        QTest::newRow("new caller, failure") << "caller" << 500;
        // Finishing ends the attention and hangs up in one go, so the refusal arrives with the
        // call already ended and the steps empty.
        QTest::newRow("finish, failure") << "finish" << 500;
    }
    void lateBookingAnswer()
    {
        QFETCH(QString, restart);
        QFETCH(int, status);
        CallWizardState &s = state();
        QVERIFY(liveCall());
        phone->typifyDelay = 300ms;
        phone->typifyStatus = status;
        phone->typifyAnswer = status == 201 ? QByteArray(R"({"id":"t-old"})") : QByteArray(R"({"error":"No."})");
        s.patientReady(patient(), {}, QString());
        s.slotBooked(booking("b-new"));
        QVERIFY(phone->server.waitForRequests(1));
        if (restart == u"restart") {
            // The call stays up in this variant, so its record can still be asked for after the
            // hang-up further down.
            phone->model->attentionResetToken.set(QUuid::createUuid());
        } else if (restart == u"finish") {
            s.finish();
            phone->endCall();
        } else {
            // The booking has already marked the call, so this goes straight through without the
            // gate, and the next caller finds an ended call.
            phone->model->requestHangup();
            phone->endCall();
            phone->ring();
        }
        QTRY_COMPARE(s.step.get(), Step::patient);
        // Outlasts the 300 ms for which the answer is held, so the late answer has landed when the
        // fields are checked.
        QTest::qWait(500);
        // Holds for both outcomes: "t-old" must not show up as the id of the new attention, nor
        // the refusal as its error line.
        QCOMPARE(s.typificationID.get(), QString());
        QCOMPARE(s.error.get(), QString());
        if (status == 201) {
            QVERIFY(phone->model->message->isEmpty());
        } else {
            // The agent is still told, in the notice line, and the call's record is still owed: its ended-call panel
            // (after a hang-up that needs no gate) starts from the booking's record.
            QCOMPARE(phone->model->message.get(), "La cita quedó, pero no la tipificación: No.");
            // Applies when the first call is still up, as after a restart. It is hung up here so
            // that its ended-call panel can be examined in the same way as after finish().
            if (phone->model->inCall() && phone->model->pbxCallID.get() == u"p1") {
                phone->model->requestHangup();
                QVERIFY(!s.gateShown());
                phone->endCall();
            }
            // With a new caller the ended call has already been taken over and cleared, so there
            // is no panel left to check and the notice is the result.
            if (phone->model->lastEnded->has_value() && phone->model->lastEnded.get()->callID == u"p1") {
                QVERIFY(!s.endedResolved());
                QVERIFY(s.endedBooked());
                QCOMPARE(s.endedStart(), "appointment_request");
            }
        }
    }

    // Two bookings in one attention: only the latest one's typification id is kept.
    void onlyTheLatestBookingTypification()
    {
        CallWizardState &s = state();
        phone->typifyDelay = 300ms;
        phone->typifyAnswer = R"({"id":"t-first"})";
        s.patientReady(patient(), {}, QString());
        s.slotBooked(booking("b-1"));
        QVERIFY(phone->server.waitForRequests(1));
        // The first request has been received with its 300 ms delay, so the second is answered
        // sooner and the answers arrive in reverse order.
        phone->typifyDelay = 0ms;
        phone->typifyAnswer = R"({"id":"t-second"})";
        s.doneAnother();
        s.slotBooked(booking("b-2"));
        QTRY_COMPARE(phone->typifications().size(), 2);
        QTRY_COMPARE(s.typificationID.get(), "t-second");
        // By now the first answer has come in as well. "t-first" must be dropped, although the
        // attention is the same and only the booking differs.
        QTest::qWait(500);
        QCOMPARE(s.typificationID.get(), "t-second");
    }

    // The gate's registration is answered after the call ended and a new caller rang: the new call is neither
    // marked typified nor hung up, and the earlier call is typified exactly once.
    void lateGateAnswer_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("registered") << 201;
        QTest::newRow("refused") << 500;
    }
    void lateGateAnswer()
    {
        QFETCH(int, status);
        CallWizardState &s = state();
        QVERIFY(liveCall());
        phone->model->requestHangup();
        // Longer than in the other tests because the call has to end and a second one has to ring
        // before the answer is released.
        phone->typifyDelay = 400ms;
        phone->typifyStatus = status;
        auto pending = startTask(s.registerAndHangup(QStringLiteral("general_info"), QString()));
        QVERIFY(phone->server.waitForRequests(1));
        phone->endCall();
        QVERIFY(phone->model->lastEnded->has_value());
        model2ndCall();
        QVERIFY(pending.wait());
        // A success is reported as such even though the attention has moved on, since the record
        // exists. A refusal is cancelled, so no message reaches the new call.
        QVERIFY(status == 201 ? pending.outcome().succeeded() : pending.outcome().cancelled());
        QCOMPARE(s.step.get(), Step::patient);
        QCOMPARE(phone->model->resolvedCallID.get(), QString());
        // A late success would normally hang up. Here that would cut off the second caller, so the
        // count has to stay at 0.
        QCOMPARE(phone->hangups(), 0);
        // A refused registration falls back to the dropped-call typification; a registered one needs none.
        phone->typifyStatus = 201;
        phone->typifyDelay = 0ms;
        // After a refusal there are two requests: the refused "general_info" and the
        // "dropped_call" that replaces it. Both carry "p1", so the second caller's call is not
        // typified by either.
        QTRY_COMPARE(phone->typifications().size(), status == 201 ? 1 : 2);
        QTest::qWait(100);
        QCOMPARE(phone->typifications().size(), status == 201 ? 1 : 2);
        for (const QJsonObject &body : phone->typifications())
            QCOMPARE(body.value("callId").toString(), "p1");
        if (status != 201)
            QCOMPARE(phone->typifications().last().value("typification").toString(), "dropped_call");
    }

    // The ended-call panel's registration, with a new caller ringing while it is on its way.
    void endedRegistrationWhileANewCallerRings()
    {
        CallWizardState &s = state();
        QVERIFY(liveCall());
        phone->endCall();
        // Copied before the registration starts, because the model clears its own ended call when
        // the next caller rings.
        const EndedCall ended = *phone->model->lastEnded.get();
        phone->typifyDelay = 300ms;
        auto pending = startTask(s.registerEnded(ended, QStringLiteral("general_info"), QString()));
        QVERIFY(phone->server.waitForRequests(1));
        phone->ring();
        QTRY_VERIFY(!phone->model->lastEnded->has_value());
        QVERIFY(pending.wait());
        QVERIFY(pending.outcome().succeeded());
        // The panel's callbacks of the earlier call do not touch the new attention.
        act(s, "ready");
        // The attention was moved to the slot step first so that a reset would be visible:
        // clearEnded() for a call that is no longer the ended one must not send it back to the
        // patient step.
        s.keepEnded(ended);
        s.clearEnded(ended);
        QCOMPARE(s.step.get(), Step::slot);
        QTest::qWait(100);
        QCOMPARE(phone->typifications().size(), 1);
        QCOMPARE(phone->typifications().first().value("typification").toString(), "general_info");
    }

    // A refused registration of the ended call: its message for the panel, the ended call and the attention
    // as they were.
    void endedRegistrationRefused()
    {
        CallWizardState &s = state();
        QVERIFY(liveCall());
        act(s, "ready");
        phone->endCall();
        const EndedCall ended = *phone->model->lastEnded.get();
        phone->typifyStatus = 403;
        phone->typifyAnswer = R"({"error":"No tienes permiso para tipificar."})";
        const auto outcome = testing::awaitTask(s.registerEnded(ended, QStringLiteral("dropped_call"), QString()));
        QCOMPARE(outcome.message(), "No tienes permiso para tipificar.");
        // The ended call is still there and unresolved, so the panel stays open and the agent can
        // try again.
        QCOMPARE(phone->model->lastEnded.get(), ended);
        QCOMPARE(s.step.get(), Step::slot);
    }

    void clearAndKeepEnded()
    {
        CallWizardState &s = state();
        QVERIFY(liveCall());
        act(s, "ready");
        phone->endCall();
        const EndedCall ended = *phone->model->lastEnded.get();
        // The two ways to leave the panel: keepEnded() drops the ended call and goes on with the
        // attention at its step, while clearEnded() also starts over and forgets the caller.
        s.keepEnded(ended);
        QVERIFY(!phone->model->lastEnded->has_value());
        QCOMPARE(s.step.get(), Step::slot);
        // Put back by hand, since keepEnded() has just removed it and clearEnded() acts on the
        // call that the model holds.
        phone->model->lastEnded.set(ended);
        s.clearEnded(ended);
        QVERIFY(!phone->model->lastEnded->has_value());
        QCOMPARE(s.step.get(), Step::patient);
        QVERIFY(s.ignoreLastCall.get());
    }

    // A new session scope: a new state, and a late answer of the old session lands nowhere.
    void newSessionScope()
    {
        // A guarded pointer because the logout destroys this object; it turns null instead of
        // dangling.
        QPointer<CallWizardState> old = &state();
        QVERIFY(liveCall());
        phone->typifyDelay = 300ms;
        old->patientReady(patient(), {}, QString());
        old->slotBooked(booking("b-new"));
        QVERIFY(phone->server.waitForRequests(1));
        QVERIFY(awaitTask(phone->model->pbx().logout()).finished);
        CallWizardState &fresh = state();
        QVERIFY(&fresh != old.data());
        // The old state may live a little beyond the logout, so its destruction is waited for.
        // Until then the comparison above can still tell the two objects apart.
        QTRY_VERIFY(old.isNull());
        QCOMPARE(fresh.step.get(), Step::patient);
        QVERIFY(!fresh.serving());
        // The old session's answer is due within this time, with its state already destroyed. It
        // must reach neither the new state nor the notice line.
        QTest::qWait(500);
        QCOMPARE(fresh.typificationID.get(), QString());
        QCOMPARE(fresh.error.get(), QString());
        QVERIFY(phone->model->message->isEmpty());
    }

    // The dropped-call typification's failure shows nothing and is not retried.
    void droppedCallFailureIsSilent()
    {
        CallWizardState &s = state();
        QVERIFY(liveCall());
        phone->endCall();
        // Set once the call is down, so the refusal meets the dropped-call record that the next
        // caller sets off.
        phone->typifyStatus = 500;
        phone->ring();
        QTRY_COMPARE(phone->typifications().size(), 1);
        // Time for a second attempt to show up. The count must stay at 1, because this record is
        // sent in the background of a call the agent is already handling.
        QTest::qWait(100);
        QCOMPARE(phone->typifications().size(), 1);
        QVERIFY(s.error->isEmpty());
        QVERIFY(phone->model->message->isEmpty());
    }

private:
    // Rings the second caller and waits until the model has let go of the first call. It sits
    // outside the private slots, so QTest does not run it as a test. A check that fails in here
    // leaves this helper alone, not the test that called it.
    void model2ndCall()
    {
        phone->ring();
        // The new call has no platform id yet, so an empty link shows that "p1" is no longer the
        // call being served.
        QTRY_COMPARE(state().linkedCallID(), QString());
        QTRY_VERIFY(!phone->model->lastEnded->has_value());
    }
};

QTEST_MAIN(TestCallWizardState)
#include "tst_callwizardstate.moc"
