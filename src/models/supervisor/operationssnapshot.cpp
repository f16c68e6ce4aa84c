/*
 * Turns the JSON of one live operations event into plain value types and derives the figures shown
 * from them. Each fromJson opens a json::Reader on its object and copies fields out by key,
 * keeping timestamps and states as text. Durations, display names and agent counts are worked out
 * on request from the stored fields, so they follow later changes to the lists and to the `now`
 * passed in.
 */
#include "models/supervisor/operationssnapshot.h"

#include "common/json.h"
#include "models/colombiatime.h"

#include <limits>

namespace tarnel {

namespace {

// Seconds from `start` to `end`, never below zero: the platform's clock may run ahead of ours.
double secondsBetween(const QDateTime &start, const QDateTime &end)
{
    // The millisecond difference is divided as a double, so fractions survive: 1500 ms gives 1.5.
    // A start two seconds after `end` gives -2.0, returned as 0.0.
    const double seconds = double(start.msecsTo(end)) / 1000.0;
    return seconds < 0 ? 0.0 : seconds;
}

// Counts agents, not matches: an agent adds at most one, whatever the length of `states`. The
// comparison is case-sensitive, so "Available" is not counted as "available".
qint64 countStates(const QList<LiveAgent> &agents, std::initializer_list<QLatin1String> states)
{
    qint64 count = 0;
    for (const LiveAgent &agent : agents) {
        for (const QLatin1String state : states) {
            if (agent.state == state) {
                ++count;
                break;
            }
        }
    }
    return count;
}

} // namespace

// The three time fields are stored unparsed, so a malformed time does not fail here; it shows up
// later in `elapsed` or `wait`.
LiveCall LiveCall::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    LiveCall c;
    c.id = r.required<QString>("id");
    c.from = r.required<QString>("from");
    c.to = r.required<QString>("to");
    c.state = r.required<QString>("state");
    c.direction = r.required<QString>("direction");
    c.createdAt = r.required<QString>("createdAt");
    c.answeredAt = r.optional<QString>("answeredAt");
    c.queue = r.optional<QString>("queue");
    c.queueEnteredAt = r.optional<QString>("queueEnteredAt");
    c.contactPhone = r.optional<QString>("contactPhone");
    return c;
}

QString LiveCall::displayFrom() const
{
    // An empty contact phone is treated like an absent one, so the caller's side falls back to
    // `from` instead of showing a blank.
    if (direction == QLatin1String("inbound") && contactPhone && !contactPhone->isEmpty())
        return *contactPhone;
    return from;
}

QString LiveCall::displayTo() const
{
    // Mirrors displayFrom with the opposite direction. Since a call has one direction, the
    // contact's phone replaces at most one of its two sides.
    if (direction == QLatin1String("outbound") && contactPhone && !contactPhone->isEmpty())
        return *contactPhone;
    if (!to.isEmpty())
        return to;
    return QStringLiteral("Cola de atención");
}

// Parses the text on each call; the overload with `read` lets a caller that asks repeatedly reuse
// parsed times.
std::optional<double> LiveCall::elapsed(const QDateTime &now) const
{
    return elapsed(now, &ColombiaTime::date);
}

std::optional<double> LiveCall::wait(const QDateTime &now) const
{
    return wait(now, &ColombiaTime::date);
}

std::optional<double> LiveCall::elapsed(const QDateTime &now, const TimeReader &read) const
{
    const std::optional<QDateTime> created = read(createdAt);
    if (!created)
        return std::nullopt;
    return secondsBetween(*created, now);
}

std::optional<double> LiveCall::wait(const QDateTime &now, const TimeReader &read) const
{
    if (!queueEnteredAt)
        return std::nullopt;
    // An entry time that is present but unreadable gives nothing, the same result as no entry
    // time.
    const std::optional<QDateTime> entered = read(*queueEnteredAt);
    if (!entered)
        return std::nullopt;
    // The wait stops at the answer. Entered at 10:00:00, answered at 10:00:45 and asked at
    // 10:05:00, it is 45 seconds, not 300. If the answer time cannot be read, `now` stays as the
    // end and the wait goes on growing.
    QDateTime end = now;
    if (answeredAt) {
        if (const std::optional<QDateTime> answered = read(*answeredAt))
            end = *answered;
    }
    return secondsBetween(*entered, end);
}

LiveAgent LiveAgent::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    LiveAgent a;
    a.id = r.required<QString>("id");
    a.name = r.required<QString>("name");
    a.extension = r.required<QString>("extension");
    a.state = r.required<QString>("state");
    a.role = r.optional<QString>("role");
    a.callId = r.optional<QString>("callId");
    a.pauseReason = r.optional<QString>("pauseReason");
    return a;
}

OperationsSnapshot::Limits OperationsSnapshot::Limits::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    Limits l;
    l.inbound = r.required<qint64>("inbound");
    l.outbound = r.required<qint64>("outbound");
    return l;
}

OperationsSnapshot::Settings OperationsSnapshot::Settings::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    Settings s;
    s.enabled = r.required<bool>("enabled");
    s.members = r.required<QList<QString>>("members");
    s.strategy = r.required<QString>("strategy");
    s.ringSeconds = r.required<qint64>("ringSeconds");
    s.waitSeconds = r.required<qint64>("waitSeconds");
    s.wrapSeconds = r.required<qint64>("wrapSeconds");
    s.overflow = r.optional<QString>("overflow");
    s.maxWaiting = r.optional<qint64>("maxWaiting");
    return s;
}

OperationsSnapshot::Queue OperationsSnapshot::Queue::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    Queue q;
    q.settings = r.required<Settings>("settings");
    q.waiting = r.required<qint64>("waiting");
    q.ringing = r.required<qint64>("ringing");
    return q;
}

OperationsSnapshot::RecordingStorage OperationsSnapshot::RecordingStorage::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    RecordingStorage s;
    s.active = r.required<qint64>("active");
    s.error = r.optional<QString>("error");
    return s;
}

OperationsSnapshot::HistoryStatus OperationsSnapshot::HistoryStatus::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    HistoryStatus h;
    h.pending = r.required<qint64>("pending");
    h.unsafe = r.required<qint64>("unsafe");
    h.error = r.optional<QString>("error");
    h.lastSync = r.optional<QString>("lastSync");
    return h;
}

// OperationsEventParser::decode may replace `calls` and `agents` after this returns, when it
// decodes large lists in pieces. Anything computed from those lists must therefore stay in methods
// such as `available`, not be stored here.
OperationsSnapshot OperationsSnapshot::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    OperationsSnapshot s;
    s.at = r.required<QString>("at");
    s.inbound = r.required<qint64>("inbound");
    s.outbound = r.required<qint64>("outbound");
    s.limits = r.required<Limits>("limits");
    s.configuredAgents = r.required<qint64>("configuredAgents");
    s.calls = r.required<QList<LiveCall>>("calls");
    s.agents = r.required<QList<LiveAgent>>("agents");
    // These four parts stay empty when absent, which keeps "no queue" distinct from a queue with
    // zero callers.
    s.queue = r.optional<Queue>("queue");
    s.monitors = r.optional<QMap<QString, QString>>("monitors");
    s.recordingStorage = r.optional<RecordingStorage>("recordingStorage");
    s.history = r.optional<HistoryStatus>("history");
    return s;
}

std::optional<qint64> OperationsSnapshot::queued() const
{
    if (!queue)
        return std::nullopt;
    qint64 sum = 0;
    // The builtin reports a sum that does not fit instead of running into undefined signed
    // overflow. Two numbers can only overflow when they share a sign, so the sign of `waiting`
    // alone picks the limit: the maximum plus 1 gives the maximum. Ordinary counts simply add, 3
    // waiting and 2 ringing giving 5.
    if (__builtin_add_overflow(queue->waiting, queue->ringing, &sum))
        return queue->waiting > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

// The state sets of this method, `busy` and `paused` do not overlap, so no agent is counted twice
// across them. Agents in states "active", "wrapup" and "offline" give 0 available, 1 busy and 1
// paused, which is less than the size of the list.
qint64 OperationsSnapshot::available() const
{
    return countStates(agents, {QLatin1String("available")});
}

qint64 OperationsSnapshot::busy() const
{
    return countStates(agents, {QLatin1String("active"), QLatin1String("ringing"), QLatin1String("connecting")});
}

qint64 OperationsSnapshot::paused() const
{
    return countStates(agents, {QLatin1String("paused"), QLatin1String("wrapup")});
}

} // namespace tarnel
