// The link between the SIP call on the line and the platform's record of the same call: the platform's
// facts about the caller (IVR choice, priority, kind, pending transfer), the agents that may take a consult
// or a transfer, and the form that opens with a newly linked call.

#include "phone/phonemodel.h"

#include "common/detach.h"
#include "common/keyedtask.h"
#include "common/networkerror.h"
#include "models/callmatching.h"
#include "platform/errortext.h"

namespace tarnel {

void PhoneModel::startPoll()
{
    detach(pollPBX());
}

QCoro::Task<> PhoneModel::pollPBX()
{
    // Most ticks end here without a request: no call, a line of another provider, nobody signed in.
    if (polling || callState.get() == u"idle" || !profile->pbxManaged)
        co_return;
    const std::optional<PBXUser> user = m_pbx->user.get();
    if (!user || !user->can(QStringLiteral("phone.use")))
        co_return;

    polling = true;
    const QString polledSipID = sipID.get();
    const KeyGuard alive(this);
    PhoneSnapshot snapshot;
    std::exception_ptr failure;
    try {
        snapshot = co_await m_pbx->phone();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive.ownerAlive())
        co_return;

    if (failure) {
        pbxAgents.set({});
        // An answer dropped by a session reset is no failure to report.
        if (!correlationError && !isCancelled(failure)) {
            message.set(QStringLiteral("No se pudo vincular la llamada con PBX: ") + errorDescription(failure));
            correlationError = true;
        }
        polling = false;
        co_return;
    }
    if (sipID.get() != polledSipID || callState.get() == u"idle" || !snapshot.native) {
        polling = false;
        co_return;
    }

    const QList<PBXAgent> agents = snapshot.agents.value_or(QList<PBXAgent>());
    // The directory outlives calls: names are added or replaced, never removed, and an unchanged directory
    // writes nothing.
    QMap<QString, QString> names = agentNames.get();
    bool namesChanged = false;
    for (const PBXAgent &agent : agents) {
        if (agent.extension.isEmpty() || agent.name.isEmpty())
            continue;
        const auto known = names.constFind(agent.extension);
        if (known == names.constEnd() || *known != agent.name) {
            names.insert(agent.extension, agent.name);
            namesChanged = true;
        }
    }
    if (namesChanged)
        agentNames.set(names);

    const std::optional<PBXCall> match
        = correlate(snapshot.calls, sipID.get(), peer.get(), inbound.get(), profile.get(), *user, m_pbx->origin());
    if (!match) {
        // The previous link stays.
        polling = false;
        co_return;
    }
    const PBXCall &call = *match;

    pbxAgents.set(agents);
    transferTarget.set(call.transfer ? call.transfer->to : QString());
    const bool same = pbxCallID.get() == call.id;
    pbxCallID.set(call.id);
    // Within one linked call a record without the IVR choice does not erase the one shown, and the priority
    // only goes from false to true.
    if (call.ivrChoice || !same)
        ivrChoice.set(call.ivrChoice);
    if (call.priority.value_or(false))
        callPriority.set(true);
    else if (!same)
        callPriority.set(false);
    if (const std::optional<CallKind> kind = call.matchedKind())
        callKind.set(*kind);

    // The hand-off of a platform transfer ends when the call that showed its transfer no longer does.
    if (call.id == handoffCallID) {
        if (call.transfer) {
            handoffSeen = true;
        } else if (handoffSeen) {
            handoffCallID.clear();
            handoffSeen = false;
        }
    }

    // An agent's form opens by itself with a newly linked call; supervisors open theirs by hand.
    if (!same && !m_pbx->operationsAllowed() && !m_pbx->reportsAllowed() && m_pbx->formsAllowed()
        && !entry->has_value()) {
        const QList<DynamicForm> forms = m_pbx->forms.get();
        for (const DynamicForm &form : forms) {
            if (form.published && form.published->launch == QStringLiteral("call")) {
                try {
                    co_await openForm(form);
                } catch (...) {
                    // The form reports its own failures; the poll must still end.
                }
                if (!alive.ownerAlive())
                    co_return;
                break;
            }
        }
    }
    polling = false;
}

} // namespace tarnel
