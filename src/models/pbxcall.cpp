/*
 * Turns the answer of the phone request into typed records and derives two decisions from them.
 * PhoneSnapshot reads the lists of calls and agents, and a call reads its nested transfer and IVR
 * choice. matchedKind() and canTransfer() then work on the decoded fields alone, so they can be
 * called at any time and in any order.
 */
#include "models/pbxcall.h"

#include "common/json.h"

namespace tarnel {

PBXCall::Transfer PBXCall::Transfer::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    Transfer t;
    t.to = r.required<QString>("to");
    t.expiresAt = r.required<QString>("expiresAt");
    return t;
}

PBXCall PBXCall::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    PBXCall c;
    c.id = r.required<QString>("id");
    c.from = r.required<QString>("from");
    c.to = r.required<QString>("to");
    c.state = r.required<QString>("state");
    c.direction = r.required<QString>("direction");
    c.sipCallId = r.optional<QString>("sipCallId");
    c.transfer = r.optional<Transfer>("transfer");
    c.transferredFrom = r.optional<QString>("transferredFrom");
    c.ivrChoice = r.optional<IVRChoice>("ivrChoice");
    c.priority = r.optional<bool>("priority");
    return c;
}

std::optional<CallKind> PBXCall::matchedKind() const
{
    // Direction goes first: an internal call that also carries transferredFrom stays internal.
    if (direction == QLatin1String("internal") || direction == QLatin1String("monitor"))
        return CallKind::internal;
    // An empty transferredFrom counts as absent.
    if (transferredFrom && !transferredFrom->isEmpty())
        return CallKind::transfer;
    return std::nullopt;
}

bool PBXAgent::canTransfer() const
{
    // These two states win over the flag: "offline" with transferAvailable true still gives false.
    if (state == QLatin1String("offline") || state == QLatin1String("disabled"))
        return false;
    // Past that test an explicit flag outranks the state, so "busy" with true gives true.
    if (transferAvailable)
        return *transferAvailable;
    return state == QLatin1String("available");
}

PBXAgent PBXAgent::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    PBXAgent a;
    a.id = r.required<QString>("id");
    a.name = r.required<QString>("name");
    a.extension = r.required<QString>("extension");
    a.state = r.required<QString>("state");
    a.transferAvailable = r.optional<bool>("transferAvailable");
    a.transferReason = r.optional<QString>("transferReason");
    return a;
}

PhoneSnapshot PhoneSnapshot::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    PhoneSnapshot s;
    s.calls = r.required<QList<PBXCall>>("calls");
    s.native = r.required<bool>("native");
    s.agents = r.optional<QList<PBXAgent>>("agents");
    return s;
}

} // namespace tarnel
