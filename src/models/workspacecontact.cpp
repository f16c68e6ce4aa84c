/*
 * Decodes contacts and their pages from JSON, where only the page cursor may be absent.
 */
#include "models/workspacecontact.h"

namespace tarnel {

WorkspaceContact WorkspaceContact::fromJson(const QJsonObject &o)
{
    const json::Reader r(o);
    // Filled by position: keep the declaration order, since swapping two texts would still
    // compile.
    return {
        r.required<QString>("id"),
        r.required<QString>("phone"),
        r.required<QString>("name"),
        r.required<QString>("company"),
        r.required<QString>("email"),
        r.required<qint64>("version"),
    };
}

WorkspaceContactPage WorkspaceContactPage::fromJson(const QJsonObject &o)
{
    const json::Reader r(o);
    return {r.required<QList<WorkspaceContact>>("contacts"), r.optional<QString>("next")};
}

} // namespace tarnel
