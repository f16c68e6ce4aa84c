/*
 * Decodes call history pages and picks the number for each end of a call, using the contact number
 * only on the outside party's side.
 */
#include "models/workspacehistory.h"

namespace tarnel {

WorkspaceHistoryCall WorkspaceHistoryCall::fromJson(const QJsonObject &o)
{
    const json::Reader r(o);
    return {
        r.required<QString>("id"),
        r.required<QString>("direction"),
        r.required<QString>("from"),
        r.required<QString>("to"),
        r.optional<QString>("fromName"),
        r.optional<QString>("toName"),
        r.optional<QString>("contactPhone"),
        r.required<QString>("state"),
        r.required<QString>("createdAt"),
        r.optional<QString>("answeredAt"),
        r.optional<QString>("endedAt"),
        r.optional<QString>("endReason"),
        r.optional<QString>("queueEnteredAt"),
    };
}

QString WorkspaceHistoryCall::origin() const
{
    // On an outbound call the contact number belongs to the called party, so it is left to
    // destination(); an empty one counts as absent.
    if (direction == u"inbound" && contactPhone && !contactPhone->isEmpty())
        return *contactPhone;
    return from;
}

QString WorkspaceHistoryCall::destination() const
{
    if (direction == u"outbound" && contactPhone && !contactPhone->isEmpty())
        return *contactPhone;
    // An inbound call with an empty `to` gives "Cola" even when contactPhone is set, because that
    // number is the caller's.
    if (!to.isEmpty())
        return to;
    return QStringLiteral("Cola");
}

WorkspaceHistoryPage WorkspaceHistoryPage::fromJson(const QJsonObject &o)
{
    const json::Reader r(o);
    return {r.required<QList<WorkspaceHistoryCall>>("calls"), r.optional<QString>("next")};
}

} // namespace tarnel
