#pragma once

// Data and clocks shared by the benchmarks: a large tenant's live snapshot and the CPU time of this thread
// (the machine is shared, so wall time also counts other people's work; medians of interleaved runs).

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <ctime>
#include <optional>
#include <vector>

namespace benchdata {

inline qint64 threadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// CPU time of Qt's parser alone over `text`, the document freed as a decode frees it: the reference a decode is
// measured beside. Empty when the text does not parse.
inline std::optional<double> qtParseNanoseconds(const QByteArray &text)
{
    const qint64 start = threadCpuNanoseconds();
    {
        const QJsonDocument document = QJsonDocument::fromJson(text);
        if (document.isNull())
            return std::nullopt;
    }
    return double(threadCpuNanoseconds() - start);
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Hands `stream` over in runs of 64 KiB, as the stream reader reads it: `take(bytes, size, used)` takes some of
// a run (setting `used`) and tells whether that completed an event. Returns how many events were completed.
template <typename Take> int feedInRuns(const QByteArray &stream, Take take)
{
    int completed = 0;
    for (qsizetype from = 0; from < stream.size(); from += 64 * 1024) {
        const qsizetype size = std::min<qsizetype>(64 * 1024, stream.size() - from);
        for (qsizetype at = 0; at < size;) {
            qsizetype used = 0;
            completed += take(stream.constData() + from + at, size - at, used);
            at += used;
        }
    }
    return completed;
}

// A tenant at a busy moment: `agents` agents, `calls` calls in progress (half of them monitored), `queued`
// callers waiting or ringing; `second` shifts the times and states so that consecutive snapshots differ.
inline QJsonObject bigSnapshot(int agents, int calls, int queued, int second)
{
    const QString at = QStringLiteral("2026-01-05T15:00:%1Z").arg(second % 60, 2, 10, QLatin1Char('0'));
    QJsonArray callList;
    QJsonObject monitors;
    for (int i = 0; i < calls; ++i) {
        const QString id = QStringLiteral("call-%1").arg(i);
        QJsonObject call{{"id", id}, {"from", QStringLiteral("300%1").arg(1000000 + i)},
            {"to", QString::number(2000 + i)}, {"state", i % 5 ? "active" : "ringing"},
            {"direction", i % 3 ? "inbound" : "outbound"},
            {"createdAt", QStringLiteral("2026-01-05T14:%1:10Z").arg(i % 60, 2, 10, QLatin1Char('0'))},
            {"queue", "ventas"}, {"queueEnteredAt", "2026-01-05T14:00:12.250Z"}};
        if (i % 5)
            call.insert("answeredAt", QStringLiteral("2026-01-05T14:%1:40Z").arg(i % 60, 2, 10, QLatin1Char('0')));
        if (i % 2)
            monitors.insert(id, QStringLiteral("%1:%2").arg(3000 + i).arg(i % 4 ? "listen" : "whisper"));
        callList.append(call);
    }
    QJsonArray agentList;
    static const char *states[] = {"available", "active", "paused", "wrapup", "ringing", "offline"};
    for (int i = 0; i < agents; ++i) {
        QJsonObject agent{{"id", QStringLiteral("agent-%1").arg(i)},
            {"name", QStringLiteral("Agente Número %1 Peña").arg(i)}, {"extension", QString::number(2000 + i)},
            {"state", states[(i + second) % 6]}, {"role", "agent"}};
        if (i < calls)
            agent.insert("callId", QStringLiteral("call-%1").arg(i));
        if ((i + second) % 6 == 2)
            agent.insert("pauseReason", "Almuerzo");
        agentList.append(agent);
    }
    QJsonArray members;
    for (int i = 0; i < 50; ++i)
        members.append(QString::number(2000 + i));
    QJsonObject settings{{"enabled", true}, {"members", members}, {"strategy", "least_recent"}, {"ringSeconds", 15},
        {"waitSeconds", 120}, {"wrapSeconds", 10}, {"overflow", "callback"}, {"maxWaiting", 150}};
    return QJsonObject{{"at", at}, {"inbound", 120}, {"outbound", 80},
        {"limits", QJsonObject{{"inbound", 250}, {"outbound", 150}}}, {"configuredAgents", agents}, {"calls", callList},
        {"agents", agentList},
        {"queue", QJsonObject{{"settings", settings}, {"waiting", queued - 10}, {"ringing", 10}}},
        {"monitors", monitors}, {"recordingStorage", QJsonObject{{"active", 190}}},
        {"history", QJsonObject{{"pending", 3}, {"unsafe", 0}, {"lastSync", at}}}};
}

// The snapshot of a tenant whose compact JSON is about `bytes` long: agents and calls grow together (five
// agents for two calls, as in the 500-agent tenant).
inline QJsonObject snapshotOfSize(qint64 bytes)
{
    // 500 agents and 200 calls make about 104 KB.
    const int scale = std::max(1, int(bytes / 1040));
    return bigSnapshot(5 * scale, 2 * scale, scale, 1);
}

} // namespace benchdata
