// The appointments back office against the stand-in platform: the loader with its permissions, failures and
// newest-load rule, and the catalogue, template and block writes with their session checks.

#include "appointmentdata.h"

#include <QTest>

#include <chrono>

using namespace appointmentdata;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(tarnel::testing::Reply)

namespace {

// The slot's id is the one part that varies, so a test can tell which answer was published by
// reading the id back; specialty and doctor stay fixed.
QByteArray fullSlotList(const QString &id)
{
    return slotPage({slot(id, QStringLiteral("sp1"), QStringLiteral("d1"))});
}

// Each route answers with exactly one item, so a size of 1 afterwards means the list was filled.
// Tests that need another answer route the same path again after this call and rely on the later
// route taking effect, so the order of the two matters.
void routeBackOffice(TestPlatform &server)
{
    server.route("GET", "/api/appointments/catalog", Reply::json(200, catalog()));
    server.route("GET", "/api/appointments/slots", Reply::json(200, fullSlotList(QStringLiteral("slot1"))));
    server.route("GET", "/api/appointments/templates",
        Reply::json(200, bytes(QJsonObject{{"templates", QJsonArray{templateJson("t1")}}})));
    server.route("GET", "/api/appointments/blocks",
        Reply::json(200, bytes(QJsonObject{{"blocks", QJsonArray{blockJson("b1")}}})));
}

// Covers 31 days with both ends counted, well inside the 62 the loader accepts. No doctor is set;
// a test that wants the filter adds it to its own copy.
AppointmentQuery march()
{
    AppointmentQuery query;
    query.from = QStringLiteral("2025-03-01");
    query.to = QStringLiteral("2025-03-31");
    return query;
}

// Uses the target rather than the decoded path, so the query and its percent-encoding are part of
// what gets compared.
QStringList paths(const QList<Request> &requests)
{
    QStringList out;
    for (const Request &r : requests)
        out.append(QString::fromLatin1(r.method) + QLatin1Char(' ') + QString::fromLatin1(r.target));
    return out;
}

// Chooses the C++ type that saveItem() builds, since a data row cannot carry a type. The rows
// store it as a plain int, so the enum needs no metatype of its own.
enum ItemKind { Specialty, Site, Doctor, Template };

} // namespace

// QTest runs the private slots as tests. A slot with the _data suffix is not a test: it fills the
// table for the slot of the same name, which then runs once per row and reads its columns with
// QFETCH, so column names and types must agree in both.
class TestAppointments : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void load_data()
    {
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<QStringList>("expected");
        const QString catalogue = QStringLiteral("GET /api/appointments/catalog");
        // The doctor id "d/1" has to arrive as d%2F1. The whole target is compared as text, so the
        // order from, to, doctor is pinned as well.
        const QString slots = QStringLiteral("GET /api/appointments/slots?from=2025-03-01&to=2025-03-31&doctor=d%2F1");
        QTest::newRow("manager") << manager
                                 << QStringList{catalogue, slots, "GET /api/appointments/templates",
                                        "GET /api/appointments/blocks"};
        // With read permission alone the load stops after two requests; templates and blocks are
        // not even asked for.
        QTest::newRow("reader") << QStringList{"appointments.read"} << QStringList{catalogue, slots};
    }

    void load()
    {
        QFETCH(QStringList, permissions);
        QFETCH(QStringList, expected);
        Rig rig(permissions);
        QVERIFY(rig.signedIn);
        routeBackOffice(rig.server);
        // A leftover template makes the reader row meaningful: that load must empty the list it
        // may not fetch, taking it from 1 to 0. For the manager the old entry is replaced by the
        // fetched one, so the size stays 1.
        rig.client->appointmentTemplates.set({AppointmentTemplate::fromJson(templateJson("old"))});
        AppointmentQuery query = march();
        query.doctor = QStringLiteral("d/1");

        QVERIFY(awaitTask(rig.client->loadAppointments(query)).succeeded());
        // Only the first two entries get sorted below. The rest keep their arrival order, so for
        // the manager row templates must still be requested before blocks.
        QStringList sent = paths(rig.server.requests());
        // The catalogue and the slots leave together; their order on the wire is not fixed.
        std::sort(sent.begin(), sent.begin() + 2);
        QStringList sorted = expected;
        std::sort(sorted.begin(), sorted.begin() + 2);
        QCOMPARE(sent, sorted);
        // Derived from the row's permissions instead of a further column; it decides whether the
        // two management lists hold one item or none.
        const bool manages = permissions.contains(QStringLiteral("appointments.manage"));
        QCOMPARE(rig.client->appointmentCatalog->specialties.size(), 1);
        QCOMPARE(rig.client->appointmentSlots->size(), 1);
        QCOMPARE(rig.client->appointmentTemplates->size(), manages ? 1 : 0);
        QCOMPARE(rig.client->appointmentBlocks->size(), manages ? 1 : 0);
        QCOMPARE(rig.client->appointmentsBusy.get(), false);
        QCOMPARE(rig.client->appointmentError.get(), QString());
    }

    void failures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("expected");
        QTest::newRow("catalogue refused")
            << "/api/appointments/catalog" << Reply::json(500, QByteArray("{\"error\":\"Sin catálogo.\"}"))
            << QStringLiteral("Sin catálogo.");
        // With an empty body there is no text to show, so the message falls back to the status
        // number.
        QTest::newRow("slots refused") << "/api/appointments/slots" << Reply::json(503, QByteArray())
                                       << QStringLiteral("PBX respondió HTTP 503.");
        // A 200 is not enough: an object without "templates" fails the load too. The empty
        // expected text tells failures() to require some message without fixing its wording.
        QTest::newRow("templates without their member")
            << "/api/appointments/templates" << Reply::json(200, QByteArray("{}")) << QString();
        QTest::newRow("blocks refused") << "/api/appointments/blocks"
                                        << Reply::json(500, QByteArray("{\"error\":\"Sin bloqueos.\"}"))
                                        << QStringLiteral("Sin bloqueos.");
        // A refusal by permission reads as any other refusal: the platform's text, else the status.
        QTest::newRow("blocks forbidden") << "/api/appointments/blocks"
                                          << Reply::json(403,
                                                 QByteArray("{\"error\":\"Permiso requerido: "
                                                            "appointments.manage\"}"))
                                          << QStringLiteral("Permiso requerido: appointments.manage");
        // The body "denied" is not JSON, so it is not shown to the user and the status text is
        // used, as for an empty body.
        QTest::newRow("blocks forbidden without a text")
            << "/api/appointments/blocks" << Reply::raw(403, "denied") << QStringLiteral("PBX respondió HTTP 403.");
    }

    void failures()
    {
        QFETCH(QString, path);
        QFETCH(Reply, reply);
        QFETCH(QString, expected);
        Rig rig(manager);
        QVERIFY(rig.signedIn);
        routeBackOffice(rig.server);
        // Overrides one of the four good routes. The other three still answer well, which shows
        // that a single failure holds back the results of the whole load.
        rig.server.route("GET", path, reply);
        // The kept slot has a different id from the "slot1" the server would send. Size alone
        // could not tell them apart, as both lists have one entry, so the id is checked below.
        rig.client->appointmentSlots.set({AppointmentSlot::fromJson(slot("kept", "sp1", "d1"))});

        // The task itself succeeds even though the load failed; the failure shows in
        // appointmentError, which is where callers have to look.
        QVERIFY(awaitTask(rig.client->loadAppointments(march())).succeeded());
        if (expected.isEmpty())
            QVERIFY(!rig.client->appointmentError->isEmpty());
        else
            QCOMPARE(rig.client->appointmentError.get(), expected);
        QCOMPARE(rig.client->appointmentsBusy.get(), false);
        // Nothing of a failed load is published.
        QCOMPARE(rig.client->appointmentSlots->size(), 1);
        QCOMPARE(rig.client->appointmentSlots->first().id, QStringLiteral("kept"));
        // In the rows where the catalogue itself was answered well, it still must not appear.
        QVERIFY(rig.client->appointmentCatalog->specialties.isEmpty());
    }

    // The limit counts both end days. From 1 January to 4 March 2025 is 31 + 28 + 4 = 63 days, one
    // too many, although the plain difference between the dates is 62. A count that left out one
    // end would let this query through.
    void spanTooLongSendsNothing()
    {
        Rig rig(manager);
        QVERIFY(rig.signedIn);
        routeBackOffice(rig.server);
        AppointmentQuery query;
        query.from = QStringLiteral("2025-01-01");
        query.to = QStringLiteral("2025-03-04");
        QVERIFY(awaitTask(rig.client->loadAppointments(query)).succeeded());
        QCOMPARE(rig.client->appointmentError.get(), QStringLiteral("Consulta un intervalo de hasta 62 días."));
        QCOMPARE(rig.client->appointmentsBusy.get(), false);
        // Gives a request sent by mistake time to reach the server; checked at once, an empty list
        // would prove little.
        QTest::qWait(20);
        QVERIFY(rig.server.requests().isEmpty());
    }

    // Managing does not imply reading: without appointments.read the loader returns quietly. The
    // earlier error text must survive, so the permission check has to come before anything that
    // clears or sets state.
    void withoutPermissionNothingChanges()
    {
        Rig rig({QStringLiteral("appointments.manage")});
        QVERIFY(rig.signedIn);
        routeBackOffice(rig.server);
        rig.client->appointmentError.set(QStringLiteral("anterior"));
        QVERIFY(awaitTask(rig.client->loadAppointments(march())).succeeded());
        QCOMPARE(rig.client->appointmentError.get(), QStringLiteral("anterior"));
        QTest::qWait(20);
        QVERIFY(rig.server.requests().isEmpty());
    }

    void newestLoadWins()
    {
        Rig rig(QStringList{"appointments.read"});
        QVERIFY(rig.signedIn);
        routeBackOffice(rig.server);
        // The first load's answers come last.
        rig.server.route("GET", "/api/appointments/slots", [](const Request &request) {
            // The start date doubles as the slot id, so the published slot names the load it came
            // from. Only the load starting on 1 March is held back by 200 ms.
            const QString from = request.queryValue(QStringLiteral("from"));
            Reply reply = Reply::json(200, fullSlotList(from));
            if (from == QLatin1String("2025-03-01"))
                reply.after(200ms);
            return reply;
        });
        // startTask() does not wait for the end, which lets the second load begin while the first
        // is still open. awaitTask() here would run them one after the other and test nothing.
        auto first = startTask(rig.client->loadAppointments(march()));
        AppointmentQuery second = march();
        second.from = QStringLiteral("2025-03-02");
        auto latest = startTask(rig.client->loadAppointments(second));
        QVERIFY(latest.wait());
        // The older load is still waiting for its delayed slots here, yet busy is already false:
        // the flag follows the newest load alone.
        QCOMPARE(rig.client->appointmentsBusy.get(), false);
        // The old load must run to its end before the slots are checked, otherwise its late answer
        // could still overwrite them unnoticed.
        QVERIFY(first.wait());
        QCOMPARE(rig.client->appointmentSlots->first().id, QStringLiteral("2025-03-02"));
        QCOMPARE(rig.client->appointmentsBusy.get(), false);
    }

    void resetDuringLoadPublishesNothing()
    {
        Rig rig(manager);
        QVERIFY(rig.signedIn);
        routeBackOffice(rig.server);
        // Holding back the templates answer keeps the load open long enough for the sign-out to
        // fall in the middle of it.
        rig.server.route("GET", "/api/appointments/templates",
            Reply::json(200, bytes(QJsonObject{{"templates", QJsonArray()}})).after(200ms));
        auto load = startTask(rig.client->loadAppointments(march()));
        // Catalogue and slots are the first two requests, so the third is the delayed templates
        // one. Signing out earlier would test a different moment of the load.
        QVERIFY(rig.server.waitForRequests(3));
        QVERIFY(awaitTask(rig.client->logout()).succeeded());
        // Waits for the interrupted load to finish; before that, empty lists would only show that
        // it had not published yet.
        QVERIFY(load.wait());
        QVERIFY(rig.client->appointmentCatalog->specialties.isEmpty());
        QVERIFY(rig.client->appointmentSlots->isEmpty());
        QCOMPARE(rig.client->appointmentsBusy.get(), false);
        // A load cut off by the sign-out is no failure to report, so no message is left behind for
        // the next session.
        QCOMPARE(rig.client->appointmentError.get(), QString());
    }

    void saveItem_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("collection");
        QTest::addColumn<QByteArray>("method");
        // The decoded path, as the server matches it. An encoded slash therefore looks like a
        // plain one here, and saveItem() has to inspect the raw target too.
        QTest::addColumn<QString>("path");
        // An empty id means a new item: POST to the collection. The rows with an id use PUT on the
        // item itself.
        QTest::newRow("new specialty") << int(Specialty) << ""
                                       << "specialties" << QByteArray("POST") << "/api/appointments/specialties";
        QTest::newRow("doctor with a slash") << int(Doctor) << "a/b"
                                             << "doctors" << QByteArray("PUT") << "/api/appointments/doctors/a/b";
        QTest::newRow("site with a query in its id") << int(Site) << "s?x=1"
                                                     << "sites" << QByteArray("PUT") << "/api/appointments/sites/s?x=1";
        // Dots are allowed inside an id; only an id that consists of "." or ".." is refused, as
        // dotSegmentIdsSendNothing() checks.
        QTest::newRow("template with dots inside")
            << int(Template) << "t.1"
            << "templates" << QByteArray("PUT") << "/api/appointments/templates/t.1";
    }

    void saveItem()
    {
        QFETCH(int, kind);
        QFETCH(QString, id);
        QFETCH(QString, collection);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        Rig rig(manager);
        QVERIFY(rig.signedIn);
        QByteArray body;
        Outcome<void> outcome;
        // The scope is read after the sign-in and handed back with the write, so the client can
        // tell whether the session is still the one the edit began in.
        const QString scope = rig.client->sessionScope();
        switch (kind) {
        case Specialty: {
            AppointmentSpecialty item;
            item.id = id;
            item.name = QStringLiteral("Pediatría");
            // Serialized before the call and compared byte for byte with what the server received,
            // so the client may neither add nor drop a member on the way.
            body = item.toJson().serialize();
            // Answers with an item of its own id, as for a newly created one; the other kinds
            // simply echo the body they were sent.
            rig.server.route(method, path, Reply::json(200, bytes(specialty(QStringLiteral("new")))));
            outcome = awaitTask(rig.client->saveAppointment(item, collection, scope));
            break;
        }
        case Site: {
            AppointmentSite item{id, QStringLiteral("Sede"), QStringLiteral("Calle 2"), true, 3};
            body = item.toJson().serialize();
            rig.server.route(method, path, Reply::json(200, body));
            outcome = awaitTask(rig.client->saveAppointment(item, collection, scope));
            break;
        }
        case Doctor: {
            AppointmentDoctor item{
                id, QStringLiteral("Dra. Ruiz"), QStringLiteral("RM-1"), {QStringLiteral("sp1")}, true, 4};
            body = item.toJson().serialize();
            rig.server.route(method, path, Reply::json(200, body));
            outcome = awaitTask(rig.client->saveAppointment(item, collection, scope));
            break;
        }
        case Template: {
            AppointmentTemplate item = AppointmentTemplate::fromJson(templateJson(id));
            body = item.toJson().serialize();
            rig.server.route(method, path, Reply::json(200, body));
            outcome = awaitTask(rig.client->saveAppointment(item, collection, scope));
            break;
        }
        }
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.message()));
        const QList<Request> requests = rig.server.requests();
        // One request and no more: a save does not reload the lists by itself.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, method);
        QCOMPARE(requests[0].path, path);
        // The id stays one encoded path segment: no query, no extra segment.
        QVERIFY(!requests[0].target.contains('?'));
        // Counts slashes in the raw target. /api/appointments/specialties has 3 and an item below
        // a collection has 4; the id "a/b" sent unencoded would make it 5.
        QCOMPARE(requests[0].target.count('/'), id.isEmpty() ? 3 : 4);
        QCOMPARE(requests[0].body, body);
    }

    void dotSegmentIdsSendNothing()
    {
        // "." and ".." would name another resource once the path is resolved: refused before sending.
        Rig rig(manager);
        QVERIFY(rig.signedIn);
        const QString scope = rig.client->sessionScope();
        AppointmentTemplate item = AppointmentTemplate::fromJson(templateJson(QStringLiteral("..")));
        // Sent as they are, templates/.. would resolve to /api/appointments/ and blocks/. to the
        // whole blocks collection. Percent-encoding is no help, as dots are unreserved characters,
        // so the client has to refuse these ids.
        const auto saved = awaitTask(rig.client->saveAppointment(item, QStringLiteral("templates"), scope));
        QVERIFY(saved.failedWith<PhoneError>());
        const auto removed = awaitTask(rig.client->removeAppointmentBlock(QStringLiteral("."), scope));
        QVERIFY(removed.failedWith<PhoneError>());
        QTest::qWait(20);
        QVERIFY(rig.server.requests().isEmpty());
    }

    void saveRefused_data()
    {
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<QString>("collection");
        QTest::addColumn<bool>("staleScope");
        // Blocks have calls of their own for creating and removing, so even a manager cannot write
        // them through saveAppointment().
        QTest::newRow("blocks is not a collection") << manager << "blocks" << false;
        QTest::newRow("scope of another session") << manager << "specialties" << true;
        QTest::newRow("without appointments.manage") << booker << "specialties" << false;
    }

    void saveRefused()
    {
        QFETCH(QStringList, permissions);
        QFETCH(QString, collection);
        QFETCH(bool, staleScope);
        Rig rig(permissions);
        QVERIFY(rig.signedIn);
        const QString scope = rig.client->sessionScope();
        // The scope was taken before the company changes, so it no longer matches the one the
        // client works out now. Reading it after this line would make it current again.
        if (staleScope)
            rig.client->companySlug.set(QStringLiteral("otra"));
        const auto outcome = awaitTask(rig.client->saveAppointment(AppointmentSpecialty(), collection, scope));
        QVERIFY(outcome.failedWith<PhoneError>());
        // The three reasons share one message, so the text does not tell the caller which check
        // failed.
        QCOMPARE(outcome.message(), QStringLiteral("Tu sesión no permite administrar estas agendas."));
        QTest::qWait(20);
        QVERIFY(rig.server.requests().isEmpty());
    }

    // A successful status does not complete a save: the answer must also decode as the saved type.
    // An empty object fails with a DecodeError, not with the PhoneError of a refused write.
    void saveAnswerMustBeTheItem()
    {
        Rig rig(manager);
        QVERIFY(rig.signedIn);
        rig.server.route("POST", "/api/appointments/specialties", Reply::json(200, QByteArray("{}")));
        const auto outcome = awaitTask(rig.client->saveAppointment(
            AppointmentSpecialty(), QStringLiteral("specialties"), rig.client->sessionScope()));
        QVERIFY(outcome.failedWith<json::DecodeError>());
    }

    void createBlock()
    {
        Rig rig(manager);
        QVERIFY(rig.signedIn);
        rig.server.route("POST", "/api/appointments/blocks", Reply::json(201, bytes(blockJson("b9"))));
        const AppointmentBlockInput input{QStringLiteral("d1"), QStringLiteral("2025-03-20T13:00:00Z"),
            QStringLiteral("2025-03-21T13:00:00Z"), QStringLiteral("Congreso")};
        const auto outcome = awaitTask(rig.client->createAppointmentBlock(input, rig.client->sessionScope()));
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.message()));
        // The id "b9" appears only in the server's answer, so the result must be decoded from that
        // answer and not built from the input.
        QCOMPARE(outcome.value->id, QStringLiteral("b9"));
        const QList<Request> requests = rig.server.requests();
        QCOMPARE(requests.size(), 1);
        // Compares the whole object, so an extra member would fail as well. The times have to pass
        // through as the text they were given.
        QCOMPARE(requests[0].json(),
            (QJsonObject{{"doctorId", "d1"}, {"startsAt", "2025-03-20T13:00:00Z"}, {"endsAt", "2025-03-21T13:00:00Z"},
                {"reason", "Congreso"}}));
    }

    void removeBlock_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("path");
        // Nothing needs decoding after a removal: no body at all and an arbitrary object both
        // count as success.
        QTest::newRow("204 without a body") << "b1" << Reply::raw(204, {}, {}) << "/api/appointments/blocks/b1";
        QTest::newRow("an object") << "b1" << Reply::json(200, QByteArray("{\"ok\":true}"))
                                   << "/api/appointments/blocks/b1";
        QTest::newRow("id with a slash") << "b/1" << Reply::raw(204, {}, {}) << "/api/appointments/blocks/b/1";
    }

    void removeBlock()
    {
        QFETCH(QString, id);
        QFETCH(Reply, reply);
        QFETCH(QString, path);
        Rig rig(manager);
        QVERIFY(rig.signedIn);
        rig.server.route("DELETE", path, reply);
        const auto outcome = awaitTask(rig.client->removeAppointmentBlock(id, rig.client->sessionScope()));
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.message()));
        const QList<Request> requests = rig.server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].path, path);
        // Three slashes for the collection and one before the id. An unencoded "b/1" would add a
        // fifth while the decoded path still looked right.
        QCOMPARE(requests[0].target.count('/'), 4);
    }

    void blockWritesRefused_data()
    {
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<bool>("staleScope");
        QTest::newRow("scope of another session") << manager << true;
        QTest::newRow("without appointments.manage") << booker << false;
    }

    void blockWritesRefused()
    {
        QFETCH(QStringList, permissions);
        QFETCH(bool, staleScope);
        Rig rig(permissions);
        QVERIFY(rig.signedIn);
        // Here the session stays as it is and the caller brings a foreign scope, the reverse of
        // saveRefused(), where the session changes under a scope that was once valid.
        const QString scope = staleScope ? QStringLiteral("otra|acme|u1") : rig.client->sessionScope();
        const auto created = awaitTask(rig.client->createAppointmentBlock(AppointmentBlockInput(), scope));
        // Creating and removing are refused with different texts, so each is checked separately.
        QCOMPARE(created.message(), QStringLiteral("Tu sesión no permite bloquear estas agendas."));
        const auto removed = awaitTask(rig.client->removeAppointmentBlock(QStringLiteral("b1"), scope));
        QCOMPARE(removed.message(), QStringLiteral("Tu sesión no permite retirar estos bloqueos."));
        QTest::qWait(20);
        QVERIFY(rig.server.requests().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAppointments)
#include "tst_appointments.moc"
