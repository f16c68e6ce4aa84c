// Call control: the engine's command entry, placing, answering and hanging up, mute, hold, dial-pad keys,
// ringing, the end of a call and the typify-before-hang-up gate.

#include "phone/phonemodel.h"

#include "common/attempt.h"
#include "common/keyedtask.h"
#include "models/callmatching.h"
#include "phone/enginebridge.h"
#include "phone/ringer.h"
#include "platform/errortext.h"
#include "platform/pbxclient.h"
#include "platform/pbxstatuserror.h"

namespace tarnel {

namespace {

constexpr qsizetype maxDtmfTrail = 16;
constexpr qsizetype maxEndedCallIDs = 50;

// The last `count` characters (code points, not UTF-16 units) of the text.
QString lastCharacters(const QString &text, qsizetype count)
{
    // Cutting by UTF-16 units could split a surrogate pair and leave half a character at the
    // front.
    const QList<uint> points = text.toUcs4();
    if (points.size() <= count)
        return text;
    const QList<uint> tail = points.mid(points.size() - count);
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(tail.constData()), tail.size());
}

// The platform refused with 404 or 405 and gave no reason of its own: it cannot hold this call, so the
// engine may. A refusal the platform explained is its answer about this call and is shown instead.
bool platformCannotHold(const std::exception_ptr &failure)
{
    // Rethrowing is the only standard way to look at the type inside an exception_ptr. The pointer
    // must not be null; platformHold() tests it first.
    try {
        std::rethrow_exception(failure);
    } catch (const PBXStatusError &refusal) {
        return (refusal.status() == 404 || refusal.status() == 405) && !refusal.hasPlatformText();
    } catch (...) {
        return false;
    }
}

QString digitsOf(const QString &text)
{
    QString digits;
    for (const QChar c : text) {
        if (c.isDigit())
            digits.append(c);
    }
    return digits;
}

} // namespace

// True means only that the engine queued the command, not that the call has changed. A refusal is
// put in `message`, so callers need not report it themselves.
bool PhoneModel::command(int32_t id, const QString &argument)
{
    const QByteArray text = argument.toUtf8();
    const int32_t result = m_engine->command(id, text.constData());
    if (result == 0)
        return true;
    message.set(
        QStringLiteral("El motor no pudo ejecutar la acción (") + QString::number(result) + QStringLiteral(")."));
    return false;
}

void PhoneModel::call()
{
    if (!registered.get() || callState.get() != u"idle")
        return;
    // The target is worked out and the command accepted before any call field changes, so a bad
    // number or a refusal leaves the phone idle with only `message` set.
    QString target;
    try {
        target = profile->destination(dial());
    } catch (const PhoneError &error) {
        message.set(error.message());
        return;
    }
    if (!command(1, target))
        return;
    peer.set(target);
    callState.set(QStringLiteral("dialing"));
    inbound.set(false);
    pbxCallID.set(QString());
    ivrChoice.set(std::nullopt);
    callPriority.set(false);
    message.set(QString());
}

void PhoneModel::answer()
{
    if (callState.get() == u"incoming")
        command(2, QString());
}

// Sends the opposite of `muted` but does not change it here, so a second press before `muted` is
// updated sends the same value again.
void PhoneModel::toggleMute()
{
    command(4, muted.get() ? QStringLiteral("0") : QStringLiteral("1"));
}

void PhoneModel::toggleHold()
{
    if (callState.get() != u"active" || holdBusy.get())
        return;
    const bool target = !held.get();
    // The platform holds a call it knows, for a signed-in user; any other call is held by the
    // engine. holdBusy is set before the task starts, so another press is ignored until
    // platformHold() clears it. QCoro starts the task at once and lets it run on after the handle
    // is dropped.
    if (profile->pbxManaged && !pbxCallID->isEmpty() && m_pbx->user->has_value()) {
        holdBusy.set(true);
        QCoro::Task<> task = platformHold(target);
        Q_UNUSED(task);
        return;
    }
    command(5, held.get() ? QStringLiteral("0") : QStringLiteral("1"));
    ringer().click(target);
}

QCoro::Task<> PhoneModel::platformHold(bool target)
{
    const KeyGuard alive(this);
    // Copied before the wait, because pbxCallID may be emptied or belong to another call when the
    // answer arrives. If the model itself is gone by then, no member may be touched; the later
    // exits all clear holdBusy, or hold would stay blocked.
    const QString callID = pbxCallID.get();
    const std::exception_ptr failure = (co_await attempt(m_pbx->hold(callID, target))).failure;
    if (!alive.ownerAlive())
        co_return;

    if (failure) {
        const QString text = errorDescription(failure);
        // The answer's status decides, not its text: a platform's own error sentence may say anything.
        if (platformCannotHold(failure)) {
            // The platform cannot hold this call: the engine holds it; `held` follows its report.
            if (command(5, target ? QStringLiteral("1") : QStringLiteral("0")))
                ringer().click(target);
        } else if (!isCancelled(failure)) {
            message.set(text);
        }
        holdBusy.set(false);
        co_return;
    }

    // The platform's hold now stands, whatever happened to the call meanwhile.
    if (target)
        platformHeldCallID = callID;
    else if (platformHeldCallID == callID)
        platformHeldCallID.clear();
    // If the call ended during the wait, endCall() has already reset `held`; setting it now would
    // leave an idle phone marked as held.
    if (callState.get() != u"active") {
        holdBusy.set(false);
        co_return;
    }
    held.set(target);
    if (target) {
        // mutedForHold records that the hold did the muting. A user who was already muted before
        // the hold therefore stays muted after resuming, while one who was not is unmuted.
        if (!muted.get() && command(4, QStringLiteral("1")))
            mutedForHold = true;
    } else if (mutedForHold) {
        command(4, QStringLiteral("0"));
        mutedForHold = false;
    }
    ringer().click(target);
    holdBusy.set(false);
}

void PhoneModel::digit(const QString &key)
{
    // During an active call a key goes to the engine as a tone; when idle it extends the number to
    // dial. In other states, such as dialing or incoming, it is ignored.
    const QString state = callState.get();
    if (state == u"active") {
        ringer().keyTone(key);
        // The trail shows only keys the engine accepted. With 16 already shown, the next key
        // pushes out the oldest.
        if (command(6, key))
            dtmfTrail.set(lastCharacters(dtmfTrail.get() + key, maxDtmfTrail));
        return;
    }
    if (state == u"idle")
        setDial(dial() + key);
}

// The empty id is refused explicitly, since it would otherwise match a call whose sipID is not yet
// set.
bool PhoneModel::acceptsCallEvent(const QString &id) const
{
    return callState.get() != u"idle" && !id.isEmpty() && id == sipID.get();
}

EndedCall PhoneModel::endedRecord(const QString &callID, const QString &phone) const
{
    const PBXClient &client = pbx();
    return EndedCall{callID, phone, resolvedCallID.get() == callID, QDateTime::currentDateTimeUtc(),
        client.sessionScope(),
        client.workspaceModule() == WorkspaceModule::appointments && client.appointmentsBookAllowed()};
}

// Returns the phone to idle. What must outlive the call is taken from the fields first, so the
// resets have to stay below the endedCallIDs and lastEnded steps.
void PhoneModel::endCall()
{
    // An attempt that never got a start time keeps its number in the dial field, ready for another
    // try.
    if (startedAt->has_value())
        setDial(QString());
    mutedForHold = false;
    if (!sipID->isEmpty()) {
        endedCallIDs.append(sipID.get());
        // Also trims what consult resumptions appended, so the list really holds the last 50.
        while (endedCallIDs.size() > maxEndedCallIDs)
            endedCallIDs.removeFirst();
    }
    // Only a started external call with a platform id is recorded, and not during a consult or
    // when that id was handed off. Otherwise lastEnded keeps its earlier value.
    if (!consult->has_value() && callKind.get() == CallKind::external && handoffCallID != pbxCallID.get()
        && startedAt->has_value() && !pbxCallID->isEmpty()) {
        lastEnded.set(endedRecord(pbxCallID.get(), digitsOf(normalizedPeer(peer.get()))));
    }

    hangupGateOpen.set(false);
    consult.set(std::nullopt);
    // Also clears the incoming-call notification, which would otherwise remain when the caller
    // gives up before an answer.
    stopRingtone();
    dtmfTrail.set(QString());
    pbxAgents.set({});
    transferTarget.set(QString());
    transferMessage.set(QString());
    callState.set(QStringLiteral("idle"));
    sipID.set(QString());
    startedAt.set(std::nullopt);
    muted.set(false);
    held.set(false);
    pbxCallID.set(QString());
    ivrChoice.set(std::nullopt);
    callPriority.set(false);
    callKind.set(CallKind::external);
    handoffCallID.clear();
    handoffSeen = false;
    peer.set(QString());
    inbound.set(false);
}

// The gate applies only while the appointments workspace can typify the call. It lifts once
// resolvedCallID equals the current pbxCallID, so a result for an earlier call does not count.
bool PhoneModel::mustTypifyBeforeHangup() const
{
    return !consult->has_value() && callKind.get() == CallKind::external && handoffCallID != pbxCallID.get()
        && m_pbx->workspaceModule() == WorkspaceModule::appointments && m_pbx->appointmentsBookAllowed()
        && callState.get() == u"active" && !pbxCallID->isEmpty() && resolvedCallID.get() != pbxCallID.get();
}

void PhoneModel::requestHangup()
{
    if (mustTypifyBeforeHangup()) {
        // Nothing is sent to the engine here: the call goes on while the phone section shows the
        // gate.
        hangupGateOpen.set(true);
        section.set(QStringLiteral("phone"));
        return;
    }
    command(3, QString());
}

// Hangs up without consulting the gate. The call's fields stay as they are until endCall() resets
// them.
void PhoneModel::hangup()
{
    command(3, QString());
}

} // namespace tarnel
