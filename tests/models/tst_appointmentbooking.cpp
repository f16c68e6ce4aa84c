/*
 * Checks how booking and patient records are read from JSON and what the decoded records then
 * answer. Complete sample objects are the base: the field tests change one key at a time, decode
 * the result and expect either success or an error naming the path of that key. Lists are checked
 * in the same way, with the element's index in the path. The other tests compare whole records or
 * set members directly to probe status, name and equality.
 */
#include "models/appointmentbooking.h"
#include "models/appointmentpatient.h"

#include "fieldcases.h"

#include <QJsonArray>
#include <QTest>

using namespace tarnel;
using fieldcases::Kind;

namespace {

// Carries every key the record reads plus one it does not know, so each decode from it also shows
// that extra keys are ignored. Its values must stay in step with booking(), which is the expected
// result.
QJsonObject bookingJson()
{
    return QJsonObject{
        {"id", "b-1"},
        {"patientId", "p-1"},
        {"patientName", "Ana Gómez"},
        {"document", "CC 1020304050"},
        {"doctorName", "Dr. Ruiz"},
        {"specialty", "Pediatría"},
        {"site", "Sede Norte"},
        {"startsAt", "2024-05-06T13:00:00Z"},
        {"endsAt", "2024-05-06T13:20:00Z"},
        {"status", "scheduled"},
        {"reason", "Control"},
        {"cancelReason", ""},
        {"callerPhone", "+573001234567"},
        {"callId", "call-9"},
        {"needsRelocation", false},
        {"createdByName", "Agente Uno"},
        {"createdAt", "2024-05-01T15:00:00.250Z"},
        {"version", 3},
        {"unknownKey", "ignored"},
    };
}

// Members are filled by position, and most are strings, so a changed member order would still
// compile and put texts in the wrong place. Adjust this list together with the struct.
AppointmentBooking booking()
{
    return AppointmentBooking{"b-1", "p-1", "Ana Gómez", "CC 1020304050", "Dr. Ruiz", "Pediatría", "Sede Norte",
        "2024-05-06T13:00:00Z", "2024-05-06T13:20:00Z", "scheduled", "Control", "", "+573001234567",
        QStringLiteral("call-9"), false, "Agente Uno", "2024-05-01T15:00:00.250Z", 3};
}

// The two phones differ in "sms", and the two consents differ from each other, so a decoder that
// swaps or reuses a flag fails the comparison in decodesPatient().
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
        {"phones",
            QJsonArray{QJsonObject{{"phone", "3001234567"}, {"sms", true}},
                QJsonObject{{"phone", "6011234567"}, {"sms", false}}}},
        {"dataConsent", true},
        {"smsConsent", false},
        {"version", 12},
    };
}

} // namespace

class TestAppointmentBooking : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decodesBooking() { QCOMPARE(json::decode<AppointmentBooking>(QJsonValue(bookingJson())), booking()); }

    // The decoded keys of a booking are listed here one by one; "callId" alone is optional. A
    // field added to the record needs a row here as well as in both samples.
    void bookingFields_data()
    {
        fieldcases::addColumns();
        for (const char *key : {"id", "patientId", "patientName", "document", "doctorName", "specialty", "site",
                 "startsAt", "endsAt", "status", "reason", "cancelReason", "callerPhone", "createdByName", "createdAt"})
            fieldcases::addRequired(key, Kind::Text);
        fieldcases::addOptional("callId", Kind::Text);
        fieldcases::addRequired("needsRelocation", Kind::Bool);
        fieldcases::addRequired("version", Kind::Integer);
    }

    void bookingFields()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, ok);
        // The key sits at the top level, so its bare name is also the path expected in the error.
        fieldcases::check<AppointmentBooking>(fieldcases::changed(bookingJson(), key, value), ok, key);
    }

    // Undefined stands for an absent key, as in QJsonObject, where inserting it removes the key.
    // Null is a value that is present, and both have to be read the same way.
    void bookingWithoutCallId_data()
    {
        QTest::addColumn<QJsonValue>("callId");
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("null") << QJsonValue(QJsonValue::Null);
    }

    void bookingWithoutCallId()
    {
        QFETCH(QJsonValue, callId);
        const auto decoded = json::decode<AppointmentBooking>(
            QJsonValue(fieldcases::changed(bookingJson(), QStringLiteral("callId"), callId)));
        QVERIFY(!decoded.callId);
        // Comparing the whole record, not just callId, shows that the absent key leaves the other
        // members as they were.
        AppointmentBooking expected = booking();
        expected.callId.reset();
        QCOMPARE(decoded, expected);
    }

    // A count of -1 marks an answer that must fail, and errorPath then says where. Rows that
    // decode leave errorPath empty because the slot does not look at it.
    void bookingList_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("errorPath");
        const QJsonObject good = bookingJson();
        QJsonObject second = good;
        second.insert("id", "b-2");
        // A booking without its optional key still counts, so the first row expects two entries.
        second.remove("callId");
        QTest::newRow("two bookings") << QJsonObject{{"bookings", QJsonArray{good, second}}} << 2 << QString();
        // An empty list is a valid answer with no bookings; a missing or null list in the next
        // rows is an error.
        QTest::newRow("empty") << QJsonObject{{"bookings", QJsonArray{}}} << 0 << QString();
        QTest::newRow("missing key") << QJsonObject{} << -1 << "bookings";
        QTest::newRow("null list") << QJsonObject{{"bookings", QJsonValue::Null}} << -1 << "bookings";
        // One bad element fails the whole list instead of being dropped. Indexes start at zero, so
        // the second booking is bookings[1].
        QTest::newRow("one without needsRelocation")
            << QJsonObject{{"bookings", QJsonArray{good, fieldcases::without(good, "needsRelocation")}}} << -1
            << "bookings[1].needsRelocation";
        QTest::newRow("one without version")
            << QJsonObject{{"bookings", QJsonArray{fieldcases::without(good, "version"), good}}} << -1
            << "bookings[0].version";
        // The number 5 has no keys to look into, so the path ends at the element itself.
        QTest::newRow("element not an object") << QJsonObject{{"bookings", QJsonArray{good, 5}}} << -1 << "bookings[1]";
    }

    void bookingList()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(int, count);
        QFETCH(QString, errorPath);
        // A failing row has no list to inspect, so it ends here, before the decode below could
        // raise the same error outside the check.
        if (count < 0) {
            fieldcases::check<AppointmentBookingList>(answer, false, errorPath);
            return;
        }
        const auto list = json::decode<AppointmentBookingList>(QJsonValue(answer));
        QCOMPARE(list.bookings.size(), count);
        if (count == 2) {
            QCOMPARE(list.bookings[0].id, QStringLiteral("b-1"));
            QCOMPARE(list.bookings[1].id, QStringLiteral("b-2"));
            QVERIFY(!list.bookings[1].callId);
        }
    }

    // closed() holds for cancelled and rescheduled, confirmed() for confirmed and attended, and no
    // status sets both. The match is exact: other capitals, a trailing blank or an unknown word
    // answer false twice.
    void status_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("scheduled") << "scheduled" << false << false;
        QTest::newRow("confirmed") << "confirmed" << false << true;
        // An attended appointment still counts as confirmed, although its status text has moved
        // on.
        QTest::newRow("attended") << "attended" << false << true;
        // A missed appointment is not closed, unlike a cancelled one.
        QTest::newRow("no_show") << "no_show" << false << false;
        QTest::newRow("cancelled") << "cancelled" << true << false;
        QTest::newRow("rescheduled") << "rescheduled" << true << false;
        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("other letter case") << "Cancelled" << false << false;
        QTest::newRow("confirmed in capitals") << "CONFIRMED" << false << false;
        QTest::newRow("trailing blank") << "cancelled " << false << false;
        QTest::newRow("unknown") << "pending" << false << false;
    }

    void status()
    {
        QFETCH(QString, status);
        QFETCH(bool, closed);
        QFETCH(bool, confirmed);
        // Only the status differs from the sample, so the answers cannot come from another member.
        AppointmentBooking b = booking();
        b.status = status;
        QCOMPARE(b.closed(), closed);
        QCOMPARE(b.confirmed(), confirmed);
    }

    // Each comparison starts again from a fresh booking, so exactly one member differs and an
    // equality that skipped it would be caught.
    void bookingEquality()
    {
        AppointmentBooking other = booking();
        QCOMPARE(other, booking());
        other.version = 4;
        QVERIFY(other != booking());
        other = booking();
        other.callId.reset();
        QVERIFY(other != booking());
        other = booking();
        other.needsRelocation = true;
        QVERIFY(other != booking());
    }

    void decodesPatient()
    {
        const auto patient = json::decode<AppointmentPatient>(QJsonValue(patientJson()));
        // The inner braces build the list of phones, each as number and sms flag, in the order of
        // the JSON array.
        const AppointmentPatient expected{"p-1", "CC", "1020304050", "Ana", "Gómez", "F", "1990-02-28",
            {{"3001234567", true}, {"6011234567", false}}, true, false, 12};
        QCOMPARE(patient, expected);
    }

    void patientFields_data()
    {
        fieldcases::addColumns();
        for (const char *key : {"id", "documentType", "documentNumber", "firstName", "lastName", "sex", "birthDate"})
            fieldcases::addRequired(key, Kind::Text);
        fieldcases::addRequired("phones", Kind::ObjectList);
        // A patient without phones is valid as long as the key is there with an empty list.
        fieldcases::row("phones", "empty", QJsonArray{}, true);
        fieldcases::addRequired("dataConsent", Kind::Bool);
        fieldcases::addRequired("smsConsent", Kind::Bool);
        fieldcases::addRequired("version", Kind::Integer);
    }

    void patientFields()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, ok);
        fieldcases::check<AppointmentPatient>(fieldcases::changed(patientJson(), key, value), ok, key);
    }

    void patientPhones_data()
    {
        fieldcases::addColumns();
        fieldcases::addRequired("phone", Kind::Text);
        fieldcases::addRequired("sms", Kind::Bool);
    }

    void patientPhones()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, ok);
        // The phone under test goes second, after a valid one, so the error must name phones[1]. A
        // decoder that always reported the first index would fail.
        const QJsonObject phone = fieldcases::changed(QJsonObject{{"phone", "300"}, {"sms", true}}, key, value);
        QJsonObject patient = patientJson();
        patient.insert("phones", QJsonArray{QJsonObject{{"phone", "1"}, {"sms", false}}, phone});
        fieldcases::check<AppointmentPatient>(patient, ok, QStringLiteral("phones[1].") + key);
    }

    void patientList()
    {
        QJsonObject second = patientJson();
        second.insert("id", "p-2");
        // This patient has an empty list and decodes; further down the same patient without the
        // key fails at patients[1].phones.
        second.insert("phones", QJsonArray{});
        const auto list = json::decode<AppointmentPatientList>(
            QJsonValue(QJsonObject{{"patients", QJsonArray{patientJson(), second}}}));
        QCOMPARE(list.patients.size(), 2);
        QCOMPARE(list.patients[1].id, QStringLiteral("p-2"));
        QVERIFY(list.patients[1].phones.isEmpty());

        fieldcases::check<AppointmentPatientList>(QJsonObject{}, false, "patients");
        fieldcases::check<AppointmentPatientList>(
            QJsonObject{{"patients", QJsonArray{patientJson(), fieldcases::without(second, "phones")}}}, false,
            "patients[1].phones");
    }

    // The two parts are joined by one space only when both hold text, and neither is trimmed.
    void name_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("name");
        QTest::newRow("both") << "Ana"
                              << "Gómez"
                              << "Ana Gómez";
        QTest::newRow("no last name") << "Ana"
                                      << ""
                                      << "Ana";
        QTest::newRow("no first name") << ""
                                       << "Gómez"
                                       << "Gómez";
        QTest::newRow("neither") << ""
                                 << ""
                                 << "";
        QTest::newRow("compound names") << "Ana María"
                                        << "Gómez Ruiz"
                                        << "Ana María Gómez Ruiz";
        // A blank is text, so it counts as a first name: one blank, the joining space and the
        // surname give two spaces in front.
        QTest::newRow("blank first name kept") << " "
                                               << "Gómez"
                                               << "  Gómez";
        // The blank after "Ana" and the joining space add up to two in the middle; the outer
        // blanks stay.
        QTest::newRow("blanks kept untrimmed") << " Ana "
                                               << "Gómez "
                                               << " Ana  Gómez ";
    }

    void name()
    {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QString, name);
        // Decoding the sample first gives a complete patient, of which only the two name parts are
        // replaced.
        AppointmentPatient p = json::decode<AppointmentPatient>(QJsonValue(patientJson()));
        p.firstName = first;
        p.lastName = last;
        QCOMPARE(p.name(), name);
    }
};

// Runs on a core application without a GUI, so these tests need no display.
QTEST_GUILESS_MAIN(TestAppointmentBooking)
#include "tst_appointmentbooking.moc"
