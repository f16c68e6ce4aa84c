#pragma once

// The call history's own records: a page of the history list, and everything the platform keeps about one
// call (its trail of events and its offers to agents). Only decoded, never sent back.

#include "common/json.h"
#include "models/workspacehistory.h"

#include <QList>
#include <QString>

#include <optional>

namespace tarnel {

// One page of the history list: the same answer the agent workspace decodes.
using HistoryPage = WorkspaceHistoryPage;

// One entry of a call's trail.
struct HistoryEvent {
    QString id;
    // "call.queue_entered", "call.answered", ...
    QString type;
    // ISO-8601; parsed only where it is shown.
    QString at;
    QString actor;
    std::optional<QString> reason;

    static HistoryEvent fromJson(const QJsonObject &o);

    friend bool operator==(const HistoryEvent &, const HistoryEvent &) = default;
};

// One offer of the call to an agent's extension.
struct HistoryAttempt {
    QString extension;
    QString offeredAt;
    std::optional<QString> respondedAt;
    // Present only when the agent took the call.
    std::optional<QString> answeredAt;
    std::optional<QString> endedAt;
    // "answered", "ring_timeout", "agent_rejected", ...
    QString result;

    static HistoryAttempt fromJson(const QJsonObject &o);

    friend bool operator==(const HistoryAttempt &, const HistoryAttempt &) = default;
};

struct HistoryDetail {
    WorkspaceHistoryCall call;
    QList<HistoryEvent> events;
    QList<HistoryAttempt> attempts;

    static HistoryDetail fromJson(const QJsonObject &o);

    friend bool operator==(const HistoryDetail &, const HistoryDetail &) = default;
};

} // namespace tarnel
