#pragma once

// Grouping of callback requests: requests of one caller (by the last ten digits of the number to
// call back) or of one evaluation or unconfirmed appointment (by their call) are worked as one.

#include "models/workspacecallback.h"

#include <QList>
#include <QSet>
#include <QString>

namespace tarnel::CallbackGroups {

// The group key of one request; the callback board groups with the same rule.
QString key(const WorkspaceCallbackEntry &entry);

// Keys of the groups whose merged request still needs a call back.
QSet<QString> pendingKeys(const QList<WorkspaceCallbackEntry> &entries);

// The number of elements of pendingKeys(entries).
qsizetype pendingCount(const QList<WorkspaceCallbackEntry> &entries);

} // namespace tarnel::CallbackGroups
