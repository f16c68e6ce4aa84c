#include "platform/answer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace tarnel::answer {

QJsonValue parse(const QByteArray &body)
{
    // QJsonDocument takes only an object or a list at the top; wrapping the body in a list lets a bare null
    // (an absent optional answer) through, while "1,2" or an empty body still fail.
    QByteArray wrapped;
    wrapped.reserve(body.size() + 2);
    wrapped.append('[').append(body).append(']');
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        throw json::DecodeError({}, QStringLiteral("no es JSON válido"));
    return doc.array().at(0);
}

} // namespace tarnel::answer
