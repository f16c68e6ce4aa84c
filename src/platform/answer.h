#pragma once

// Decoding of the platform's JSON answers for PBXClient::request.
//
// The body is parsed as any JSON value (an object, a list, or a bare null, text or number), then decoded
// strictly as the caller's type with the records' own rules (common/json.h). Two answer shapes beyond the
// records: `std::optional<T>` (a JSON null gives none) and `EmptyResponse` (any well-formed JSON; the
// answer of calls whose result is ignored). Failures are json::DecodeError.

#include "common/json.h"

#include <QByteArray>
#include <QJsonValue>

#include <optional>

namespace tarnel {

struct EmptyResponse { };

namespace answer {

// Any JSON value; text that is not exactly one JSON value throws json::DecodeError.
QJsonValue parse(const QByteArray &body);

template <typename T> struct Decoder {
    static T decode(const QJsonValue &value) { return json::Codec<T>::decode(value); }
};

template <typename T> struct Decoder<std::optional<T>> {
    static std::optional<T> decode(const QJsonValue &value)
    {
        if (value.isNull())
            return std::nullopt;
        return Decoder<T>::decode(value);
    }
};

template <> struct Decoder<EmptyResponse> {
    static EmptyResponse decode(const QJsonValue &) { return {}; }
};

template <typename T> T decode(const QByteArray &body)
{
    return Decoder<T>::decode(parse(body));
}

} // namespace answer
} // namespace tarnel
