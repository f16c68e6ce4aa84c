// The supervisor workspace under a large tenant: applying one live snapshot (500 agents, 200 calls in
// progress, 100 callers queued) and redrawing the live operations page as the window shows it, and the live
// stream parser's throughput. Goals on the development machine: under 8 ms per snapshot, at least 500 MB/s.
// A shift of report consultations: the summary and the reports page drawn again 2,000 times; the resident
// memory after a warm-up grows by under 2 MB.

#include "benchdata.h"
#include "models/supervisor/operationsparser.h"
#include "platform/pbxclient.h"
#include "supervisor/liveoperations.h"
#include "supervisor/supervisorworkspace.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <malloc.h>
#include <unistd.h>

using namespace tarnel;
using benchdata::bigSnapshot;
using benchdata::threadCpuNanoseconds;

namespace {

QByteArray sseEvent(const QJsonObject &snapshot)
{
    return "event: operations\r\nid: 1\r\ndata: " + QJsonDocument(snapshot).toJson(QJsonDocument::Compact)
        + "\r\n\r\n: keep-alive\r\n\r\n";
}

// A client whose supervisor holds `permissions`, with preferences of its own.
struct Supervisor {
    explicit Supervisor(const QStringList &permissions)
        : client(options())
    {
        PBXUser user;
        user.id = QStringLiteral("u1");
        user.name = QStringLiteral("Sara");
        user.permissions = permissions;
        client.user.set(user);
    }

    PBXClientOptions options() const
    {
        PBXClientOptions options;
        options.settingsFile = dir.filePath(QStringLiteral("preferences.ini"));
        return options;
    }

    QTemporaryDir dir;
    PBXClient client;
};

// The resident memory of this process, in bytes, after handing freed memory back to the system (what is still
// resident then is held).
qint64 residentBytes()
{
    malloc_trim(0);
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

ReportMetrics metricsOf(qint64 calls, int variant)
{
    ReportMetrics m;
    m.calls = calls;
    m.answered = calls * 85 / 100 + variant % 3;
    m.unanswered = m.calls - m.answered;
    m.inbound = calls * 8 / 10;
    m.outbound = calls - m.inbound;
    m.averageTalk = 125.4 + variant % 7;
    m.answerRate = 100.0 * double(m.answered) / double(std::max<qint64>(1, calls));
    m.returned = calls / 20;
    m.abandoned = m.unanswered / 2;
    m.capacityRejected = 1;
    m.callbackRequests = calls / 25;
    m.followupOutcomes = calls / 40;
    m.averageWait = 12.3 + variant % 5;
    m.recordingCoverage = 97.5;
    m.readyCoverage = 90;
    m.recordingUnknown = 0;
    m.recordingEligible = m.answered;
    m.averageRing = 6.5;
    m.maxRing = 21.5;
    m.ringAnswered = m.answered;
    return m;
}

// A month of a 40-agent team: a bucket per day, per agent and per hour; `variant` changes every figure a little.
Report monthReport(int variant)
{
    Report report;
    report.from = QStringLiteral("2026-01-01");
    report.to = QStringLiteral("2026-01-31");
    report.total = metricsOf(12000 + variant % 11, variant);
    QList<ReportBucket> days;
    for (int day = 1; day <= 31; ++day)
        days.append({QStringLiteral("2026-01-%1").arg(day, 2, 10, QLatin1Char('0')), metricsOf(300 + day, variant)});
    QList<ReportBucket> agents;
    for (int agent = 0; agent < 40; ++agent)
        agents.append({QString::number(201 + agent), metricsOf(250 + agent * 3, variant)});
    QList<ReportBucket> hours;
    for (int hour = 0; hour < 24; ++hour)
        hours.append({QStringLiteral("%1:00").arg(hour, 2, 10, QLatin1Char('0')), metricsOf(100 + hour * 20, variant)});
    report.series = days;
    report.agents = agents;
    report.hours = hours;
    return report;
}

AgentStatesReport agentStatesOf(int variant)
{
    AgentStatesReport states;
    states.from = QStringLiteral("2026-01-01");
    states.to = QStringLiteral("2026-01-31");
    states.total = {QString(), QStringLiteral("Total"), 288000, 144000, 36000, 7200, 3600, 90000, 300, 12000, {}};
    for (int agent = 0; agent < 40; ++agent) {
        states.agents.append({QString::number(201 + agent), QStringLiteral("Agente %1").arg(agent + 1), 7200,
            3600.0 + agent, 900.0 + variant % 13, 300, 65, 1800.0 + agent * 7, 2, 9,
            {{QStringLiteral("lunch"), QStringLiteral("Almuerzo"), 600, 1},
                {QStringLiteral("break"), QStringLiteral("Descanso"), 300, 1}}});
    }
    return states;
}

OverflowReport overflowsOf(int variant)
{
    OverflowReport overflows;
    overflows.from = QStringLiteral("2026-01-01");
    overflows.to = QStringLiteral("2026-01-31");
    overflows.timezone = QStringLiteral("America/Bogota");
    for (int row = 0; row < 60; ++row) {
        overflows.rows.append({QStringLiteral("o%1").arg(row),
            QStringLiteral("2026-01-05T15:%1:00Z").arg(row % 60, 2, 10, QLatin1Char('0')),
            QStringLiteral("300%1").arg(1000000 + row), 30.0 + row + variant % 3, QStringLiteral("queue_full"),
            QStringLiteral("extension"), QString::number(201 + row % 40), QStringLiteral("answered")});
    }
    overflows.total = overflows.rows.size();
    overflows.extension = overflows.total;
    overflows.answered = overflows.total;
    return overflows;
}

} // namespace

class BenchSupervisor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // One snapshot published as the stream publishes it, then the page drawn at the window's size: as the
    // window does it (the published changes drawn once on the next turn, then only what changed repainted
    // into the window's backing store), and as a whole new picture of the visible page (an upper bound).
    void applyAndRedrawLargeTenant_data()
    {
        QTest::addColumn<bool>("wholePicture");
        QTest::newRow("window repaint") << false;
        QTest::newRow("whole picture") << true;
    }

    void applyAndRedrawLargeTenant()
    {
        QFETCH(bool, wholePicture);
        Supervisor supervisor({QStringLiteral("operations.read"), QStringLiteral("calls.monitor")});
        PBXClient &client = supervisor.client;

        SupervisorWorkspace page(client, SupervisorPage::operations);
        page.resize(1280, 720);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const OperationsSnapshot snapshots[2] = {OperationsSnapshot::fromJson(bigSnapshot(500, 200, 100, 1)),
            OperationsSnapshot::fromJson(bigSnapshot(500, 200, 100, 2))};
        QImage frame(page.size(), QImage::Format_ARGB32_Premultiplied);
        int turn = 0;
        const auto apply = [&] {
            client.operations.set(snapshots[++turn % 2]);
            client.operationsReceivedAt.set(QDateTime::currentDateTimeUtc());
            client.operationsConnected.set(true);
            client.operationsError.set(QString());
            // The page's own refresh, the layout and the repaint of what changed, all queued for this turn.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            if (wholePicture) {
                QPainter painter(&frame);
                page.render(&painter);
            } else {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
            }
        };
        // Warm up: the first drawing lays out every section.
        apply();
        QCoreApplication::processEvents();
        // CPU time of this thread as well: the machine is shared, and wall time also counts other work.
        const qint64 cpuStart = threadCpuNanoseconds();
        for (int i = 0; i < 100; ++i)
            apply();
        qInfo("apply and redraw (%s): %.2f ms of CPU per snapshot", wholePicture ? "whole picture" : "window repaint",
            double(threadCpuNanoseconds() - cpuStart) / 100e6);
        QBENCHMARK
        {
            apply();
        }
        QCOMPARE(page.liveView()->agentGrid()->cards().size(), 500);
        QCOMPARE(page.liveView()->callsTable()->rowCount(), 200);
        QCOMPARE(page.liveView()->picture().agents.first().state, page.liveView()->agentGrid()->cards().first().state);
    }

    // The summary and the reports page, each shown at the window's size and drawn again for 2,000 report answers
    // as the window draws them (the redraw of the changed report, its layout and its painting). Memory that stays
    // resident is memory held: a page that loses something per drawing grows here.
    void reportRedrawsKeepMemoryFlat_data()
    {
        QTest::addColumn<int>("page");
        QTest::newRow("summary") << int(SupervisorPage::summary);
        QTest::newRow("reports") << int(SupervisorPage::reports);
    }

    void reportRedrawsKeepMemoryFlat()
    {
        QFETCH(int, page);
        Supervisor supervisor({QStringLiteral("reports.read"), QStringLiteral("reports.export")});
        PBXClient &client = supervisor.client;
        QList<ReportAgent> team;
        for (int agent = 0; agent < 40; ++agent)
            team.append({QString::number(201 + agent), QStringLiteral("Agente %1").arg(agent + 1)});

        SupervisorWorkspace view(client, SupervisorPage::Case(page));
        view.resize(1280, 900);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The page's first load finds no platform; its answers are the ones published below.
        QTRY_VERIFY_WITH_TIMEOUT(!client.reportsLoading.get(), 30000);

        int turn = 0;
        const auto consult = [&] {
            ++turn;
            client.reportAgents.set(team);
            client.reportErrors.set({});
            client.report.set(monthReport(turn));
            client.agentStates.set(agentStatesOf(turn));
            client.overflows.set(overflowsOf(turn));
            client.reportsUpdatedAt.set(QDateTime::currentDateTimeUtc());
            // A turn of the event loop: the page's redraw, layout and paint, and whatever else was posted.
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
        // Warm up: fonts, styles, the charts' first scenes and the allocator's pools.
        for (int i = 0; i < 100; ++i)
            consult();
        QVERIFY(view.reportArea());
        const int rounds
            = qEnvironmentVariableIntValue("BENCH_ROUNDS") > 0 ? qEnvironmentVariableIntValue("BENCH_ROUNDS") : 2000;
        const qint64 before = residentBytes();
        const qint64 cpuStart = threadCpuNanoseconds();
        for (int i = 0; i < rounds; ++i)
            consult();
        const double cpuMs = double(threadCpuNanoseconds() - cpuStart) / 1e6 / rounds;
        const qint64 after = residentBytes();
        qInfo("%s page redrawn %d times: resident memory %+.2f MB after warm-up (goal under 2 MB); %.1f ms of CPU "
              "per redraw",
            QTest::currentDataTag(), rounds, double(after - before) / 1e6, cpuMs);
    }

    // A stream of large snapshots through the parser (decoding included), as the stream reader feeds it: the
    // runs of bytes it receives; and one byte at a time.
    void parserThroughput()
    {
        QByteArray stream;
        for (int i = 0; i < 8; ++i)
            stream += sseEvent(bigSnapshot(500, 200, 100, i));
        QCOMPARE(feed(stream, true, "parser (framing and decoding), runs of 64 KiB"), 8);
        QCOMPARE(feed(stream, false, "parser (framing and decoding), byte by byte"), 8);
    }

    // The framing alone (events of another name are not decoded): the byte-at-a-time reading itself.
    void framingThroughput()
    {
        QByteArray stream;
        for (int i = 0; i < 8; ++i)
            stream += "event: other\r\ndata: "
                + QJsonDocument(bigSnapshot(500, 200, 100, i)).toJson(QJsonDocument::Compact) + "\r\n\r\n";
        QCOMPARE(feed(stream, true, "framing, runs of 64 KiB"), 0);
        QCOMPARE(feed(stream, false, "framing, byte by byte"), 0);
    }

    // What decoding one snapshot's JSON costs (Qt's JSON parser and the records), for comparison.
    void snapshotDecoding()
    {
        const QByteArray json = QJsonDocument(bigSnapshot(500, 200, 100, 1)).toJson(QJsonDocument::Compact);
        qint64 nanoseconds = 0;
        qint64 fed = 0;
        QBENCHMARK
        {
            const qint64 start = threadCpuNanoseconds();
            const OperationsSnapshot snapshot = OperationsSnapshot::fromJson(QJsonDocument::fromJson(json).object());
            nanoseconds += threadCpuNanoseconds() - start;
            fed += json.size();
            QCOMPARE(snapshot.agents.size(), 500);
        }
        qInfo("snapshot decoding (CPU time): %.0f MB/s", double(fed) / 1e6 / (double(nanoseconds) / 1e9));
    }

private:
    // Feeds `stream` to a new parser per run, in runs of 64 KiB as the stream reader reads it or byte by byte;
    // reports the throughput and returns the snapshots of the last run.
    static int feed(const QByteArray &stream, bool inRuns, const char *what)
    {
        const auto *bytes = reinterpret_cast<const quint8 *>(stream.constData());
        qint64 nanoseconds = 0;
        qint64 fed = 0;
        int snapshots = 0;
        QBENCHMARK
        {
            const qint64 start = threadCpuNanoseconds();
            OperationsByteParser parser;
            snapshots = 0;
            if (inRuns) {
                snapshots = benchdata::feedInRuns(stream, [&](const char *bytes, qsizetype size, qsizetype &used) {
                    return parser.append(bytes, size, used).has_value();
                });
            } else {
                for (qsizetype i = 0; i < stream.size(); ++i)
                    snapshots += parser.append(bytes[i]).has_value();
            }
            nanoseconds += threadCpuNanoseconds() - start;
            fed += stream.size();
        }
        qInfo("%s throughput (CPU time): %.0f MB/s over %lld bytes per run", what,
            double(fed) / 1e6 / (double(nanoseconds) / 1e9), qint64(stream.size()));
        return snapshots;
    }
};

QTEST_MAIN(BenchSupervisor)
#include "bench_supervisor.moc"
