/*
 * Checks the records of the appointment catalogue in both directions: read from JSON, written back
 * to it, and filled with the values of a new record. Small builders return a valid object for each
 * type, and the field tests alter one key of it and hand the result to a shared check. Containers
 * are tested for the path they report when something nested fails. The process runs in Tokyo's
 * time zone from the start, so that dates which must follow Bogota cannot come out right by using
 * local time.
 */
#include "models/appointmentcatalog.h"

#include "fieldcases.h"

#include <QJsonArray>
#include <QTest>

#include <ctime>

using namespace tarnel;
using fieldcases::Kind;

namespace {

QJsonObject specialtyJson()
{
    return {{"id", "sp-1"}, {"name", "Pediatría"}, {"slotMinutes", 30}, {"active", true}, {"version", 4}};
}

// Inactive on purpose: the other samples and new records are active, so a decoder that ignored the
// key would be noticed.
QJsonObject siteJson()
{
    return {{"id", "si-1"}, {"name", "Sede Norte"}, {"address", "Cra 7 # 100-20"}, {"active", false}, {"version", 2}};
}

QJsonObject doctorJson()
{
    return {{"id", "d-1"}, {"name", "Dra. Ruiz"}, {"license", "RM-1234"}, {"specialtyIds", QJsonArray{"sp-1", "sp-2"}},
        {"active", true}, {"version", 9}};
}

// validTo is empty here, which shows that an empty text is accepted where a missing key would not
// be.
QJsonObject templateJson()
{
    return {{"id", "t-1"}, {"doctorId", "d-1"}, {"specialtyId", "sp-1"}, {"siteId", "si-1"}, {"weekday", 3},
        {"startTime", "14:00"}, {"endTime", "18:00"}, {"slotMinutes", 15}, {"validFrom", "2024-05-01"}, {"validTo", ""},
        {"active", true}, {"version", 11}};
}

QJsonObject blockJson()
{
    return {{"id", "b-1"}, {"doctorId", "d-1"}, {"startsAt", "2024-05-06T13:00:00Z"},
        {"endsAt", "2024-05-06T17:00:00Z"}, {"reason", "Congreso"}, {"affectedSlots", 12}};
}

// Built from the single-record samples, so a change to one of them reaches the catalogue tests
// too.
QJsonObject catalogJson()
{
    return {{"specialties", QJsonArray{specialtyJson()}}, {"sites", QJsonArray{siteJson()}},
        {"doctors", QJsonArray{doctorJson()}}};
}

// Keys of an integer field held as int: a value beyond 32 bits does not fit.
void addIntField(const QString &key)
{
    // To be called after fieldcases::addColumns(), since rows need their columns first.
    fieldcases::addRequired(key, Kind::Integer);
    // 2147483648 is 2^31, one above the largest 32-bit int. A double holds it exactly, so the row
    // fails for its range and not for a fraction; a plain narrowing would turn it into a negative
    // number.
    fieldcases::row(key, "above int32", QJsonValue(2147483648.0), false);
}

// QFETCH reads the current row wherever it is called, so the fetches can live here and each field
// slot only names its type and sample. The slot's table must have the columns key, value and ok.
template <typename T> void checkField(const QJsonObject &base)
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(bool, ok);
    fieldcases::check<T>(fieldcases::changed(base, key, value), ok, key);
}

// The text has to end in Z. Without it the result would be local time, which is Tokyo's here and
// nine hours off.
QDateTime utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
}

} // namespace

class TestAppointmentCatalog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before the other slots, and a failure here stops them from running. The
    // zone must be set before a local time is first worked out.
    void initTestCase()
    {
        // A zone whose day differs from Bogota's for part of every day.
        qputenv("TZ", "Asia/Tokyo");
        // Makes the C library read the changed TZ variable; a zone loaded earlier could otherwise
        // stay in use.
        tzset();
        // Proves that the zone really applies: Tokyo is nine hours ahead, 32400 seconds. On a
        // computer without the zone's data the date tests would otherwise pass without proving
        // anything.
        QCOMPARE(QDateTime(QDate(2024, 12, 16), QTime(12, 0)).offsetFromUtc(), 9 * 3600);
    }

    // The expected records are filled by position. Their extra parentheses keep the commas inside
    // the braces from being taken as further macro arguments.
    void decodesRecords()
    {
        QCOMPARE(json::decode<AppointmentSpecialty>(QJsonValue(specialtyJson())),
            (AppointmentSpecialty{"sp-1", "Pediatría", 30, true, 4}));
        QCOMPARE(json::decode<AppointmentSite>(QJsonValue(siteJson())),
            (AppointmentSite{"si-1", "Sede Norte", "Cra 7 # 100-20", false, 2}));
        QCOMPARE(json::decode<AppointmentDoctor>(QJsonValue(doctorJson())),
            (AppointmentDoctor{"d-1", "Dra. Ruiz", "RM-1234", {"sp-1", "sp-2"}, true, 9}));
        QCOMPARE(json::decode<AppointmentTemplate>(QJsonValue(templateJson())),
            (AppointmentTemplate{"t-1", "d-1", "sp-1", "si-1", 3, "14:00", "18:00", 15, "2024-05-01", "", true, 11}));
        QCOMPARE(json::decode<AppointmentBlock>(QJsonValue(blockJson())),
            (AppointmentBlock{"b-1", "d-1", "2024-05-06T13:00:00Z", "2024-05-06T17:00:00Z", "Congreso", 12}));

        const auto catalog = json::decode<AppointmentCatalog>(QJsonValue(catalogJson()));
        QCOMPARE(catalog.specialties.size(), 1);
        QCOMPARE(catalog.sites.first().name, QStringLiteral("Sede Norte"));
        QCOMPARE(catalog.doctors.first().specialtyIds, (QList<QString>{"sp-1", "sp-2"}));

        const auto templates = json::decode<AppointmentTemplateList>(
            QJsonValue(QJsonObject{{"templates", QJsonArray{templateJson(), templateJson()}}}));
        QCOMPARE(templates.templates.size(), 2);
        // An empty list is a valid answer, in contrast to a missing or null one, which fails in
        // nestedFailuresFailTheWhole().
        const auto blocks = json::decode<AppointmentBlockList>(QJsonValue(QJsonObject{{"blocks", QJsonArray{}}}));
        QVERIFY(blocks.blocks.isEmpty());
    }

    void specialtyFields_data()
    {
        fieldcases::addColumns();
        fieldcases::addRequired("id", Kind::Text);
        fieldcases::addRequired("name", Kind::Text);
        // Minutes are held as int and get the range row. "version" below is checked as a plain
        // integer because it may exceed 32 bits; roundTrips() uses such a value.
        addIntField("slotMinutes");
        fieldcases::addRequired("active", Kind::Bool);
        fieldcases::addRequired("version", Kind::Integer);
        // Extra keys must not fail the decode, so the server can add fields without breaking this
        // client.
        fieldcases::row("other", "unknown key", QJsonValue(1), true);
    }
    void specialtyFields() { checkField<AppointmentSpecialty>(specialtyJson()); }

    void siteFields_data()
    {
        fieldcases::addColumns();
        fieldcases::addRequired("id", Kind::Text);
        fieldcases::addRequired("name", Kind::Text);
        fieldcases::addRequired("address", Kind::Text);
        fieldcases::addRequired("active", Kind::Bool);
        fieldcases::addRequired("version", Kind::Integer);
    }
    void siteFields() { checkField<AppointmentSite>(siteJson()); }

    void doctorFields_data()
    {
        fieldcases::addColumns();
        fieldcases::addRequired("id", Kind::Text);
        fieldcases::addRequired("name", Kind::Text);
        fieldcases::addRequired("license", Kind::Text);
        fieldcases::addRequired("specialtyIds", Kind::TextList);
        // A doctor may have no specialty, but the key itself has to be present.
        fieldcases::row("specialtyIds", "empty list", QJsonArray(), true);
        fieldcases::addRequired("active", Kind::Bool);
        fieldcases::addRequired("version", Kind::Integer);
    }
    void doctorFields() { checkField<AppointmentDoctor>(doctorJson()); }

    void templateFields_data()
    {
        fieldcases::addColumns();
        // Times and dates are tested as plain text here; the rows do not ask for a particular
        // format.
        for (const char *key :
            {"id", "doctorId", "specialtyId", "siteId", "startTime", "endTime", "validFrom", "validTo"})
            fieldcases::addRequired(QString::fromLatin1(key), Kind::Text);
        addIntField("weekday");
        addIntField("slotMinutes");
        fieldcases::addRequired("active", Kind::Bool);
        fieldcases::addRequired("version", Kind::Integer);
    }
    void templateFields() { checkField<AppointmentTemplate>(templateJson()); }

    void blockFields_data()
    {
        fieldcases::addColumns();
        for (const char *key : {"id", "doctorId", "startsAt", "endsAt", "reason"})
            fieldcases::addRequired(QString::fromLatin1(key), Kind::Text);
        addIntField("affectedSlots");
    }
    void blockFields() { checkField<AppointmentBlock>(blockJson()); }

    void catalogFields_data()
    {
        fieldcases::addColumns();
        fieldcases::addRequired("specialties", Kind::ObjectList);
        fieldcases::addRequired("sites", Kind::ObjectList);
        fieldcases::addRequired("doctors", Kind::ObjectList);
    }
    void catalogFields() { checkField<AppointmentCatalog>(catalogJson()); }

    // A defect in one element fails the whole answer, and the path leads to the exact key. The
    // type to decode is a template argument, fixed at compile time, so "which" selects the
    // matching call at run time.
    void nestedFailuresFailTheWhole_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("which"); // 0 catalogue, 1 templates, 2 blocks
        // The first doctor is valid and the second is not, so the path must carry index 1.
        QTest::newRow("doctor without specialtyIds")
            << QJsonObject{{"specialties", QJsonArray{}}, {"sites", QJsonArray{}},
                   {"doctors", QJsonArray{doctorJson(), fieldcases::without(doctorJson(), "specialtyIds")}}}
            << "doctors[1].specialtyIds" << 0;
        QTest::newRow("template without version")
            << QJsonObject{{"templates", QJsonArray{fieldcases::without(templateJson(), "version")}}}
            << "templates[0].version" << 1;
        QTest::newRow("templates missing") << QJsonObject{} << "templates" << 1;
        // 1.5 is a JSON number but not a whole one; it must be refused, not cut to 1.
        QTest::newRow("block count non-integral")
            << QJsonObject{{"blocks", QJsonArray{fieldcases::changed(blockJson(), "affectedSlots", 1.5)}}}
            << "blocks[0].affectedSlots" << 2;
        QTest::newRow("blocks null") << QJsonObject{{"blocks", QJsonValue::Null}} << "blocks" << 2;
    }
    void nestedFailuresFailTheWhole()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, path);
        QFETCH(int, which);
        if (which == 0)
            fieldcases::check<AppointmentCatalog>(answer, false, path);
        else if (which == 1)
            fieldcases::check<AppointmentTemplateList>(answer, false, path);
        else
            fieldcases::check<AppointmentBlockList>(answer, false, path);
    }

    // The comparison is byte for byte, so it fixes the order of the keys as well as the values. A
    // key added to a record has to be added to the expected text at the same place.
    void newRecordsAreWrittenWhole_data()
    {
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QByteArray>("expected");
        // A new specialty starts active with slots of 20 minutes, an empty id and version 0.
        QTest::newRow("specialty")
            << AppointmentSpecialty().toJson().serialize()
            << QByteArray("{\"id\":\"\",\"name\":\"\",\"slotMinutes\":20,\"active\":true,\"version\":0}");
        QTest::newRow("site") << AppointmentSite().toJson().serialize()
                              << QByteArray(
                                     "{\"id\":\"\",\"name\":\"\",\"address\":\"\",\"active\":true,\"version\":0}");
        QTest::newRow("doctor")
            << AppointmentDoctor().toJson().serialize()
            << QByteArray(
                   "{\"id\":\"\",\"name\":\"\",\"license\":\"\",\"specialtyIds\":[],\"active\":true,\"version\":0}");
        // 22:00 on 15 December in Bogota is already the 16th in UTC and Tokyo.
        QTest::newRow("template made 2024-12-15")
            << AppointmentTemplate::madeAt(utc("2024-12-16T03:00:00Z")).toJson().serialize()
            << QByteArray(
                   "{\"id\":\"\",\"doctorId\":\"\",\"specialtyId\":\"\",\"siteId\":\"\",\"weekday\":1,"
                   "\"startTime\":\"08:00\",\"endTime\":\"12:00\",\"slotMinutes\":20,\"validFrom\":\"2024-12-15\","
                   "\"validTo\":\"2025-01-14\",\"active\":true,\"version\":0}");
        QTest::newRow("block")
            << AppointmentBlock{"b-1", "d-1", "2024-05-06T13:00:00Z", "2024-05-06T17:00:00Z", "Congreso", 12}
                   .toJson()
                   .serialize()
            << QByteArray("{\"id\":\"b-1\",\"doctorId\":\"d-1\",\"startsAt\":\"2024-05-06T13:00:00Z\","
                          "\"endsAt\":\"2024-05-06T17:00:00Z\",\"reason\":\"Congreso\",\"affectedSlots\":12}");
        // The input carries neither id nor affectedSlots, unlike the block in the row above.
        QTest::newRow("block input") << AppointmentBlockInput{"d-1", "2024-05-06T13:00:00Z", "2024-05-06T17:00:00Z",
            "Congreso"}
                                            .toJson()
                                            .serialize()
                                     << QByteArray("{\"doctorId\":\"d-1\",\"startsAt\":\"2024-05-06T13:00:00Z\","
                                                   "\"endsAt\":\"2024-05-06T17:00:00Z\",\"reason\":\"Congreso\"}");
    }
    void newRecordsAreWrittenWhole()
    {
        QFETCH(QByteArray, written);
        QFETCH(QByteArray, expected);
        QCOMPARE(written, expected);
    }

    void roundTrips()
    {
        // The values differ from those of a new record, 30 against 20 minutes and false against
        // true, so a key lost on the way would show. 1LL << 40 is 1099511627776, which a 32-bit
        // version could not hold.
        const AppointmentSpecialty specialty{"sp-1", "Pediatría", 30, false, 1LL << 40};
        QCOMPARE(json::decode<AppointmentSpecialty>(specialty.toJson().serialize()), specialty);
        const AppointmentDoctor doctor{"d-1", "Dra. Ruiz", "RM-1", {"a", "b"}, false, 3};
        QCOMPARE(json::decode<AppointmentDoctor>(doctor.toJson().serialize()), doctor);
        // Weekday 0 must survive the trip as a real value and not be taken for an absent one.
        const AppointmentTemplate schedule{
            "t-1", "d-1", "sp-1", "si-1", 0, "07:00", "09:30", 10, "2024-01-01", "2024-06-30", false, 5};
        QCOMPARE(json::decode<AppointmentTemplate>(schedule.toJson().serialize()), schedule);
    }

    void newTemplate()
    {
        // Made on 15 December in Bogota, although it is the 16th in Tokyo.
        const AppointmentTemplate made = AppointmentTemplate::madeAt(utc("2024-12-16T03:00:00Z"));
        QCOMPARE(made.validFrom, QStringLiteral("2024-12-15"));
        // Thirty days after the first: 16 days lead to 31 December and 14 more to 14 January, so
        // the year changes as well.
        QCOMPARE(made.validTo, QStringLiteral("2025-01-14"));
        QCOMPARE(made.weekday, 1);
        QCOMPARE(made.id, QString());
        // The memberwise form keeps the new-record values for the members left out.
        const AppointmentTemplate partial{.doctorId = "d-1", .weekday = 5};
        QCOMPARE(partial.startTime, QStringLiteral("08:00"));
        QCOMPARE(partial.endTime, QStringLiteral("12:00"));
        QCOMPARE(partial.slotMinutes, 20);
        QVERIFY(partial.active);
        QCOMPARE(partial.version, 0);
        // This date is not passed in, so the test cannot know it and checks only the length of a
        // yyyy-MM-dd text.
        QCOMPARE(partial.validFrom.size(), 10);
    }

    void equality()
    {
        const AppointmentDoctor a{"d-1", "Dra. Ruiz", "RM-1", {"sp-1", "sp-2"}, true, 1};
        AppointmentDoctor b = a;
        QCOMPARE(a, b);
        // The same ids in another order make a different doctor: the lists are compared element by
        // element, not as sets.
        b.specialtyIds = {"sp-2", "sp-1"};
        QVERIFY(a != b);
        // empty() and a default-built catalogue have to be interchangeable, so code may compare
        // against either.
        QCOMPARE(AppointmentCatalog::empty(), AppointmentCatalog());
        QVERIFY(AppointmentCatalog::empty().doctors.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAppointmentCatalog)
#include "tst_appointmentcatalog.moc"
