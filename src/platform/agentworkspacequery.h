#pragma once

// Query texts of the agent workspace's loads.

#include <QDateTime>
#include <QString>

namespace tarnel::agentworkspace {

// The search text as one query value: trimmed, then percent-encoded (unreserved ASCII kept).
QString searchValue(const QString &search);

// "/appointments/bookings?from=<yesterday>&to=<today + 60 days>", Bogota days of `now`.
QString attentionsPath(const QDateTime &now);

} // namespace tarnel::agentworkspace
