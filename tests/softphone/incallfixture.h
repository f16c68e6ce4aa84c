#pragma once

// Shared pieces of the in-call bar and recent-calls tests: numbered agents, a consult whose caller has waited
// a while, and a registered line in a call state with a call answered a few seconds ago.

#include "softphonefixture.h"

namespace incalltest {

using namespace tarnel;
using softphonetest::tokenName;

// Agent `id` named "Agente <id>" at extension "10<id>".
inline PBXAgent agent(const QString &id, const QString &state, std::optional<bool> available = std::nullopt,
    std::optional<QString> reason = std::nullopt)
{
    return softphonetest::agent(
        id, QStringLiteral("Agente ") + id, QStringLiteral("10") + id, state, available, reason);
}

// The caller has been on hold for 1:05.
inline Consult consult(bool callerLeft = false)
{
    return softphonetest::consult(QStringLiteral("sip:3001234567@pbx.provider.test"), 65, callerLeft);
}

// A registered hand-typed line in `state`; "active" was answered 5 seconds ago, every other state but "idle" has
// a peer.
inline void putInState(PhoneModel &model, const QString &state)
{
    softphonetest::putInState(model, state, true, 5);
}

} // namespace incalltest
