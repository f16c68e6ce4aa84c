/*
 * Checks how form entries and their summaries are decoded from JSON, how entries are encoded
 * again, and what a new draft contains. Most tests take a valid fixture, change one part, decode
 * it and compare either the members or the path in the error. Encoding is checked on the
 * serialized output: as bytes where key order matters, and as a parsed object where only the
 * content does. The session scope runs through several tests, because an entry neither reads nor
 * writes it while a summary does read it.
 */
#include "models/forms/formentry.h"
#include "models/forms/formentrysummary.h"

#include "models/fieldcases.h"
#include "models/forms/formfixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

using namespace tarnel;
using fieldcases::Kind;

namespace {

// Throws DecodeError when the object is not a valid schema, so callers pass only schemas meant to
// decode.
FormSchema schemaOf(const QJsonObject &o)
{
    return json::decode<FormSchema>(QJsonValue(o));
}

// Goes through the serialized bytes, so a test sees what would really be written. Parsing them
// back loses the key order, which has to be compared on the bytes instead.
QJsonObject sent(const FormEntry &entry)
{
    return QJsonDocument::fromJson(entry.toJson().serialize()).object();
}

} // namespace

// Qt Test runs the private slots as tests. A slot with the suffix _data runs before its namesake
// and supplies the rows that the namesake fetches one at a time.
class TestFormEntry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decodesEveryKey()
    {
        QJsonObject o = formfixtures::entry();
        // The key is put into the input on purpose: the entry must come out with no scope even
        // when the JSON offers one.
        o.insert("sessionScope", "https://pbx.example|acme|u-7");
        const FormEntry e = json::decode<FormEntry>(QJsonValue(o));
        QVERIFY(!e.sessionScope);
        QCOMPARE(e.requestId, QStringLiteral("0B7E5B3C-1D2E-4F60-9A1B-2C3D4E5F6A7B"));
        QCOMPARE(e.id, QStringLiteral("e-1"));
        QCOMPARE(e.formId, QStringLiteral("f-1"));
        QCOMPARE(e.actorId, QStringLiteral("u-7"));
        QCOMPARE(e.contactId, QString());
        QCOMPARE(e.callId, QStringLiteral("c-9"));
        QCOMPARE(e.schema.name, QStringLiteral("Atención"));
        // The empty answer to "nota" stays in the map, since a stored empty text is not the same
        // as no answer.
        QCOMPARE(e.values, (QMap<QString, QString>{{"motivo", "cita"}, {"nota", ""}}));
        QCOMPARE(e.status, QStringLiteral("draft"));
        QCOMPARE(e.version, 4);
        QCOMPARE(e.legalOnly, false);
    }

    void entryFields_data()
    {
        fieldcases::addColumns();
        fieldcases::addOptional("requestId", Kind::Text);
        // Each of these keys gets five failing rows: missing, null, number, bool and object.
        for (const char *key : {"id", "formId", "actorId", "contactId", "callId", "status"})
            fieldcases::addRequired(key, Kind::Text);
        fieldcases::addRequired("schema", Kind::Object);
        fieldcases::addRequired("values", Kind::Object);
        // The key is required but may hold no answers, so {} passes where a missing key or null
        // fails.
        fieldcases::row("values", "empty", QJsonObject{}, true);
        fieldcases::addRequired("version", Kind::Integer);
        fieldcases::addOptional("legalOnly", Kind::Bool);
        // An entry ignores this key, so even a number passes. In a summary the same change fails,
        // see summaryFields_data().
        fieldcases::row("sessionScope", "of another type", QJsonValue(5), true);
    }

    void entryFields()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, ok);
        // The changed key sits at the top level, so the expected error path is the bare key, such
        // as "version". Rows that must decode do not use the path.
        fieldcases::check<FormEntry>(fieldcases::changed(formfixtures::entry(), key, value), ok, key);
    }

    // Answers are text only; any other JSON type in any member fails the entry.
    void answerTypes_data()
    {
        QTest::addColumn<QJsonValue>("answer");
        QTest::addColumn<bool>("ok");
        QTest::newRow("text") << QJsonValue("sí") << true;
        QTest::newRow("empty text") << QJsonValue("") << true;
        // A multiple-choice answer is a JSON array written inside a text, so this passes while the
        // real array below fails.
        QTest::newRow("compact array as text") << QJsonValue("[\"a\",\"b\"]") << true;
        QTest::newRow("number") << QJsonValue(5) << false;
        // Null means absent for an optional field, but an answer has no such reading and is
        // rejected.
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << false;
        QTest::newRow("bool") << QJsonValue(true) << false;
        QTest::newRow("array") << QJsonValue(QJsonArray{"a"}) << false;
        QTest::newRow("object") << QJsonValue(QJsonObject{}) << false;
    }

    void answerTypes()
    {
        QFETCH(QJsonValue, answer);
        QFETCH(bool, ok);
        QJsonObject o = formfixtures::entry();
        // The valid "nota" beside the tested answer shows that the error names the faulty member
        // and not just "values".
        o.insert("values", QJsonObject{{"nota", "x"}, {"motivo", answer}});
        fieldcases::check<FormEntry>(o, ok, QStringLiteral("values.motivo"));
    }

    void schemaErrorsNameTheirPath()
    {
        QJsonObject schema = formfixtures::schema();
        QJsonObject field = formfixtures::field();
        // The text "true" is not a bool. The fault lies three levels down, so the path must gather
        // the key, the list index and the inner key.
        field.insert("required", "true");
        schema.insert("fields", QJsonArray{field});
        fieldcases::check<FormEntry>(fieldcases::changed(formfixtures::entry(), "schema", schema), false,
            QStringLiteral("schema.fields[0].required"));
    }

    // Unknown keys, nulls and the in-memory scope never reach the platform; the rest goes back in
    // declaration order.
    void minimalEntryIsSentAsReceived()
    {
        const FormEntry e = json::decode<FormEntry>(formfixtures::minimalEntryInput());
        QVERIFY(!e.requestId && !e.legalOnly && !e.sessionScope);
        // Compares bytes, not parsed objects, because only the bytes show the key order.
        QCOMPARE(e.toJson().serialize(), formfixtures::minimalEntryText());
    }

    void roundTrip_data()
    {
        QTest::addColumn<QJsonObject>("entry");
        QTest::newRow("full") << formfixtures::entry();
        QJsonObject legal = formfixtures::entry();
        legal.insert("legalOnly", true);
        QTest::newRow("legal") << legal;
        QJsonObject bare = formfixtures::entry();
        // Removed rather than set to null: absent optionals are left out of the output, so a null
        // here could never compare equal.
        bare.remove("requestId");
        bare.remove("legalOnly");
        bare.insert("values", QJsonObject{});
        bare.insert("schema", formfixtures::minimalSchema());
        // 2^53 is 9007199254740992, far above the 32-bit range, so a version narrowed to 32 bits
        // on the way would not come back equal.
        bare.insert("version", qint64(1) << 53);
        QTest::newRow("bare") << bare;
    }

    void roundTrip()
    {
        QFETCH(QJsonObject, entry);
        FormEntry e = json::decode<FormEntry>(QJsonValue(entry));
        // Set by hand because decoding leaves it empty. Without a value here the next check would
        // prove nothing.
        e.sessionScope = QStringLiteral("https://pbx.example|acme|u-7");
        const QByteArray first = e.toJson().serialize();
        QVERIFY(!first.contains("sessionScope"));
        QCOMPARE(QJsonDocument::fromJson(first).object(), entry);
        // Decoding the output and encoding it again must give the same bytes, which also covers
        // the key order that the object comparison above cannot see.
        QCOMPARE(json::decode<FormEntry>(first).toJson().serialize(), first);
    }

    void newDraft_data()
    {
        QTest::addColumn<QString>("callId");
        QTest::newRow("linked to a call") << QStringLiteral("c-9");
        QTest::newRow("without a call") << QString();
    }

    void newDraft()
    {
        QFETCH(QString, callId);
        QJsonObject schemaJson = formfixtures::minimalSchema();
        QJsonObject a = formfixtures::plainField("a");
        a.insert("default", "uno");
        QJsonObject b = formfixtures::plainField("b");
        // Field b has a default and also a source, so its default must not become an answer. Only
        // a, which has a default alone, is filled in, and the draft starts with a=uno.
        b.insert("default", "dos");
        b.insert("source", "crm.phone");
        schemaJson.insert("fields", QJsonArray{a, b});
        const QString scope = QStringLiteral("https://pbx.example|acme|u-7");

        const FormEntry e = FormEntry::newDraft(scope, "f-1", "u-7", callId, schemaOf(schemaJson));
        QCOMPARE(e.sessionScope, scope);
        // Upper-case hexadecimal without braces. QUuid's default text has braces and lower-case
        // letters and would not match.
        static const QRegularExpression uuid(
            QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
        // Tests that the id is present before reading it, and the message falls back to an empty
        // text for the same reason.
        QVERIFY2(e.requestId && uuid.match(*e.requestId).hasMatch(), qPrintable(e.requestId.value_or("")));
        QCOMPARE(e.id, QString());
        QCOMPARE(e.formId, QStringLiteral("f-1"));
        QCOMPARE(e.actorId, QStringLiteral("u-7"));
        QCOMPARE(e.contactId, QString());
        QCOMPARE(e.callId, callId);
        QCOMPARE(e.values, (QMap<QString, QString>{{"a", "uno"}}));
        QCOMPARE(e.status, QStringLiteral("draft"));
        QCOMPARE(e.version, 0);
        QVERIFY(!e.legalOnly);

        const QJsonObject body = sent(e);
        // QJsonObject lists its keys sorted, hence the alphabetical order. The list proves that
        // "legalOnly" and "sessionScope" are absent, and that the empty and zero values read below
        // are really present rather than defaults for missing keys.
        QCOMPARE(body.keys(),
            QStringList({"actorId", "callId", "contactId", "formId", "id", "requestId", "schema", "status", "values",
                "version"}));
        QCOMPARE(body.value("callId").toString(), callId);
        QCOMPARE(body.value("id").toString(), QString());
        QCOMPARE(body.value("version").toInteger(), 0);
        // No actions or modules in the schema: not sent, neither as null nor as [].
        QCOMPARE(body.value("schema").toObject(), schemaJson);
    }

    void newDraftsHaveTheirOwnRequestId()
    {
        const FormSchema schema = schemaOf(formfixtures::minimalSchema());
        // Both drafts get the same arguments, so a request id derived from them alone would repeat
        // and fail the check.
        const FormEntry first = FormEntry::newDraft("s", "f", "u", "", schema);
        const FormEntry second = FormEntry::newDraft("s", "f", "u", "", schema);
        QVERIFY(*first.requestId != *second.requestId);
    }

    void newDraftKeepsTheSchemaAsReceived()
    {
        const FormSchema schema = schemaOf(formfixtures::schema());
        const FormEntry e = FormEntry::newDraft("s", "f-1", "u-7", "c-9", schema);
        // The bytes show that the draft keeps the schema's key order, and the next line that no
        // content was lost or added.
        QCOMPARE(e.toJson().find("schema")->serialize(), schema.toJson().serialize());
        QCOMPARE(sent(e).value("schema").toObject(), formfixtures::schema());
    }

    void summaryDecodesEveryKey()
    {
        const auto s = json::decode<FormEntrySummary>(QJsonValue(formfixtures::summary()));
        QCOMPARE(s.id, QStringLiteral("e-1"));
        QCOMPARE(s.actorId, QStringLiteral("u-7"));
        QCOMPARE(s.callId, QStringLiteral("c-9"));
        QCOMPARE(s.status, QStringLiteral("draft"));
        QCOMPARE(s.formId, QStringLiteral("f-1"));
        QCOMPARE(s.updatedAt, QStringLiteral("2024-05-06T15:00:00Z"));
        QCOMPARE(s.values, (QMap<QString, QString>{{"motivo", "cita"}}));
        QCOMPARE(s.sessionScope, QStringLiteral("https://pbx.example|acme|u-7"));
    }

    void summaryFields_data()
    {
        fieldcases::addColumns();
        for (const char *key : {"id", "actorId", "callId", "status"})
            fieldcases::addRequired(key, Kind::Text);
        // Unlike in an entry, the scope is a real field here and must be text when present.
        // "values" is optional too, though an entry requires it.
        for (const char *key : {"formId", "updatedAt", "sessionScope"})
            fieldcases::addOptional(key, Kind::Text);
        fieldcases::addOptional("values", Kind::Object);
        fieldcases::row("values", "empty", QJsonObject{}, true);
    }

    // One malformed summary fails the whole listing.
    void summaryFields()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, ok);
        // The valid summary comes first, so the error has to point at index 1. A wrong status, for
        // example, must give the path "[1].status".
        const QJsonArray list{formfixtures::summary(), fieldcases::changed(formfixtures::summary(), key, value)};
        try {
            const auto summaries = json::decode<QList<FormEntrySummary>>(QJsonValue(list));
            QVERIFY2(ok, "decoded although it must fail");
            QCOMPARE(summaries.size(), 2);
        } catch (const json::DecodeError &e) {
            // A row expected to decode that throws anyway fails here with the decoder's own path
            // and problem as the message.
            QVERIFY2(!ok, qPrintable(e.path() + ": " + e.problem()));
            QCOMPARE(e.path(), "[1]." + key);
        }
    }

    void summaryAnswerOfAnotherType()
    {
        QJsonObject o = formfixtures::summary();
        // Answers in a summary follow the same text-only rule as in an entry, so the number 30
        // fails under its own key.
        o.insert("values", QJsonObject{{"edad", 30}});
        fieldcases::check<FormEntrySummary>(o, false, QStringLiteral("values.edad"));
    }
};

// Runs on QCoreApplication, so no display is needed. The .moc include after it is required because
// a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestFormEntry)
#include "tst_formentry.moc"
