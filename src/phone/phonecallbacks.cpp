// The phone model's side of the desktop notifications: ringing shows the incoming-call notification, and the
// callback watch notifies the callback requests that arrived since the previous list.

#include "phone/phonemodel.h"

#include "common/keyedtask.h"
#include "models/callmatching.h"
#include "phone/callnotifier.h"
#include "phone/ringer.h"

namespace tarnel {

namespace {

// Requests from the same number share this key: the digits of the normalised number, the last 10 of them,
// so that a country prefix or a "+" does not tell them apart.
QString phoneKey(const WorkspaceCallbackEntry &request)
{
    QString digits;
    for (const QChar c : normalizedPeer(request.call.phone())) {
        if (c.isDigit())
            digits.append(c);
    }
    return digits.right(10);
}

} // namespace

void PhoneModel::startRingtone()
{
    stopRingtone();
    ringer().start();
    const std::optional<PBXUser> &user = m_pbx->user.get();
    std::optional<QString> company;
    if (user && user->company)
        company = user->company->name;
    CallNotifier::shared().show(normalizedPeer(peer.get()), company);
}

void PhoneModel::stopRingtone()
{
    ringer().stop();
    CallNotifier::shared().clear();
}

QCoro::Task<> PhoneModel::syncCallbacks()
{
    if (!m_pbx->user->has_value() || !m_pbx->callbacksAllowed())
        co_return;
    const KeyGuard sameScope(this, [this] { return m_pbx->sessionScope(); });
    const QString scope = sameScope.key();

    const std::optional<QList<WorkspaceCallbackEntry>> fresh = co_await m_pbx->refreshCallbacks();
    if (!sameScope.ownerAlive() || !fresh || !sameScope.current())
        co_return;
    // The first list of a session scope only primes the watch, however many requests it holds.
    if (callbacksPrimedScope != scope) {
        callbacksPrimedScope = scope;
        co_return;
    }
    if (fresh->isEmpty())
        co_return;

    std::optional<QString> phone;
    std::optional<QString> name;
    bool again = false;
    if (fresh->size() == 1) {
        const WorkspaceCallbackEntry &request = fresh->first();
        const QString key = phoneKey(request);
        // Two requests without a number are not the same caller.
        for (const WorkspaceCallbackEntry &other : m_pbx->workspaceCallbacks.get()) {
            if (!key.isEmpty() && other.id() != request.id() && phoneKey(other) == key) {
                again = true;
                break;
            }
        }
        phone = normalizedPeer(request.call.phone());
        name = request.call.callbackName;
    }
    CallNotifier::shared().showCallbacks(int(fresh->size()), m_pbx->pendingCallbackCount(), phone, name, again);
}

} // namespace tarnel
