#pragma once

// The platform's own view of the user's telephony: its calls, the agents offered for consult and
// transfer, and the snapshot that carries both (the answer of GET /phone).

#include "models/callkind.h"
#include "models/ivrchoice.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace tarnel {

struct PBXCall {
    // A transfer of the call that the platform has authorised and that is still pending.
    struct Transfer {
        QString to;
        QString expiresAt;

        static Transfer fromJson(const QJsonObject &object);
        friend bool operator==(const Transfer &, const Transfer &) = default;
    };

    QString id;
    QString from;
    QString to;
    // "ringing", "active" and "dialing" mark a live call; other values are carried only.
    QString state;
    // "inbound", "outbound", "internal" or "monitor" as the platform writes it.
    QString direction;
    std::optional<QString> sipCallId;
    std::optional<Transfer> transfer;
    std::optional<QString> transferredFrom;
    std::optional<IVRChoice> ivrChoice;
    std::optional<bool> priority;

    static PBXCall fromJson(const QJsonObject &object);

    // The kind the current call takes once it is matched with this call: internal for an
    // internal or monitor direction, else transfer when it reached the user by a transfer;
    // absent when the match leaves the kind as it was.
    std::optional<CallKind> matchedKind() const;

    friend bool operator==(const PBXCall &, const PBXCall &) = default;
};

struct PBXAgent {
    QString id;
    QString name;
    QString extension;
    QString state;
    std::optional<bool> transferAvailable;
    std::optional<QString> transferReason;

    // Whether the consult and transfer pickers enable the agent.
    bool canTransfer() const;

    static PBXAgent fromJson(const QJsonObject &object);
    friend bool operator==(const PBXAgent &, const PBXAgent &) = default;
};

struct PhoneSnapshot {
    // In the platform's order, which matters to matching.
    QList<PBXCall> calls;
    // Only a native snapshot's calls and agents are used.
    bool native = false;
    std::optional<QList<PBXAgent>> agents;

    static PhoneSnapshot fromJson(const QJsonObject &object);
    friend bool operator==(const PhoneSnapshot &, const PhoneSnapshot &) = default;
};

} // namespace tarnel
