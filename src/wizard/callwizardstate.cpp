#include "wizard/callwizardstate.h"

#include "common/keyedtask.h"
#include "common/networkerror.h"
#include "models/callmatching.h"
#include "phone/phonemodel.h"
#include "platform/errortext.h"
#include "platform/pbxclient.h"

#include <QJsonObject>
#include <QPointer>
#include <QStringList>

namespace tarnel {

namespace {

// A task that runs on by itself; what it changes shows in the published state.
template <typename T> void detach(QCoro::Task<T> task)
{
    Q_UNUSED(task);
}

// White space and line breaks off both ends, nothing inside.
QString trimmed(const QString &text)
{
    return text.trimmed();
}

QString numbersOnly(const QString &text)
{
    QString out;
    const QList<uint> codes = text.toUcs4();
    for (const uint code : codes) {
        if (hasNumericType(char32_t(code))) {
            const char32_t c = code;
            out += QString::fromUcs4(&c, 1);
        }
    }
    return out;
}

QJsonObject typificationBody(const QString &code, const QString &patientID, const QString &appointmentID,
    const QString &notes, const QString &callID, const QString &callerPhone)
{
    return {
        {QStringLiteral("typification"), code},
        {QStringLiteral("patientId"), patientID},
        {QStringLiteral("appointmentId"), appointmentID},
        {QStringLiteral("notes"), trimmed(notes)},
        {QStringLiteral("callId"), callID},
        {QStringLiteral("callerPhone"), callerPhone},
    };
}

const QString bookingUntyped = QStringLiteral("La cita quedó, pero no la tipificación: ");

} // namespace

CallWizardState &CallWizardState::of(PhoneModel &phone)
{
    const QString scope = phone.pbx().sessionScope();
    const auto states = phone.findChildren<CallWizardState *>(QString(), Qt::FindDirectChildrenOnly);
    for (CallWizardState *state : states) {
        if (!state->retired() && state->scope() == scope)
            return *state;
        // Views still holding it let go of it when it is gone.
        state->m_retired = true;
        state->deleteLater();
    }
    return *new CallWizardState(phone, &phone);
}

CallWizardState::CallWizardState(PhoneModel &phone, QObject *parent)
    : QObject(parent)
    , m_phone(phone)
    , m_scope(phone.pbx().sessionScope())
    , m_seenSipID(phone.wizardSipID())
    , m_seenResetToken(phone.attentionResetToken.get())
{
    step.alsoNotify(&m_anyChange);
    patient.alsoNotify(&m_anyChange);
    bookings.alsoNotify(&m_anyChange);
    booking.alsoNotify(&m_anyChange);
    moving.alsoNotify(&m_anyChange);
    logged.alsoNotify(&m_anyChange);
    error.alsoNotify(&m_anyChange);
    requestNotes.alsoNotify(&m_anyChange);
    moveTypification.alsoNotify(&m_anyChange);
    typificationID.alsoNotify(&m_anyChange);
    draftKind.alsoNotify(&m_anyChange);
    resetToken.alsoNotify(&m_anyChange);
    ignoreLastCall.alsoNotify(&m_anyChange);

    // Reaching the confirmation or the logged step marks the live call typified, which releases the gate. A booking
    // stands for its call even when the platform refuses its record: the agent is not asked again at the hang-up,
    // and the ended-call panel registers that record.
    step.setWriteHook([this](const Step &previous) {
        // A patient step coming in reports what it shows itself; until then the attention's patient stands.
        if (step.get() == Step::patient && previous != Step::patient)
            m_stepReported = false;
        const auto finished = [](Step s) { return s == Step::done || s == Step::logged; };
        if (finished(step.get()) && !finished(previous)) {
            const QString callID = linkedCallID();
            if (!callID.isEmpty())
                m_phone.resolvedCallID.set(callID);
        }
    });
    connect(m_phone.anyChange(), &ChangeNotifier::changed, this, &CallWizardState::scheduleWatch);
    connect(pbx().anyChange(), &ChangeNotifier::changed, this, &CallWizardState::retireOnSessionChange);
}

void CallWizardState::retireOnSessionChange()
{
    if (!m_retired && pbx().sessionScope() != m_scope)
        m_retired = true;
}

PBXClient &CallWizardState::pbx() const
{
    return m_phone.pbx();
}

// ---- Derived values

QString CallWizardState::linkedCallID() const
{
    if (!m_phone.inCall() || m_phone.wizardKind() == CallKind::internal)
        return QString();
    return m_phone.wizardCallID();
}

QString CallWizardState::callPhone() const
{
    if (!m_phone.inCall() || ignoreLastCall.get() || m_phone.wizardKind() == CallKind::internal)
        return QString();
    return numbersOnly(normalizedPeer(m_phone.wizardPeer()));
}

WizCallRef CallWizardState::recordCall() const
{
    if (m_phone.inCall())
        return WizCallRef{linkedCallID(), callPhone()};
    const std::optional<EndedCall> ended = endedCall();
    if (!ended)
        return WizCallRef{};
    return WizCallRef{ended->callID, ended->phone};
}

std::optional<WizPatient> CallWizardState::recordPatient() const
{
    if (step.get() == Step::patient && m_stepReported)
        return m_stepPatient;
    return patient.get();
}

QString CallWizardState::endedStart() const
{
    if (step.get() == Step::done)
        return bookingTypification();
    // The attention has moved on from a booking whose record the platform refused: the call is still that booking.
    if (const std::optional<EndedCall> ended = endedCall(); ended && m_refusedBookings.contains(ended->callID))
        return m_refusedBookings.value(ended->callID).code;
    if (m_cancelled)
        return WizTyp::cancellation;
    return QString();
}

std::optional<IVRChoice> CallWizardState::ivr() const
{
    if (!m_phone.inCall() || ignoreLastCall.get() || m_phone.wizardKind() == CallKind::internal)
        return std::nullopt;
    return m_phone.wizardIVR();
}

std::optional<QString> CallWizardState::preferredSpecialty() const
{
    const std::optional<IVRChoice> choice = ivr();
    if (!choice)
        return std::nullopt;
    QList<QString> ids;
    for (const AppointmentSpecialty &specialty : pbx().appointmentCatalog->specialties)
        ids.append(specialty.id);
    return choice->preferredSpecialty(ids);
}

bool CallWizardState::attentionTypified() const
{
    return step.get() == Step::logged || (step.get() == Step::done && !m_bookingTypifyFailed);
}

std::optional<EndedCall> CallWizardState::endedCall() const
{
    const auto &ended = m_phone.lastEnded.get();
    if (!ended || !ended->wizardWorkspace || ended->scope != m_scope)
        return std::nullopt;
    return ended;
}

bool CallWizardState::endedResolved() const
{
    // A booking whose record the platform refused leaves its call's record to send, whatever the hang-up marked.
    const std::optional<EndedCall> ended = endedCall();
    return (ended && ended->resolved && !m_refusedBookings.contains(ended->callID)) || attentionTypified();
}

bool CallWizardState::endedBooked() const
{
    if (step.get() == Step::done)
        return true;
    const std::optional<EndedCall> ended = endedCall();
    return ended && m_refusedBookings.contains(ended->callID);
}

QString CallWizardState::bookingTypification() const
{
    return moving->has_value() ? moveTypification.get() : WizTyp::appointmentRequest;
}

bool CallWizardState::patientInProgress() const
{
    const Step now = step.get();
    return (now == Step::patient || now == Step::slot) && patient->has_value();
}

int CallWizardState::headerIndex() const
{
    switch (step.get()) {
    case Step::patient:
        return 0;
    case Step::slot:
        return 1;
    case Step::done:
    case Step::logged:
        return 2;
    }
    return 0;
}

bool CallWizardState::gateShown() const
{
    return m_phone.hangupGateOpen.get() && m_phone.mustTypifyBeforeHangup();
}

bool CallWizardState::serving() const
{
    const PBXClient &client = pbx();
    return !m_retired && m_scope == client.sessionScope() && client.workspaceModule() == WorkspaceModule::appointments
        && client.appointmentsBookAllowed();
}

QString CallWizardState::attentionKey() const
{
    if (m_retired)
        return QString();
    return resetToken->toString() + u'|' + pbx().sessionScope();
}

void CallWizardState::setStep(Step next)
{
    step.set(next);
}

// ---- Callbacks of the steps. Each acts only from the step whose view calls it, so a late call of a view
// that is already gone changes nothing.

void CallWizardState::patientReady(const WizPatient &found, const QList<WizBooking> &list, const QString &notes)
{
    if (step.get() != Step::patient)
        return;
    patient.set(found);
    bookings.set(list);
    moving.set(std::nullopt);
    requestNotes.set(notes);
    setStep(Step::slot);
}

void CallWizardState::patientReschedule(
    const WizPatient &found, const QList<WizBooking> &list, const WizBooking &move, const QString &code)
{
    if (step.get() != Step::patient)
        return;
    patient.set(found);
    bookings.set(list);
    moving.set(move);
    moveTypification.set(code);
    setStep(Step::slot);
}

void CallWizardState::patientLogged(const WizLogged &record)
{
    if (step.get() != Step::patient)
        return;
    if (record.patient)
        patient.set(record.patient);
    // The call is registered: a booking cancelled before is no longer the call's record to send.
    m_cancelled.reset();
    logged.set(record);
    setStep(Step::logged);
}

void CallWizardState::patientDraft(const WizDraft &draft)
{
    if (step.get() != Step::patient)
        return;
    draftKind.set(draft);
}

void CallWizardState::patientShown(const std::optional<WizPatient> &shown)
{
    if (step.get() != Step::patient)
        return;
    m_stepReported = true;
    m_stepPatient = shown;
}

void CallWizardState::patientCancelled(const WizBooking &cancelled)
{
    if (step.get() != Step::patient)
        return;
    m_cancelled = cancelled;
    Q_EMIT m_anyChange.changed();
}

void CallWizardState::slotBack()
{
    if (step.get() != Step::slot)
        return;
    moving.set(std::nullopt);
    setStep(Step::patient);
}

void CallWizardState::slotBooked(const WizBooking &made)
{
    if (step.get() != Step::slot)
        return;
    QList<WizBooking> merged{made};
    const std::optional<WizBooking> moved = moving.get();
    for (const WizBooking &earlier : bookings.get()) {
        if (earlier.id == made.id || (moved && earlier.id == moved->id))
            continue;
        merged.append(earlier);
    }
    bookings.set(merged);
    booking.set(made);
    typifyBooking(made);
    setStep(Step::done);
}

void CallWizardState::slotLogged(const WizLogged &record)
{
    if (step.get() != Step::slot)
        return;
    m_cancelled.reset();
    logged.set(record);
    setStep(Step::logged);
}

void CallWizardState::doneAnother()
{
    if (step.get() != Step::done)
        return;
    booking.set(std::nullopt);
    moving.set(std::nullopt);
    setStep(Step::slot);
}

void CallWizardState::loggedAnother()
{
    if (step.get() != Step::logged)
        return;
    logged.set(std::nullopt);
    setStep(Step::patient);
}

void CallWizardState::editPatient()
{
    if (step.get() != Step::slot && step.get() != Step::done)
        return;
    moving.set(std::nullopt);
    setStep(Step::patient);
}

void CallWizardState::selectTab(int index)
{
    if (step.get() != Step::slot && step.get() != Step::done)
        return;
    if (index < 0 || index >= headerIndex())
        return;
    setStep(index == 0 ? Step::patient : Step::slot);
}

void CallWizardState::gateBack()
{
    // Going back to the call discards what the gate held: when it opens again it starts from the draft.
    m_gateCallID.clear();
    m_phone.hangupGateOpen.set(false);
}

void CallWizardState::gateTyped(const WizDraft &typed)
{
    m_gateCallID = linkedCallID();
    m_gateTyped = typed;
}

std::optional<WizDraft> CallWizardState::gateChoice(const QString &callID) const
{
    if (callID.isEmpty() || callID != m_gateCallID)
        return std::nullopt;
    return m_gateTyped;
}

// ---- Attention

void CallWizardState::startOver(bool keepCall)
{
    setStep(Step::patient);
    patient.set(std::nullopt);
    bookings.set({});
    booking.set(std::nullopt);
    moving.set(std::nullopt);
    logged.set(std::nullopt);
    error.set(QString());
    requestNotes.set(QString());
    typificationID.set(QString());
    moveTypification.set(WizTyp::appointmentRequest);
    draftKind.set(WizDraft());
    ignoreLastCall.set(!keepCall);
    m_bookingTypifyFailed = false;
    m_stepReported = false;
    m_stepPatient.reset();
    m_cancelled.reset();
    resetToken.set(QUuid::createUuid());
    Q_EMIT m_restarted.changed();
}

void CallWizardState::finish()
{
    // A booking whose record the platform refused is still registered by the ended-call panel of its call.
    if (!linkedCallID().isEmpty())
        m_phone.resolvedCallID.set(linkedCallID());
    if (m_phone.inCall())
        m_phone.hangup();
    m_phone.lastEnded.set(std::nullopt);
    startOver(false);
}

// ---- Phone model changes. The phone model writes a new call's values one after the other (the SIP id
// before the direction, the state and the kind); the handlers run once that burst of writes is over, so that
// they read them together.

void CallWizardState::scheduleWatch()
{
    if (m_watchScheduled)
        return;
    m_watchScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_watchScheduled = false;
            watchPhone();
        },
        Qt::QueuedConnection);
}

void CallWizardState::watchPhone()
{
    const QString sipID = m_phone.wizardSipID();
    if (sipID != m_seenSipID) {
        m_seenSipID = sipID;
        if (serving())
            newCall(sipID);
    }
    const QUuid token = m_phone.attentionResetToken.get();
    if (token != m_seenResetToken) {
        m_seenResetToken = token;
        if (serving())
            startOver(m_phone.inCall());
    }
}

void CallWizardState::newCall(const QString &sipID)
{
    if (sipID.isEmpty())
        return;
    if (m_phone.consult->has_value())
        return;
    if (m_phone.callKind.get() == CallKind::internal)
        return;
    // A new incoming call, or an outgoing call being placed. The engine's next event may already have been
    // handled when this runs, so an outgoing call that rings already counts as being placed too.
    const QString &state = m_phone.callState.get();
    if (!m_phone.inbound.get() && state != u"dialing" && state != u"ringing")
        return;
    // Only a call this wizard served is typified for the agent; a call of another session or of the forms
    // workspace is not.
    const std::optional<EndedCall> ended = endedCall();
    if (ended && !endedResolved()) {
        // A registration of that call still on its way decides: its failure falls back to the unattended record.
        if (m_registering.contains(ended->callID))
            m_handedOver.insert(ended->callID);
        else
            detach(typifyDroppedCall(*ended));
    }
    if (ended)
        m_refusedBookings.remove(ended->callID);
    m_phone.lastEnded.set(std::nullopt);
    startOver(true);
}

// ---- Typification flows

void CallWizardState::beginRegistration(const EndedCall &call)
{
    // The attention may have started over by the time the answer comes: what stands in for a failed
    // registration is taken now.
    if (!call.callID.isEmpty())
        m_registering.insert(call.callID, unattendedBody(call));
}

bool CallWizardState::endRegistration(const QString &callID, bool failed)
{
    const QJsonObject instead = m_registering.take(callID);
    if (!failed)
        registered(callID);
    if (!m_handedOver.remove(callID))
        return false;
    if (failed)
        detach(sendQuietly(instead));
    return true;
}

QJsonObject CallWizardState::recordBody(const QString &code, const QString &notes, const WizCallRef &call) const
{
    const std::optional<WizPatient> named = recordPatient();
    QString patientID = named ? named->id : QString();
    QString appointmentID;
    // The booking's typification registered again names its appointment, as the refused one did (also once the
    // attention has moved on); a cancellation names the booking cancelled in the call, for the patient it belongs
    // to.
    const auto refused = m_refusedBookings.constFind(call.id);
    if (step.get() == Step::done && booking->has_value() && code == bookingTypification()) {
        appointmentID = booking.get()->id;
    } else if (refused != m_refusedBookings.constEnd() && code == refused->code
        && (patientID.isEmpty() || patientID == refused->patientID)) {
        appointmentID = refused->appointmentID;
        patientID = refused->patientID;
    } else if (code == WizTyp::cancellation && m_cancelled
        && (patientID.isEmpty() || patientID == m_cancelled->patientId)) {
        appointmentID = m_cancelled->id;
        patientID = m_cancelled->patientId;
    }
    return typificationBody(code, patientID, appointmentID, notes, call.id, call.phone);
}

QJsonObject CallWizardState::unattendedBody(const EndedCall &ended) const
{
    const WizCallRef call{ended.callID, ended.phone};
    // A call that booked is its booking, also when the platform refused that record: never a dropped call.
    if (const auto refused = m_refusedBookings.constFind(call.id); refused != m_refusedBookings.constEnd())
        return typificationBody(
            refused->code, refused->patientID, refused->appointmentID, QString(), call.id, call.phone);
    // A call that cancelled a booking is that cancellation, whoever registers it.
    if (m_cancelled && !attentionTypified())
        return recordBody(WizTyp::cancellation, QString(), call);
    return typificationBody(WizTyp::dropped, QString(), QString(), QString(), call.id, call.phone);
}

QCoro::Task<> CallWizardState::registerAndHangup(QString code, QString notes)
{
    const QString callID = linkedCallID();
    const QString caller = callPhone();
    const QJsonObject body = recordBody(code, notes, WizCallRef{callID, caller});
    const std::optional<WizPatient> named = recordPatient();
    PBXClient &client = pbx();
    const KeyGuard attention(this, [this] { return attentionKey(); });
    beginRegistration(EndedCall{callID, caller, false, {}, {}, false});
    std::exception_ptr failure;
    try {
        co_await client.wizTypify(body);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!attention.ownerAlive())
        throw Cancelled();
    const bool handedOver = endRegistration(callID, failure != nullptr);
    if (failure) {
        if (handedOver)
            throw Cancelled();
        std::rethrow_exception(failure);
    }
    // The call is typified; it is marked only while it is still the call up, never another one.
    const QString now = linkedCallID();
    const bool sameCall = !callID.isEmpty() && now == callID;
    if (sameCall)
        m_phone.resolvedCallID.set(callID);
    if (!sameCall && !now.isEmpty())
        co_return;
    // Only the attention that asked shows the logged step; a restarted one keeps what it shows now.
    if (attention.current()) {
        if (!sameCall)
            m_phone.resolvedCallID.set(QString());
        // The logged step shows the patient the record named.
        if (named)
            patient.set(named);
        m_cancelled.reset();
        logged.set(WizLogged{code, named, std::nullopt});
        setStep(Step::logged);
    }
    // A registered call is hung up whatever the wizard shows meanwhile: the agent asked for both at once.
    m_phone.hangupGateOpen.set(false);
    if (sameCall)
        m_phone.hangup();
}

QCoro::Task<> CallWizardState::registerEnded(EndedCall ended, QString code, QString notes)
{
    const QJsonObject body = recordBody(code, notes, WizCallRef{ended.callID, ended.phone});
    const std::optional<WizBooking> cancelled = m_cancelled;
    PBXClient &client = pbx();
    const KeyGuard alive(this);
    beginRegistration(ended);
    std::exception_ptr failure;
    try {
        co_await client.wizTypify(body);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive.ownerAlive())
        throw Cancelled();
    const bool handedOver = endRegistration(ended.callID, failure != nullptr);
    if (failure) {
        if (handedOver)
            throw Cancelled();
        std::rethrow_exception(failure);
    }
    // The cancellation is registered with the call: an attention kept after it does not send it again.
    if (m_cancelled == cancelled)
        m_cancelled.reset();
}

void CallWizardState::clearEnded(const EndedCall &ended)
{
    const auto &shown = m_phone.lastEnded.get();
    if (!shown || shown->callID != ended.callID)
        return;
    m_phone.lastEnded.set(std::nullopt);
    startOver(false);
}

void CallWizardState::keepEnded(const EndedCall &ended)
{
    const auto &shown = m_phone.lastEnded.get();
    if (!shown || shown->callID != ended.callID)
        return;
    m_phone.lastEnded.set(std::nullopt);
}

void CallWizardState::typifyBooking(const WizBooking &made)
{
    const bool reschedule = moving->has_value();
    QString notes = requestNotes.get();
    if (reschedule) {
        QStringList parts{QStringLiteral("Reprogramó la cita")};
        if (!notes.isEmpty())
            parts.append(notes);
        notes = parts.join(QStringLiteral(" \u00B7 "));
    }
    const WizCallRef call = recordCall();
    detach(runBookingTypification(reschedule, notes, call.id, call.phone, made, ++m_bookingSerial));
}

QCoro::Task<> CallWizardState::runBookingTypification(
    bool reschedule, QString notes, QString callID, QString callerPhone, WizBooking made, quint64 serial)
{
    const QString code = reschedule ? moveTypification.get() : WizTyp::appointmentRequest;
    const QJsonObject body = typificationBody(code, made.patientId, made.id, notes, callID, callerPhone);
    PBXClient &client = pbx();
    const QString scope = m_scope;
    const KeyGuard attention(this, [this] { return attentionKey(); });
    std::optional<WizTypified> answer;
    std::exception_ptr failure;
    try {
        answer = co_await client.wizTypify(body);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!attention.ownerAlive() || isCancelled(failure) || m_retired || pbx().sessionScope() != scope)
        co_return;
    const bool sameAttention = attention.current();
    if (!failure) {
        registered(callID);
        if (sameAttention && serial == m_bookingSerial) {
            typificationID.set(answer->id);
            if (m_bookingTypifyFailed) {
                m_bookingTypifyFailed = false;
                if (!callID.isEmpty() && linkedCallID() == callID)
                    m_phone.resolvedCallID.set(callID);
            }
        }
        co_return;
    }
    const QString text = bookingUntyped + errorDescription(failure);
    if (!callID.isEmpty())
        m_refusedBookings.insert(callID, RefusedBooking{code, made.patientId, made.id, text});
    if (sameAttention) {
        error.set(text);
        m_bookingTypifyFailed = true;
        Q_EMIT m_anyChange.changed();
    } else {
        // The attention has moved on: the agent still learns that the earlier call was left untyped.
        m_phone.message.set(text);
    }
    unresolve(callID);
}

void CallWizardState::unresolve(const QString &callID)
{
    if (callID.isEmpty())
        return;
    const auto &ended = m_phone.lastEnded.get();
    if (ended && ended->callID == callID && ended->resolved)
        m_phone.lastEnded.modify([](std::optional<EndedCall> &record) { record->resolved = false; });
}

void CallWizardState::registered(const QString &callID)
{
    const auto refused = m_refusedBookings.constFind(callID);
    if (refused == m_refusedBookings.constEnd())
        return;
    // The record the refusal was about is on the platform now: its line goes.
    forgetRefusal(m_phone, refused->text);
    if (error.get() == refused->text) {
        error.set(QString());
        m_bookingTypifyFailed = false;
    }
    m_refusedBookings.erase(refused);
}

void CallWizardState::forgetRefusal(PhoneModel &phone, const QString &text)
{
    if (!text.isEmpty() && phone.message.get() == text)
        phone.message.set(QString());
}

QCoro::Task<std::optional<WizTypified>> CallWizardState::typifyDroppedCall(EndedCall ended)
{
    // The phone model outlives the state, which the next session may drop meanwhile.
    PhoneModel &phone = m_phone;
    const QString refusal = m_refusedBookings.value(ended.callID).text;
    std::optional<WizTypified> answer = co_await sendQuietly(unattendedBody(ended));
    if (answer)
        forgetRefusal(phone, refusal);
    co_return answer;
}

QCoro::Task<std::optional<WizTypified>> CallWizardState::sendQuietly(QJsonObject body)
{
    // The client outlives every state; the answer changes nothing here.
    PBXClient &client = pbx();
    try {
        co_return co_await client.wizTypify(body);
    } catch (...) {
        co_return std::nullopt;
    }
}

void CallWizardState::setConfirmationSent(const QString &bookingID, const QString &sent)
{
    if (!bookingID.isEmpty() && !sent.isEmpty())
        m_confirmationsSent.insert(bookingID, sent);
}

} // namespace tarnel
