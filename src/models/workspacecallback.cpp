#include "models/workspacecallback.h"

#include "models/colombiatime.h"

#include <QDateTime>
#include <QSet>

namespace tarnel {

namespace {

// Earlier than any real timestamp: what a text that does not parse stands for.
QDateTime distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
}

QDateTime instantOf(const QString &text)
{
    return ColombiaTime::date(text).value_or(distantPast());
}

// The field is chosen on presence alone; an empty or malformed text does not fall back.
QDateTime referenceTime(const WorkspaceCallbackCall &call)
{
    if (call.callbackDueAt)
        return instantOf(*call.callbackDueAt);
    if (call.endedAt)
        return instantOf(*call.endedAt);
    return instantOf(call.createdAt);
}

QDateTime attemptTime(const WorkspaceCallbackAttempt &attempt)
{
    return instantOf(attempt.calledAt ? *attempt.calledAt : attempt.at);
}

} // namespace

WorkspaceCallbackCall WorkspaceCallbackCall::fromJson(const QJsonObject &o)
{
    const json::Reader r(o);
    return {
        r.required<QString>("id"),
        r.required<QString>("from"),
        r.required<QString>("to"),
        r.required<QString>("direction"),
        r.required<QString>("createdAt"),
        r.optional<QString>("endedAt"),
        r.optional<QString>("answeredAt"),
        r.optional<QString>("contactPhone"),
        r.optional<QString>("ivrRoute"),
        r.optional<QString>("callbackName"),
        r.optional<QString>("callbackNameAudio"),
        r.optional<QString>("callbackOrigin"),
        r.optional<QString>("callbackTopic"),
        r.optional<QString>("callbackDueAt"),
        r.optional<QString>("appointmentId"),
    };
}

QString WorkspaceCallbackCall::phone() const
{
    if (contactPhone && !contactPhone->isEmpty())
        return *contactPhone;
    if (direction == u"inbound")
        return from;
    return to;
}

WorkspaceCallbackAttempt WorkspaceCallbackAttempt::fromJson(const QJsonObject &o)
{
    const json::Reader r(o);
    return {
        r.required<QString>("callId"),
        r.required<QString>("actor"),
        r.required<QString>("result"),
        r.optional<QString>("disposition"),
        r.required<QString>("at"),
        r.optional<QString>("calledAt"),
    };
}

WorkspaceCallbackReturn WorkspaceCallbackReturn::fromJson(const QJsonObject &o)
{
    const json::Reader r(o);
    return {r.required<QString>("callId"), r.required<QString>("by"), r.required<QString>("at"),
        r.required<bool>("connected")};
}

WorkspaceCallbackEntry WorkspaceCallbackEntry::fromJson(const QJsonObject &o)
{
    const json::Reader r(o);
    return {
        r.required<WorkspaceCallbackCall>("call"),
        r.required<QList<WorkspaceCallbackAttempt>>("attempts"),
        r.optional<QList<WorkspaceCallbackReturn>>("returns"),
        r.optional<QString>("assignee"),
        r.optional<QString>("evaluationEntryId"),
    };
}

bool WorkspaceCallbackEntry::pending() const
{
    const QDateTime reference = referenceTime(call);

    // Only what happened at or after the reference time counts; any counted attempt with an outcome
    // other than "no answer" means the caller was dealt with.
    QSet<QString> unanswered;
    for (const WorkspaceCallbackAttempt &attempt : attempts) {
        if (attemptTime(attempt) < reference)
            continue;
        if (!attempt.disposition || *attempt.disposition != u"no_answer")
            return false;
        unanswered.insert(attempt.callId);
    }

    // A connected call that reached the caller settles the request, unless it is the very call an
    // agent recorded as unanswered.
    if (returns) {
        for (const WorkspaceCallbackReturn &ret : *returns) {
            if (ret.connected && instantOf(ret.at) >= reference && !unanswered.contains(ret.callId))
                return false;
        }
    }
    return true;
}

WorkspaceCallbackList WorkspaceCallbackList::fromJson(const QJsonObject &o)
{
    const json::Reader r(o);
    return {r.required<QList<WorkspaceCallbackEntry>>("entries"), r.required<bool>("more")};
}

} // namespace tarnel
