// The supervisor workspace under a large tenant: applying one live snapshot (500 agents, 200 calls in
// progress, 100 callers queued) and redrawing the live operations page as the window shows it, and the live
// stream parser's throughput. Goals on the development machine: under 8 ms per snapshot, at least 500 MB/s.

#include "benchdata.h"
#include "models/supervisor/operationsparser.h"
#include "platform/pbxclient.h"
#include "supervisor/liveoperations.h"
#include "supervisor/supervisorworkspace.h"

#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnel;
using benchdata::bigSnapshot;
using benchdata::threadCpuNanoseconds;

namespace {

QByteArray sseEvent(const QJsonObject &snapshot)
{
    return "event: operations\r\nid: 1\r\ndata: " + QJsonDocument(snapshot).toJson(QJsonDocument::Compact)
        + "\r\n\r\n: keep-alive\r\n\r\n";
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
        QTemporaryDir dir;
        PBXClientOptions options;
        options.settingsFile = dir.filePath(QStringLiteral("preferences.ini"));
        PBXClient client(options);
        PBXUser user;
        user.id = QStringLiteral("u1");
        user.name = QStringLiteral("Sara");
        user.permissions = QStringList{QStringLiteral("operations.read"), QStringLiteral("calls.monitor")};
        client.user.set(user);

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
