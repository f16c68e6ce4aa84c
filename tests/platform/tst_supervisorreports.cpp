// Supervisor reports against the stand-in platform: the five sections of a load, stale loads, today's report
// and the workbook exports with their checks and size limit.

#include "models/supervisor/fixtures.h"
#include "platformfixture.h"

#include <QTest>

#include <chrono>

using namespace fixture;
using namespace std::chrono_literals;

// Signs a client in with chosen permissions, then loads or exports reports and compares the
// client's fields with the requests that reached the server. Rig holds the server, the client and
// the temporary directory of one test, and clears the request log after signing in, so counts
// start at zero. Section loads report failures per section in reportErrors, today's report uses
// the general error field, and exports fail through the task's outcome. Several tests fill the
// fields with old data first, to tell a cleared field from one that was never set.
Q_DECLARE_METATYPE(tarnel::testing::Reply)
Q_DECLARE_METATYPE(tarnel::ReportExport)

namespace {

// One text covers an outdated supervision key and either missing permission.
const QString exportRefused = QStringLiteral("Tu sesión no permite exportar este reporte.");
// One text covers both a wrong content type and a file over the limit, so the rows for the two
// cases differ by their input alone.
const QString notAWorkbook = QStringLiteral("PBX no entregó un archivo Excel válido dentro del límite de tamaño.");
const QByteArray workbookType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// The figures agree with each other: 8 answered and 2 unanswered make 10 calls, as do 7 inbound
// and 3 outbound, and 8 of 10 gives the rate of 80.
QJsonObject metrics()
{
    return fixtures::object("{'calls':10,'answered':8,'unanswered':2,'inbound':7,'outbound':3,'averageTalk':95.5,"
                            "'answerRate':80}");
}

// The from field doubles as a marker. Tests put "old", "late" or an agent's extension there to
// recognise which answer a stored report came from.
QJsonObject reportJson(const QString &from)
{
    QJsonObject o{{"from", from}, {"to", "2026-01-31"}};
    o.insert(QStringLiteral("total"), metrics());
    return o;
}

// The agent list is empty, but the total row is filled in with all its counters so that the
// section decodes.
QJsonObject agentStatesJson()
{
    QJsonObject o = fixtures::object("{'from':'2026-01-01','to':'2026-01-31','agents':[],'interrupted':0}");
    o.insert(QStringLiteral("total"),
        fixtures::object("{'extension':'','name':'Total','onlineSeconds':1,'availableSeconds':1,"
                         "'pausedSeconds':0,'wrapupSeconds':0,'ringingSeconds':0,'activeSeconds':0,'pauses':0,"
                         "'calls':0}"));
    return o;
}

QJsonObject overflowsJson()
{
    return fixtures::object("{'from':'2026-01-01','to':'2026-01-31','timezone':'America/Bogota','total':0,"
                            "'callback':0,'extension':0,'hangup':0,'answered':0,'rows':[]}");
}

// One agent, so loadSections expects a list of size 1 when this section answers.
const QByteArray agentsJson = "[{\"extension\":\"1001\",\"name\":\"Ana\"}]";
// The second extension is an empty object, and the directory still has to decode with it.
const QByteArray directoryJson = "{\"extensions\":[{\"binding\":{\"expiresAt\":\"2030-01-01T00:00:00Z\"}},{}]}";

// Valid as it stands. Tests that need an invalid query spoil one thing in it: the order of the
// dates or the agent.
ReportQuery query(const QString &agent = QString())
{
    return ReportQuery{QStringLiteral("2026-01-01"), QStringLiteral("2026-01-31"), agent, QStringLiteral("day")};
}

struct Rig {
    // The result of the sign-in is kept in a field because QVERIFY just returns from the function
    // it stands in; used here it would leave the constructor and let the test go on. Tests check
    // signedIn first.
    explicit Rig(const QStringList &permissions, PBXClientOptions options = {})
    {
        client = makeClient(dir, false, options);
        routeSignIn(server, user(QStringLiteral("u1"), permissions));
        signedIn = signIn(*client, server);
        // Drops the requests of the sign-in, so the tests can wait for and count their own from
        // zero.
        server.clearRequests();
    }

    // Every report route answers; `failing` paths answer 500 with an error text.
    void routeReports(const QStringList &failing = {})
    {
        // Captures the list by reference, which is fine because the lambda is used within this
        // call and the server receives finished replies.
        const auto answer = [&failing](const QString &path, const QByteArray &body) {
            return failing.contains(path) ? Reply::json(500, QByteArray("{\"error\":\"Falla.\"}"))
                                          : Reply::json(200, body);
        };
        server.route("GET", "/api/reports", answer("/api/reports", bytes(reportJson("2026-01-01"))));
        server.route("GET", "/api/reports/agent-states", answer("/api/reports/agent-states", bytes(agentStatesJson())));
        server.route("GET", "/api/reports/overflows", answer("/api/reports/overflows", bytes(overflowsJson())));
        server.route("GET", "/api/reports/agents", answer("/api/reports/agents", agentsJson));
        server.route("GET", "/api/sip/extensions", answer("/api/sip/extensions", directoryJson));
    }

    // Members are destroyed in reverse order, so the client goes first, while the server and the
    // directory it uses still exist.
    QTemporaryDir dir;
    TestPlatform server;
    std::unique_ptr<PBXClient> client;
    bool signedIn = false;
};

const QStringList reader = {QStringLiteral("reports.read")};
// Exporting takes both permissions; exportRefusedBeforeSending shows that neither is enough alone.
const QStringList exporter = {QStringLiteral("reports.read"), QStringLiteral("reports.export")};

} // namespace

class TestSupervisorReports : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loadSections_data()
    {
        QTest::addColumn<QStringList>("failing");
        // Grants sip.read_all in addition, which makes the load ask for the SIP directory too.
        QTest::addColumn<bool>("directory");
        // Compared with the keys of a QMap, which come out sorted, so the names in a row have to
        // be in ascending order.
        QTest::addColumn<QStringList>("errorKeys");

        QTest::newRow("every section answers") << QStringList() << false << QStringList();
        QTest::newRow("overflows fail") << QStringList{"/api/reports/overflows"} << false << QStringList{"Desbordes"};
        QTest::newRow("agent list fails") << QStringList{"/api/reports/agents"} << false << QStringList{"Agentes"};
        // Three failures leave three separate entries, and the agent list still loads. One failing
        // section does not stop the others.
        QTest::newRow("three report sections fail") << QStringList{"/api/reports", "/api/reports/agent-states",
            "/api/reports/overflows"} << false << QStringList{"Desbordes", "Indicadores", "Tiempos de agentes"};
        QTest::newRow("with the SIP directory") << QStringList() << true << QStringList();
        // The directory is an extra: when it fails, its field stays empty but no error entry is
        // made.
        QTest::newRow("SIP directory fails without an entry")
            << QStringList{"/api/sip/extensions"} << true << QStringList();
    }

    void loadSections()
    {
        QFETCH(QStringList, failing);
        QFETCH(bool, directory);
        QFETCH(QStringList, errorKeys);
        Rig rig(directory ? QStringList{"reports.read", "sip.read_all"} : reader);
        QVERIFY(rig.signedIn);
        rig.routeReports(failing);
        // An agent from before the load. If the agent list fails, the expected size of 0 shows
        // that the old entry was removed and not kept.
        rig.client->reportAgents.set({ReportAgent{QStringLiteral("9"), QStringLiteral("Antes")}});

        // The task succeeds even when sections fail, since their errors go to reportErrors.
        QVERIFY(awaitTask(rig.client->loadSupervisorReports(query(QStringLiteral("1001")))).succeeded());

        const auto failed = [&failing](const char *path) { return failing.contains(QString::fromLatin1(path)); };
        QCOMPARE(rig.client->reportErrors->keys(), errorKeys);
        for (const QString &key : errorKeys)
            QCOMPARE(rig.client->reportErrors->value(key), QStringLiteral("Falla."));
        QCOMPARE(rig.client->report->has_value(), !failed("/api/reports"));
        QCOMPARE(rig.client->agentStates->has_value(), !failed("/api/reports/agent-states"));
        QCOMPARE(rig.client->overflows->has_value(), !failed("/api/reports/overflows"));
        QCOMPARE(rig.client->reportAgents->size(), failed("/api/reports/agents") ? 0 : 1);
        QCOMPARE(rig.client->supervisorSIP->has_value(), directory && !failed("/api/sip/extensions"));
        // Without sip.read_all the directory is not even requested, so a user who may not read it
        // causes no refused call.
        QCOMPARE(rig.server.requests("GET", "/api/sip/extensions").size(), directory ? 1 : 0);
        // The query counts as applied and the update time is set even when some sections failed.
        QCOMPARE(rig.client->appliedReportQuery.get(), std::optional(query(QStringLiteral("1001"))));
        QVERIFY(rig.client->reportsUpdatedAt->has_value());
        QCOMPARE(rig.client->reportsLoading.get(), false);

        const QList<Request> reports = rig.server.requests("GET", "/api/reports");
        QCOMPARE(reports.size(), 1);
        // The raw target is compared, so the order of the parameters matters too. The agent list
        // below is requested without any.
        QCOMPARE(reports[0].target, QByteArray("/api/reports?from=2026-01-01&to=2026-01-31&agent=1001&group=day"));
        QCOMPARE(rig.server.requests("GET", "/api/reports/agent-states")[0].target,
            QByteArray("/api/reports/agent-states?from=2026-01-01&to=2026-01-31&agent=1001&group=day"));
        QCOMPARE(rig.server.requests("GET", "/api/reports/agents")[0].target, QByteArray("/api/reports/agents"));
    }

    // An invalid query is caught before sending. It clears the old report and leaves a single
    // entry that belongs to the query and not to a section.
    void invalidQuery()
    {
        Rig rig(reader);
        QVERIFY(rig.signedIn);
        rig.routeReports();
        rig.client->report.set(Report::fromJson(reportJson("old")));
        ReportQuery reversed = query();
        // Swapping gives a range from 31 January back to 1 January, which validation must refuse.
        std::swap(reversed.from, reversed.to);

        QVERIFY(awaitTask(rig.client->loadSupervisorReports(reversed)).succeeded());
        const QMap<QString, QString> expected = {{QStringLiteral("Consulta"),
            QStringLiteral("Revisa las fechas (hasta 367 días), la extensión y la agrupación del reporte.")}};
        QCOMPARE(rig.client->reportErrors.get(), expected);
        QCOMPARE(rig.client->report.get(), std::nullopt);
        QCOMPARE(rig.client->appliedReportQuery.get(), std::nullopt);
        QCOMPARE(rig.client->reportsUpdatedAt.get(), std::nullopt);
        QCOMPARE(rig.client->reportsLoading.get(), false);
        // Gives a request sent late the time to show up before the log is checked.
        QTest::qWait(20);
        QVERIFY(rig.server.requests().isEmpty());
    }

    // Without reports.read the load returns early: it empties the sections, so data from earlier
    // permissions does not stay visible, and sends nothing.
    void withoutPermission()
    {
        Rig rig({QStringLiteral("phone.use")});
        QVERIFY(rig.signedIn);
        rig.client->report.set(Report::fromJson(reportJson("old")));
        rig.client->overflows.set(OverflowReport::fromJson(overflowsJson()));
        rig.client->reportAgents.set({ReportAgent{QStringLiteral("9"), QStringLiteral("Antes")}});
        rig.client->reportErrors.set({{QStringLiteral("Agentes"), QStringLiteral("x")}});
        // Set by hand to show that the early return does not touch the flag. It is still true at
        // the end.
        rig.client->reportsLoading.set(true);

        QVERIFY(awaitTask(rig.client->loadSupervisorReports(query())).succeeded());
        QCOMPARE(rig.client->report.get(), std::nullopt);
        QCOMPARE(rig.client->overflows.get(), std::nullopt);
        QVERIFY(rig.client->reportAgents->isEmpty());
        // Only the sections are cleared; the rest is left as it was.
        QCOMPARE(rig.client->reportErrors->size(), 1);
        QCOMPARE(rig.client->reportsLoading.get(), true);
        QTest::qWait(20);
        QVERIFY(rig.server.requests().isEmpty());
    }

    // Covers both orders in which two overlapping loads can end. In each the second load's data
    // must remain.
    void newestLoadWins_data()
    {
        QTest::addColumn<bool>("firstIsSlow");
        QTest::newRow("first answers last") << true;
        QTest::newRow("first answers first") << false;
    }

    void newestLoadWins()
    {
        QFETCH(bool, firstIsSlow);
        Rig rig(reader);
        QVERIFY(rig.signedIn);
        rig.routeReports();
        // The call report tells the two loads apart by the agent they asked for; the slow one is held back
        // until the other has been applied.
        const QString slowAgent = firstIsSlow ? QStringLiteral("1001") : QStringLiteral("1002");
        // Copies the agent into the report's from field, so the stored report tells which load it
        // belongs to. This replaces the route set by routeReports and must come after it.
        rig.server.route("GET", "/api/reports", [slowAgent](const Request &request) {
            const QString agent = request.queryValue(QStringLiteral("agent"));
            Reply reply = Reply::json(200, bytes(reportJson(agent)));
            if (agent == slowAgent)
                reply.after(300ms);
            return reply;
        });
        rig.client->reportAgents.set({ReportAgent{QStringLiteral("9"), QStringLiteral("Antes")}});

        auto first = startTask(rig.client->loadSupervisorReports(query(QStringLiteral("1001"))));
        // Four requests make up one load here: calls, agent states, overflows and agents, with no
        // directory because the user lacks sip.read_all. Once they have arrived, the first load is
        // under way and the second really overlaps it.
        QVERIFY(rig.server.waitForRequests(4));
        auto second = startTask(rig.client->loadSupervisorReports(query(QStringLiteral("1002"))));
        // While a load runs, the earlier agent list stays and the report is cleared.
        QCOMPARE(rig.client->reportAgents->first().name, QStringLiteral("Antes"));
        QCOMPARE(rig.client->report.get(), std::nullopt);

        // With the first load slow, 1002 is applied and the late 1001 must not overwrite it.
        // Otherwise the first load ends early and must neither store its report nor clear the
        // loading flag.
        if (firstIsSlow) {
            QVERIFY(second.wait());
            QCOMPARE(rig.client->reportsLoading.get(), false);
            QCOMPARE(rig.client->report->value().from, QStringLiteral("1002"));
            QVERIFY(first.wait());
        } else {
            QVERIFY(first.wait());
            // The first load is over but the newest owns the flag.
            QCOMPARE(rig.client->reportsLoading.get(), true);
            QCOMPARE(rig.client->report.get(), std::nullopt);
            QVERIFY(second.wait());
        }
        QCOMPARE(rig.client->reportsLoading.get(), false);
        QCOMPARE(rig.client->report->value().from, QStringLiteral("1002"));
        QCOMPARE(rig.client->appliedReportQuery.get(), std::optional(query(QStringLiteral("1002"))));
    }

    // A sign-out in the middle of a load clears the loading flag at once. The load then ends
    // without storing its data, its query or an error.
    void resetDuringLoad()
    {
        Rig rig(reader);
        QVERIFY(rig.signedIn);
        rig.routeReports();
        rig.server.route("GET", "/api/reports", Reply::json(200, bytes(reportJson("late"))).after(300ms));
        auto load = startTask(rig.client->loadSupervisorReports(query()));
        // All four requests are on their way before the sign-out, so the report held back by 300
        // ms is the one that comes too late.
        QVERIFY(rig.server.waitForRequests(4));
        QVERIFY(awaitTask(rig.client->logout()).succeeded());
        QCOMPARE(rig.client->reportsLoading.get(), false);
        QVERIFY(load.wait());
        QCOMPARE(rig.client->report.get(), std::nullopt);
        QCOMPARE(rig.client->appliedReportQuery.get(), std::nullopt);
        QVERIFY(rig.client->reportErrors->isEmpty());
        QCOMPARE(rig.client->reportsLoading.get(), false);
    }

    // The expected column holds either "bytes N" for a file of N bytes or the exact error message.
    void exportAnswers_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("expected");

        // Taken from the options' default, so these rows do not depend on its value.
        const qint64 standard = PBXClientOptions().maxExportBytes;
        // Ten bytes: PK, the two escaped bytes, a space and the five letters of "libro".
        QTest::newRow("workbook") << Reply::raw(200, "PK\x03\x04 libro", workbookType) << standard << "bytes 10";
        // An empty body passes. The type and the limit are checked, not the content.
        QTest::newRow("empty workbook") << Reply::raw(200, {}, workbookType) << standard << "bytes 0";
        // A parameter after the type is ignored in the comparison.
        QTest::newRow("workbook type with a parameter")
            << Reply::raw(200, "PK", workbookType + "; charset=binary") << standard << "bytes 2";
        // The type is compared with its case, so the same type in capitals is refused.
        QTest::newRow("workbook type in capitals")
            << Reply::raw(200, "PK", workbookType.toUpper()) << standard << notAWorkbook;
        // A 200 alone does not make a workbook; any other type is refused whatever the body holds.
        QTest::newRow("JSON instead of a workbook") << Reply::json(200, QByteArray("{}")) << standard << notAWorkbook;
        QTest::newRow("no content type") << Reply::raw(200, "PK", {}) << standard << notAWorkbook;
        // The limit is inclusive: 1000 bytes pass and 1001 do not.
        QTest::newRow("exactly the limit")
            << Reply::raw(200, QByteArray(1000, 'x'), workbookType) << qint64(1000) << "bytes 1000";
        QTest::newRow("one byte above the limit")
            << Reply::raw(200, QByteArray(1001, 'x'), workbookType) << qint64(1000) << notAWorkbook;
        // No length announced and the connection never ends: only a limit that holds while reading stops it.
        Reply endless = Reply::raw(200, {}, workbookType);
        // The first 600 bytes fit within the limit of 1000 and the second part brings the total to
        // 1200, so the limit is crossed in the middle of the stream.
        endless.chunks = {Chunk{0ms, QByteArray(600, 'x')}, Chunk{10ms, QByteArray(600, 'x')}};
        endless.keepOpen = true;
        QTest::newRow("stream growing past the limit") << endless << qint64(1000) << notAWorkbook;
        QTest::newRow("500 with an error text")
            << Reply::json(500, QByteArray("{\"error\":\"Sin datos.\"}")) << standard << "Sin datos.";
        // A text made of blanks counts as no text, so the message with the status is used.
        QTest::newRow("500 with a blank error text") << Reply::json(500, QByteArray("{\"error\":\" \"}")) << standard
                                                     << "No se pudo exportar el reporte (HTTP 500).";
        QTest::newRow("502 with a page") << Reply::raw(502, "<html>Bad gateway</html>", "text/html") << standard
                                         << "No se pudo exportar el reporte (HTTP 502).";
        // The error field is a number and not a text, so it is ignored. A 403 also leaves the
        // session in place, unlike a 401.
        QTest::newRow("403 with a numeric error") << Reply::json(403, QByteArray("{\"error\":3}")) << standard
                                                  << "No se pudo exportar el reporte (HTTP 403).";
        // The server's text is ignored here, because the expired session is what the user has to
        // act on.
        QTest::newRow("401") << Reply::json(401, QByteArray("{\"error\":\"x\"}")) << standard
                             << "La sesión venció. Inicia sesión de nuevo.";
    }

    void exportAnswers()
    {
        QFETCH(Reply, reply);
        QFETCH(qint64, limit);
        QFETCH(QString, expected);
        PBXClientOptions options;
        options.maxExportBytes = limit;
        Rig rig(exporter, options);
        QVERIFY(rig.signedIn);
        rig.server.route("GET", "/api/reports/export", reply);

        // The caller passes the supervision key it holds, which the client compares with the
        // current one before sending.
        const auto outcome
            = awaitTask(rig.client->exportReport(ReportExport::detail, query(), rig.client->supervisionKey()));
        QVERIFY(outcome.finished);
        // Dropping the 6 characters of "bytes " leaves the number, so "bytes 10" gives 10.
        if (expected.startsWith(QLatin1String("bytes "))) {
            QVERIFY2(outcome.succeeded(), qPrintable(outcome.message()));
            QCOMPARE(outcome.value->size(), expected.mid(6).toLongLong());
            QCOMPARE(*outcome.value, reply.body);
        } else {
            // Refusals have to arrive as PhoneError, with a message that can be shown as it is.
            QVERIFY(outcome.failedWith<PhoneError>());
            QCOMPARE(outcome.message(), expected);
        }
        // Only the export's own 401 drops the session.
        QCOMPARE(rig.client->user.get().has_value(), reply.status != 401);
        QCOMPARE(rig.client->sessionLost(), reply.status == 401);
    }

    // A workbook that pauses between its parts longer than other calls may wait still arrives; the export's own
    // wait still ends a stalled one.
    void exportWaitsForItsOwnLimit_data()
    {
        // Plain milliseconds, turned into a duration in the test.
        QTest::addColumn<int>("exportIdle");
        QTest::addColumn<bool>("arrives");
        QTest::newRow("pause within the export's wait") << 5000 << true;
        QTest::newRow("pause beyond it") << 100 << false;
    }

    void exportWaitsForItsOwnLimit()
    {
        QFETCH(int, exportIdle);
        QFETCH(bool, arrives);
        PBXClientOptions options;
        // Shorter than the pause of 400 ms in the answer. If the export used this general wait,
        // the first row would fail.
        options.idleTimeout = 100ms;
        options.exportIdleTimeout = std::chrono::milliseconds(exportIdle);
        Rig rig(exporter, options);
        QVERIFY(rig.signedIn);
        Reply slow = Reply::raw(200, "PK", workbookType);
        // The two bytes PK go out first and the rest follows after 400 ms. That is within a wait
        // of 5000 ms and beyond one of 100 ms.
        slow.chunks = {Chunk{400ms, QByteArray("libro")}};
        rig.server.route("GET", "/api/reports/export", slow);

        const auto outcome
            = awaitTask(rig.client->exportReport(ReportExport::detail, query(), rig.client->supervisionKey()));
        QVERIFY(outcome.finished);
        QCOMPARE(outcome.succeeded(), arrives);
        if (arrives)
            QCOMPARE(*outcome.value, QByteArray("PKlibro"));
    }

    void exportRequest_data()
    {
        QTest::addColumn<ReportExport>("kind");
        QTest::addColumn<QByteArray>("target");
        // No agent is chosen, yet the parameter is sent empty. Today's report leaves it out
        // altogether.
        const QByteArray parameters = "?from=2026-01-01&to=2026-01-31&agent=&group=day";
        QTest::newRow("detail") << ReportExport(ReportExport::detail) << "/api/reports/export" + parameters;
        // Two paths serve two kinds each, told apart by an extra flag: summary=1 on the call
        // report and detail=1 on the agent states.
        QTest::newRow("summary") << ReportExport(ReportExport::summary)
                                 << "/api/reports/export" + parameters + "&summary=1";
        QTest::newRow("states") << ReportExport(ReportExport::states)
                                << "/api/reports/agent-states/export" + parameters;
        QTest::newRow("changes") << ReportExport(ReportExport::changes)
                                 << "/api/reports/agent-states/export" + parameters + "&detail=1";
        QTest::newRow("overflows") << ReportExport(ReportExport::overflows)
                                   << "/api/reports/overflows/export" + parameters;
    }

    void exportRequest()
    {
        QFETCH(ReportExport, kind);
        QFETCH(QByteArray, target);
        Rig rig(exporter);
        QVERIFY(rig.signedIn);
        // The route is the target up to the question mark, so a request to another path would find
        // no workbook and the export would fail.
        const QString path = QString::fromLatin1(target.left(target.indexOf('?')));
        rig.server.route("GET", path, Reply::raw(200, "PK", workbookType));

        QVERIFY(awaitTask(rig.client->exportReport(kind, query(), rig.client->supervisionKey())).succeeded());
        const QList<Request> requests = rig.server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].target, target);
        // The export sends the same marker header the server expects, and no Content-Type, as a
        // GET without a body has none to declare.
        QCOMPARE(requests[0].header("X-PBX-Request"), QByteArray("1"));
        QVERIFY(!requests[0].hasHeader("Content-Type"));
        QCOMPARE(requests[0].cookies.value(QStringLiteral("sid")), QStringLiteral("s3ss10n"));
    }

    // Each row breaks one condition and keeps the others, so the message can be traced to that
    // condition.
    void exportRefusedBeforeSending_data()
    {
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<bool>("staleScope");
        QTest::addColumn<bool>("badQuery");
        QTest::addColumn<QString>("expected");
        QTest::newRow("scope of another session") << exporter << true << false << exportRefused;
        QTest::newRow("reports.read without reports.export") << reader << false << false << exportRefused;
        QTest::newRow("reports.export without reports.read")
            << QStringList{"reports.export"} << false << false << exportRefused;
        QTest::newRow("query that does not validate")
            << exporter << false << true
            << QStringLiteral("Revisa las fechas (hasta 367 días), la extensión y la agrupación del reporte.");
    }

    void exportRefusedBeforeSending()
    {
        QFETCH(QStringList, permissions);
        QFETCH(bool, staleScope);
        QFETCH(bool, badQuery);
        QFETCH(QString, expected);
        Rig rig(permissions);
        QVERIFY(rig.signedIn);
        // A workbook is ready on the route, so a request that slipped through would succeed and
        // fail the test instead of being hidden by a server error.
        rig.server.route("GET", "/api/reports/export", Reply::raw(200, "PK", workbookType));
        const QString scope = staleScope ? QStringLiteral("other") : rig.client->supervisionKey();
        ReportQuery asked = query();
        // The query is otherwise valid, so this extension is what validation refuses.
        if (badQuery)
            asked.agent = QStringLiteral("0123");

        const auto outcome = awaitTask(rig.client->exportReport(ReportExport::detail, asked, scope));
        QVERIFY(outcome.failedWith<PhoneError>());
        QCOMPARE(outcome.message(), expected);
        QTest::qWait(20);
        QVERIFY(rig.server.requests().isEmpty());
    }

    // Covers a session that changes between the request and its answer, when the check made before
    // sending has already passed.
    void exportMadeStaleWhileDownloading()
    {
        Rig rig(exporter);
        QVERIFY(rig.signedIn);
        rig.server.route("GET", "/api/reports/export", Reply::raw(200, "PK", workbookType).after(200ms));
        auto pending = startTask(rig.client->exportReport(ReportExport::detail, query(), rig.client->supervisionKey()));
        // The request must have left before the user changes, or the export would be refused up
        // front instead of cancelled.
        QVERIFY(rig.server.waitForRequests(1));
        PBXUser changed = *rig.client->user.get();
        // Both export permissions are still there, so the export ends because the permissions
        // changed and not because one is missing. The supervision key contains them and no longer
        // matches.
        changed.permissions = QList<QString>{
            QStringLiteral("reports.read"), QStringLiteral("reports.export"), QStringLiteral("sip.read")};
        rig.client->user.set(changed);
        QVERIFY(pending.wait());
        QVERIFY(pending.outcome().cancelled());
    }

    void todayReport_data()
    {
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("hasReport");
        QTest::addColumn<QString>("error");
        QTest::newRow("report") << reader << Reply::json(200, bytes(reportJson("2026-03-31"))) << true << QString();
        // A null answer means no report for today: the old one is cleared and no error is shown.
        QTest::newRow("null report") << reader << Reply::json(200, QByteArray("null")) << false << QString();
        QTest::newRow("failure") << reader << Reply::json(500, QByteArray("{\"error\":\"Falla.\"}")) << false
                                 << QStringLiteral("Falla.");
        QTest::newRow("without reports.read") << QStringList{"phone.use"} << Reply::json(200, QByteArray("null"))
                                              << false << QStringLiteral("Sin permiso reports.read.");
    }

    void todayReport()
    {
        QFETCH(QStringList, permissions);
        QFETCH(Reply, reply);
        QFETCH(bool, hasReport);
        QFETCH(QString, error);
        PBXClientOptions options;
        // 02:30 UTC on 1 April is still 31 March in Bogota.
        options.clock = [] { return QDateTime(QDate(2026, 4, 1), QTime(2, 30), Qt::UTC); };
        Rig rig(permissions, options);
        QVERIFY(rig.signedIn);
        rig.server.route("GET", "/api/reports", reply);
        // In the rows without a report, this old one must be gone afterwards, also when no request
        // was sent.
        rig.client->report.set(Report::fromJson(reportJson("old")));

        QVERIFY(awaitTask(rig.client->loadReport()).succeeded());
        QCOMPARE(rig.client->report->has_value(), hasReport);
        // Today's report uses the client's general error field, unlike the sections, which write
        // to reportErrors.
        QCOMPARE(rig.client->error.get(), error);
        QCOMPARE(rig.client->busy.get(), false);
        const QList<Request> requests = rig.server.requests("GET", "/api/reports");
        if (permissions.contains(QStringLiteral("reports.read"))) {
            QCOMPARE(requests.size(), 1);
            QCOMPARE(requests[0].target, QByteArray("/api/reports?from=2026-03-31&to=2026-03-31&group=day"));
        } else {
            QVERIFY(requests.isEmpty());
        }
    }
};

// Runs on a core application without a GUI. The moc output is included below because the test
// class is declared in this source file.
QTEST_GUILESS_MAIN(TestSupervisorReports)
#include "tst_supervisorreports.moc"
