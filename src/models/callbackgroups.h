#pragma once

// Grouping of callback requests: requests of one caller (by the last ten digits of the number to
// call back) or of one evaluation or unconfirmed appointment (by their call) are worked as one.

#include "models/workspacecallback.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarnel {

// One person or case to call back: the requests of one group merged.
struct CallbackTask {
    QString key;
    // The call of the newest request.
    WorkspaceCallbackCall call;
    // Every request's call, newest first; the first is `call`.
    QList<WorkspaceCallbackCall> requests;
    // At most one per call id, oldest first.
    QList<WorkspaceCallbackAttempt> attempts;
    QList<WorkspaceCallbackReturn> returns;
    // The newest request's assignee that has one.
    std::optional<QString> assignee;
    bool pending = false;

    QString id() const { return key; }
    QString phone() const { return call.phone(); }

    friend bool operator==(const CallbackTask &, const CallbackTask &) = default;
};

} // namespace tarnel

namespace tarnel::CallbackGroups {

// The numeric characters of the text (numeric in Unicode's sense, counted as characters rather than UTF-16
// units), in order; only the last `keep` of them when keep is not negative.
QString digits(const QString &text, int keep = -1);

// The group key of one request; the callback board groups with the same rule.
QString key(const WorkspaceCallbackEntry &entry);

// The groups, newest request first; the same key, order and merge as pendingKeys.
QList<CallbackTask> tasks(const QList<WorkspaceCallbackEntry> &entries);

// Keys of the groups whose merged request still needs a call back.
QSet<QString> pendingKeys(const QList<WorkspaceCallbackEntry> &entries);

// The number of elements of pendingKeys(entries).
qsizetype pendingCount(const QList<WorkspaceCallbackEntry> &entries);

} // namespace tarnel::CallbackGroups
