#pragma once

// The platform's picture of live operations at one moment, as carried by each "operations" event
// of the live stream: trunk channels, calls in progress, the agent team, the queue, monitoring,
// recording capture and call-history persistence. Decoded only; never sent back.

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

namespace tarnel {

// One call in progress.
struct LiveCall {
    QString id;
    QString from;
    QString to;
    QString state;
    QString direction;
    QString createdAt;
    std::optional<QString> answeredAt;
    std::optional<QString> queue;
    std::optional<QString> queueEnteredAt;
    std::optional<QString> contactPhone;

    static LiveCall fromJson(const QJsonObject &object);

    // The calling side: the contact's phone for an inbound call that has one, else `from`.
    QString displayFrom() const;
    // The called side: the contact's phone for an outbound call that has one, else `to`, else
    // "Cola de atención" for a call that has reached no one yet.
    QString displayTo() const;
    // Seconds since the call was created as of `now`; 0 when the platform's clock is ahead of
    // ours; nothing when `createdAt` is not a date-time.
    std::optional<double> elapsed(const QDateTime &now) const;
    // Seconds the call waited in the queue: up to the answer when there is one, else up to `now`
    // (so it grows while the caller waits); 0 when negative; nothing without a queue entry time.
    std::optional<double> wait(const QDateTime &now) const;
    // The same, reading the call's timestamps with `read` (a caching reader of ColombiaTime::date).
    using TimeReader = std::function<std::optional<QDateTime>(const QString &)>;
    std::optional<double> elapsed(const QDateTime &now, const TimeReader &read) const;
    std::optional<double> wait(const QDateTime &now, const TimeReader &read) const;

    friend bool operator==(const LiveCall &, const LiveCall &) = default;
};

// One agent of the company's agent group.
struct LiveAgent {
    QString id;
    QString name;
    QString extension;
    QString state;
    std::optional<QString> role;
    std::optional<QString> callId;
    std::optional<QString> pauseReason;

    static LiveAgent fromJson(const QJsonObject &object);
    friend bool operator==(const LiveAgent &, const LiveAgent &) = default;
};

struct OperationsSnapshot {
    // The company's trunk channel limits.
    struct Limits {
        qint64 inbound = 0;
        qint64 outbound = 0;

        static Limits fromJson(const QJsonObject &object);
        friend bool operator==(const Limits &, const Limits &) = default;
    };

    // How the attention queue is configured.
    struct Settings {
        bool enabled = false;
        QList<QString> members;
        QString strategy;
        qint64 ringSeconds = 0;
        qint64 waitSeconds = 0;
        qint64 wrapSeconds = 0;
        std::optional<QString> overflow;
        std::optional<qint64> maxWaiting;

        static Settings fromJson(const QJsonObject &object);
        friend bool operator==(const Settings &, const Settings &) = default;
    };

    struct Queue {
        Settings settings;
        // Callers waiting in the queue.
        qint64 waiting = 0;
        // Queue calls ringing an agent.
        qint64 ringing = 0;

        static Queue fromJson(const QJsonObject &object);
        friend bool operator==(const Queue &, const Queue &) = default;
    };

    struct RecordingStorage {
        // Recordings being captured.
        qint64 active = 0;
        std::optional<QString> error;

        static RecordingStorage fromJson(const QJsonObject &object);
        friend bool operator==(const RecordingStorage &, const RecordingStorage &) = default;
    };

    struct HistoryStatus {
        qint64 pending = 0;
        qint64 unsafe = 0;
        std::optional<QString> error;
        std::optional<QString> lastSync;

        static HistoryStatus fromJson(const QJsonObject &object);
        friend bool operator==(const HistoryStatus &, const HistoryStatus &) = default;
    };

    QString at;
    qint64 inbound = 0;
    qint64 outbound = 0;
    Limits limits;
    qint64 configuredAgents = 0;
    QList<LiveCall> calls;
    QList<LiveAgent> agents;
    std::optional<Queue> queue;
    // Call id -> monitoring extension and mode joined by ":" ("1002:whisper").
    std::optional<QMap<QString, QString>> monitors;
    std::optional<RecordingStorage> recordingStorage;
    std::optional<HistoryStatus> history;

    static OperationsSnapshot fromJson(const QJsonObject &object);

    // Callers waiting plus calls ringing in the queue; nothing without a queue. Absurd counts
    // from the platform saturate at the integer limits instead of overflowing.
    std::optional<qint64> queued() const;
    // Agents by state, compared exactly: "available"; "active", "ringing" or "connecting";
    // "paused" or "wrapup". Any other state counts in none of them.
    qint64 available() const;
    qint64 busy() const;
    qint64 paused() const;

    friend bool operator==(const OperationsSnapshot &, const OperationsSnapshot &) = default;
};

} // namespace tarnel
