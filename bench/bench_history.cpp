// One page of the agent's call history as the platform sends it: 50 calls with names, answered and ended
// times, end reasons and queue entries. Decoding the answer (parsing and the strict record walk, as
// PBXClient::request does it) is what each page of the history board costs before it draws; it is set beside
// Qt's parser alone on the same bytes, in CPU time, as the median of interleaved runs. Goal: well under a
// millisecond, within 2 times the parser alone.

#include "benchdata.h"
#include "models/workspacehistory.h"
#include "platform/answer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <vector>

using namespace tarnel;
using benchdata::median;
using benchdata::threadCpuNanoseconds;

namespace {

// A busy agent's page: inbound, outbound and internal calls, some unanswered, some that waited in a queue.
QByteArray historyPage(int count)
{
    QJsonArray calls;
    for (int i = 0; i < count; ++i) {
        const QString minute = QStringLiteral("%1").arg(i % 60, 2, 10, QLatin1Char('0'));
        const QString direction = i % 7 == 0 ? QStringLiteral("internal")
            : i % 3 == 0                     ? QStringLiteral("outbound")
                                             : QStringLiteral("inbound");
        QJsonObject call{{"id", QStringLiteral("3f2a9c1e-5b7d-4e8f-9a0b-%1").arg(i, 12, 10, QLatin1Char('0'))},
            {"direction", direction}, {"from", QStringLiteral("+57300%1").arg(1000000 + i * 37)},
            {"to", i % 11 == 0 ? QString() : QStringLiteral("1%1").arg(i % 40, 3, 10, QLatin1Char('0'))},
            {"fromName", QStringLiteral("María Fernanda Gómez Restrepo %1").arg(i)}, {"toName", "Ana Lucía Pérez"},
            {"contactPhone", QStringLiteral("300%1").arg(1000000 + i * 37)}, {"state", "ended"},
            {"createdAt", QStringLiteral("2026-01-05T14:%1:07.125Z").arg(minute)},
            {"endedAt", QStringLiteral("2026-01-05T14:%1:59Z").arg(minute)},
            {"endReason", i % 5 == 0 ? "caller_hangup" : "agent_hangup"}};
        if (i % 4 != 0)
            call.insert("answeredAt", QStringLiteral("2026-01-05T14:%1:21Z").arg(minute));
        if (i % 2 == 0)
            call.insert("queueEnteredAt", QStringLiteral("2026-01-05T14:%1:09Z").arg(minute));
        calls.append(call);
    }
    return QJsonDocument(QJsonObject{{"calls", calls}, {"next", "eyJiZWZvcmUiOiIyMDI2LTAxLTA1In0"}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

class BenchHistory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decodePage()
    {
        const QByteArray text = historyPage(50);
        constexpr int runs = 2001;
        std::vector<double> reference, decoding;
        qsizetype decoded = 0;
        for (int run = 0; run < runs; ++run) {
            const std::optional<double> parse = benchdata::qtParseNanoseconds(text);
            QVERIFY(parse);
            reference.push_back(*parse);

            qint64 start = threadCpuNanoseconds();
            {
                const WorkspaceHistoryPage page = answer::decode<WorkspaceHistoryPage>(text);
                decoded = page.calls.size();
            }
            decoding.push_back(double(threadCpuNanoseconds() - start));
        }
        QCOMPARE(decoded, 50);
        const double ref = median(reference);
        const double dec = median(decoding);
        qInfo("history page of 50 calls (%.1f KB): decode %.1f µs (%.2f µs a call), %.2f times Qt's parser "
              "alone (%.1f µs)",
            double(text.size()) / 1024, dec / 1e3, dec / 1e3 / 50, dec / ref, ref / 1e3);
    }
};

QTEST_GUILESS_MAIN(BenchHistory)
#include "bench_history.moc"
