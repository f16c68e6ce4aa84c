/*
 * Turns JSON objects of the call history into plain records, naming for each field its key and
 * whether it may be absent.
 */
#include "workspace/historyrecords.h"

namespace tarnel {

HistoryEvent HistoryEvent::fromJson(const QJsonObject &o)
{
    const json::Reader r(o);
    // The braces fill the struct by position, so this order must follow the declaration; two
    // swapped strings would still compile and show in each other's place.
    return {
        r.required<QString>("id"),
        r.required<QString>("type"),
        r.required<QString>("at"),
        r.required<QString>("actor"),
        r.optional<QString>("reason"),
    };
}

HistoryAttempt HistoryAttempt::fromJson(const QJsonObject &o)
{
    const json::Reader r(o);
    return {
        r.required<QString>("extension"),
        r.required<QString>("offeredAt"),
        r.optional<QString>("respondedAt"),
        r.optional<QString>("answeredAt"),
        r.optional<QString>("endedAt"),
        r.required<QString>("result"),
    };
}

HistoryDetail HistoryDetail::fromJson(const QJsonObject &o)
{
    const json::Reader r(o);
    return {
        r.required<WorkspaceHistoryCall>("call"),
        r.required<QList<HistoryEvent>>("events"),
        r.required<QList<HistoryAttempt>>("attempts"),
    };
}

} // namespace tarnel
