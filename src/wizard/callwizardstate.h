#pragma once

// The state of the in-call appointment wizard: one attention of a caller at a time (patient, slot, done,
// logged), its step machine, and the typification flows that leave every linked call typified on the platform.
//
// The state lives apart from its view: the phone model keeps one per platform session (`of`), so the
// attention survives a rebuild of the window (text size) and a visit to another section, and a new session
// scope starts from nothing. It follows the phone model itself, so a new caller restarts the attention even while
// another page is shown.
//
// One attention at a time: every answer of the platform is checked after its wait against the attention
// (`resetToken`) and the session scope it was asked for; a late answer of a previous attention never lands in
// the current one, and a typification never marks another call than the one it was sent for.

#include "common/observable.h"
#include "models/ivrchoice.h"
#include "models/wizrecords.h"
#include "phone/callrecords.h"
#include "wizard/wizardrecords.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <optional>

namespace tarnel {

class PBXClient;
class PhoneModel;

class CallWizardState : public QObject {
    Q_OBJECT
public:
    enum class Step { patient, slot, done, logged };

    // The wizard state of `phone` for its client's current session scope; made on first use, replaced when
    // the scope has changed.
    static CallWizardState &of(PhoneModel &phone);

    explicit CallWizardState(PhoneModel &phone, QObject *parent = nullptr);

    PhoneModel &phone() const { return m_phone; }
    PBXClient &pbx() const;
    // The session scope this state belongs to.
    const QString &scope() const { return m_scope; }
    // The session it was made in has ended (sign-out, reset, another user): it acts no more and `of` makes
    // a new one, also when the same user signs in again.
    bool retired() const { return m_retired; }

    // ---- The attention, in declaration order ----
    Observable<Step> step{Step::patient};
    Observable<std::optional<WizPatient>> patient;
    Observable<QList<WizBooking>> bookings;
    Observable<std::optional<WizBooking>> booking;
    Observable<std::optional<WizBooking>> moving;
    Observable<std::optional<WizLogged>> logged;
    // The error line above the step (a booking whose typification failed).
    Observable<QString> error;
    Observable<QString> requestNotes;
    Observable<QString> moveTypification{WizTyp::appointmentRequest};
    Observable<QString> typificationID;
    Observable<WizDraft> draftKind;
    // The identity of the attention (and of the patient step); renewed by every restart.
    Observable<QUuid> resetToken{QUuid::createUuid()};
    Observable<bool> ignoreLastCall{false};

    // Notified after a write to any of the above.
    const ChangeNotifier *anyChange() const { return &m_anyChange; }
    // Notified by every restart of the attention (the view animates it differently from a step change).
    const ChangeNotifier *restarted() const { return &m_restarted; }

    // ---- Derived values ----
    // The platform id of the call the attention serves: the (parked) caller's call while a call is up and it
    // is not internal; empty otherwise.
    QString linkedCallID() const;
    // The caller's digits, unless the attention was told to forget the call.
    QString callPhone() const;
    // The call a record sent now belongs to: the linked call while it is up, else the attention's ended call
    // that is still to be closed (a step can still register it after the caller hung up).
    WizCallRef recordCall() const;
    // The patient a record sent now names: the one the patient step shows as found while that step is the
    // attention's, else the patient chosen for the attention.
    std::optional<WizPatient> recordPatient() const;
    // A booking the patient step cancelled in this attention without registering the call.
    const std::optional<WizBooking> &cancelledBooking() const { return m_cancelled; }
    // The typification the ended-call panel starts from: the booking's kind after a booking (also one whose record
    // the platform refused, once the attention has moved on), "cancellation" after a cancelled booking; empty for
    // the panel's own default.
    QString endedStart() const;
    std::optional<IVRChoice> ivr() const;
    // The IVR's one specialty when the catalogue offers it.
    std::optional<QString> preferredSpecialty() const;
    // The attention left its call typified: registered without a booking, or booked with the typification
    // not refused.
    bool attentionTypified() const;
    // The last ended call when it is this attention's to typify: it ended in this session while the in-call
    // workspace was this wizard. None otherwise.
    std::optional<EndedCall> endedCall() const;
    // Flags of the ended-call panel. A call whose booking's record the platform refused is booked and not resolved:
    // the panel registers that record.
    bool endedResolved() const;
    bool endedBooked() const;
    // The typification of the attention's booking, which the ended-call panel of a call that booked starts from.
    QString bookingTypification() const;
    // The agent is working on a patient chosen for the attention: the patient or slot step with that patient,
    // before anything was booked or registered.
    bool patientInProgress() const;
    // 0 patient, 1 slot, 2 done or logged.
    int headerIndex() const;
    // The hang-up gate is to be shown.
    bool gateShown() const;
    // The wizard acts in this session: the scope is current and the tenant books appointments.
    bool serving() const;

    // ---- The steps' callbacks ----
    void patientReady(const WizPatient &patient, const QList<WizBooking> &bookings, const QString &notes);
    void patientReschedule(
        const WizPatient &patient, const QList<WizBooking> &bookings, const WizBooking &booking, const QString &code);
    void patientLogged(const WizLogged &record);
    void patientDraft(const WizDraft &draft);
    // The patient the patient step shows as found (none: nobody on screen).
    void patientShown(const std::optional<WizPatient> &shown);
    // The patient step cancelled a booking and left the call to be registered later.
    void patientCancelled(const WizBooking &cancelled);
    void slotBack();
    void slotBooked(const WizBooking &made);
    void slotLogged(const WizLogged &record);
    void doneAnother();
    void loggedAnother();
    // The caller strip's "Editar paciente".
    void editPatient();
    // A tap on the header's tab `index`; only earlier tabs can be chosen.
    void selectTab(int index);
    void gateBack();
    // What the hang-up gate shows for the live call. The caller may hang up before the agent registers it:
    // the ended-call panel of that call then starts from it.
    void gateTyped(const WizDraft &typed);
    std::optional<WizDraft> gateChoice(const QString &callID) const;

    // ---- Attention ----
    void startOver(bool keepCall);
    // Ends the attention: marks the call typified when it is, hangs up, forgets the ended call, restarts.
    void finish();

    // ---- Typification flows ----
    // The hang-up gate: registers the typification of the live call, then shows it logged and hangs up.
    // Throws the platform's failure (the gate shows it), or Cancelled when it no longer concerns the gate.
    QCoro::Task<> registerAndHangup(QString code, QString notes);
    // The ended-call panel: registers the typification of the call it shows. Same errors.
    QCoro::Task<> registerEnded(EndedCall ended, QString code, QString notes);
    // The panel's "clear" and "keep": forget the ended call (only while it is still the one shown).
    void clearEnded(const EndedCall &ended);
    void keepEnded(const EndedCall &ended);
    // After a booking: registers it in the background; the answer goes to `typificationID` or `error`.
    void typifyBooking(const WizBooking &made);
    // The record of an ended call that was never typified, sent without the agent: "dropped_call", the booking
    // made in the call (whose own record the platform refused), or the cancellation of the booking cancelled in
    // the call. Failures are dropped.
    QCoro::Task<std::optional<WizTypified>> typifyDroppedCall(EndedCall ended);

    // ---- Confirmation SMS ----
    // What the done step reported after queueing a booking's confirmation in this session, empty when none
    // was: a done step drawn again for the booking does not offer it a second time.
    QString confirmationSent(const QString &bookingID) const { return m_confirmationsSent.value(bookingID); }
    void setConfirmationSent(const QString &bookingID, const QString &sent);

private:
    void setStep(Step next);
    // The attention and session an answer must still belong to.
    QString attentionKey() const;
    void scheduleWatch();
    void watchPhone();
    void newCall(const QString &sipID);
    // A registration of `call` is on its way; the new-call handler then leaves the call to it.
    void beginRegistration(const EndedCall &call);
    // True when the call was handed over meanwhile: a failure then falls back to the unattended record.
    bool endRegistration(const QString &callID, bool failed);
    QCoro::Task<std::optional<WizTypified>> sendQuietly(QJsonObject body);
    QCoro::Task<> runBookingTypification(
        bool reschedule, QString notes, QString callID, QString callerPhone, WizBooking made, quint64 serial);
    // A typification thought registered was refused: the ended call counts as untyped again.
    void unresolve(const QString &callID);
    // A record of the call went through: a refusal of its booking's record no longer stands.
    void registered(const QString &callID);
    // The notice line stops telling a refusal whose record went through.
    static void forgetRefusal(PhoneModel &phone, const QString &text);
    // The body of a record of `code` about the attention as it stands now.
    QJsonObject recordBody(const QString &code, const QString &notes, const WizCallRef &call) const;
    // What is sent for an ended call that nobody typified.
    QJsonObject unattendedBody(const EndedCall &ended) const;

    void retireOnSessionChange();

    PhoneModel &m_phone;
    QString m_scope;
    bool m_retired = false;
    ChangeNotifier m_anyChange;
    ChangeNotifier m_restarted;
    QString m_seenSipID;
    QUuid m_seenResetToken;
    bool m_watchScheduled = false;
    bool m_bookingTypifyFailed = false;
    quint64 m_bookingSerial = 0;
    // A registration on its way, by call: what its failure sends instead when the call was handed over.
    QHash<QString, QJsonObject> m_registering;
    QSet<QString> m_handedOver;
    // A booking's typification the platform refused, by call, until a later registration of the call goes
    // through: the record that call stands for, even once the attention has moved on.
    struct RefusedBooking {
        QString code;
        QString patientID;
        QString appointmentID;
        // The line that told the agent.
        QString text;
    };
    QHash<QString, RefusedBooking> m_refusedBookings;
    // The patient step's own report; until it comes, the attention's patient stands.
    bool m_stepReported = false;
    std::optional<WizPatient> m_stepPatient;
    std::optional<WizBooking> m_cancelled;
    QString m_gateCallID;
    WizDraft m_gateTyped;
    QHash<QString, QString> m_confirmationsSent;
};

} // namespace tarnel
