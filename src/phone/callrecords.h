#pragma once

// The phone model's records of calls: the recent calls kept on this device, the ended call handed to the
// call wizard, the caller parked during a consult and the consult shown to the user.

#include "common/json.h"
#include "models/callkind.h"
#include "models/ivrchoice.h"
#include "models/pbxcall.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace tarnel {

// One call of this device, as stored under "recentCalls.v1".
struct RecentCall {
    QUuid id = QUuid::createUuid();
    QString peer;
    bool inbound = false;
    bool answered = false;
    QDateTime date;

    bool missed() const { return inbound && !answered; }

    // All five keys required: "id" (UUID text), "peer", "inbound", "answered", "date" (seconds since
    // 2001-01-01 00:00:00 UTC, fraction kept). Throws json::DecodeError.
    static RecentCall fromJson(const QJsonObject &object);
    // "id" in upper case; the date as seconds since 2001-01-01 00:00:00 UTC.
    json::Value toJson() const;

    friend bool operator==(const RecentCall &, const RecentCall &) = default;
};

// 2001-01-01 00:00:00 UTC, the origin of the stored dates.
QDateTime storedDateOrigin();

// The last ended call linked to a platform call, for the call wizard.
struct EndedCall {
    QString callID;
    // The digits of the normalised peer.
    QString phone;
    // The wizard had typified the call before it ended.
    bool resolved = false;
    QDateTime at;
    // Where the call ended: the session scope, and whether the in-call workspace was the appointments wizard.
    // Only that wizard, in that session, may typify it: a call of the forms workspace is not its to close.
    QString scope;
    bool wizardWorkspace = false;

    friend bool operator==(const EndedCall &, const EndedCall &) = default;
};

// The caller's call, kept on hold while an attended consult runs.
struct ParkedCall {
    QString sipID;
    QString pbxCallID;
    QString peer;
    bool inbound = false;
    std::optional<QDateTime> startedAt;
    bool muted = false;
    std::optional<IVRChoice> ivrChoice;
    bool priority = false;
    QList<PBXAgent> agents;
    CallKind kind = CallKind::external;

    friend bool operator==(const ParkedCall &, const ParkedCall &) = default;
};

// The attended consult shown to the user.
struct Consult {
    QString heldPeer;
    QDateTime heldSince;
    QString to;
    bool callerLeft = false;

    friend bool operator==(const Consult &, const Consult &) = default;
};

} // namespace tarnel
