/*
 * Builds the JSON that the form tests decode. The builders nest: an entry and a form embed a
 * schema, which embeds fields, an action and a module, and the full field and the module embed a
 * condition, so a change to an inner builder reaches the outer ones. Calls return a new object by
 * value, which a test can alter without touching another test's data. The functions that return
 * bytes spell out exact text instead, because QJsonObject sorts its keys and cannot show the order
 * in which an encoder wrote them.
 */
#pragma once

// Valid JSON of every form record, fully populated, for tests to alter one key at a time.
// Kept out of the test files because moc does not read raw string literals.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>

namespace formfixtures {

// Fills the condition's own key, op and values as well as both nested lists, so that nesting has
// to survive decoding too. The part inside "any" is an empty object, a condition with no key at
// all.
inline QJsonObject condition()
{
    return QJsonObject{{"key", "motivo"}, {"op", "in"}, {"values", QJsonArray{"cita", "queja"}},
        {"all", QJsonArray{QJsonObject{{"key", "edad"}, {"op", "gte"}, {"values", QJsonArray{"18"}}}}},
        {"any", QJsonArray{QJsonObject{}}}};
}

inline QJsonObject action()
{
    return QJsonObject{{"key", "aviso"}, {"kind", "sms"}, {"enabled", true}, {"recipientField", "telefono"},
        {"message", "Gracias por llamar"}};
}

// The key is the one field() names in its "module", so rename both together.
inline QJsonObject module()
{
    return QJsonObject{{"key", "m1"}, {"title", "Datos"}, {"description", "Datos del paciente"}, {"when", condition()},
        {"suspended", false}, {"alert", true}};
}

inline QJsonObject field()
{
    // Repeat an edit here in fullFieldText(), which spells the same keys and values. "min" is
    // integral and "max" is not, so both forms of number appear.
    return QJsonObject{
        {"key", "motivo"},
        {"label", "Motivo de la llamada"},
        {"kind", "select"},
        {"required", true},
        {"options", QJsonArray{"cita", "queja"}},
        {"section", "General"},
        {"whenKey", ""},
        {"whenValue", ""},
        {"module", "m1"},
        {"help", "Elija uno"},
        {"when", condition()},
        {"requiredWhen", QJsonObject{{"key", "tipo"}}},
        {"hidden", false},
        {"maxLength", 120},
        {"min", 1},
        {"max", 99.5},
        {"default", "cita"},
        {"source", ""},
        {"catalog", "motivos"},
        {"parent", "tipo"},
        {"allowOther", true},
        {"ref", "r-1"},
        {"style", "wide"},
    };
}

// A field with only its required keys.
inline QJsonObject plainField(const QString &key)
{
    return QJsonObject{{"key", key}, {"label", key}, {"kind", "text"}, {"required", false}, {"section", ""},
        {"whenKey", ""}, {"whenValue", ""}};
}

inline QJsonObject schema()
{
    return QJsonObject{{"name", "Atención"}, {"icon", "doc.text"}, {"roles", QJsonArray{"agent", "supervisor"}},
        {"fields", QJsonArray{field(), plainField("nota")}}, {"actions", QJsonArray{action()}},
        {"modules", QJsonArray{module()}}, {"tag", "salud"}, {"launch", "call"}};
}

// Leaves out "actions", "modules", "tag" and "launch". minimalEntryText() spells this same schema
// by hand.
inline QJsonObject minimalSchema()
{
    return QJsonObject{
        {"name", "Breve"}, {"icon", ""}, {"roles", QJsonArray{"agent"}}, {"fields", QJsonArray{plainField("nota")}}};
}

inline QJsonObject form()
{
    return QJsonObject{{"id", "f-1"}, {"version", 3}, {"active", true}, {"published", schema()}};
}

// Has no "sessionScope", because an entry is encoded without it and roundTrip() compares the
// output with this whole object.
inline QJsonObject entry()
{
    return QJsonObject{{"requestId", "0B7E5B3C-1D2E-4F60-9A1B-2C3D4E5F6A7B"}, {"id", "e-1"}, {"formId", "f-1"},
        {"actorId", "u-7"}, {"contactId", ""}, {"callId", "c-9"}, {"schema", schema()},
        {"values", QJsonObject{{"motivo", "cita"}, {"nota", ""}}}, {"status", "draft"}, {"version", 4},
        {"legalOnly", false}};
}

inline QJsonObject summary()
{
    return QJsonObject{{"id", "e-1"}, {"actorId", "u-7"}, {"callId", "c-9"}, {"status", "draft"}, {"formId", "f-1"},
        {"updatedAt", "2024-05-06T15:00:00Z"}, {"values", QJsonObject{{"motivo", "cita"}}},
        {"sessionScope", "https://pbx.example|acme|u-7"}};
}

// A decoded minimal entry re-encoded: keys in declaration order at every level, absent optionals
// left out, no "sessionScope", unknown keys dropped.
inline QByteArray minimalEntryText()
{
    // Adjacent literals join into one text without blanks between tokens, since the result is
    // compared byte for byte.
    return R"({"id":"","formId":"f-1","actorId":"u-7","contactId":"","callId":"",)"
           R"("schema":{"name":"Breve","icon":"","roles":["agent"],"fields":[{"key":"nota","label":"nota",)"
           R"("kind":"text","required":false,"section":"","whenKey":"","whenValue":""}]},)"
           R"("values":{},"status":"draft","version":0})";
}

inline QByteArray minimalEntryInput()
{
    // Decodes to the entry of minimalEntryText(): "extra" and "placeholder" are unknown keys, five
    // optionals are null ("launch", "tag", "default", "legalOnly", "requestId"), and keys such as
    // "whenValue" come out of order.
    return R"({"sessionScope":"x|y|z","extra":1,"id":"","formId":"f-1","actorId":"u-7","contactId":"",)"
           R"("callId":"","schema":{"launch":null,"tag":null,"name":"Breve","icon":"","roles":["agent"],)"
           R"("fields":[{"whenValue":"","key":"nota","label":"nota","kind":"text","required":false,)"
           R"("section":"","whenKey":"","placeholder":"x","default":null}]},)"
           R"("values":{},"status":"draft","version":0,"legalOnly":null,"requestId":null})";
}

// Every key of a field, in declaration order, as the client writes it back.
inline QByteArray fullFieldText()
{
    return R"({"key":"motivo","label":"Motivo de la llamada","kind":"select","required":true,)"
           R"("options":["cita","queja"],"section":"General","whenKey":"","whenValue":"","module":"m1",)"
           R"("help":"Elija uno","when":{"key":"motivo","op":"in","values":["cita","queja"],)"
           R"("all":[{"key":"edad","op":"gte","values":["18"]}],"any":[{}]},"requiredWhen":{"key":"tipo"},)"
           R"("hidden":false,"maxLength":120,"min":1,"max":99.5,"default":"cita","source":"",)"
           R"("catalog":"motivos","parent":"tipo","allowOther":true,"ref":"r-1","style":"wide"})";
}

} // namespace formfixtures
