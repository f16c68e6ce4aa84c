/*
 * Decodes and encodes a form entry and builds new drafts. The session scope stays local: decoding
 * leaves it absent and encoding does not write it, so an entry that goes through JSON and back
 * loses its tag.
 */
#include "models/forms/formentry.h"

#include <QUuid>

namespace tarnel {

FormEntry FormEntry::fromJson(const QJsonObject &o)
{
    const json::Reader r(o);
    // A "sessionScope" key in the JSON is ignored: only the loader may tag an entry with a session.
    return {
        std::nullopt,
        r.optional<QString>("requestId"),
        r.required<QString>("id"),
        r.required<QString>("formId"),
        r.required<QString>("actorId"),
        r.required<QString>("contactId"),
        r.required<QString>("callId"),
        r.required<FormSchema>("schema"),
        r.required<QMap<QString, QString>>("values"),
        r.required<QString>("status"),
        r.required<qint64>("version"),
        r.optional<bool>("legalOnly"),
    };
}

json::Value FormEntry::toJson() const
{
    return json::Writer()
        .add("requestId", requestId)
        .add("id", id)
        .add("formId", formId)
        .add("actorId", actorId)
        .add("contactId", contactId)
        .add("callId", callId)
        .add("schema", schema)
        .add("values", values)
        .add("status", status)
        .add("version", version)
        .add("legalOnly", legalOnly);
}

// A new draft has an empty id and contactId and version 0, while its requestId is a fresh random
// UUID, in upper case without braces, so two drafts of the same form and call can be told apart.
// The answers start from the schema's defaults. The values are positional, and several neighbours
// are strings, so swapping two would still compile.
FormEntry FormEntry::newDraft(const QString &sessionScope, const QString &formId, const QString &actorId,
    const QString &callId, const FormSchema &schema)
{
    return {
        sessionScope,
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
        QString(),
        formId,
        actorId,
        QString(),
        callId,
        schema,
        schema.initialValues(),
        QStringLiteral("draft"),
        0,
        std::nullopt,
    };
}

} // namespace tarnel
