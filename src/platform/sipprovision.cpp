/*
 * Decodes the platform's JSON for a SIP line into nested value structs, each `fromJson` reading
 * its own keys through a `json::Reader`.
 */
#include "platform/sipprovision.h"

namespace tarnel {

SIPProvision::Status SIPProvision::Status::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    return {r.required<bool>("enabled")};
}

SIPProvision::Server SIPProvision::Server::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    // The values are matched to the fields by position, so they must keep the order of
    // declaration: `srtp` and `callRouting`, both bool, would swap unnoticed.
    return {
        r.required<QString>("host"),
        r.required<qint64>("port"),
        r.required<QString>("transport"),
        r.optional<QString>("outboundProxy"),
        r.required<bool>("srtp"),
        r.required<bool>("callRouting"),
        r.required<Status>("status"),
    };
}

SIPProvision::Session SIPProvision::Session::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    return {r.required<bool>("connected")};
}

SIPProvision SIPProvision::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    return {r.required<Server>("server"), r.optional<Session>("session")};
}

} // namespace tarnel
