#pragma once

// Callback requests as the platform keeps them: the call that produced the request, the attempts
// agents recorded while returning it and the later calls that reached the caller again.

#include "common/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace tarnel {

struct WorkspaceCallbackCall {
    QString id;
    QString from;
    QString to;
    // "inbound", "outbound" or "internal".
    QString direction;
    QString createdAt;
    std::optional<QString> endedAt;
    std::optional<QString> answeredAt;
    // The number the caller gave or confirmed for the call back.
    std::optional<QString> contactPhone;
    std::optional<QString> ivrRoute;
    std::optional<QString> callbackName;
    std::optional<QString> callbackNameAudio;
    // "evaluation", "appointment_unconfirmed" or another value.
    std::optional<QString> callbackOrigin;
    std::optional<QString> callbackTopic;
    std::optional<QString> callbackDueAt;
    std::optional<QString> appointmentId;

    static WorkspaceCallbackCall fromJson(const QJsonObject &o);

    // The number to call back; may be empty.
    QString phone() const;

    friend bool operator==(const WorkspaceCallbackCall &, const WorkspaceCallbackCall &) = default;
};

struct WorkspaceCallbackAttempt {
    QString callId;
    QString actor;
    QString result;
    // "contacted", "voicemail" or "no_answer".
    std::optional<QString> disposition;
    // When the attempt was recorded.
    QString at;
    // When the call itself was made.
    std::optional<QString> calledAt;

    static WorkspaceCallbackAttempt fromJson(const QJsonObject &o);

    friend bool operator==(const WorkspaceCallbackAttempt &, const WorkspaceCallbackAttempt &) = default;
};

struct WorkspaceCallbackReturn {
    QString callId;
    QString by;
    QString at;
    bool connected = false;

    static WorkspaceCallbackReturn fromJson(const QJsonObject &o);

    friend bool operator==(const WorkspaceCallbackReturn &, const WorkspaceCallbackReturn &) = default;
};

struct WorkspaceCallbackEntry {
    WorkspaceCallbackCall call;
    QList<WorkspaceCallbackAttempt> attempts;
    // Absent and empty differ for equality only; both mean no returns.
    std::optional<QList<WorkspaceCallbackReturn>> returns;
    std::optional<QString> assignee;
    std::optional<QString> evaluationEntryId;

    static WorkspaceCallbackEntry fromJson(const QJsonObject &o);

    // The request's identity: its call's id.
    QString id() const { return call.id; }
    // Whether the request still needs a call back.
    bool pending() const;

    friend bool operator==(const WorkspaceCallbackEntry &, const WorkspaceCallbackEntry &) = default;
};

struct WorkspaceCallbackList {
    QList<WorkspaceCallbackEntry> entries;
    bool more = false;

    static WorkspaceCallbackList fromJson(const QJsonObject &o);

    friend bool operator==(const WorkspaceCallbackList &, const WorkspaceCallbackList &) = default;
};

} // namespace tarnel
