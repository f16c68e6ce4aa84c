#pragma once

// The platform's supervisor reports for one report query: call indicators with their period,
// agent and hourly buckets, agent state times, queue overflows, the agents offered by the filters
// and the part of the SIP directory that counts registered extensions. Decoded only.

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace tarnel {

// The twenty call indicators of a period or of one bucket. Optional indicators stay absent when
// the platform has no sample, so that a page can tell a missing sample from zero. Seconds and
// percentages (0 to 100) come as the platform computed them.
struct ReportMetrics {
    qint64 calls = 0;
    qint64 answered = 0;
    qint64 unanswered = 0;
    qint64 inbound = 0;
    qint64 outbound = 0;
    double averageTalk = 0;
    double answerRate = 0;
    std::optional<qint64> returned;
    std::optional<qint64> abandoned;
    std::optional<qint64> capacityRejected;
    std::optional<qint64> callbackRequests;
    std::optional<qint64> followupOutcomes;
    std::optional<double> averageWait;
    std::optional<double> recordingCoverage;
    std::optional<double> readyCoverage;
    std::optional<qint64> recordingUnknown;
    std::optional<qint64> recordingEligible;
    std::optional<double> averageRing;
    std::optional<double> maxRing;
    std::optional<qint64> ringAnswered;

    static ReportMetrics fromJson(const QJsonObject &object);
    friend bool operator==(const ReportMetrics &, const ReportMetrics &) = default;
};

// One bucket of a series (a day, week or month key, an hour "08:00" or an agent extension). The
// platform writes the indicators beside `key` in the same object, not nested.
struct ReportBucket {
    QString key;
    ReportMetrics metrics;

    QString id() const { return key; }

    static ReportBucket fromJson(const QJsonObject &object);
    friend bool operator==(const ReportBucket &, const ReportBucket &) = default;
};

struct Report {
    using Metrics = ReportMetrics;

    QString from;
    QString to;
    Metrics total;
    // Absent lists stay absent.
    std::optional<QList<ReportBucket>> series;
    std::optional<QList<ReportBucket>> agents;
    std::optional<QList<ReportBucket>> hours;

    static Report fromJson(const QJsonObject &object);
    friend bool operator==(const Report &, const Report &) = default;
};

// An agent offered by the report filters.
struct ReportAgent {
    QString extension;
    QString name;

    QString id() const { return extension; }

    static ReportAgent fromJson(const QJsonObject &object);
    friend bool operator==(const ReportAgent &, const ReportAgent &) = default;
};

// One pause reason of an agent.
struct PauseBreakdown {
    QString id;
    QString label;
    double seconds = 0;
    qint64 count = 0;

    static PauseBreakdown fromJson(const QJsonObject &object);
    friend bool operator==(const PauseBreakdown &, const PauseBreakdown &) = default;
};

// State times of one agent, or of the totals row.
struct AgentStateBucket {
    QString extension;
    QString name;
    double onlineSeconds = 0;
    double availableSeconds = 0;
    double pausedSeconds = 0;
    double wrapupSeconds = 0;
    double ringingSeconds = 0;
    double activeSeconds = 0;
    qint64 pauses = 0;
    qint64 calls = 0;
    // Missing or null in the answer gives an empty list.
    QList<PauseBreakdown> reasons;

    QString id() const { return extension; }

    // The reason with the most seconds; the first of several equal ones; nothing without reasons.
    std::optional<PauseBreakdown> primaryPause() const;

    static AgentStateBucket fromJson(const QJsonObject &object);
    friend bool operator==(const AgentStateBucket &, const AgentStateBucket &) = default;
};

struct AgentStatesReport {
    QString from;
    QString to;
    AgentStateBucket total;
    QList<AgentStateBucket> agents;
    // State intervals closed by a restart of the platform's service.
    qint64 interrupted = 0;

    static AgentStatesReport fromJson(const QJsonObject &object);
    friend bool operator==(const AgentStatesReport &, const AgentStatesReport &) = default;
};

// One call that overflowed the queue.
struct OverflowRow {
    QString callId;
    QString at;
    QString phone;
    double waitSeconds = 0;
    QString cause;
    QString action;
    std::optional<QString> destination;
    QString result;

    QString id() const { return callId; }

    static OverflowRow fromJson(const QJsonObject &object);
    friend bool operator==(const OverflowRow &, const OverflowRow &) = default;
};

struct OverflowReport {
    QString from;
    QString to;
    QString timezone;
    qint64 total = 0;
    qint64 callback = 0;
    qint64 extension = 0;
    qint64 hangup = 0;
    qint64 answered = 0;
    QList<OverflowRow> rows;

    static OverflowReport fromJson(const QJsonObject &object);
    friend bool operator==(const OverflowReport &, const OverflowReport &) = default;
};

// What the workspace reads of the SIP extensions directory: each extension's registration.
// A JSON null answer means no summary; PBXClient decodes it as std::optional<SIPDirectorySummary>.
struct SIPDirectorySummary {
    struct Binding {
        QString expiresAt;

        static Binding fromJson(const QJsonObject &object);
        friend bool operator==(const Binding &, const Binding &) = default;
    };

    struct Entry {
        std::optional<Binding> binding;

        static Entry fromJson(const QJsonObject &object);
        friend bool operator==(const Entry &, const Entry &) = default;
    };

    QList<Entry> extensions;

    // Extensions whose registration expires strictly after `now`; an unreadable expiry counts as
    // not registered.
    qint64 registered(const QDateTime &now) const;

    static SIPDirectorySummary fromJson(const QJsonObject &object);
    friend bool operator==(const SIPDirectorySummary &, const SIPDirectorySummary &) = default;
};

} // namespace tarnel
