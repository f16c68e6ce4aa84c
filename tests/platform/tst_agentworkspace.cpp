// The agent workspace loader: one page at a time, gated by permission, dropped when the session changed.

#include "signedinfixture.h"

#include "models/callbackgroups.h"
#include "platform/agentworkspacequery.h"

#include <QTest>
#include <QTimeZone>

using namespace fixture;

// Loads pages of the agent workspace through a signed-in client and checks the request sent, the
// list that changed, the busy flag and the error text. The JSON builders make server records; a
// test either routes them as an answer or decodes them into the client's lists beforehand, to see
// whether the load replaces, empties or keeps them. `SignedIn` clears the recorded requests after
// signing in, so what the server lists afterwards belongs to the load under test. A `BusyTrail`
// has to be created just before the load it watches.
Q_DECLARE_METATYPE(tarnel::testing::Reply)
Q_DECLARE_METATYPE(tarnel::AgentWorkspacePage)

namespace {

// Searching patients takes both rights: with `appointments.read` alone the contacts page makes no
// request. The tenant must have the module as well, which the constant below adds.
const QStringList patientRights{"appointments.read", "appointments.book"};
const QJsonObject appointmentsTenant = capabilities({"appointments"}, {"appointments"});

// Like the other builders here, it varies nothing but the id, so a kept list and a replaced one
// are told apart by ids such as h1 and h9.
QJsonObject historyCall(const QString &id)
{
    return {{"id", id}, {"direction", "inbound"}, {"from", "3001234567"}, {"to", "1001"}, {"state", "ended"},
        {"createdAt", "2025-03-01T10:00:00Z"}};
}

QJsonObject contact(const QString &id)
{
    return {{"id", id}, {"phone", "3001234567"}, {"name", "Ana"}, {"company", ""}, {"email", ""}, {"version", 1}};
}

QJsonObject patient(const QString &id)
{
    return {{"id", id}, {"documentType", "CC"}, {"documentNumber", "123"}, {"firstName", "Ana"}, {"lastName", "Pérez"},
        {"sex", "F"}, {"birthDate", "1990-01-01"}, {"phones", QJsonArray{}}, {"dataConsent", true},
        {"smsConsent", false}, {"version", 1}};
}

QJsonObject booking(const QString &id)
{
    return {{"id", id}, {"patientId", "p1"}, {"patientName", "Ana Pérez"}, {"document", "CC 123"},
        {"doctorName", "Dr. Ruiz"}, {"specialty", "Medicina general"}, {"site", "Centro"},
        {"startsAt", "2025-03-02T13:00:00Z"}, {"endsAt", "2025-03-02T13:20:00Z"}, {"status", "booked"}, {"reason", ""},
        {"cancelReason", ""}, {"callerPhone", "3001234567"}, {"needsRelocation", false}, {"createdByName", "Ana"},
        {"createdAt", "2025-03-01T10:00:00Z"}, {"version", 1}};
}

// The call sits in a nested object beside its `attempts`, so the id passed in is that of the call;
// the entry around it has none.
QJsonObject callback(const QString &id)
{
    const QJsonObject call{{"id", id}, {"from", "3001234567"}, {"to", "1001"}, {"direction", "inbound"},
        {"createdAt", "2025-03-01T10:00:00Z"}, {"contactPhone", "3001234567"}};
    return {{"call", call}, {"attempts", QJsonArray{}}};
}

QJsonArray arrayOf(const QList<QJsonObject> &items)
{
    QJsonArray array;
    for (const QJsonObject &item : items)
        array.append(item);
    return array;
}

// Builds the records through T's own `fromJson`, which T must provide. Lists put into the client
// by a test thus have the same form as loaded ones and can be compared with them directly.
template <typename T> QList<T> decoded(const QList<QJsonObject> &items)
{
    QList<T> out;
    for (const QJsonObject &item : items)
        out.append(T::fromJson(item));
    return out;
}

// Every value `busy` takes during one load.
struct BusyTrail {
    QList<bool> values;
    // Appends at each notification, so {true, false} means the flag went on once and off once.
    // Subscribing records nothing by itself, and the starting value is not in the list. The
    // callback holds the address of this trail, so the object must stay in place while the client
    // can change the flag.
    BusyTrail(QObject *context, PBXClient &client)
    {
        client.agentWorkspaceBusy.subscribe(
            context, [this, &client] { values.append(client.agentWorkspaceBusy.get()); });
    }
};

} // namespace

class TestAgentWorkspace : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The period runs from the day before today to 60 days after today, by the date in Bogota. On
    // 1 March that is 28 February to 30 April, since 1 March plus 60 days is 30 April.
    void attentionsPeriod_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("path");
        const QTimeZone bogota("America/Bogota");
        QTest::newRow("1 March in Bogota") << QDateTime(QDate(2025, 3, 1), QTime(12, 0), bogota)
                                           << "/appointments/bookings?from=2025-02-28&to=2025-04-30";
        // 03:00 UTC is 22:00 of the previous day in Bogota. Today is therefore 28 February, and
        // both ends move back one day, to 27 February and 29 April.
        QTest::newRow("already 1 March in UTC, still 28 February in Bogota") << QDateTime(
            QDate(2025, 3, 1), QTime(3, 0), QTimeZone::utc()) << "/appointments/bookings?from=2025-02-27&to=2025-04-29";
        QTest::newRow("year change") << QDateTime(QDate(2025, 1, 1), QTime(0, 0), bogota)
                                     << "/appointments/bookings?from=2024-12-31&to=2025-03-02";
    }

    void attentionsPeriod()
    {
        QFETCH(QDateTime, now);
        QFETCH(QString, path);
        QCOMPARE(agentworkspace::attentionsPath(now), path);
    }

    // The text is trimmed at both ends and then percent-encoded as UTF-8, so an inner blank
    // becomes %20 and ñ becomes the two bytes %C3%B1.
    void searchValue_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("value");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("blanks only") << " \n\t "
                                     << "";
        QTest::newRow("trimmed") << "  555 \n"
                                 << "555";
        QTest::newRow("unreserved kept") << "a-b.c_d~e"
                                         << "a-b.c_d~e";
        // Left as they are, & would start another query item, + may be read as a blank and # would
        // cut off the rest as a fragment.
        QTest::newRow("query characters") << "a&b=c+d#e"
                                          << "a%26b%3Dc%2Bd%23e";
        QTest::newRow("inner blank and accent") << "Ana Pérez"
                                                << "Ana%20P%C3%A9rez";
        QTest::newRow("ñ") << "ñ"
                           << "%C3%B1";
    }

    void searchValue()
    {
        QFETCH(QString, search);
        QFETCH(QString, value);
        QCOMPARE(agentworkspace::searchValue(search), value);
    }

    // The appointments page loads nothing here, yet it behaves like the others around the load:
    // the flag goes on and off and the old error is cleared. No request is sent and the history
    // list stays.
    void appointmentsPageChangesNoList()
    {
        SignedIn session(member("u1", {"history.read"}));
        QVERIFY(session.signedIn);
        const QList<WorkspaceHistoryCall> calls = decoded<WorkspaceHistoryCall>({historyCall("h1")});
        session.client->workspaceHistory.set(calls);
        // A leftover error to be cleared; without it the empty text at the end would prove
        // nothing.
        session.client->agentWorkspaceError.set(QStringLiteral("antes"));
        BusyTrail busy(this, *session.client);

        QVERIFY(awaitTask(session.client->loadAgentWorkspace(AgentWorkspacePage::appointments)).succeeded());
        QCOMPARE(busy.values, (QList<bool>{true, false}));
        QCOMPARE(session.client->agentWorkspaceError.get(), QString());
        QCOMPARE(session.client->workspaceHistory.get(), calls);
        QVERIFY(session.server.requests().isEmpty());
    }

    // `path` is the route without its query, and `target` holds the exact bytes the server must
    // receive. An empty search in history or CRM contacts keeps the question mark with nothing
    // behind it.
    void pagesRequested_data()
    {
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<QJsonObject>("tenant");
        QTest::addColumn<AgentWorkspacePage>("page");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QJsonObject>("answer");

        // The answer offers `next`, but the test allows a single request: a load takes the first
        // page and does not follow on.
        const QJsonObject histories{{"calls", arrayOf({historyCall("h1"), historyCall("h2")})}, {"next", "n2"}};
        // The page is wrapped in `AgentWorkspacePage(...)` because QTest requires a value of
        // exactly the column's type, and the bare enumerator has another.
        QTest::newRow("history, empty search")
            << QStringList{"history.read"} << QJsonObject{} << AgentWorkspacePage(AgentWorkspacePage::history) << ""
            << "/api/history" << QByteArray("/api/history?") << histories;
        QTest::newRow("history, search with blanks")
            << QStringList{"history.read"} << QJsonObject{} << AgentWorkspacePage(AgentWorkspacePage::history)
            << " 555 "
            << "/api/history" << QByteArray("/api/history?number=555") << histories;
        QTest::newRow("history, search that would add a query item")
            << QStringList{"history.read"} << QJsonObject{} << AgentWorkspacePage(AgentWorkspacePage::history)
            << "1&limit=5"
            << "/api/history" << QByteArray("/api/history?number=1%26limit%3D5") << histories;
        // One typed ñ is sent, although the single letter a in `pagesWithoutPermission_data` is
        // not. The minimum for patients is therefore not a count of typed letters: ñ takes two
        // bytes in UTF-8 and six characters as %C3%B1.
        QTest::newRow("patients, ñ") << patientRights << appointmentsTenant
                                     << AgentWorkspacePage(AgentWorkspacePage::contacts) << "ñ"
                                     << "/api/appointments/patients"
                                     << QByteArray("/api/appointments/patients?q=%C3%B1")
                                     << QJsonObject{{"patients", arrayOf({patient("p1")})}};
        QTest::newRow("patients, two letters")
            << patientRights << appointmentsTenant << AgentWorkspacePage(AgentWorkspacePage::contacts) << "an"
            << "/api/appointments/patients" << QByteArray("/api/appointments/patients?q=an")
            << QJsonObject{{"patients", arrayOf({patient("p1"), patient("p2")})}};
        QTest::newRow("crm contacts, empty search")
            << QStringList{"crm.read"} << QJsonObject{} << AgentWorkspacePage(AgentWorkspacePage::contacts) << ""
            << "/api/crm/contacts" << QByteArray("/api/crm/contacts?")
            << QJsonObject{{"contacts", arrayOf({contact("k1")})}, {"next", "x"}};
        QTest::newRow("crm contacts, name") << QStringList{"crm.read"} << QJsonObject{}
                                            << AgentWorkspacePage(AgentWorkspacePage::contacts) << "Ana Pérez"
                                            << "/api/crm/contacts" << QByteArray("/api/crm/contacts?q=Ana%20P%C3%A9rez")
                                            << QJsonObject{{"contacts", arrayOf({contact("k1")})}};
        // The callbacks page takes no search, so the text given must not appear in the target.
        QTest::newRow("callbacks") << QStringList{"callbacks.read"} << QJsonObject{}
                                   << AgentWorkspacePage(AgentWorkspacePage::callbacks) << "ignored"
                                   << "/api/callbacks" << QByteArray("/api/callbacks")
                                   << QJsonObject{{"entries", arrayOf({callback("c1")})}, {"more", true}};
    }

    void pagesRequested()
    {
        QFETCH(QStringList, permissions);
        QFETCH(QJsonObject, tenant);
        QFETCH(AgentWorkspacePage, page);
        QFETCH(QString, search);
        QFETCH(QString, path);
        QFETCH(QByteArray, target);
        QFETCH(QJsonObject, answer);
        SignedIn session(member("u1", permissions), tenant);
        QVERIFY(session.signedIn);
        session.server.route("GET", path, Reply::json(200, answer));
        // The other list of the contacts pair is emptied by a contacts load.
        session.client->appointmentPatients.set(decoded<AppointmentPatient>({patient("old")}));
        session.client->workspaceContacts.set(decoded<WorkspaceContact>({contact("old")}));
        session.client->pendingCallbackKeys.set({QStringLiteral("old")});
        BusyTrail busy(this, *session.client);

        QVERIFY(awaitTask(session.client->loadAgentWorkspace(page, search)).succeeded());
        const QList<Request> requests = session.server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].target, target);
        QCOMPARE(busy.values, (QList<bool>{true, false}));
        QCOMPARE(session.client->agentWorkspaceError.get(), QString());

        const PBXClient &client = *session.client;
        // The expected list is decoded from the routed answer with `fromJson`, so the test checks
        // which property receives which list, not the decoding itself.
        switch (page.value()) {
        case AgentWorkspacePage::history:
            QCOMPARE(client.workspaceHistory.get(), WorkspaceHistoryPage::fromJson(answer).calls);
            break;
        case AgentWorkspacePage::callbacks: {
            const QList<WorkspaceCallbackEntry> entries = WorkspaceCallbackList::fromJson(answer).entries;
            QCOMPARE(client.workspaceCallbacks.get(), entries);
            QCOMPARE(client.pendingCallbackKeys.get(), CallbackGroups::pendingKeys(entries));
            break;
        }
        case AgentWorkspacePage::contacts:
            // `appointmentsAllowed` tells which list the contacts page fills, patients or CRM
            // contacts. The other one held an old entry and must end up empty.
            if (client.appointmentsAllowed()) {
                QCOMPARE(client.appointmentPatients.get(), AppointmentPatientList::fromJson(answer).patients);
                QVERIFY(client.workspaceContacts.get().isEmpty());
            } else {
                QCOMPARE(client.workspaceContacts.get(), WorkspaceContactPage::fromJson(answer).contacts);
                QVERIFY(client.appointmentPatients.get().isEmpty());
            }
            break;
        // Attentions has its own test because its target depends on the date, and the appointments
        // page sends nothing; a row for either would fail here.
        default:
            QFAIL("page without a table row");
        }
    }

    void attentionsRequested()
    {
        SignedIn session(member("u1", {"appointments.read"}), appointmentsTenant);
        QVERIFY(session.signedIn);
        session.server.route(
            "GET", "/api/appointments/bookings", Reply::json(200, QJsonObject{{"bookings", arrayOf({booking("b1")})}}));
        // The load works with the real time, so the date in Bogota may change while it runs. The
        // path is computed before and after, and one of the two must match.
        const QString before = agentworkspace::attentionsPath(QDateTime::currentDateTimeUtc());
        QVERIFY(awaitTask(session.client->loadAgentWorkspace(AgentWorkspacePage::attentions)).succeeded());
        const QString after = agentworkspace::attentionsPath(QDateTime::currentDateTimeUtc());

        const QList<Request> requests = session.server.requests();
        QCOMPARE(requests.size(), 1);
        const QString target = QString::fromUtf8(requests[0].target);
        QVERIFY2(
            target == QStringLiteral("/api") + before || target == QStringLiteral("/api") + after, qPrintable(target));
        QCOMPARE(session.client->appointmentBookings.get(), decoded<AppointmentBooking>({booking("b1")}));
    }

    // `emptied` names the lists the load must clear; the others must keep their entry. The rows
    // send no request: a page that may not be loaded ends empty instead of showing what was there.
    void pagesWithoutPermission_data()
    {
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<QJsonObject>("tenant");
        QTest::addColumn<AgentWorkspacePage>("page");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("emptied");

        const QJsonObject none;
        QTest::newRow("attentions without the module")
            << QStringList{"appointments.read"} << none << AgentWorkspacePage(AgentWorkspacePage::attentions) << ""
            << QStringList{"bookings"};
        QTest::newRow("callbacks without callbacks.read")
            << QStringList{"phone.use"} << none << AgentWorkspacePage(AgentWorkspacePage::callbacks) << ""
            << QStringList{"callbacks"};
        QTest::newRow("history without history.read")
            << QStringList{"phone.use"} << none << AgentWorkspacePage(AgentWorkspacePage::history) << "555"
            << QStringList{"history"};
        QTest::newRow("contacts without rights")
            << QStringList{"appointments.read"} << appointmentsTenant
            << AgentWorkspacePage(AgentWorkspacePage::contacts) << "ana" << QStringList{"patients", "contacts"};
        // Trimmed, the search is the single letter a, too short to send. Patients are cleared but
        // CRM contacts keep their entry, unlike after a patient search that was answered.
        QTest::newRow("patients, one letter")
            << patientRights << appointmentsTenant << AgentWorkspacePage(AgentWorkspacePage::contacts) << " a "
            << QStringList{"patients"};
        QTest::newRow("patients, no search")
            << patientRights << appointmentsTenant << AgentWorkspacePage(AgentWorkspacePage::contacts) << ""
            << QStringList{"patients"};
    }

    void pagesWithoutPermission()
    {
        QFETCH(QStringList, permissions);
        QFETCH(QJsonObject, tenant);
        QFETCH(AgentWorkspacePage, page);
        QFETCH(QString, search);
        QFETCH(QStringList, emptied);
        SignedIn session(member("u1", permissions), tenant);
        QVERIFY(session.signedIn);
        PBXClient &client = *session.client;
        // Fills the five lists first, so that an empty one afterwards was emptied by the load and
        // a filled one was kept.
        client.appointmentBookings.set(decoded<AppointmentBooking>({booking("b1")}));
        client.workspaceCallbacks.set(decoded<WorkspaceCallbackEntry>({callback("c1")}));
        client.pendingCallbackKeys.set({QStringLiteral("k1")});
        client.workspaceHistory.set(decoded<WorkspaceHistoryCall>({historyCall("h1")}));
        client.appointmentPatients.set(decoded<AppointmentPatient>({patient("p1")}));
        client.workspaceContacts.set(decoded<WorkspaceContact>({contact("k1")}));
        client.agentWorkspaceError.set(QStringLiteral("antes"));
        BusyTrail busy(this, client);

        QVERIFY(awaitTask(client.loadAgentWorkspace(page, search)).succeeded());
        QVERIFY(session.server.requests().isEmpty());
        QCOMPARE(busy.values, (QList<bool>{true, false}));
        QCOMPARE(client.agentWorkspaceError.get(), QString());
        QCOMPARE(client.appointmentBookings->isEmpty(), emptied.contains("bookings"));
        QCOMPARE(client.workspaceCallbacks->isEmpty(), emptied.contains("callbacks"));
        QCOMPARE(client.workspaceHistory->isEmpty(), emptied.contains("history"));
        QCOMPARE(client.appointmentPatients->isEmpty(), emptied.contains("patients"));
        QCOMPARE(client.workspaceContacts->isEmpty(), emptied.contains("contacts"));
        // The pending keys are the background refresh's to change.
        QCOMPARE(client.pendingCallbackKeys.get(), (QSet<QString>{QStringLiteral("k1")}));
    }

    // Three ways to fail: a status without a body, where the text is built from the code; a status
    // with the server's own text, which is shown; and a 200 whose JSON lacks `calls`, where the
    // missing field is named.
    void failedLoadKeepsTheList_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("error");
        QTest::newRow("status") << Reply::json(500, QByteArray()) << "PBX respondió HTTP 500.";
        QTest::newRow("error text") << Reply::json(403, QByteArray("{\"error\":\"Sin historial.\"}"))
                                    << "Sin historial.";
        QTest::newRow("malformed") << Reply::json(200, QByteArray("{\"next\":null}"))
                                   << "La respuesta del servidor no tiene el formato esperado: el campo «calls» falta.";
    }

    void failedLoadKeepsTheList()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, error);
        SignedIn session(member("u1", {"history.read"}));
        QVERIFY(session.signedIn);
        session.server.route(
            "GET", "/api/history", Reply::json(200, QJsonObject{{"calls", arrayOf({historyCall("h1")})}}));
        // This load must succeed to put h1 in the list. The trail is created after it and so
        // records the failing load alone.
        QVERIFY(awaitTask(session.client->loadAgentWorkspace(AgentWorkspacePage::history)).succeeded());
        const QList<WorkspaceHistoryCall> shown = session.client->workspaceHistory.get();
        QCOMPARE(shown.size(), 1);

        session.server.route("GET", "/api/history", reply);
        BusyTrail busy(this, *session.client);
        // The task succeeds even though the load fails. The failure is reported through
        // `agentWorkspaceError`, so a caller that looks at the outcome alone does not see it.
        QVERIFY(awaitTask(session.client->loadAgentWorkspace(AgentWorkspacePage::history)).succeeded());
        QCOMPARE(session.client->workspaceHistory.get(), shown);
        QCOMPARE(session.client->agentWorkspaceError.get(), error);
        QCOMPARE(busy.values, (QList<bool>{true, false}));
    }

    // Both causes are crossed with an answer and a failure, since the overtaken load must write
    // neither the list in one case nor the error in the other.
    void loadOfAnotherSessionChangesNothing_data()
    {
        QTest::addColumn<bool>("reset");
        QTest::addColumn<Reply>("reply");
        QTest::newRow("signed in again, answer") << true << Reply::json(200, QJsonObject{{"calls", QJsonArray{}}});
        QTest::newRow("signed in again, failure") << true << Reply::json(500, QByteArray());
        QTest::newRow("company changed, answer") << false << Reply::json(200, QJsonObject{{"calls", QJsonArray{}}});
        QTest::newRow("company changed, failure") << false << Reply::json(500, QByteArray());
    }

    void loadOfAnotherSessionChangesNothing()
    {
        QFETCH(bool, reset);
        QFETCH(Reply, reply);
        SignedIn session(member("u1", {"history.read"}));
        QVERIFY(session.signedIn);
        PBXClient &client = *session.client;
        // The 300 ms delay leaves time to change the session while the load is still waiting for
        // its answer.
        session.server.route("GET", "/api/history", reply.after(std::chrono::milliseconds(300)));
        auto pending = startTask(client.loadAgentWorkspace(AgentWorkspacePage::history));
        QVERIFY(session.server.waitForRequests(1));
        if (reset)
            session.signInAgain(member("u2", {"history.read"}));
        else
            client.companySlug.set(QStringLiteral("other"));
        // Plays the part of what the new session shows. The late answer carries an empty list, so
        // a write from it would be visible.
        const QList<WorkspaceHistoryCall> before = decoded<WorkspaceHistoryCall>({historyCall("h9")});
        client.workspaceHistory.set(before);
        const bool busyBefore = client.agentWorkspaceBusy.get();
        // Subscribed after the set-up, so the count covers the overtaken load alone. It includes
        // the busy flag, which that load must not switch off either.
        int writes = 0;
        client.workspaceHistory.subscribe(this, [&] { ++writes; });
        client.agentWorkspaceBusy.subscribe(this, [&] { ++writes; });
        client.agentWorkspaceError.subscribe(this, [&] { ++writes; });

        QVERIFY(pending.wait());
        QVERIFY(pending.outcome().succeeded());
        QCOMPARE(writes, 0);
        QCOMPARE(client.workspaceHistory.get(), before);
        // Only a reset clears the flag; a changed company alone leaves it as the overtaken load set it.
        QCOMPARE(busyBefore, !reset);
    }
};

QTEST_GUILESS_MAIN(TestAgentWorkspace)
#include "tst_agentworkspace.moc"
