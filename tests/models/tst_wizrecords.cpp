/*
 * Decodes patient, booking, reminder and typified JSON into the Wiz records and checks which keys
 * may be absent, which path a failure names, and what the records derive from their texts. The
 * builders at the top give complete, valid objects; a field table replaces a single key, and the
 * matching slot decodes the result. QtTest pairs a slot with the table slot of the same name plus
 * `_data` and runs it once per row, so the two must be renamed together and the QFETCH names must
 * match the columns. Later slots cover encoding, ordering and the filter for empty texts.
 */
#include "models/wizrecords.h"

#include "fieldcases.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace tarnel;
using fieldcases::Kind;

namespace {

// Holds `callId`, which the encoding test takes out, and `unknownKey`, which must not stop the
// decoding and is not written back. The field tests change one key at a time, so the rest has to
// stay valid or a row would fail for the wrong reason.
QJsonObject patientJson()
{
    return QJsonObject{
        {"id", "p-1"},
        {"documentType", "CC"},
        {"documentNumber", "1020304050"},
        {"firstName", "Ana"},
        {"lastName", "Gómez"},
        {"sex", "F"},
        {"birthDate", "1990-02-28"},
        {"phones", QJsonArray{QJsonObject{{"phone", "3001234567"}, {"sms", true}}}},
        {"dataConsent", true},
        {"smsConsent", false},
        {"callId", "c-9"},
        {"version", 4},
        {"unknownKey", 1},
    };
}

QJsonObject bookingJson()
{
    return QJsonObject{
        {"id", "b-1"},
        {"patientId", "p-1"},
        {"doctorName", "Dr. Ruiz"},
        {"specialty", "Pediatría"},
        {"site", "Sede Norte"},
        {"startsAt", "2024-05-06T13:00:00Z"},
        {"status", "scheduled"},
        {"version", 3},
        {"specialtyId", "s-1"},
        {"reason", "Control"},
        {"needsRelocation", false},
        {"createdAt", "2024-05-01T15:00:00Z"},
    };
}

QJsonObject reminderJson()
{
    return {{"kind", "confirmation"}, {"dueAt", "2024-05-05T13:00:00Z"}, {"status", "pending"}};
}

WizBooking bookingAt(const QString &id, const QString &startsAt)
{
    WizBooking b;
    b.id = id;
    b.startsAt = startsAt;
    return b;
}

// Keeps the order of the list, so comparing with a QStringList checks the sort by id alone.
QStringList ids(const QList<WizBooking> &bookings)
{
    QStringList out;
    for (const WizBooking &b : bookings)
        out << b.id;
    return out;
}

} // namespace

class TestWizRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void patientFields_data()
    {
        fieldcases::addColumns();
        for (const char *key : {"id", "documentType", "documentNumber", "firstName", "lastName", "sex", "birthDate"})
            fieldcases::addRequired(key, Kind::Text);
        fieldcases::addRequired("phones", Kind::ObjectList);
        fieldcases::addRequired("dataConsent", Kind::Bool);
        fieldcases::addRequired("smsConsent", Kind::Bool);
        fieldcases::addRequired("version", Kind::Integer);
        // The one optional patient key. patientEncoding relies on the same rule from the other
        // side: an unset `callId` is left out of the body.
        fieldcases::addOptional("callId", Kind::Text);
    }
    void patientFields()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, ok);
        // At the top level the path to a key is the key itself, so `key` serves as the expected
        // path; envelopesNameTheKey passes longer ones in the same place.
        fieldcases::check<WizPatient>(fieldcases::changed(patientJson(), key, value), ok, key);
    }

    void bookingFields_data()
    {
        fieldcases::addColumns();
        for (const char *key : {"id", "patientId", "doctorName", "specialty", "site", "startsAt", "status"})
            fieldcases::addRequired(key, Kind::Text);
        fieldcases::addRequired("version", Kind::Integer);
        for (const char *key : {"specialtyId", "reason", "createdAt"})
            fieldcases::addOptional(key, Kind::Text);
        fieldcases::addOptional("needsRelocation", Kind::Bool);
    }
    void bookingFields()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, ok);
        fieldcases::check<WizBooking>(fieldcases::changed(bookingJson(), key, value), ok, key);
    }

    void reminderAndTypifiedFields_data()
    {
        fieldcases::addColumns();
        for (const char *key : {"kind", "dueAt", "status"})
            fieldcases::addRequired(key, Kind::Text);
    }
    void reminderAndTypifiedFields()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, ok);
        fieldcases::check<WizReminder>(fieldcases::changed(reminderJson(), key, value), ok, key);
    }

    // One bad key deep inside an envelope fails the whole answer and names the path to it.
    void envelopesNameTheKey_data()
    {
        // A template argument cannot come from a table row, so the row carries a word that the
        // test slot turns into the record type.
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QJsonObject>("object");
        QTest::addColumn<QString>("path");

        QJsonObject noVersion = fieldcases::without(patientJson(), "version");
        QJsonObject phoneWithoutSms = patientJson();
        phoneWithoutSms.insert("phones", QJsonArray{QJsonObject{{"phone", "300"}}});
        QTest::newRow("file: patient without version")
            << QByteArray("file") << QJsonObject{{"patient", noVersion}, {"bookings", QJsonArray()}}
            << "patient.version";
        // A valid booking stands first, so the expected index 1 shows that the path counts the
        // position in the list.
        QTest::newRow("file: booking without status")
            << QByteArray("file")
            << QJsonObject{{"patient", patientJson()},
                   {"bookings", QJsonArray{bookingJson(), fieldcases::without(bookingJson(), "status")}}}
            << "bookings[1].status";
        // A missing list is an error and is not read as an empty one; the path ends at the
        // envelope's own key.
        QTest::newRow("file: bookings missing")
            << QByteArray("file") << QJsonObject{{"patient", patientJson()}} << "bookings";
        QTest::newRow("patients: phone without sms")
            << QByteArray("patients") << QJsonObject{{"patients", QJsonArray{phoneWithoutSms}}}
            << "patients[0].phones[0].sms";
        QTest::newRow("detail: booking missing")
            << QByteArray("detail") << QJsonObject{{"reminders", QJsonArray()}} << "booking";
        QTest::newRow("detail: reminders missing")
            << QByteArray("detail") << QJsonObject{{"booking", bookingJson()}} << "reminders";
        QTest::newRow("reminders: reminder without dueAt")
            << QByteArray("reminders")
            << QJsonObject{{"reminders", QJsonArray{fieldcases::without(reminderJson(), "dueAt")}}}
            << "reminders[0].dueAt";
        QTest::newRow("typified: id missing") << QByteArray("typified") << QJsonObject{{"requestId", "r"}} << "id";
        // 1.5 is a JSON number but not a whole one. `asks` may be null, as
        // typifiedKeepsWhatArrived shows, yet a wrong value still fails.
        QTest::newRow("typified: asks not integral")
            << QByteArray("typified") << QJsonObject{{"id", "t"}, {"asks", 1.5}} << "asks";
    }
    void envelopesNameTheKey()
    {
        QFETCH(QByteArray, type);
        QFETCH(QJsonObject, object);
        QFETCH(QString, path);
        // The last branch takes whatever is not named above, here `typified`. A new word in the
        // table needs its own branch, or its object is decoded as WizTypified.
        if (type == "file")
            fieldcases::check<WizFile>(object, false, path);
        else if (type == "patients")
            fieldcases::check<WizPatients>(object, false, path);
        else if (type == "detail")
            fieldcases::check<WizDetail>(object, false, path);
        else if (type == "reminders")
            fieldcases::check<WizReminders>(object, false, path);
        else
            fieldcases::check<WizTypified>(object, false, path);
    }

    void typifiedKeepsWhatArrived()
    {
        const auto full
            = json::decode<WizTypified>(QJsonValue(QJsonObject{{"id", "t-1"}, {"requestId", "r-1"}, {"asks", 2}}));
        QCOMPARE(full, (WizTypified{"t-1", QStringLiteral("r-1"), 2}));
        // `requestId` is absent and `asks` is null: both must come out as nullopt, so the record
        // does not tell the two cases apart.
        const auto bare = json::decode<WizTypified>(QJsonValue(QJsonObject{{"id", "t-2"}, {"asks", QJsonValue::Null}}));
        QCOMPARE(bare, (WizTypified{"t-2", std::nullopt, std::nullopt}));
    }

    // The body of a save: every field in declaration order, `callId` only when present.
    void patientEncoding()
    {
        // Compared as bytes because QJsonObject sorts its keys and would hide a change of order. A
        // default patient already has the document type CC, while its other texts are empty.
        QCOMPARE(WizPatient().toJson().serialize(),
            QByteArray(R"({"id":"","documentType":"CC","documentNumber":"","firstName":"","lastName":"","sex":"",)"
                       R"("birthDate":"","phones":[],"dataConsent":false,"smsConsent":false,"version":0})"));

        QJsonObject withoutCall = patientJson();
        withoutCall.remove("callId");
        const WizPatient decoded = json::decode<WizPatient>(QJsonValue(withoutCall));
        QVERIFY(!decoded.callId);
        const QJsonObject encoded = QJsonDocument::fromJson(decoded.toJson().serialize()).object();
        // Seven texts, the phones, two consents and the version make 11. The sample has 13 keys,
        // of which `callId` was removed and `unknownKey` is not carried through the record.
        QCOMPARE(encoded.size(), 11);
        QVERIFY(!encoded.contains("callId"));

        const WizPatient full = json::decode<WizPatient>(QJsonValue(patientJson()));
        QCOMPARE(json::decode<WizPatient>(QJsonValue(full.toJson().toQJsonObject())), full);
        QCOMPARE(QJsonDocument::fromJson(full.toJson().serialize()).object().value("callId").toString(), "c-9");
    }

    void patientName_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("name");
        QTest::newRow("both") << "Ana"
                              << "Gómez"
                              << "Ana Gómez";
        QTest::newRow("leading blanks, no last name") << " \tAna"
                                                      << ""
                                                      << "Ana";
        QTest::newRow("last name only") << ""
                                        << "Gómez"
                                        << "Gómez";
        QTest::newRow("neither") << ""
                                 << ""
                                 << "";
        // QString::trimmed() would drop this line break too, so it cannot stand in for the
        // trimming that name() does on blanks and tabs.
        QTest::newRow("line break kept") << "Ana\n"
                                         << ""
                                         << "Ana\n";
    }
    void patientName()
    {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QString, name);
        WizPatient p;
        p.firstName = first;
        p.lastName = last;
        QCOMPARE(p.name(), name);
    }

    void smsPhone()
    {
        WizPatient p;
        QCOMPARE(p.smsPhone(), QString());
        // The first phone does not take SMS, so 222 is found by its flag and not by its place.
        // With no flag set, as below, the first phone is the answer.
        p.phones = {{"111", false}, {"222", true}};
        QCOMPARE(p.smsPhone(), "222");
        p.phones = {{"111", false}, {"222", false}};
        QCOMPARE(p.smsPhone(), "111");
    }

    void bookingDerived_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QJsonValue>("reason");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("priority");
        QTest::newRow("scheduled") << "scheduled" << QJsonValue(QJsonValue::Undefined) << true << false;
        QTest::newRow("confirmed, priority") << "confirmed" << QJsonValue("Cita prioritaria") << true << true;
        QTest::newRow("priority in other case") << "confirmed" << QJsonValue("cita prioritaria") << true << false;
        // Statuses other than scheduled and confirmed are not active. The last one differs in its
        // capital letter, which shows that the match is exact.
        for (const char *status : {"attended", "cancelled", "no_show", "rescheduled", "Scheduled"})
            QTest::addRow("%s", status) << status << QJsonValue(QJsonValue::Undefined) << false << false;
    }
    void bookingDerived()
    {
        QFETCH(QString, status);
        QFETCH(QJsonValue, reason);
        QFETCH(bool, active);
        QFETCH(bool, priority);
        QJsonObject o = fieldcases::changed(bookingJson(), "reason", reason);
        o.insert("status", status);
        const WizBooking b = json::decode<WizBooking>(QJsonValue(o));
        QCOMPARE(b.active(), active);
        QCOMPARE(b.priority(), priority);
    }

    // Text order, not instants, and stable for equal texts.
    void bookingOrders()
    {
        const QList<WizBooking> list{bookingAt("mar", "2024-03-01T14:00:00Z"), bookingAt("feb", "2024-02-28T14:00:00Z"),
            bookingAt("same-a", "2024-02-28T14:00:00Z")};
        // The two February bookings have equal texts and keep their input order in both
        // directions. So latestFirst is not soonestFirst reversed, which would put same-a before
        // feb.
        QCOMPARE(ids(soonestFirst(list)), (QStringList{"feb", "same-a", "mar"}));
        QCOMPARE(ids(latestFirst(list)), (QStringList{"mar", "feb", "same-a"}));
    }

    void emptyTextFilter()
    {
        // A text of length zero is dropped; a blank, the number 0 and false are values and stay.
        const QJsonObject kept
            = withoutEmptyTexts({{"empty", ""}, {"blank", " "}, {"text", "x"}, {"number", 0}, {"truth", false}});
        QCOMPARE(kept, (QJsonObject{{"blank", " "}, {"text", "x"}, {"number", 0}, {"truth", false}}));
    }
};

// Creates a QCoreApplication, so the test runs without a display. The .moc include below is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestWizRecords)
#include "tst_wizrecords.moc"
