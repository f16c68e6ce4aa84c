// Attended consult (the caller held and parked while the agent calls a colleague) and the platform transfer
// of the linked call.

#include "phone/phonemodel.h"

#include "common/attempt.h"
#include "common/detach.h"
#include "common/keyedtask.h"
#include "common/networkerror.h"
#include "models/callmatching.h"
#include "phone/ringer.h"
#include "platform/errortext.h"

namespace tarnel {

void PhoneModel::startConsult(const PBXAgent &agent)
{
    if (callState.get() != u"active" || parked || consult->has_value() || consultBusy.get() || pbxCallID->isEmpty()
        || !agent.canTransfer() || !m_pbx->user->has_value())
        return;
    QString target;
    try {
        target = profile->destination(agent.extension);
    } catch (const PhoneError &error) {
        message.set(error.message());
        return;
    }
    consultBusy.set(true);
    detach(holdAndPark(pbxCallID.get(), agent, target));
}

QCoro::Task<> PhoneModel::holdAndPark(QString callID, PBXAgent agent, QString target)
{
    if (held.get()) {
        // The agent had already put the caller on hold: through the platform, or through the engine when the
        // platform could not hold this call.
        parkAndDial(agent, target, platformHeldCallID == callID ? ParkedHold::platform : ParkedHold::engine);
        co_return;
    }

    const KeyGuard alive(this);
    const QString heldSipID = sipID.get();
    const std::exception_ptr failure = (co_await attempt(m_pbx->hold(callID, true))).failure;
    if (!alive.ownerAlive())
        co_return;

    if (failure) {
        // Unlike the hold toggle, no engine hold stands in here: the consult needs the platform's hold.
        if (!isCancelled(failure))
            message.set(errorDescription(failure));
        consultBusy.set(false);
        co_return;
    }
    platformHeldCallID = callID;
    if (callState.get() != u"active" || pbxCallID.get() != callID) {
        consultBusy.set(false);
        // The consult is abandoned; a caller still on the line must not stay held on the platform while the
        // model shows the call as not held.
        if (callState.get() != u"idle" && sipID.get() == heldSipID)
            detach(afterResume(callID, true));
        co_return;
    }
    held.set(true);
    parkAndDial(agent, target, ParkedHold::platform);
}

void PhoneModel::parkAndDial(const PBXAgent &agent, const QString &target, ParkedHold hold)
{
    ParkedCall caller;
    caller.sipID = sipID.get();
    caller.pbxCallID = pbxCallID.get();
    caller.peer = peer.get();
    caller.inbound = inbound.get();
    caller.startedAt = startedAt.get();
    caller.muted = muted.get();
    caller.ivrChoice = ivrChoice.get();
    caller.priority = callPriority.get();
    caller.agents = pbxAgents.get();
    caller.kind = callKind.get();
    parked = caller;
    parkedHold = hold;
    consult.set(Consult{
        normalizedPeer(caller.peer), caller.startedAt.value_or(QDateTime::currentDateTimeUtc()), agent.name, false});

    // The current-call fields now describe the call to the colleague; its engine id arrives with "outgoing".
    mutedForHold = false;
    sipID.set(QString());
    callState.set(QStringLiteral("dialing"));
    inbound.set(false);
    peer.set(target);
    pbxCallID.set(QString());
    ivrChoice.set(std::nullopt);
    callPriority.set(false);
    callKind.set(CallKind::internal);
    startedAt.set(std::nullopt);
    muted.set(false);
    held.set(false);
    dtmfTrail.set(QString());
    transferTarget.set(QString());
    transferMessage.set(QString());

    if (!command(9, target))
        resumeParked();
    consultBusy.set(false);
}

void PhoneModel::returnToCaller()
{
    // Hanging up the consult call makes the engine give the parked caller back ("consult_resumed").
    if (consult->has_value())
        command(3, QString());
}

void PhoneModel::resumeParked()
{
    if (!parked) {
        consult.set(std::nullopt);
        return;
    }
    const ParkedCall p = *parked;
    const ParkedHold hold = parkedHold;
    // Late events of the consult call must not revive it.
    if (!sipID->isEmpty())
        endedCallIDs.append(sipID.get());
    parked.reset();
    parkedHold = ParkedHold::none;
    consult.set(std::nullopt);

    sipID.set(p.sipID);
    pbxCallID.set(p.pbxCallID);
    peer.set(p.peer);
    inbound.set(p.inbound);
    startedAt.set(p.startedAt);
    ivrChoice.set(p.ivrChoice);
    callPriority.set(p.priority);
    pbxAgents.set(p.agents);
    callKind.set(p.kind);
    callState.set(QStringLiteral("active"));
    held.set(false);
    mutedForHold = false;
    muted.set(false);
    if (p.muted)
        command(4, QStringLiteral("1"));
    // The engine keeps its own hold across the park; the caller comes back not held, as `held` now says.
    if (hold == ParkedHold::engine)
        command(5, QStringLiteral("0"));
    dtmfTrail.set(QString());
    transferTarget.set(QString());
    transferMessage.set(QString());
    ringer().click(false);
    detach(afterResume(p.pbxCallID, hold == ParkedHold::platform));
}

QCoro::Task<> PhoneModel::afterResume(QString callID, bool release)
{
    const KeyGuard alive(this);
    if (release) {
        // Keeps the hold toggle out until the platform has answered.
        const bool ownsHoldFlag = !holdBusy.get();
        if (ownsHoldFlag)
            holdBusy.set(true);
        const std::exception_ptr failure = (co_await attempt(m_pbx->hold(callID, false))).failure;
        if (!alive.ownerAlive())
            co_return;
        if (ownsHoldFlag)
            holdBusy.set(false);
        if (!failure) {
            if (platformHeldCallID == callID)
                platformHeldCallID.clear();
        } else if (!isCancelled(failure)) {
            message.set(errorDescription(failure));
        }
    }
    co_await pollPBX();
}

QCoro::Task<> PhoneModel::transfer(PBXAgent agent)
{
    if (callState.get() != u"active" || pbxCallID->isEmpty() || !agent.canTransfer() || transferBusy.get())
        co_return;
    transferBusy.set(true);
    const QString id = pbxCallID.get();
    // `transferTarget` comes from the platform's record of the pending transfer, through the poll.
    co_await settleTransfer(
        m_pbx->transfer(id, agent.extension), id, QStringLiteral("Esperando respuesta de ") + agent.name);
}

QCoro::Task<> PhoneModel::cancelTransfer()
{
    if (transferTarget->isEmpty() || transferBusy.get())
        co_return;
    transferBusy.set(true);
    co_await settleTransfer(
        m_pbx->cancelTransfer(pbxCallID.get()), QString(), QStringLiteral("Transferencia cancelada"));
}

QCoro::Task<> PhoneModel::settleTransfer(QCoro::Task<> request, QString handoff, QString notice)
{
    const KeyGuard alive(this);
    const std::exception_ptr failure = (co_await attempt(std::move(request))).failure;
    if (!alive.ownerAlive())
        co_return;

    if (failure) {
        if (!isCancelled(failure))
            transferMessage.set(errorDescription(failure));
        transferBusy.set(false);
        co_return;
    }
    handoffCallID = handoff;
    handoffSeen = false;
    transferMessage.set(notice);
    co_await pollPBX();
    if (!alive.ownerAlive())
        co_return;
    transferBusy.set(false);
}

} // namespace tarnel
