#pragma once

// The platform's description of the signed-in user's SIP line (GET "/sip/extensions"). Decoded only.

#include "common/json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace tarnel {

struct SIPProvision {
    // The account's SIP service switch.
    struct Status {
        bool enabled = false;

        static Status fromJson(const QJsonObject &object);
        friend bool operator==(const Status &, const Status &) = default;
    };

    // The SIP service of the user's extension.
    struct Server {
        QString host;
        qint64 port = 0;
        QString transport;
        std::optional<QString> outboundProxy;
        bool srtp = false;
        // Must be on for the line to be imported.
        bool callRouting = false;
        Status status;

        static Server fromJson(const QJsonObject &object);
        friend bool operator==(const Server &, const Server &) = default;
    };

    // Whether a SIP phone is registered on the extension.
    struct Session {
        bool connected = false;

        static Session fromJson(const QJsonObject &object);
        friend bool operator==(const Session &, const Session &) = default;
    };

    Server server;
    // Absent when the platform cannot tell.
    std::optional<Session> session;

    static SIPProvision fromJson(const QJsonObject &object);
    friend bool operator==(const SIPProvision &, const SIPProvision &) = default;
};

} // namespace tarnel
