// The call wizard's calls of the appointment service against the stand-in platform: paths with their
// identifiers percent-encoded, bodies, answers, and every failure passed through with its Spanish text.

#include "signedinfixture.h"

#include <QTest>

#include <functional>

using namespace fixture;
using QStringMap = QMap<QString, QString>;

namespace {

// Only the id varies, so a test can tell which answer a result came from. The remaining fields are
// fixed and form a record that the client's decoder accepts in search, detail and save answers.
QJsonObject patientJson(const QString &id = QStringLiteral("p-1"))
{
    return {{"id", id}, {"documentType", "CC"}, {"documentNumber", "1020"}, {"firstName", "Ana"}, {"lastName", "Gómez"},
        {"sex", "F"}, {"birthDate", "1990-02-28"},
        {"phones", QJsonArray{QJsonObject{{"phone", "3001234567"}, {"sms", true}}}}, {"dataConsent", true},
        {"smsConsent", true}, {"version", 2}};
}

// The version of 3 matters beyond decoding: booking() carries it into the client, and the change
// tests expect the same number back in the request body.
QJsonObject bookingJson(const QString &id = QStringLiteral("b-1"))
{
    return {{"id", id}, {"patientId", "p-1"}, {"doctorName", "Dr. Ruiz"}, {"specialty", "Pediatría"}, {"site", "Norte"},
        {"startsAt", "2024-05-06T13:00:00Z"}, {"status", "scheduled"}, {"version", 3}};
}

QJsonObject reminderJson()
{
    return {{"kind", "confirmation"}, {"dueAt", "2024-05-05T13:00:00Z"}, {"status", "pending"}};
}

// Decodes the same JSON the platform answers with, so a booking passed to wizChange looks like one
// the client received earlier, version included.
WizBooking booking(const QString &id = QStringLiteral("b-1"))
{
    return json::decode<WizBooking>(QJsonValue(bookingJson(id)));
}

// Holds one signed-in client together with the platform it talks to. Both accessors return
// references into the session, so a route added through server() is seen by calls made through
// pbx().
struct Client {
    SignedIn session{member("u1", {"phone.use", "appointments.read", "appointments.book"}),
        capabilities({"appointments"}, {"appointments"})};
    TestPlatform &server() { return session.server; }
    PBXClient &pbx() { return *session.client; }
};

// One call of each operation, for the failure table.
using Call = std::function<Outcome<bool>(PBXClient &)>;

// Reduces an outcome of whatever result type to Outcome<bool>, which lets calls with different
// results share the one Call signature. The value is not carried over, so only the finished flag
// and the error of the copy mean anything.
template <typename T> Outcome<bool> finished(Outcome<T> outcome)
{
    Outcome<bool> out;
    out.finished = outcome.finished;
    out.error = outcome.error;
    return out;
}

// The method and path must be exactly what the call requests, because failuresPassThrough uses
// them both to register the answer and to count the requests that arrived.
struct Operation {
    QByteArray method;
    QString path;
    Call call;
};

// The lambdas capture nothing and take the client as an argument, so the list can be built before
// a client exists. Test rows store a position in this list and look it up in a newly built one, so
// the order must be the same on every call. The default WizPatient has no id, which is why its
// save is listed as a POST.
QList<Operation> operations()
{
    return {
        {"GET", "/api/appointments/patients",
            [](PBXClient &c) { return finished(awaitTask(c.wizSearch(QStringLiteral("ana")))); }},
        {"GET", "/api/appointments/patients/p1",
            [](PBXClient &c) { return finished(awaitTask(c.wizFile(QStringLiteral("p1")))); }},
        {"POST", "/api/appointments/patients",
            [](PBXClient &c) { return finished(awaitTask(c.wizSave(WizPatient()))); }},
        {"POST", "/api/appointments/bookings/b1/cancel",
            [](PBXClient &c) {
                // The id is given explicitly because the default booking is b-1, which would miss
                // the b1 path of this entry.
                return finished(awaitTask(c.wizChange(booking(QStringLiteral("b1")), QStringLiteral("cancel"), {})));
            }},
        {"GET", "/api/appointments/bookings/b1",
            [](PBXClient &c) { return finished(awaitTask(c.wizReminders(QStringLiteral("b1")))); }},
        {"POST", "/api/appointments/bookings/b1/sms",
            [](PBXClient &c) { return finished(awaitTask(c.wizSendSMS(QStringLiteral("b1")))); }},
        {"POST", "/api/appointments/typifications",
            [](PBXClient &c) {
                return finished(awaitTask(c.wizTypify(QJsonObject{{"typification", "general_info"}})));
            }},
        {"PUT", "/api/appointments/typifications/t1/notes",
            [](PBXClient &c) {
                return finished(awaitTask(c.wizTypifyNotes(QStringLiteral("t1"), QStringLiteral("x"))));
            }},
    };
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. Every test builds its own Client, so routes and recorded requests do not carry over
// between tests or rows.
class TestWizardCalls : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void searchEncodesTheText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("wire");
        // The space becomes %20 and the accented letter its two UTF-8 bytes, C3 B3.
        QTest::newRow("two words") << "Ana Gómez" << QByteArray("q=Ana%20G%C3%B3mez");
        // A bare plus may be read as a space in a query, and a bare ampersand would end q and
        // start a second parameter x. Encoded, the whole text stays the value of q.
        QTest::newRow("plus and ampersand") << "+57 3&x=1" << QByteArray("q=%2B57%203%26x%3D1");
        QTest::newRow("digits") << "1020304050" << QByteArray("q=1020304050");
    }
    void searchEncodesTheText()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, wire);
        Client c;
        QVERIFY(c.session.signedIn);
        c.server().route("GET", "/api/appointments/patients",
            Reply::json(200, bytes(QJsonObject{{"patients", QJsonArray{patientJson()}}})));
        const auto outcome = awaitTask(c.pbx().wizSearch(text));
        // On failure this macro leaves the test function, so the lines below can dereference the
        // value without checking it again.
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.message()));
        QCOMPARE(outcome.value->size(), 1);
        QCOMPARE(outcome.value->first().id, "p-1");
        const Request request = c.server().requests("GET", "/api/appointments/patients").first();
        // Compares the raw target from the question mark to its end, which also shows that q is
        // the only parameter. The next check decodes it and must get the original text back.
        QVERIFY2(request.target.endsWith("?" + wire), request.target.constData());
        QCOMPARE(request.queryValue("q"), text);
        QCOMPARE(request.header("X-PBX-Request"), QByteArray("1"));
    }

    // An identifier from outside stays one path segment, whatever it holds.
    void identifiersStayOneSegment()
    {
        Client c;
        // Left unencoded, this id would split into segments and a query: the path would resolve to
        // /api/appointments/patients/x with the query y.
        const QString hostile = QStringLiteral("p-1/../x?y");
        c.server().route("GET", "/api/appointments/patients/" + hostile,
            Reply::json(200, bytes(QJsonObject{{"patient", patientJson()}, {"bookings", QJsonArray{bookingJson()}}})));
        const auto file = awaitTask(c.pbx().wizFile(hostile));
        QVERIFY2(file.succeeded(), qPrintable(file.message()));
        QCOMPARE(file.value->bookings.size(), 1);
        // The raw target is needed here, since the decoded path would look the same whether or not
        // the slashes had been encoded.
        const QByteArray target = c.server().requests().last().target;
        QVERIFY2(target.startsWith("/api/appointments/patients/p") && target.contains("%2F") && target.contains("%3F")
                && !target.contains("/../"),
            target.constData());

        // The server compares decoded paths; the wire keeps the slash inside the segment.
        c.server().route("POST", "/api/appointments/bookings/b/1/sms",
            Reply::json(200, bytes(QJsonObject{{"reminders", QJsonArray{reminderJson()}}})));
        QVERIFY(awaitTask(c.pbx().wizSendSMS(QStringLiteral("b/1"))).succeeded());
        QVERIFY(c.server().requests().last().target.endsWith("/bookings/b%2F1/sms"));

        // A 204 has no body, so the call has to succeed without decoding anything. The null notes
        // below must not stop the request from being sent.
        c.server().route("PUT", "/api/appointments/typifications/t 1/notes", Reply::json(204, QByteArray()));
        QVERIFY(awaitTask(c.pbx().wizTypifyNotes(QStringLiteral("t 1"), QString())).succeeded());
        QVERIFY(c.server().requests().last().target.contains("/typifications/t%201/notes"));
    }

    // An empty id posts to the collection and a set id puts to that patient's own path. Each route
    // exists for one method only, so a wrong choice would not reach the expected answer.
    void saveChoosesTheMethodByTheId()
    {
        Client c;
        c.server().route("POST", "/api/appointments/patients", Reply::json(201, bytes(patientJson("p-new"))));
        c.server().route("PUT", "/api/appointments/patients/p-7", Reply::json(200, bytes(patientJson("p-7"))));

        WizPatient fresh;
        fresh.firstName = QStringLiteral("Ana");
        const auto created = awaitTask(c.pbx().wizSave(fresh));
        QVERIFY2(created.succeeded(), qPrintable(created.message()));
        QCOMPARE(created.value->id, "p-new");
        const Request post = c.server().requests("POST", "/api/appointments/patients").first();
        // Compares exact bytes, so the field order of serialize() counts here. The PUT check below
        // compares parsed objects, where order does not matter.
        QCOMPARE(post.body, fresh.toJson().serialize());
        QCOMPARE(post.header("Content-Type"), QByteArray("application/json"));

        // Starts from the patient decoded out of the 201 answer and changes only the id, which
        // selects the PUT route.
        WizPatient known = *created.value;
        known.id = QStringLiteral("p-7");
        QVERIFY(awaitTask(c.pbx().wizSave(known)).succeeded());
        QCOMPARE(c.server().requests("PUT", "/api/appointments/patients/p-7").first().json(),
            known.toJson().toQJsonObject());
    }

    void changeSendsTheVersionAndTheExtraFields_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringMap>("extra");
        QTest::addColumn<QJsonObject>("body");
        // The 3 comes from bookingJson by way of booking(), not from the extra fields.
        QTest::newRow("no extra") << "cancel" << QStringMap() << QJsonObject{{"version", 3}};
        QTest::newRow("reschedule") << "reschedule" << QStringMap{{"slotId", "s-9"}}
                                    << QJsonObject{{"version", 3}, {"slotId", "s-9"}};
        QTest::newRow("cancel with reason")
            << "cancel" << QStringMap{{"reason", "Cancelada por el paciente en llamada"}}
            << QJsonObject{{"version", 3}, {"reason", "Cancelada por el paciente en llamada"}};
        // Extra fields win over the booking's own version. As they are strings, the number 3 is
        // replaced by the text "9", so the JSON type changes too.
        QTest::newRow("extra version replaces the number")
            << "cancel" << QStringMap{{"version", "9"}} << QJsonObject{{"version", "9"}};
    }
    void changeSendsTheVersionAndTheExtraFields()
    {
        QFETCH(QString, action);
        QFETCH(QStringMap, extra);
        QFETCH(QJsonObject, body);
        Client c;
        const QString path = "/api/appointments/bookings/b-1/" + action;
        // The answer names b-2 while the call is made for b-1, so the id check below proves that
        // the result is read from the answer and not copied from the argument.
        c.server().route("POST", path, Reply::json(200, bytes(bookingJson("b-2"))));
        const auto outcome = awaitTask(c.pbx().wizChange(booking(), action, extra));
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.message()));
        QCOMPARE(outcome.value->id, "b-2");
        QCOMPARE(c.server().requests("POST", path).first().json(), body);
    }

    void remindersAndSMS()
    {
        Client c;
        c.server().route("GET", "/api/appointments/bookings/b-1",
            Reply::json(
                200, bytes(QJsonObject{{"booking", bookingJson()}, {"reminders", QJsonArray{reminderJson()}}})));
        // Two reminders here against one in the GET answer, so the size of 2 below can only come
        // from this answer.
        c.server().route("POST", "/api/appointments/bookings/b-1/sms",
            Reply::json(200, bytes(QJsonObject{{"reminders", QJsonArray{reminderJson(), reminderJson()}}})));
        const auto reminders = awaitTask(c.pbx().wizReminders(QStringLiteral("b-1")));
        QVERIFY2(reminders.succeeded(), qPrintable(reminders.message()));
        QCOMPARE(reminders.value->size(), 1);
        QCOMPARE(reminders.value->first().status, "pending");
        const auto sent = awaitTask(c.pbx().wizSendSMS(QStringLiteral("b-1")));
        QVERIFY2(sent.succeeded(), qPrintable(sent.message()));
        QCOMPARE(sent.value->size(), 2);
        // The body is an empty JSON object, not an empty body.
        QCOMPARE(c.server().requests("POST", "/api/appointments/bookings/b-1/sms").first().body, QByteArray("{}"));

        // The booking of a detail is required even though it is dropped.
        c.server().route(
            "GET", "/api/appointments/bookings/b-1", Reply::json(200, bytes(QJsonObject{{"reminders", QJsonArray()}})));
        const auto broken = awaitTask(c.pbx().wizReminders(QStringLiteral("b-1")));
        // The status is 200, so the failure comes from decoding and has its own error type. Its
        // message names the missing field.
        QVERIFY(broken.failedWith<json::DecodeError>());
        QCOMPARE(broken.message(),
            QStringLiteral("La respuesta del servidor no tiene el formato esperado: el campo «booking» falta."));
    }

    // Six fields go in and two come out: the four empty strings are left out of the body, and the
    // texts that hold something stay.
    void typifyDropsEmptyTexts()
    {
        Client c;
        c.server().route("POST", "/api/appointments/typifications",
            Reply::json(201, bytes(QJsonObject{{"id", "t-1"}, {"requestId", "r-1"}})));
        const auto outcome = awaitTask(c.pbx().wizTypify(QJsonObject{{"typification", "dropped_call"},
            {"patientId", ""}, {"appointmentId", ""}, {"notes", ""}, {"callId", "c-1"}, {"callerPhone", ""}}));
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.message()));
        QCOMPARE(outcome.value->id, "t-1");
        QCOMPARE(
            c.server().requests().last().json(), (QJsonObject{{"typification", "dropped_call"}, {"callId", "c-1"}}));

        // Only truly empty strings are dropped: a single space is kept untrimmed and a number
        // passes through. The outcome is ignored because the request body is what matters, and
        // last() picks this second request.
        awaitTask(c.pbx().wizTypify(QJsonObject{{"typification", "general_info"}, {"notes", " "}, {"asks", 2}}));
        QCOMPARE(c.server().requests().last().json(),
            (QJsonObject{{"typification", "general_info"}, {"notes", " "}, {"asks", 2}}));
    }

    void notesAreSentUnchanged()
    {
        Client c;
        c.server().route("PUT", "/api/appointments/typifications/t-1/notes", Reply::json(204, QByteArray()));
        const auto outcome
            = awaitTask(c.pbx().wizTypifyNotes(QStringLiteral("t-1"), QStringLiteral("  llamar luego ")));
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.message()));
        // Comparing the raw bytes shows that the two leading spaces and the trailing one survive.
        QCOMPARE(c.server().requests().last().body, QByteArray(R"({"notes":"  llamar luego "})"));
    }

    // Every operation passes the request's failures through with their Spanish text.
    void failuresPassThrough_data()
    {
        // Rows hold an index into operations(), since a plain int needs no metatype declaration to
        // serve as a test column.
        QTest::addColumn<int>("operation");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("signedOut");
        const QList<Operation> all = operations();
        // Crosses the eight operations with three failures, giving 24 rows, each named after its
        // method and path.
        for (int i = 0; i < all.size(); ++i) {
            const QByteArray name = all.at(i).method + ' ' + all.at(i).path.toUtf8();
            // The error text in the JSON body becomes the message as it stands.
            QTest::addRow("%s: error text", name.constData())
                << i << 409 << QByteArray(R"({"error":"El cupo ya no está disponible."})")
                << "El cupo ya no está disponible." << false;
            // The body is not JSON, so the message is built from the status code instead.
            QTest::addRow("%s: plain status", name.constData())
                << i << 502 << QByteArray("<html>") << "PBX respondió HTTP 502." << false;
            // The only failure of the three that also ends the session, hence true in the last
            // column.
            QTest::addRow("%s: expired session", name.constData())
                << i << 401 << QByteArray("{}") << "La sesión de PBX venció. Inicia sesión de nuevo." << true;
        }
    }
    void failuresPassThrough()
    {
        QFETCH(int, operation);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QFETCH(bool, signedOut);
        Client c;
        // Copied on purpose: at() returns a reference into the temporary list, which is gone at
        // the end of this statement.
        const Operation op = operations().at(operation);
        c.server().route(op.method, op.path, Reply::json(status, body));
        const auto outcome = op.call(c.pbx());
        QVERIFY(outcome.finished);
        QVERIFY(outcome.failedWith<PhoneError>());
        QCOMPARE(outcome.message(), message);
        // The user property is empty exactly when the row expects a sign-out, so the 409 and 502
        // rows also prove that the session survives them.
        QCOMPARE(!c.pbx().user->has_value(), signedOut);
        // Exactly one request means that no failure is retried, the 401 included.
        QCOMPARE(c.server().requests(op.method, op.path).size(), 1);
    }

    // Moving the base URL to another platform after sign-in makes the next call fail before it is
    // sent. The user is signed out, the new platform sees no request at all, and the old one does
    // not get the typification.
    void changedServer()
    {
        Client c;
        TestPlatform other;
        c.pbx().baseURL.set(other.origin());
        const auto outcome = awaitTask(c.pbx().wizTypify(QJsonObject{{"typification", "general_info"}}));
        QCOMPARE(outcome.message(), "Cambió el servidor. Inicia sesión de nuevo.");
        QVERIFY(!c.pbx().user->has_value());
        QVERIFY(other.requests().isEmpty());
        QVERIFY(c.server().requests("POST", "/api/appointments/typifications").isEmpty());
    }

    // A session reset while the call is on its way: a cancellation, which callers drop without a message.
    void resetWhileInFlight()
    {
        Client c;
        // The answer is a valid 201, so without the reset the call would succeed. The 300 ms delay
        // keeps it unanswered while the logout runs.
        c.server().route("POST", "/api/appointments/typifications",
            Reply::json(201, QByteArray(R"({"id":"t"})")).after(std::chrono::milliseconds(300)));
        // Starts the call without waiting for its end, unlike awaitTask, so the test can act while
        // it is pending.
        auto pending = startTask(c.pbx().wizTypify(QJsonObject{{"typification", "general_info"}}));
        // The request must have reached the platform before the logout, otherwise the test would
        // cover a call that was never sent.
        QVERIFY(c.server().waitForRequests(1));
        QVERIFY(awaitTask(c.pbx().logout()).finished);
        QVERIFY(pending.wait());
        QVERIFY(pending.outcome().cancelled());
    }

    void unreachablePlatform()
    {
        Client c;
        // Closed only after the Client is built, because signing in needs the platform. The
        // failure is then a NetworkError instead of the PhoneError that HTTP failures give, and
        // its text is only required not to be empty.
        c.server().close();
        const auto outcome = awaitTask(c.pbx().wizTypify(QJsonObject{{"typification", "general_info"}}));
        QVERIFY(outcome.failedWith<NetworkError>());
        QVERIFY(!outcome.message().isEmpty());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestWizardCalls)
#include "tst_wizardcalls.moc"
