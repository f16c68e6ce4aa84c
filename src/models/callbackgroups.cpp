/*
 * Merges callback requests that belong together into tasks and tells which tasks still need a
 * call. Requests are sorted newest first, gathered by key and merged, and only then is the pending
 * state worked out, on the merged data. The pending keys and their count both come from the same
 * grouping, so they agree with the task list for the same entries.
 */
#include "models/callbackgroups.h"

#include <QHash>

#include <algorithm>

namespace tarnel::CallbackGroups {

namespace {

// The last ten digits of the number; empty when it has fewer than ten.
QString lastTenDigits(const QString &phone)
{
    const QString last = digits(phone, 10);
    // "+57 300 000 0001" has twelve digits and gives "3000000001", the same as without the prefix.
    // The size is taken in code points because `digits` counts that way.
    return last.toUcs4().size() == 10 ? last : QString();
}

template <typename T> bool holdsCall(const QList<T> &list, const QString &callId)
{
    return std::any_of(list.cbegin(), list.cend(), [&](const T &item) { return item.callId == callId; });
}

} // namespace

QString digits(const QString &text, int keep)
{
    QList<char32_t> found;
    for (const uint c : text.toUcs4()) {
        if (QChar::isNumber(c))
            found.append(char32_t(c));
    }
    // A negative `keep`, or one not below the number found, starts at 0 and returns them all.
    const qsizetype from = keep >= 0 && found.size() > keep ? found.size() - keep : 0;
    return QString::fromUcs4(found.constData() + from, found.size() - from);
}

QString key(const WorkspaceCallbackEntry &entry)
{
    const WorkspaceCallbackCall &call = entry.call;
    // The origin is tested before the number, so two evaluations with the same telephone number
    // stay separate tasks.
    if (call.callbackOrigin == u"evaluation")
        return QStringLiteral("evaluation:") + call.id;
    if (call.callbackOrigin == u"appointment_unconfirmed")
        return QStringLiteral("appointment:") + call.id;
    const QString digits = lastTenDigits(call.phone());
    if (!digits.isEmpty())
        return digits;
    // Without ten digits the request stands alone under its call id. The prefix keeps such a key
    // apart from the keys made of digits.
    return QStringLiteral("call:") + call.id;
}

QList<CallbackTask> tasks(const QList<WorkspaceCallbackEntry> &entries)
{
    // Newest request first, by the creation text as sent; equal texts keep the platform's order.
    QList<WorkspaceCallbackEntry> sorted = entries;
    std::stable_sort(
        sorted.begin(), sorted.end(), [](const WorkspaceCallbackEntry &a, const WorkspaceCallbackEntry &b) {
            // Text order equals time order only while the creation texts share one format and
            // offset.
            return QString::compare(a.call.createdAt, b.call.createdAt, Qt::CaseSensitive) > 0;
        });

    // QHash has no dependable iteration order, so the keys are also listed as they first appear,
    // which is newest first.
    QStringList order;
    QHash<QString, CallbackTask> groups;
    for (const WorkspaceCallbackEntry &entry : std::as_const(sorted)) {
        const QString groupKey = key(entry);
        auto it = groups.find(groupKey);
        if (it == groups.end()) {
            order.append(groupKey);
            CallbackTask task;
            task.key = groupKey;
            task.call = entry.call;
            task.assignee = entry.assignee;
            it = groups.insert(groupKey, task);
        }
        // The reference is taken after the insert because inserting into a QHash can move its
        // values.
        CallbackTask &task = it.value();
        // Entries arrive newest first, so an older assignee only fills a gap and never replaces a
        // newer one.
        if (!task.assignee)
            task.assignee = entry.assignee;
        task.requests.append(entry.call);
        // The copy seen first, from the newest request, stays.
        for (const WorkspaceCallbackAttempt &attempt : entry.attempts) {
            if (!holdsCall(task.attempts, attempt.callId))
                task.attempts.append(attempt);
        }
        if (entry.returns) {
            for (const WorkspaceCallbackReturn &ret : *entry.returns) {
                if (!holdsCall(task.returns, ret.callId))
                    task.returns.append(ret);
            }
        }
    }

    QList<CallbackTask> result;
    result.reserve(order.size());
    for (const QString &groupKey : std::as_const(order)) {
        CallbackTask task = groups.take(groupKey);
        // Attempts were collected request by request, from the newest request back, so they need
        // their own sort by time.
        std::stable_sort(task.attempts.begin(), task.attempts.end(),
            [](const WorkspaceCallbackAttempt &a, const WorkspaceCallbackAttempt &b) {
                return QString::compare(a.at, b.at, Qt::CaseSensitive) < 0;
            });
        std::stable_sort(task.returns.begin(), task.returns.end(),
            [](const WorkspaceCallbackReturn &a, const WorkspaceCallbackReturn &b) {
                return QString::compare(a.at, b.at, Qt::CaseSensitive) < 0;
            });
        // The pending rule sees the attempts and returns of the whole group, not those of one
        // request.
        const WorkspaceCallbackEntry merged{task.call, task.attempts, task.returns, std::nullopt, std::nullopt};
        task.pending = merged.pending();
        result.append(std::move(task));
    }
    return result;
}

QSet<QString> pendingKeys(const QList<WorkspaceCallbackEntry> &entries)
{
    QSet<QString> pending;
    for (const CallbackTask &task : tasks(entries)) {
        if (task.pending)
            pending.insert(task.key);
    }
    return pending;
}

qsizetype pendingCount(const QList<WorkspaceCallbackEntry> &entries)
{
    // Counts groups, not requests: three pending requests sharing one key count once.
    return pendingKeys(entries).size();
}

} // namespace tarnel::CallbackGroups
