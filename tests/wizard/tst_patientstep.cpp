// The patient step against the stand-in platform: identification by document, by the IVR number and by the
// caller's phone, the found patient's bookings (cancel, move), a new or corrected patient, the call registered
// without an appointment, and operations that overlap.

#include "app/glyph.h"
#include "app/themedlabel.h"
#include "platform/signedinfixture.h"
#include "wizard/patientstep.h"

#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <chrono>

using namespace fixture;
using namespace tarnel;
using namespace std::chrono_literals;

namespace {

// GET with q searches here, POST creates a patient, and this path plus "/id" serves one patient's
// file and takes the PUT that corrects it.
const QString patientsPath = QStringLiteral("/api/appointments/patients");
const QString typificationsPath = QStringLiteral("/api/appointments/typifications");

// The fixed fields make a complete record, so a test names only what it is about. The version is 2
// and the phones given are stored with sms true, which sets them apart from numbers the step adds
// itself with sms false.
QJsonObject patientJson(const QString &id, const QString &number, const QString &type = QStringLiteral("CC"),
    const QString &first = QStringLiteral("Ana María"), const QStringList &phones = {})
{
    QJsonArray list;
    for (const QString &p : phones)
        list.append(QJsonObject{{"phone", p}, {"sms", true}});
    return {{"id", id}, {"documentType", type}, {"documentNumber", number}, {"firstName", first}, {"lastName", "Gómez"},
        {"sex", "F"}, {"birthDate", "1990-02-03"}, {"phones", list}, {"dataConsent", true}, {"smsConsent", true},
        {"version", 2}};
}

// Version 3 matters: cancelBooking expects the step to send it back with the cancellation. The
// status decides whether the step lists the booking as active or as history.
QJsonObject bookingJson(
    const QString &id, const QString &startsAt, const QString &status, const QString &patient = QStringLiteral("p-1"))
{
    return {{"id", id}, {"patientId", patient}, {"doctorName", "Dr. Ruiz"}, {"specialty", "Pediatría"},
        {"site", "Norte"}, {"startsAt", startsAt}, {"status", status}, {"version", 3}};
}

// A signed-in client and a platform holding patients: a search answers every patient whose document digits or
// phones contain the query; each patient's file holds the bookings given.
struct Platform {
    // The route handlers and the step's callbacks capture this Platform by pointer, so it must
    // stay where it was built and outlive the steps made from it. The tests get that by declaring
    // it before the step.
    SignedIn session{member("u1", {"phone.use", "appointments.read", "appointments.book"}),
        capabilities({"appointments"}, {"appointments"})};
    // Handlers read this list when a request arrives, so patients added after construction are
    // found too.
    QList<QJsonObject> patients;
    // Keyed by patient id. A test's own handler can change an entry, and the next load of that
    // patient's file shows the change.
    QHash<QString, QJsonArray> bookings;
    // Keyed by the exact q the step sends, so digits only. A query with no entry is answered
    // without delay, which lets a test make one search slower than another.
    QHash<QString, std::chrono::milliseconds> searchDelay;
    // A value other than 200 fails searches with an empty object, so the step has no error text
    // from the platform to show and must word its own.
    int searchStatus = 200;
    int fileStatus = 200;
    // Shared by creating (POST) and correcting (PUT) a patient. With a value other than 200 the
    // reply is an empty object.
    int saveStatus = 200;
    // Keeps a save open long enough for a test to press or type while it is running.
    std::chrono::milliseconds saveDelay{0};
    int cancelStatus = 200;

    // What the step reported.
    QList<WizPatient> ready;
    QList<QString> readyNotes;
    QList<WizLogged> logged;
    QList<QPair<WizBooking, QString>> moved;
    QList<WizDraft> drafts;

    // The patient routes are lambdas over this object, so the statuses and delays are read per
    // request and a test may set them after construction.
    Platform()
    {
        server().route("GET", patientsPath, [this](const Request &r) {
            const QString q = r.queryValue(QStringLiteral("q"));
            if (searchStatus != 200)
                return Reply::json(searchStatus, QByteArray("{}"));
            QJsonArray found;
            for (const QJsonObject &p : patients) {
                // The match is a substring of the digits, deliberately loose: q "20304" hits the
                // document 1020304050. The step has to pick the exact document out of such answers
                // itself.
                bool hit = PatientStepView::digitsOf(p["documentNumber"].toString()).contains(q);
                // A phone stored as "+57 300-123-4567" becomes 573001234567, which contains the
                // caller's 3001234567, so a stored country prefix does not hide the owner.
                for (const QJsonValue &phone : p["phones"].toArray())
                    hit = hit || PatientStepView::digitsOf(phone["phone"].toString()).contains(q);
                if (hit)
                    found.append(p);
            }
            // The result is put together when the request arrives and only its delivery is held
            // back, so a slow search can be overtaken by a later one.
            return Reply::json(200, QJsonObject{{"patients", found}}).after(searchDelay.value(q, 0ms));
        });
        server().route("POST", patientsPath, [this](const Request &r) {
            QJsonObject stored = r.json();
            // The reply is the sent body plus an id, so a patient reported with "new-1" shows that
            // the step took the platform's answer and not its own draft.
            stored["id"] = QStringLiteral("new-1");
            return Reply::json(saveStatus, saveStatus == 200 ? stored : QJsonObject()).after(saveDelay);
        });
        // A fixed success reply. failedRegistrationKeepsTheCard routes the same path again to make
        // it fail.
        server().route("POST", typificationsPath, Reply::json(201, QByteArray(R"({"id":"t-1"})")));
    }

    TestPlatform &server() { return session.server; }

    // Besides storing the patient, this opens the two routes under its id: GET for the file with
    // the bookings and PUT for a correction. An id that was never added has neither route.
    void add(const QJsonObject &patient, const QJsonArray &files = {})
    {
        patients << patient;
        const QString id = patient["id"].toString();
        bookings[id] = files;
        server().route("GET", patientsPath + u'/' + id, [this, id](const Request &) {
            QJsonObject patient;
            // The patient is looked up by id at request time instead of being captured. If two
            // stored patients shared an id, the later one would be served.
            for (const QJsonObject &p : patients) {
                if (p["id"] == id)
                    patient = p;
            }
            return Reply::json(fileStatus, QJsonObject{{"patient", patient}, {"bookings", bookings[id]}});
        });
        // The reply echoes the body with the version raised by one, so 2 comes back as 3. The
        // stored patient is not changed, so loading the file again after a PUT still gives the old
        // data.
        server().route("PUT", patientsPath + u'/' + id, [this](const Request &r) {
            QJsonObject stored = r.json();
            stored["version"] = stored["version"].toInt() + 1;
            return Reply::json(saveStatus, saveStatus == 200 ? stored : QJsonObject()).after(saveDelay);
        });
    }

    // Builds a step whose callbacks write into the lists above. The call id is fixed at "call-9",
    // which the expected registrations repeat. The callbacks hold this pointer, so the step must
    // be destroyed before the Platform.
    std::unique_ptr<PatientStepView> step(const QString &phone = QString(), const QString &ivr = QString(),
        const QString &reason = QString(), std::optional<std::pair<WizPatient, QList<WizBooking>>> initial = {})
    {
        // The members are filled by position: patient ready, booking to move, call logged, draft
        // changed. The first two are also handed bookings, which are not recorded here.
        PatientStepView::Callbacks callbacks{
            [this](const WizPatient &p, const QList<WizBooking> &, const QString &notes) {
                ready << p;
                readyNotes << notes;
            },
            [this](const WizPatient &, const QList<WizBooking> &, const WizBooking &b, const QString &kind) {
                moved.append({b, kind});
            },
            [this](const WizLogged &record) { logged << record; },
            [this](const WizDraft &draft) { drafts << draft; },
        };
        return std::make_unique<PatientStepView>(
            *session.client, phone, QStringLiteral("call-9"), ivr, reason, std::move(initial), std::move(callbacks));
    }

    // Counts searches only. Loading a patient's file uses the longer path with the id, so opening
    // a found patient does not raise the number.
    qsizetype searches() const { return server().requests("GET", patientsPath).size(); }
    // The JSON bodies in the order the requests arrived, so last() is the newest.
    QList<QJsonObject> bodies(const QByteArray &method, const QString &path) const
    {
        QList<QJsonObject> out;
        for (const Request &r : session.server.requests(method, path))
            out << r.json();
        return out;
    }
    // The const overload lets searches() stay const while reading the recorded requests.
    const TestPlatform &server() const { return session.server; }
};

// Types a document and presses Enter, then waits for the search to end.
void searchFor(PatientStepView &step, const QString &document)
{
    step.typeDocument(document);
    step.press();
    // On a timeout the macro returns from this helper only, so the calling test goes on to its own
    // checks. Input refused before a search, such as four digits, leaves the step idle and passes
    // at once. A lookup of the caller's phone may still be open afterwards.
    QTRY_VERIFY(!step.busy());
}

} // namespace

// Slots ending in _data supply the rows for the slot of the same name. Each test builds its own
// Platform, so no patients, requests or reports carry over from one test or row to the next.
class PatientStepTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void identificationByDocument_data()
    {
        // An empty foundID means no patient is opened, and draft tells whether the step then
        // offers a form for a new one. Both are off when the input is refused or the search fails.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("foundID");
        QTest::addColumn<bool>("draft");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("status");
        QTest::newRow("found") << "1020304050"
                               << "CC"
                               << "p-1" << false << "" << 200;
        QTest::newRow("found written with dots") << "1.020.304.050"
                                                 << "CC"
                                                 << "p-1" << false << "" << 200;
        // The platform does return p-1 here, because 1020304050 contains 20304. The step must see
        // that the number is not equal and start a new patient instead of opening someone else.
        QTest::newRow("only looser matches: new patient") << "20304"
                                                          << "CC"
                                                          << "" << true << "" << 200;
        // p-2 and p-3 share this number, so the chosen type decides: TI opens p-3 although p-2 was
        // stored first.
        QTest::newRow("same number, chosen type") << "5556667770"
                                                  << "TI"
                                                  << "p-3" << false << "" << 200;
        // With no owner of the chosen type the number still counts as a match, and the first owner
        // returned, p-2, is opened rather than a second record begun.
        QTest::newRow("same number, type nobody has") << "5556667770"
                                                      << "PA"
                                                      << "p-2" << false << "" << 200;
        // Four digits are below the five the step asks for, so the message appears and no request
        // for this number goes out.
        QTest::newRow("too short") << "1234"
                                   << "CC"
                                   << "" << false << "Escribe el número de documento completo." << 200;
        QTest::newRow("platform fails") << "1020304050"
                                        << "CC"
                                        << "" << false << "PBX respondió HTTP 500." << 500;
    }
    void identificationByDocument()
    {
        QFETCH(QString, typed);
        QFETCH(QString, type);
        QFETCH(QString, foundID);
        QFETCH(bool, draft);
        QFETCH(QString, error);
        QFETCH(int, status);
        Platform f;
        f.add(patientJson("p-1", "1020304050"));
        f.add(patientJson("p-2", "5556667770", "CC"));
        f.add(patientJson("p-3", "5556667770", "TI"));
        f.searchStatus = status;
        auto step = f.step(QStringLiteral("3001234567"));
        step->chooseDocumentType(type);
        searchFor(*step, typed);
        QCOMPARE(step->error(), error);
        // Two things can be missing, the lookup itself or a patient in it. Both become an empty
        // id, which the rows use for "nobody found".
        QCOMPARE(step->lookup() && step->lookup()->found ? step->lookup()->found->id : QString(), foundID);
        QCOMPARE(step->draft().has_value(), draft);
        // Only the digits are searched (the caller's phone is looked up apart).
        QStringList queries;
        for (const Request &r : f.server().requests("GET", patientsPath))
            queries << r.queryValue(QStringLiteral("q"));
        QCOMPARE(queries.contains(PatientStepView::digitsOf(typed)), typed.size() >= 5);
        if (draft) {
            QCOMPARE(step->draft()->documentNumber, typed);
            QCOMPARE(step->draft()->documentType, type);
            // A new patient starts with the caller's number filled in and its sms flag off.
            QCOMPARE(step->draft()->phones, (QList<WizPhone>{WizPhone{QStringLiteral("3001234567"), false}}));
            QCOMPARE(step->draft()->callId, QStringLiteral("call-9"));
            QCOMPARE(step->newTitle(), QStringLiteral("Paciente nuevo, registrémoslo"));
            QCOMPARE(step->newSubtitle(), QStringLiteral("Ningún paciente tiene cédula de ciudadanía 20304"));
        }
        if (!foundID.isEmpty()) {
            QVERIFY(step->searched());
            QCOMPARE(step->foundPill(), QStringLiteral("Ya registrado"));
        }
    }

    // A number from the IVR is searched when the step is created, without a press. Handing the
    // same number in again later must not cause a second request.
    void ivrNumberIsSearchedOnce()
    {
        Platform f;
        f.add(patientJson("p-1", "1020304050"));
        auto step = f.step(QString(), QStringLiteral("10.203 04050"));
        QCOMPARE(step->document(), QStringLiteral("10.203 04050"));
        QTRY_VERIFY(step->searched());
        QCOMPARE(step->lookup()->found->id, QStringLiteral("p-1"));
        QCOMPARE(step->ivrNote(), QStringLiteral("Número de identificación digitado por el usuario en el IVR"));
        const auto *icon = step->findChild<GlyphView *>(QStringLiteral("ivrIcon"));
        QCOMPARE(icon->name(), QStringLiteral("person.text.rectangle"));
        step->typeDocument(QStringLiteral("1020304051"));
        // Editing the document makes the result on screen stale, so the step stops counting as
        // searched before any new search is made.
        QVERIFY(!step->searched());
        // The note quotes the number by its digits: "10.203 04050" is shown as 1020304050.
        QCOMPARE(step->ivrNote(), QStringLiteral("Corregido por el agente · el usuario digitó **1020304050**"));
        QCOMPARE(icon->name(), QStringLiteral("pencil"));
        step->setIdentification(QStringLiteral("1020304050"));
        // Nothing signals that a request was not made, so the event loop runs for a moment to let
        // an unwanted one arrive before the count.
        QTest::qWait(50);
        QCOMPARE(f.searches(), 1);

        // Four digits fill the field but are not searched.
        Platform g;
        auto shortStep = g.step(QString(), QStringLiteral("1234"));
        QCOMPARE(shortStep->document(), QStringLiteral("1234"));
        QTest::qWait(50);
        QCOMPARE(g.searches(), 0);
    }

    void callerPhone_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<int>("owners");
        QTest::addColumn<QString>("found");
        // -1 stands for no candidate list, while 0 is a list that came back empty. Only the second
        // means the phone was looked up and nobody had it.
        QTest::addColumn<int>("candidates");
        QTest::addColumn<QString>("status");
        // A single owner is opened directly, so there is no list to choose from.
        QTest::newRow("one, stored with a prefix") << "3001234567" << 1 << "p-0" << -1 << "";
        QTest::newRow("two") << "3001234567" << 2 << "" << 2 << "Varios pacientes con el celular 300 123 4567";
        QTest::newRow("nobody") << "3001234567" << 0 << "" << 0 << "Nadie registrado con el celular 300 123 4567";
        // Four digits are too short for a mobile number. The one stored patient must stay unfound,
        // and the step asks for the document instead.
        QTest::newRow("extension: no lookup") << "1001" << 1 << "" << -1 << "Empieza por el documento";
    }
    void callerPhone()
    {
        QFETCH(QString, phone);
        QFETCH(int, owners);
        QFETCH(QString, found);
        QFETCH(int, candidates);
        QFETCH(QString, status);
        Platform f;
        // The owners are p-0, p-1 and so on, with documents 777888990, 777888991. They share one
        // phone, stored with a prefix and separators that the caller's number lacks.
        for (int i = 0; i < owners; ++i)
            f.add(patientJson(QStringLiteral("p-%1").arg(i), QStringLiteral("77788899%1").arg(i), "CC", "Ana",
                {QStringLiteral("+57 300-123-4567")}));
        auto step = f.step(phone);
        if (phone.size() < 10) {
            QTest::qWait(50);
            QCOMPARE(f.searches(), 0);
        } else {
            // byPhone takes the number once its lookup has been answered, so this waits for the
            // lookup even when nobody is found. A single owner then has to be opened as well,
            // which the next line waits for.
            QTRY_COMPARE(step->byPhone(), phone);
            QTRY_VERIFY(found.isEmpty() || step->searched());
        }
        QCOMPARE(step->lookup() && step->lookup()->found ? step->lookup()->found->id : QString(), found);
        QCOMPARE(step->candidates() ? int(step->candidates()->size()) : -1, candidates);
        if (!found.isEmpty())
            QCOMPARE(step->foundPill(), QStringLiteral("Encontrado por su celular"));
        else
            QCOMPARE(step->statusTitle(), status);
        if (candidates == 2) {
            step->choose(*step->candidates()->begin());
            QTRY_VERIFY(step->searched());
            QCOMPARE(step->lookup()->found->id, QStringLiteral("p-0"));
            // Choosing settles the question, so the list of candidates is gone once the patient is
            // open.
            QVERIFY(!step->candidates());
        }
    }

    // The patient identified by document has no phone on file, while four others hold the caller's
    // number. The step keeps the identified patient and warns the agent about the others.
    void otherOwnersOfThePhone()
    {
        Platform f;
        f.add(patientJson("p-1", "1020304050"));
        for (int i = 0; i < 4; ++i)
            f.add(patientJson(QStringLiteral("o-%1").arg(i), QStringLiteral("9990000%1").arg(i), "CC",
                i == 3 ? QStringLiteral("  ") : QStringLiteral("Luis Carlos"), {QStringLiteral("3001234567")}));
        auto step = f.step(QStringLiteral("3001234567"), QStringLiteral("1020304050"));
        QTRY_COMPARE(step->otherOwners().size(), 4);
        QTRY_VERIFY(step->searched());
        QVERIFY(step->ownerText().startsWith(
            QStringLiteral("Está registrado a nombre de Luis Carlos Gómez (CC 99900000), ")));
        QVERIFY(step->ownerText().endsWith(QStringLiteral("Gómez (CC 99900003). Confirma con quién hablas.")));
        QCOMPARE(step->ownerButtons(), QStringList({"Abrir a Luis", "Abrir a Luis", "Abrir a Luis"}));
        step->choose(step->otherOwners().first());
        QTRY_COMPARE(step->lookup()->found->id, QStringLiteral("o-0"));
        // o-1 to o-3 still hold the phone, but the agent has now said who is calling, so the
        // warning goes away.
        QVERIFY(step->otherOwners().isEmpty());
    }

    void foundBookings()
    {
        Platform f;
        // The later booking comes first on purpose: the active list must be sorted by start, which
        // puts b-soon ahead of b-late.
        QJsonArray files{bookingJson("b-late", "2024-07-10T14:00:00Z", "confirmed"),
            bookingJson("b-soon", "2024-07-01T14:00:00Z", "scheduled")};
        // Seven attended visits, one a month from January to July. h-7 starts at the same moment
        // as b-soon, so it is the status and not the date that puts a booking into history.
        for (int i = 1; i <= 7; ++i)
            files.append(
                bookingJson(QStringLiteral("h-%1").arg(i), QStringLiteral("2024-0%1-01T14:00:00Z").arg(i), "attended"));
        f.add(patientJson("p-1", "1020304050"), files);
        auto step = f.step();
        searchFor(*step, QStringLiteral("1020304050"));
        QCOMPARE(step->countLine(), QStringLiteral("2 citas vigentes"));
        QCOMPARE(step->activeList().first().id, QStringLiteral("b-soon"));
        // A booking row's day and time keep their digits in cells of one width.
        const auto *row = step->findChild<QWidget *>(QStringLiteral("b-soon"));
        QVERIFY(row);
        for (const QString &name : {QStringLiteral("bookingDay"), QStringLiteral("bookingTime")})
            QVERIFY(row->findChild<ThemedLabel *>(name)->hasSteadyDigits());
        QStringList history;
        for (const WizBooking &b : step->historyList())
            history << b.id;
        // Newest first and cut at four, so h-3 to h-1 are left out.
        QCOMPARE(history, QStringList({"h-7", "h-6", "h-5", "h-4"}));
        QCOMPARE(step->primaryTitle(), QStringLiteral("Solicitar nueva cita  ›"));
        step->chooseKind(QStringLiteral("cancellation"));
        // For a cancellation the main button is hidden, as the agent acts on a booking in the list
        // instead. For the other kinds tested here it stays and its title tells what a press will
        // do.
        QVERIFY(!step->primaryShown());
        step->chooseKind(QStringLiteral("scheduled_info"));
        QCOMPARE(step->primaryTitle(), QStringLiteral("Registrar llamada"));

        step->chooseKind(QStringLiteral("appointment_request"));
        step->reschedule(step->activeList().first());
        // The move is reported after the event loop has run, not within reschedule(), hence the
        // wait. The kind of call goes along with the booking.
        QTRY_COMPARE(f.moved.size(), 1);
        QCOMPARE(f.moved.first().second, QStringLiteral("appointment_request"));
    }

    void cancelBooking_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::newRow("asking for an appointment") << "appointment_request" << 200;
        QTest::newRow("calling to cancel") << "cancellation" << 200;
        QTest::newRow("the platform fails") << "cancellation" << 500;
        // Cancelled meanwhile elsewhere: the list is loaded again and the question goes with the old booking.
        QTest::newRow("the booking changed") << "cancellation" << 409;
    }
    void cancelBooking()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        Platform f;
        f.add(patientJson("p-1", "1020304050"),
            {bookingJson("b-1", "2024-07-01T14:00:00Z", "scheduled"),
                bookingJson("b-2", "2024-07-02T14:00:00Z", "scheduled")});
        const QString cancelPath = QStringLiteral("/api/appointments/bookings/b-1/cancel");
        f.server().route("POST", cancelPath, [&f, status](const Request &) {
            // Index 0 is b-1 in the list given to add(). Changing it here makes the file loaded
            // after the cancellation agree with the reply.
            if (status == 200)
                f.bookings["p-1"][0] = bookingJson("b-1", "2024-07-01T14:00:00Z", "cancelled");
            if (status == 409) {
                QJsonObject elsewhere = bookingJson("b-1", "2024-07-01T14:00:00Z", "cancelled");
                // The platform's copy is at version 4 while the step still holds 3, the mismatch a
                // 409 stands for.
                elsewhere["version"] = 4;
                f.bookings["p-1"][0] = elsewhere;
            }
            // Failures carry an error text, and the step is expected to show it word for word.
            // Replies without one, as in the other tests, give "PBX respondió HTTP 500." instead.
            return Reply::json(status,
                status == 200 ? bookingJson("b-1", "2024-07-01T14:00:00Z", "cancelled")
                              : QJsonObject{{"error", "La cita ya fue cancelada."}});
        });
        auto step = f.step(QStringLiteral("3001234567"));
        searchFor(*step, QStringLiteral("1020304050"));
        step->chooseKind(kind);
        const WizBooking first = step->activeList().first();
        // askCancel() only opens the question on that row. The request leaves with
        // confirmCancel(), so exactly one is expected below.
        step->askCancel(first.id);
        QCOMPARE(step->cancelling(), QStringLiteral("b-1"));
        step->confirmCancel(first);
        QTRY_VERIFY(!step->busy());
        const QList<QJsonObject> sent = f.bodies("POST", cancelPath);
        QCOMPARE(sent.size(), 1);
        // The whole object is compared, so an extra or missing key fails as well. Version 3 is the
        // one from bookingJson.
        QCOMPARE(sent.first(), QJsonObject({{"version", 3}, {"reason", "Cancelada por el paciente en llamada"}}));
        if (status == 409) {
            // The platform's own words stay; the row shows the booking as it is now.
            QCOMPARE(step->error(), QStringLiteral("La cita ya fue cancelada."));
            QCOMPARE(step->cancelling(), QString());
            QCOMPARE(step->activeList().size(), 1);
            QCOMPARE(step->activeList().first().id, QStringLiteral("b-2"));
            QVERIFY(f.bodies("POST", typificationsPath).isEmpty());
        } else if (status != 200) {
            // After a plain failure the booking is unchanged, so the question stays open and the
            // agent can confirm again. No call is registered for a cancellation that did not
            // happen.
            QCOMPARE(step->error(), QStringLiteral("La cita ya fue cancelada."));
            QCOMPARE(step->cancelling(), QStringLiteral("b-1"));
            QCOMPARE(step->activeList().size(), 2);
            QVERIFY(f.bodies("POST", typificationsPath).isEmpty());
        } else if (kind == QStringLiteral("cancellation")) {
            QTRY_COMPARE(f.logged.size(), 1);
            // The booking starts at 14:00 UTC and is expected as 09:00, five hours behind.
            QCOMPARE(f.logged.first().detail, QStringLiteral("Cita cancelada: Pediatría, lun 1 jul 09:00"));
            QCOMPARE(f.bodies("POST", typificationsPath).first(),
                QJsonObject({{"typification", "cancellation"}, {"patientId", "p-1"}, {"appointmentId", "b-1"},
                    {"callId", "call-9"}, {"callerPhone", "3001234567"}}));
        } else {
            // The caller wanted an appointment, so the call goes on: nothing is registered yet,
            // the cancelled booking leaves the list and only the kind of call changes to
            // cancellation.
            QVERIFY(f.bodies("POST", typificationsPath).isEmpty());
            QCOMPARE(step->activeList().size(), 1);
            QCOMPARE(step->cancelling(), QString());
            QCOMPARE(step->typification(), QStringLiteral("cancellation"));
        }
    }

    void newPatient_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("birth");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // Rows with status 200 and an error are refused by the form itself. The last row passes
        // the form and fails at the platform.
        QTest::newRow("blank names") << " "
                                     << ""
                                     << "3001234567" << 200 << "Escribe nombres y apellidos.";
        QTest::newRow("no birth date") << "Ana"
                                       << ""
                                       << "3001234567" << 200 << "Elige la fecha de nacimiento.";
        QTest::newRow("saved with the caller's number") << "Ana"
                                                        << "1990-02-03"
                                                        << "3001234567" << 200 << "";
        QTest::newRow("saved without a phone") << "Ana"
                                               << "1990-02-03"
                                               << "" << 200 << "";
        QTest::newRow("save fails") << "Ana"
                                    << "1990-02-03"
                                    << "3001234567" << 500 << "PBX respondió HTTP 500.";
    }
    void newPatient()
    {
        QFETCH(QString, first);
        QFETCH(QString, birth);
        QFETCH(QString, phone);
        QFETCH(int, status);
        QFETCH(QString, error);
        Platform f;
        f.saveStatus = status;
        auto step = f.step(QStringLiteral("3001234567"));
        searchFor(*step, QStringLiteral("1020304050"));
        QVERIFY(step->draft());
        step->editDraft([&](WizPatient &p) {
            p.firstName = first;
            p.lastName = QStringLiteral("Gómez");
            p.birthDate = birth;
            p.smsConsent = true;
        });
        step->typePhone(phone);
        // Taken after the last edit, so the comparison below shows whether a failed press lost or
        // altered something the agent typed.
        const WizPatient typed = *step->draft();
        step->press();
        QTRY_VERIFY(!step->submitting());
        QTRY_COMPARE(step->error(), error);
        const QList<QJsonObject> posts = f.bodies("POST", patientsPath);
        if (!error.isEmpty()) {
            // With status 200 an error means the form stopped the press, so nothing was posted.
            // With 500 the one post did go out.
            QCOMPARE(posts.size(), status == 200 ? 0 : 1);
            QCOMPARE(*step->draft(), typed);
            QVERIFY(f.ready.isEmpty());
            return;
        }
        QCOMPARE(posts.size(), 1);
        // The phone is posted with sms false although smsConsent was set on the patient, so the
        // two are separate. An emptied field posts no phones, so the caller's number filled in at
        // the start does not slip back in.
        QCOMPARE(posts.first()["phones"].toArray(),
            (phone.isEmpty() ? QJsonArray() : QJsonArray{QJsonObject{{"phone", phone}, {"sms", false}}}));
        QCOMPARE(posts.first()["documentNumber"].toString(), QStringLiteral("1020304050"));
        QTRY_COMPARE(f.ready.size(), 1);
        QCOMPARE(f.ready.first().id, QStringLiteral("new-1"));
    }

    // A message at the top of the step comes into view when the press that caused it is far below, every time.
    void messageComesIntoView_data()
    {
        QTest::addColumn<int>("saveStatus");
        QTest::addColumn<QString>("birth");
        QTest::addColumn<QString>("error");
        QTest::newRow("no birth date") << 200 << ""
                                       << "Elige la fecha de nacimiento.";
        QTest::newRow("the platform refuses") << 500 << "1990-02-03"
                                              << "PBX respondió HTTP 500.";
    }
    void messageComesIntoView()
    {
        QFETCH(int, saveStatus);
        QFETCH(QString, birth);
        QFETCH(QString, error);
        Platform f;
        f.saveStatus = saveStatus;
        QScrollArea area;
        area.setWidgetResizable(true);
        // Low enough that the form does not fit, so the button and the message cannot be on screen
        // together.
        area.resize(700, 260);
        // setWidget() makes the scroll area the owner, so the pointer is released to it. The area
        // is declared after the Platform and takes the step down first, while the callbacks are
        // still valid.
        PatientStepView *step = f.step(QStringLiteral("3001234567")).release();
        area.setWidget(step);
        area.show();
        searchFor(*step, QStringLiteral("1020304050"));
        step->editDraft([&](WizPatient &p) {
            p.firstName = QStringLiteral("Ana");
            p.lastName = QStringLiteral("Gómez");
            p.birthDate = birth;
        });
        auto *line = step->findChild<QLabel *>(QStringLiteral("stepError"));
        QVERIFY(line);
        // The second press yields the same text as the first. A step that scrolled only when the
        // message changed would pass once and fail here.
        for (int press = 0; press < 2; ++press) {
            // The scroll range exists only after the layout has run. Reading it earlier could give
            // 0, and the jump to the bottom would do nothing.
            QTRY_VERIFY(area.verticalScrollBar()->maximum() > 0);
            area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
            step->press();
            QTRY_VERIFY(!step->submitting());
            QTRY_COMPARE(step->error(), error);
            QTRY_VERIFY(area.verticalScrollBar()->value() < area.verticalScrollBar()->maximum());
            // The label's rectangle in viewport coordinates, so the check is that the whole
            // message is visible and not merely that the view moved.
            const QRect shown(line->mapTo(area.viewport(), QPoint(0, 0)), line->size());
            QVERIFY2(area.viewport()->rect().contains(shown),
                qPrintable(QStringLiteral("press %1: message at %2..%3 of %4")
                               .arg(press)
                               .arg(shown.top())
                               .arg(shown.bottom())
                               .arg(area.viewport()->height())));
        }
    }

    void switchingKindKeepsTheDraft()
    {
        Platform f;
        auto step = f.step(QStringLiteral("3001234567"));
        searchFor(*step, QStringLiteral("1020304050"));
        auto *names = step->findChild<QLineEdit *>(QStringLiteral("firstName"));
        QVERIFY(names);
        names->setText(QStringLiteral("Ana"));
        // setText() emits textChanged but not textEdited, which is kept for typing by the user, so
        // the signal is sent by hand to act as a keystroke.
        Q_EMIT names->textEdited(names->text());
        step->chooseKind(QStringLiteral("general_info"));
        QCOMPARE(step->newTitle(), QStringLiteral("No está registrado"));
        step->chooseKind(QStringLiteral("appointment_request"));
        // The field is looked up again by name and the earlier pointer is not reused, since
        // changing the kind may have replaced the widgets.
        QCOMPARE(step->findChild<QLineEdit *>(QStringLiteral("firstName"))->text(), QStringLiteral("Ana"));
        QCOMPARE(step->draft()->firstName, QStringLiteral("Ana"));
        // Registering the call for a new document saves nobody.
        step->chooseKind(QStringLiteral("general_info"));
        step->press();
        QTRY_COMPARE(f.logged.size(), 1);
        QVERIFY(f.bodies("POST", patientsPath).isEmpty());
        QVERIFY(!f.logged.first().patient);
    }

    void correctedPatient()
    {
        Platform f;
        f.add(patientJson("p-1", "1020304050", "CC", "Ana", {QStringLiteral("3001234567")}));
        auto step = f.step(QStringLiteral("3001234567"));
        searchFor(*step, QStringLiteral("1020304050"));
        QCOMPARE(step->phoneNumber(), QStringLiteral("3001234567"));
        // The caller's number is already on file, so there is nothing to point out. The hint
        // appears once the field holds a different number.
        QCOMPARE(step->phoneHint(), QString());
        step->typePhone(QStringLiteral("300 765 4321"));
        QCOMPARE(step->phoneHint(), QStringLiteral("llama desde 300 123 4567"));
        step->press();
        QTRY_COMPARE(f.ready.size(), 1);
        const QList<QJsonObject> puts = f.bodies("PUT", patientsPath + QStringLiteral("/p-1"));
        QCOMPARE(puts.size(), 1);
        // The typed number is added after the stored one and does not replace it. It keeps its
        // spaces and gets sms false.
        QCOMPARE(puts.first()["phones"].toArray().size(), 2);
        QCOMPARE(f.ready.first().phones.last(), (WizPhone{QStringLiteral("300 765 4321"), false}));

        // The same number already stored: no save.
        Platform g;
        g.add(patientJson("p-1", "1020304050", "CC", "Ana", {QStringLiteral("3001234567")}));
        auto same = g.step(QStringLiteral("3001234567"));
        searchFor(*same, QStringLiteral("1020304050"));
        same->press();
        // The patient is reported ready straight from the loaded file when nothing differs, so no
        // new version is made.
        QTRY_COMPARE(g.ready.size(), 1);
        QVERIFY(g.bodies("PUT", patientsPath + QStringLiteral("/p-1")).isEmpty());
    }

    void withoutAppointment()
    {
        Platform f;
        f.add(patientJson("p-1", "1020304050"));
        auto step = f.step();
        // Creating the step reports its draft once, before any input.
        QCOMPARE(f.drafts.size(), 1);
        step->openAnonymous();
        QCOMPARE(step->typification(), QStringLiteral("dropped_call"));
        step->typeNotes(QStringLiteral("  \n "));
        step->registerAnonymous();
        QTRY_COMPARE(f.logged.size(), 1);
        // Notes of only spaces and line breaks are left out of the body altogether, and so are the
        // patient and the caller's phone, which this step does not have.
        QCOMPARE(f.bodies("POST", typificationsPath).first(),
            QJsonObject({{"typification", "dropped_call"}, {"callId", "call-9"}}));

        // A second step on the same Platform, so its call is the second entry in logged and last()
        // picks its body.
        auto found = f.step();
        searchFor(*found, QStringLiteral("1020304050"));
        found->chooseKind(QStringLiteral("general_info"));
        found->typeNotes(QStringLiteral("  pidió\nla dirección "));
        found->press();
        QTRY_COMPARE(f.logged.size(), 2);
        // Notes lose the blanks around them but keep the line break inside.
        QCOMPARE(f.bodies("POST", typificationsPath).last(),
            QJsonObject({{"typification", "general_info"}, {"patientId", "p-1"}, {"notes", "pidió\nla dirección"},
                {"callId", "call-9"}}));
        QCOMPARE(f.logged.last().patient->id, QStringLiteral("p-1"));
    }

    void typingNotesKeepsTheEditor()
    {
        Platform f;
        auto step = f.step();
        step->openAnonymous();
        QCoreApplication::processEvents();
        // The QPointer turns null when the editor is destroyed, which is how the checks below
        // notice that typing has rebuilt the card.
        QPointer<QPlainTextEdit> editor = step->findChild<QPlainTextEdit *>(QStringLiteral("notes"));
        QVERIFY(editor);
        editor->setPlainText(QStringLiteral("colgó"));
        // Widgets dropped with deleteLater() go only when this event is delivered. Without the
        // call a replaced editor would still be alive and the check would pass wrongly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(editor);
        QCOMPARE(step->notes(), QStringLiteral("colgó"));
        QCOMPARE(f.drafts.last(), (WizDraft{QStringLiteral("dropped_call"), QStringLiteral("colgó")}));
        // Going back to empty is checked too, since it must not rebuild the card either.
        editor->clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(editor);
    }

    void reasonPresetsCancellation()
    {
        Platform f;
        // The reason is free text: the word is recognised in capitals and with an ending attached,
        // and it presets the kind without the agent.
        auto step = f.step(QString(), QString(), QStringLiteral("QUIERE CANCELARLA"));
        QCOMPARE(step->typification(), QStringLiteral("cancellation"));
        QCOMPARE(f.drafts.last().typification, QStringLiteral("cancellation"));
        auto other = f.step();
        other->chooseKind(QStringLiteral("general_info"));
        // The agent's own choice stands, so a reason that arrives afterwards does not change it.
        other->setReason(QStringLiteral("cancelar"));
        QCOMPARE(other->typification(), QStringLiteral("general_info"));
    }

    void newestSearchWins()
    {
        Platform f;
        f.add(patientJson("p-1", "1111111111"));
        f.add(patientJson("p-2", "2222222222"));
        f.searchDelay[QStringLiteral("1111111111")] = 300ms;
        auto step = f.step();
        step->typeDocument(QStringLiteral("1111111111"));
        step->press();
        step->typeDocument(QStringLiteral("2222222222"));
        step->press();
        // Both requests must have reached the platform, otherwise there would be no late answer to
        // drop.
        QTRY_COMPARE(f.searches(), 2);
        QTRY_VERIFY(step->searched());
        QCOMPARE(step->lookup()->found->id, QStringLiteral("p-2"));
        // The late answer for the first number lands after and is dropped.
        QTest::qWait(400);
        QCOMPARE(step->lookup()->found->id, QStringLiteral("p-2"));
        QCOMPARE(step->document(), QStringLiteral("2222222222"));
        QVERIFY(!step->busy());
    }

    void searchByHandWinsOverThePhoneMatch()
    {
        Platform f;
        f.add(patientJson("p-1", "1111111111", "CC", "Ana", {QStringLiteral("3001234567")}));
        f.add(patientJson("p-2", "2222222222"));
        // The phone is looked up as soon as the step is created, so the delay makes its answer
        // come after the search by hand.
        f.searchDelay[QStringLiteral("3001234567")] = 300ms;
        auto step = f.step(QStringLiteral("3001234567"));
        searchFor(*step, QStringLiteral("2222222222"));
        QCOMPARE(step->lookup()->found->id, QStringLiteral("p-2"));
        // The phone's answer arrives later: the number is marked as looked up, the patient on screen stays.
        QTRY_COMPARE(step->byPhone(), QStringLiteral("3001234567"));
        QTest::qWait(50);
        QCOMPARE(step->lookup()->found->id, QStringLiteral("p-2"));
        QCOMPARE(step->document(), QStringLiteral("2222222222"));
    }

    void failedRegistrationKeepsTheCard()
    {
        Platform f;
        // Routed before the step is created and in place of the success reply set up by Platform.
        f.server().route("POST", typificationsPath, Reply::json(500, QByteArray("{}")));
        auto step = f.step();
        step->openAnonymous();
        step->typeNotes(QStringLiteral("se cortó"));
        step->registerAnonymous();
        // Checked before the event loop runs, so the step must enter this state within the call
        // itself. That closes the gap in which a second press could register the call twice.
        QVERIFY(step->saving());
        QCOMPARE(step->primaryTitle(), QStringLiteral("Registrando…"));
        QTRY_VERIFY(!step->saving());
        QCOMPARE(step->error(), QStringLiteral("PBX respondió HTTP 500."));
        // The card stays open with its notes, so the agent can try again without typing them anew.
        QVERIFY(step->anonymous());
        QCOMPARE(step->notes(), QStringLiteral("se cortó"));
        QVERIFY(f.logged.isEmpty());
    }

    void secondPressDuringASave()
    {
        Platform f;
        // Keeps the save running while the second press and the typing below take place.
        f.saveDelay = 200ms;
        auto step = f.step(QStringLiteral("3001234567"));
        searchFor(*step, QStringLiteral("1020304050"));
        step->editDraft([](WizPatient &p) {
            p.firstName = QStringLiteral("Ana");
            p.lastName = QStringLiteral("Gómez");
            p.birthDate = QStringLiteral("1990-02-03");
        });
        step->press();
        QVERIFY(step->submitting());
        QVERIFY(!step->primaryEnabled());
        step->press();
        // The document is locked during the save. Otherwise the patient coming back could belong
        // to a number no longer on screen.
        step->typeDocument(QStringLiteral("99999"));
        QCOMPARE(step->document(), QStringLiteral("1020304050"));
        QTRY_COMPARE(f.ready.size(), 1);
        // After the save a press only reports the patient again: ready grows to two while the
        // posts stay at one, and the id is the one the platform gave.
        step->press();
        QTest::qWait(50);
        QCOMPARE(f.bodies("POST", patientsPath).size(), 1);
        QCOMPARE(f.ready.size(), 2);
        QCOMPARE(f.ready.last().id, QStringLiteral("new-1"));
    }
};

// Supplies main() with the application object the widgets need. The moc file is included after it
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(PatientStepTest)
#include "tst_patientstep.moc"
