// Background refreshes of the announcement banner and of the callback requests. They show no error: a failed
// refresh keeps the last lists and the next one tries again.

#include "platform/pbxclient.h"

#include "common/keyedtask.h"
#include "models/callbackgroups.h"

namespace tarnel {

QCoro::Task<> PBXClient::refreshAnnouncements()
{
    if (!user.get()) {
        if (!announcements->isEmpty())
            announcements.set({});
        co_return;
    }
    const KeyGuard sameScope(this, [this] { return sessionScope(); });
    std::optional<QList<PBXAnnouncement>> answer;
    try {
        answer = co_await request<std::optional<QList<PBXAnnouncement>>>(QStringLiteral("/announcements/active"));
    } catch (...) {
        co_return;
    }
    if (!answer || !sameScope.current())
        co_return;
    // An unchanged list is not written again, so the banner does not redraw every half minute.
    if (*answer != announcements.get())
        announcements.set(*answer);
}

QCoro::Task<std::optional<QList<WorkspaceCallbackEntry>>> PBXClient::refreshCallbacks()
{
    if (!callbacksAllowed()) {
        if (!pendingCallbackKeys->isEmpty())
            pendingCallbackKeys.set({});
        co_return std::nullopt;
    }
    const KeyGuard sameScope(this, [this] { return sessionScope(); });
    std::optional<WorkspaceCallbackList> answer;
    try {
        answer = co_await request<std::optional<WorkspaceCallbackList>>(QStringLiteral("/callbacks"));
    } catch (...) {
        co_return std::nullopt;
    }
    if (!answer || !sameScope.current())
        co_return std::nullopt;

    QSet<QString> known;
    for (const WorkspaceCallbackEntry &entry : workspaceCallbacks.get())
        known.insert(entry.id());
    QList<WorkspaceCallbackEntry> fresh;
    for (const WorkspaceCallbackEntry &entry : answer->entries) {
        if (!known.contains(entry.id()))
            fresh.append(entry);
    }
    workspaceCallbacks.set(answer->entries);
    pendingCallbackKeys.set(CallbackGroups::pendingKeys(answer->entries));
    co_return fresh;
}

} // namespace tarnel
