#pragma once

// Shared pieces of the softphone panel tests: phone-model states set up the way the engine and the platform
// would leave them (as table values, `Setup`), and readable names for theme colours in test tables.

#include "softphonefixture.h"

#include <QMetaType>

#include <functional>

namespace paneltest {

using namespace tarnel;
using softphonetest::agent;
using softphonetest::putInState;
using softphonetest::tokenName;

inline Consult consultWith(const QString &heldPeer = QStringLiteral("3001234567"))
{
    return softphonetest::consult(heldPeer, 0);
}

// An active call linked to a platform call, with colleagues to consult or transfer to.
inline void linkCall(PhoneModel &model, const QList<PBXAgent> &agents)
{
    model.pbxCallID.set(QStringLiteral("pbx-1"));
    model.pbxAgents.set(agents);
}

// A phone-model state as a test table value.
using Setup = std::function<void(PhoneModel &)>;

// A call in `state` on a line registered or not (answered now when active), then `more`.
inline Setup inState(const QString &state, bool registered = true, Setup more = {})
{
    return [=](PhoneModel &model) {
        putInState(model, state, registered);
        if (more)
            more(model);
    };
}

} // namespace paneltest

Q_DECLARE_METATYPE(paneltest::Setup)
