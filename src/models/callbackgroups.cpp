#include "models/callbackgroups.h"

#include <QHash>

#include <algorithm>

namespace tarnel::CallbackGroups {

namespace {

// The merged request of one key while grouping.
struct Group {
    WorkspaceCallbackCall latest;
    QList<WorkspaceCallbackAttempt> attempts;
    QList<WorkspaceCallbackReturn> returns;
};

// The last ten numeric characters of the number (numeric in Unicode's sense, not only 0 to 9,
// counted as characters rather than UTF-16 units); empty when it has fewer than ten.
QString lastTenDigits(const QString &phone)
{
    QList<char32_t> digits;
    for (const uint c : phone.toUcs4()) {
        if (QChar::isNumber(c))
            digits.append(char32_t(c));
    }
    if (digits.size() < 10)
        return {};
    return QString::fromUcs4(digits.constData() + digits.size() - 10, 10);
}

template <typename T> bool holdsCall(const QList<T> &list, const QString &callId)
{
    return std::any_of(list.cbegin(), list.cend(), [&](const T &item) { return item.callId == callId; });
}

} // namespace

QString key(const WorkspaceCallbackEntry &entry)
{
    const WorkspaceCallbackCall &call = entry.call;
    if (call.callbackOrigin == u"evaluation")
        return QStringLiteral("evaluation:") + call.id;
    if (call.callbackOrigin == u"appointment_unconfirmed")
        return QStringLiteral("appointment:") + call.id;
    const QString digits = lastTenDigits(call.phone());
    if (!digits.isEmpty())
        return digits;
    return QStringLiteral("call:") + call.id;
}

QSet<QString> pendingKeys(const QList<WorkspaceCallbackEntry> &entries)
{
    // Newest request first, by the creation text as sent; equal texts keep the platform's order.
    QList<WorkspaceCallbackEntry> sorted = entries;
    std::stable_sort(
        sorted.begin(), sorted.end(), [](const WorkspaceCallbackEntry &a, const WorkspaceCallbackEntry &b) {
            return QString::compare(a.call.createdAt, b.call.createdAt, Qt::CaseSensitive) > 0;
        });

    QHash<QString, Group> groups;
    for (const WorkspaceCallbackEntry &entry : std::as_const(sorted)) {
        const QString groupKey = key(entry);
        auto it = groups.find(groupKey);
        if (it == groups.end())
            it = groups.insert(groupKey, Group{entry.call, {}, {}});
        Group &group = it.value();
        // The copy seen first, from the newest request, stays.
        for (const WorkspaceCallbackAttempt &attempt : entry.attempts) {
            if (!holdsCall(group.attempts, attempt.callId))
                group.attempts.append(attempt);
        }
        if (entry.returns) {
            for (const WorkspaceCallbackReturn &ret : *entry.returns) {
                if (!holdsCall(group.returns, ret.callId))
                    group.returns.append(ret);
            }
        }
    }

    QSet<QString> pending;
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        const Group &group = it.value();
        const WorkspaceCallbackEntry merged{group.latest, group.attempts, group.returns, std::nullopt, std::nullopt};
        if (merged.pending())
            pending.insert(it.key());
    }
    return pending;
}

qsizetype pendingCount(const QList<WorkspaceCallbackEntry> &entries)
{
    return pendingKeys(entries).size();
}

} // namespace tarnel::CallbackGroups
