/*
 * Decodes the supervisor's reports (call metrics, agent states, queue overflow) and the SIP
 * directory from JSON objects. Each fromJson reads its fields by key through a json::Reader, and
 * larger reports hold lists of the smaller types. Totals and averages are taken as received, with
 * no check against the rows beside them. Two results are computed here on request: an agent's
 * longest pause reason and the number of extensions whose registration has not yet expired.
 */
#include "models/supervisor/report.h"

#include "common/json.h"
#include "models/colombiatime.h"

namespace tarnel {

ReportMetrics ReportMetrics::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    ReportMetrics m;
    m.calls = r.required<qint64>("calls");
    m.answered = r.required<qint64>("answered");
    m.unanswered = r.required<qint64>("unanswered");
    m.inbound = r.required<qint64>("inbound");
    m.outbound = r.required<qint64>("outbound");
    m.averageTalk = r.required<double>("averageTalk");
    m.answerRate = r.required<double>("answerRate");
    // From here on the metrics are optional: a missing one stays empty, so a reader can tell "not
    // reported" from a reported 0.
    m.returned = r.optional<qint64>("returned");
    m.abandoned = r.optional<qint64>("abandoned");
    m.capacityRejected = r.optional<qint64>("capacityRejected");
    m.callbackRequests = r.optional<qint64>("callbackRequests");
    m.followupOutcomes = r.optional<qint64>("followupOutcomes");
    m.averageWait = r.optional<double>("averageWait");
    m.recordingCoverage = r.optional<double>("recordingCoverage");
    m.readyCoverage = r.optional<double>("readyCoverage");
    m.recordingUnknown = r.optional<qint64>("recordingUnknown");
    m.recordingEligible = r.optional<qint64>("recordingEligible");
    m.averageRing = r.optional<double>("averageRing");
    m.maxRing = r.optional<double>("maxRing");
    m.ringAnswered = r.optional<qint64>("ringAnswered");
    return m;
}

ReportBucket ReportBucket::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    ReportBucket b;
    b.key = r.required<QString>("key");
    // The metrics lie flat beside "key" in the same object, so the whole object is handed on
    // rather than a nested one. A bucket therefore needs every key that ReportMetrics requires.
    b.metrics = ReportMetrics::fromJson(object);
    return b;
}

Report Report::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    Report report;
    report.from = r.required<QString>("from");
    report.to = r.required<QString>("to");
    report.total = r.required<Metrics>("total");
    // Each breakdown may be absent independently of the others, and an absent list remains
    // distinct from an empty one.
    report.series = r.optional<QList<ReportBucket>>("series");
    report.agents = r.optional<QList<ReportBucket>>("agents");
    report.hours = r.optional<QList<ReportBucket>>("hours");
    return report;
}

ReportAgent ReportAgent::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    ReportAgent a;
    a.extension = r.required<QString>("extension");
    a.name = r.required<QString>("name");
    return a;
}

PauseBreakdown PauseBreakdown::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    PauseBreakdown p;
    p.id = r.required<QString>("id");
    p.label = r.required<QString>("label");
    p.seconds = r.required<double>("seconds");
    p.count = r.required<qint64>("count");
    return p;
}

// Picks the reason with the most seconds, not the highest count, and returns a copy. Without
// reasons it returns nothing.
std::optional<PauseBreakdown> AgentStateBucket::primaryPause() const
{
    std::optional<PauseBreakdown> best;
    for (const PauseBreakdown &reason : reasons) {
        // The first reason is taken even with 0 seconds. The strict comparison then keeps the
        // earlier of two equals: with 120, 300 and 300 seconds the second entry wins, so the
        // result depends on the order received.
        if (!best || reason.seconds > best->seconds)
            best = reason;
    }
    return best;
}

AgentStateBucket AgentStateBucket::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    AgentStateBucket b;
    b.extension = r.required<QString>("extension");
    b.name = r.required<QString>("name");
    b.onlineSeconds = r.required<double>("onlineSeconds");
    b.availableSeconds = r.required<double>("availableSeconds");
    b.pausedSeconds = r.required<double>("pausedSeconds");
    b.wrapupSeconds = r.required<double>("wrapupSeconds");
    b.ringingSeconds = r.required<double>("ringingSeconds");
    b.activeSeconds = r.required<double>("activeSeconds");
    b.pauses = r.required<qint64>("pauses");
    b.calls = r.required<qint64>("calls");
    // A missing list becomes an empty one here, unlike the breakdowns of Report, so primaryPause
    // needs no separate case for it.
    b.reasons = r.optional<QList<PauseBreakdown>>("reasons").value_or(QList<PauseBreakdown>());
    return b;
}

AgentStatesReport AgentStatesReport::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    AgentStatesReport report;
    report.from = r.required<QString>("from");
    report.to = r.required<QString>("to");
    // The total has the same type as an agent's row, so it must carry "extension" and "name" as
    // well as the figures.
    report.total = r.required<AgentStateBucket>("total");
    report.agents = r.required<QList<AgentStateBucket>>("agents");
    report.interrupted = r.required<qint64>("interrupted");
    return report;
}

OverflowRow OverflowRow::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    OverflowRow row;
    row.callId = r.required<QString>("callId");
    row.at = r.required<QString>("at");
    row.phone = r.required<QString>("phone");
    row.waitSeconds = r.required<double>("waitSeconds");
    row.cause = r.required<QString>("cause");
    row.action = r.required<QString>("action");
    // The one optional field of a row; cause, action and result are kept as the text received,
    // with no check against known values.
    row.destination = r.optional<QString>("destination");
    row.result = r.required<QString>("result");
    return row;
}

OverflowReport OverflowReport::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    OverflowReport report;
    report.from = r.required<QString>("from");
    report.to = r.required<QString>("to");
    report.timezone = r.required<QString>("timezone");
    // The total and the counts after it come from the message and are not derived from `rows`, so
    // code that changes the rows must not expect them to follow.
    report.total = r.required<qint64>("total");
    report.callback = r.required<qint64>("callback");
    report.extension = r.required<qint64>("extension");
    report.hangup = r.required<qint64>("hangup");
    report.answered = r.required<qint64>("answered");
    report.rows = r.required<QList<OverflowRow>>("rows");
    return report;
}

SIPDirectorySummary::Binding SIPDirectorySummary::Binding::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    Binding b;
    // Kept as text and parsed in `registered`, so an unreadable expiry does not fail the decoding
    // of the directory.
    b.expiresAt = r.required<QString>("expiresAt");
    return b;
}

SIPDirectorySummary::Entry SIPDirectorySummary::Entry::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    Entry e;
    // The binding is the one part of an entry kept here; an entry without it still takes its place
    // in `extensions`.
    e.binding = r.optional<Binding>("binding");
    return e;
}

// Counts entries whose binding expires strictly after `now`, so the answer changes with time
// although the summary does not. At 12:00:00, entries expiring at 12:00:01 and at 12:00:00 and one
// without a binding give 1.
qint64 SIPDirectorySummary::registered(const QDateTime &now) const
{
    qint64 count = 0;
    for (const Entry &entry : extensions) {
        if (!entry.binding)
            continue;
        const std::optional<QDateTime> expires = ColombiaTime::date(entry.binding->expiresAt);
        // An expiry that cannot be read counts as not registered. QDateTime compares instants, so
        // the two times may be in different time zones.
        if (expires && *expires > now)
            ++count;
    }
    return count;
}

SIPDirectorySummary SIPDirectorySummary::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    SIPDirectorySummary s;
    s.extensions = r.required<QList<Entry>>("extensions");
    return s;
}

} // namespace tarnel
