/*
 * Decodes a saved draft's summary by position, so the order must match the struct. Unlike
 * FormEntry, it does read a "sessionScope" key from the JSON.
 */
#include "models/forms/formentrysummary.h"

namespace tarnel {

FormEntrySummary FormEntrySummary::fromJson(const QJsonObject &o)
{
    const json::Reader r(o);
    return {
        r.required<QString>("id"),
        r.required<QString>("actorId"),
        r.required<QString>("callId"),
        r.required<QString>("status"),
        r.optional<QString>("formId"),
        r.optional<QString>("updatedAt"),
        r.optional<QMap<QString, QString>>("values"),
        r.optional<QString>("sessionScope"),
    };
}

} // namespace tarnel
