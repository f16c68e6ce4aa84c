#pragma once

// One call of the platform's call history and one page of it.

#include "common/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace tarnel {

struct WorkspaceHistoryCall {
    QString id;
    // "inbound", "outbound" or "internal".
    QString direction;
    QString from;
    // May be empty: a call that stayed in a queue.
    QString to;
    std::optional<QString> fromName;
    std::optional<QString> toName;
    // The outside party's number as the platform confirmed it.
    std::optional<QString> contactPhone;
    QString state;
    QString createdAt;
    std::optional<QString> answeredAt;
    std::optional<QString> endedAt;
    std::optional<QString> endReason;
    std::optional<QString> queueEnteredAt;

    static WorkspaceHistoryCall fromJson(const QJsonObject &o);

    // The outside or calling number.
    QString origin() const;
    // The number or place the call went to; "Cola" when it reached no one.
    QString destination() const;

    friend bool operator==(const WorkspaceHistoryCall &, const WorkspaceHistoryCall &) = default;
};

struct WorkspaceHistoryPage {
    QList<WorkspaceHistoryCall> calls;
    // Cursor of the following page; absent on the last one.
    std::optional<QString> next;

    static WorkspaceHistoryPage fromJson(const QJsonObject &o);

    friend bool operator==(const WorkspaceHistoryPage &, const WorkspaceHistoryPage &) = default;
};

} // namespace tarnel
