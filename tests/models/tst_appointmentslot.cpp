/*
 * Checks how JSON answers become appointment slots in two shapes, and how a slot query becomes a
 * request path. One sample object feeds the decoding tests, which alter or drop keys and compare
 * either the decoded value or the place where decoding should stop. The stricter shape needs an
 * end time, the wizard's shape does without one. The query tests compare the built text exactly
 * and then parse it again as a URL. The time zone is switched in initTestCase before the other
 * tests run, so the Bogota dates expected later cannot come from the machine's local day.
 */
#include "models/appointmentslot.h"

#include "common/phoneerror.h"
#include "fieldcases.h"

#include <QJsonArray>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <ctime>

// Lets AppointmentQuery be a column type in path_data. The macro has to stand at global scope and
// before the type is used with addColumn.
Q_DECLARE_METATYPE(tarnel::AppointmentQuery)

using namespace tarnel;
using fieldcases::Kind;

namespace {

// A complete slot as the server's JSON. The key "unknown" has no counterpart in the expected
// values, so decoding has to ignore it. Each call builds a fresh object, so a test can change its
// own without touching another's.
QJsonObject slotJson()
{
    return {{"id", "s-1"}, {"doctorId", "d-1"}, {"doctorName", "Dra. Ruiz"}, {"specialtyId", "sp-1"},
        {"specialty", "Pediatría"}, {"siteId", "si-1"}, {"site", "Sede Norte"}, {"startsAt", "2024-05-06T13:00:00Z"},
        {"endsAt", "2024-05-06T13:20:00Z"}, {"status", "available"}, {"blockReason", "Congreso"}, {"booked", false},
        {"unknown", QJsonArray{1, 2}}};
}

// Text keys that both slot types require. endsAt is left out because AppointmentSlot requires it
// while WizSlot takes it as optional, so each data function adds it on its own terms.
const char *const kSlotTexts[]
    = {"id", "doctorId", "doctorName", "specialtyId", "specialty", "siteId", "site", "startsAt", "status"};

// Runs one row of a field table: the row's value goes under its key in base, and the result is
// checked as a T. It must be called from a test whose _data function set up the columns key, value
// and ok. The key doubles as the expected error path, since a lone slot has no prefix; inside a
// list the same key would read slots[1].endsAt.
template <typename T> void checkField(const QJsonObject &base)
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(bool, ok);
    fieldcases::check<T>(fieldcases::changed(base, key, value), ok, key);
}

QDateTime utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
}

// The one message expected for each refused query, whether the range is too long, reversed, or
// holds a malformed or impossible day.
const QString kRangeError = QStringLiteral("Consulta un intervalo de hasta 62 días.");

} // namespace

class TestAppointmentSlot : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Setting the variable may go unnoticed by a C library that has already read the zone;
        // tzset makes it read TZ again.
        qputenv("TZ", "Asia/Tokyo");
        tzset();
        // Proves that the switch took effect: 9 * 3600 = 32400 seconds. If this fails, Qt Test
        // runs none of the other test functions.
        QCOMPARE(QDateTime(QDate(2024, 12, 16), QTime(12, 0)).offsetFromUtc(), 9 * 3600);
    }

    void decodesBothForms()
    {
        const QJsonObject answer{{"slots", QJsonArray{slotJson()}}};
        const auto list = json::decode<AppointmentSlotList>(QJsonValue(answer));
        QCOMPARE(list.slots.size(), 1);
        QCOMPARE(list.slots.first(),
            (AppointmentSlot{"s-1", "d-1", "Dra. Ruiz", "sp-1", "Pediatría", "si-1", "Sede Norte",
                "2024-05-06T13:00:00Z", "2024-05-06T13:20:00Z", "available", QStringLiteral("Congreso"), false}));
        // The same answer read as the wizard's type: the expected value has no place for
        // blockReason, although the JSON carries one.
        const auto page = json::decode<WizSlotPage>(QJsonValue(answer));
        QCOMPARE(page.slots.size(), 1);
        QCOMPARE(page.slots.first(),
            (WizSlot{"s-1", "d-1", "Dra. Ruiz", "sp-1", "Pediatría", "si-1", "Sede Norte", "2024-05-06T13:00:00Z",
                QStringLiteral("2024-05-06T13:20:00Z"), "available", false}));
        // This goes in as raw bytes instead of a parsed value. An empty array is a valid answer
        // with zero slots, whereas a missing slots key is refused in answers().
        QCOMPARE(json::decode<WizSlotPage>(QByteArray("{\"slots\":[]}")).slots.size(), 0);
    }

    void appointmentSlotFields_data()
    {
        fieldcases::addColumns();
        for (const char *key : kSlotTexts)
            fieldcases::addRequired(QString::fromLatin1(key), Kind::Text);
        fieldcases::addRequired("endsAt", Kind::Text);
        fieldcases::addOptional("blockReason", Kind::Text);
        fieldcases::addOptional("booked", Kind::Bool);
    }
    void appointmentSlotFields() { checkField<AppointmentSlot>(slotJson()); }

    void wizSlotFields_data()
    {
        fieldcases::addColumns();
        for (const char *key : kSlotTexts)
            fieldcases::addRequired(QString::fromLatin1(key), Kind::Text);
        fieldcases::addOptional("endsAt", Kind::Text);
        fieldcases::addOptional("booked", Kind::Bool);
        // Not read by the wizard, so never a reason to fail.
        fieldcases::row("blockReason", "as number", QJsonValue(5), true);
    }
    void wizSlotFields() { checkField<WizSlot>(slotJson()); }

    void absentOptionalsStayAbsent()
    {
        // endsAt is removed later, in a second stage: the AppointmentSlot decode still needs it,
        // the WizSlot decode must cope without it.
        QJsonObject bare = fieldcases::without(fieldcases::without(slotJson(), "booked"), "blockReason");
        const auto slot = json::decode<AppointmentSlot>(QJsonValue(bare));
        QVERIFY(!slot.booked);
        QVERIFY(!slot.blockReason);
        bare.remove("endsAt");
        const auto wiz = json::decode<WizSlot>(QJsonValue(bare));
        QVERIFY(!wiz.endsAt);
        QVERIFY(!wiz.booked);
    }

    // Each row gives one answer and the verdict of both types. Indexes in listPath count from 0,
    // so slots[1].endsAt is the second slot. The verdicts differ in that row alone.
    void answers_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<bool>("wizOk");
        QTest::addColumn<bool>("listOk");
        QTest::addColumn<QString>("listPath");
        QTest::newRow("slot without end")
            << QJsonObject{{"slots", QJsonArray{slotJson(), fieldcases::without(slotJson(), "endsAt")}}} << true
            << false << "slots[1].endsAt";
        QTest::newRow("slot without status")
            << QJsonObject{{"slots", QJsonArray{fieldcases::without(slotJson(), "status")}}} << false << false
            << "slots[0].status";
        QTest::newRow("no slots key") << QJsonObject{{"other", QJsonArray{}}} << false << false << "slots";
        QTest::newRow("slots null") << QJsonObject{{"slots", QJsonValue::Null}} << false << false << "slots";
        QTest::newRow("slots an object") << QJsonObject{{"slots", QJsonObject{}}} << false << false << "slots";
        QTest::newRow("slot not an object")
            << QJsonObject{{"slots", QJsonArray{"s-1"}}} << false << false << "slots[0]";
    }
    void answers()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(bool, wizOk);
        QFETCH(bool, listOk);
        QFETCH(QString, listPath);
        fieldcases::check<AppointmentSlotList>(answer, listOk, listPath);
        // Here acceptance alone is compared, not the error path. An exception of another type than
        // DecodeError is not caught and would escape the test.
        bool decoded = true;
        try {
            json::decode<WizSlotPage>(QJsonValue(answer));
        } catch (const json::DecodeError &) {
            decoded = false;
        }
        QCOMPARE(decoded, wizOk);
    }

    // The rows fix the order of decisions in kind(): a status of exactly "blocked" comes first,
    // then a true booked, and the rest is open. So "blocked" with booked true stays blocked, while
    // "Blocked" falls through to open.
    void kind_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QJsonValue>("booked");
        QTest::addColumn<QString>("kind");
        QTest::newRow("blocked wins over booked") << "blocked" << QJsonValue(true) << "blocked";
        QTest::newRow("blocked") << "blocked" << QJsonValue(QJsonValue::Undefined) << "blocked";
        QTest::newRow("other letter case is not blocked") << "Blocked" << QJsonValue(QJsonValue::Undefined) << "open";
        QTest::newRow("booked") << "available" << QJsonValue(true) << "booked";
        QTest::newRow("not booked") << "available" << QJsonValue(false) << "open";
        QTest::newRow("booked absent") << "available" << QJsonValue(QJsonValue::Undefined) << "open";
        QTest::newRow("booked null") << "available" << QJsonValue(QJsonValue::Null) << "open";
    }
    void kind()
    {
        QFETCH(QString, status);
        QFETCH(QJsonValue, booked);
        QFETCH(QString, kind);
        const QJsonObject object
            = fieldcases::changed(fieldcases::changed(slotJson(), "status", status), "booked", booked);
        QCOMPARE(json::decode<WizSlot>(QJsonValue(object)).kind(), kind);
    }

    void path_data()
    {
        QTest::addColumn<AppointmentQuery>("query");
        QTest::addColumn<QString>("path"); // empty: refused
        // The limit counts both end days. 1 May to 1 July is 31 + 30 = 61 days apart, 62 with both
        // ends, and passes; 2 July makes 63 and is refused.
        QTest::newRow("61 days apart") << AppointmentQuery{"2024-05-01", "2024-07-01", "", "", ""}
                                       << "/appointments/slots?from=2024-05-01&to=2024-07-01";
        QTest::newRow("62 days apart") << AppointmentQuery{"2024-05-01", "2024-07-02", "", "", ""} << "";
        QTest::newRow("reversed") << AppointmentQuery{"2024-05-07", "2024-05-01", "", "", ""} << "";
        QTest::newRow("one day") << AppointmentQuery{"2024-05-07", "2024-05-07", "", "", ""}
                                 << "/appointments/slots?from=2024-05-07&to=2024-05-07";
        QTest::newRow("one-digit month") << AppointmentQuery{"2024-5-1", "2024-05-07", "", "", ""} << "";
        QTest::newRow("empty to") << AppointmentQuery{"2024-05-01", "", "", "", ""} << "";
        // The text has the right form, but 2023 is not a leap year.
        QTest::newRow("no such day") << AppointmentQuery{"2023-02-29", "2023-03-01", "", "", ""} << "";
        QTest::newRow("specialty only") << AppointmentQuery{"2024-05-01", "2024-05-07", "", "cardio", ""}
                                        << "/appointments/slots?from=2024-05-01&to=2024-05-07&specialty=cardio";
        QTest::newRow("all filters in order") << AppointmentQuery{"2024-05-01", "2024-05-07", "d-1", "sp_2", "si.3"}
                                              << "/appointments/slots?from=2024-05-01&to=2024-05-07&doctor=d-1"
                                                 "&specialty=sp_2&site=si.3";
        QTest::newRow("site only") << AppointmentQuery{"2024-05-01", "2024-05-07", "", "", "si-1"}
                                   << "/appointments/slots?from=2024-05-01&to=2024-05-07&site=si-1";
        // Empty filters are left out of the path, but a blank counts as a value.
        QTest::newRow("blank doctor is sent") << AppointmentQuery{"2024-05-01", "2024-05-07", " ", "", ""}
                                              << "/appointments/slots?from=2024-05-01&to=2024-05-07&doctor=%20";
        // A raw & in "a&site=x" would start a second item named site, a raw # would start a
        // fragment, and many servers read a raw + as a blank. The í goes out as its two UTF-8
        // bytes, C3 and AD.
        QTest::newRow("separators encoded")
            << AppointmentQuery{"2024-05-01", "2024-05-07", "a&site=x", "b/../c?d#e", QStringLiteral("Pediatría+1")}
            << "/appointments/slots?from=2024-05-01&to=2024-05-07&doctor=a%26site%3Dx&specialty=b%2F..%2Fc%3Fd%23e"
               "&site=Pediatr%C3%ADa%2B1";
    }
    void path()
    {
        QFETCH(AppointmentQuery, query);
        QFETCH(QString, path);
        if (path.isEmpty()) {
            try {
                query.path();
                // Reached when path() returns instead of throwing; without this line an accepted
                // query would pass unnoticed.
                QFAIL("the query was accepted");
            } catch (const PhoneError &e) {
                QCOMPARE(e.message(), kRangeError);
            }
            return;
        }
        const QString built = query.path();
        QCOMPARE(built, path);
        // Read back as a server would: one path, the items as given.
        const QUrl url(QStringLiteral("https://pbx.test/api") + built, QUrl::StrictMode);
        QVERIFY(url.isValid());
        QCOMPARE(url.path(), QStringLiteral("/api/appointments/slots"));
        QVERIFY(!url.hasFragment());
        const QUrlQuery items(url);
        QCOMPARE(items.queryItemValue("from", QUrl::FullyDecoded), query.from);
        QCOMPARE(items.queryItemValue("to", QUrl::FullyDecoded), query.to);
        // queryItemValue gives an empty string for an absent item, so these comparisons hold for
        // filters left out as well as for those sent.
        QCOMPARE(items.queryItemValue("doctor", QUrl::FullyDecoded), query.doctor);
        QCOMPARE(items.queryItemValue("specialty", QUrl::FullyDecoded), query.specialty);
        QCOMPARE(items.queryItemValue("site", QUrl::FullyDecoded), query.site);
    }

    void defaultQuery()
    {
        // 22:00 on 27 December in Bogota; already the 28th in Tokyo.
        const AppointmentQuery query = AppointmentQuery::startingAt(utc("2024-12-28T03:00:00Z"));
        // The end lies six days after the start, seven days counting both, and here crosses into
        // the next year.
        QCOMPARE(query, (AppointmentQuery{"2024-12-27", "2025-01-02", "", "", ""}));
        QCOMPARE(query.path(), QStringLiteral("/appointments/slots?from=2024-12-27&to=2025-01-02"));

        // Left-out members take the defaults; the default range is always a valid query.
        const AppointmentQuery withDoctor{.doctor = "d-1"};
        QVERIFY(ColombiaTime::parseDay(withDoctor.from));
        QVERIFY(ColombiaTime::parseDay(withDoctor.to));
        QVERIFY(withDoctor.path().endsWith(QStringLiteral("&doctor=d-1")));
        QVERIFY(AppointmentQuery() != withDoctor);
    }
};

QTEST_GUILESS_MAIN(TestAppointmentSlot)
#include "tst_appointmentslot.moc"
