// The live operations stream of a large tenant (375 KB snapshots), each figure beside its reference from the
// same run (CPU time; medians of interleaved runs, since the machine is shared):
// - framing: cutting the stream into lines and events, against a bare scan for line ends over the same bytes
//   (goal: at least 1 GB/s);
// - decoding one snapshot, against Qt's JSON parser alone on the same bytes (goal: within 1.3 times);
// - the main thread's time per snapshot while a real client reads the stream over HTTP from a server on
//   another thread, against decoding one snapshot (goal: at most 2 ms).

#include "benchdata.h"
#include "models/supervisor/operationsparser.h"
#include "platform/pbxclient.h"
#include "support/taskrunner.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

using namespace tarnel;
using benchdata::median;
using benchdata::threadCpuNanoseconds;

namespace {

constexpr qint64 snapshotBytes = 375'000;

QByteArray sseEvent(const QByteArray &json)
{
    return "event: operations\r\nid: 1\r\ndata: " + json + "\r\n\r\n: keep-alive\r\n\r\n";
}

QByteArray snapshotJson(int second)
{
    QJsonObject snapshot = benchdata::snapshotOfSize(snapshotBytes);
    snapshot.insert("at", QStringLiteral("2026-01-05T15:00:%1Z").arg(second % 60, 2, 10, QLatin1Char('0')));
    return QJsonDocument(snapshot).toJson(QJsonDocument::Compact);
}

// A platform on its own thread, so that serving the stream costs the main thread nothing: signs in anyone and
// answers the operations stream with `stream`, then keeps the connection open until it is closed.
class StreamServer {
public:
    explicit StreamServer(QByteArray stream)
        : m_stream(std::move(stream))
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        listen(m_listener, 16);
        socklen_t length = sizeof address;
        getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }

    ~StreamServer()
    {
        m_closing = true;
        shutdown(m_listener, SHUT_RDWR);
        close(m_listener);
        {
            const std::lock_guard lock(m_mutex);
            for (const int connection : m_connections)
                shutdown(connection, SHUT_RDWR);
        }
        m_acceptor.join();
        for (std::thread &worker : m_workers)
            worker.join();
    }

    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

private:
    void acceptLoop()
    {
        for (;;) {
            const int connection = accept(m_listener, nullptr, nullptr);
            if (connection < 0 || m_closing) {
                if (connection >= 0)
                    close(connection);
                return;
            }
            const std::lock_guard lock(m_mutex);
            m_connections.push_back(connection);
            m_workers.emplace_back([this, connection] { serve(connection); });
        }
    }

    void serve(int connection)
    {
        QByteArray request;
        char buffer[4096];
        qsizetype headEnd = -1;
        while ((headEnd = request.indexOf("\r\n\r\n")) < 0) {
            const ssize_t got = read(connection, buffer, sizeof buffer);
            if (got <= 0)
                return;
            request.append(buffer, got);
        }
        // Bodies are small; the answers do not depend on them, but the whole request is read first.
        const qsizetype lengthAt = request.toLower().indexOf("content-length:");
        const qsizetype bodyLength = lengthAt < 0
            ? 0
            : request.mid(lengthAt + 15, request.indexOf("\r\n", lengthAt) - lengthAt - 15).trimmed().toLongLong();
        while (request.size() < headEnd + 4 + bodyLength) {
            const ssize_t got = read(connection, buffer, sizeof buffer);
            if (got <= 0)
                return;
            request.append(buffer, got);
        }
        const QByteArray target = request.split(' ').value(1);
        const QByteArray me = "{\"id\":\"u1\",\"name\":\"Sara\",\"role\":\"supervisor\",\"extension\":\"1001\","
                              "\"permissions\":[\"phone.use\",\"operations.read\"],"
                              "\"company\":{\"slug\":\"acme\",\"name\":\"Acme\",\"mode\":\"live\"}}";
        QByteArray body;
        QByteArray head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
        if (target == "/api/operations/events") {
            writeAll(connection, head + "Content-Type: text/event-stream\r\n\r\n");
            writeAll(connection, m_stream);
            // Kept open until the client or the server's end closes it.
            while (read(connection, buffer, sizeof buffer) > 0) { }
            return;
        }
        if (target == "/api/auth/login") {
            head += "Set-Cookie: sid=s; Path=/; HttpOnly\r\n";
            body = me;
        } else if (target == "/api/auth/me") {
            body = me;
        } else if (target == "/api/capabilities") {
            body = "{\"grants\":{},\"enabled\":{}}";
        } else {
            body = "[]";
        }
        writeAll(connection,
            head + "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
                + body);
        shutdown(connection, SHUT_WR);
        while (read(connection, buffer, sizeof buffer) > 0) { }
    }

    static void writeAll(int connection, const QByteArray &bytes)
    {
        for (qsizetype at = 0; at < bytes.size();) {
            const ssize_t sent = write(connection, bytes.constData() + at, size_t(bytes.size() - at));
            if (sent <= 0)
                return;
            at += sent;
        }
    }

    QByteArray m_stream;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_closing{false};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<int> m_connections;
    std::vector<std::thread> m_workers;
};

} // namespace

class BenchStream : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Eight snapshots' events (CR LF line ends, a comment after each) framed in runs of 64 KiB as the reader
    // receives them, beside a bare search for every LF over the same bytes.
    void framing()
    {
        QByteArray stream;
        for (int i = 0; i < 8; ++i)
            stream += sseEvent(snapshotJson(i));
        std::vector<double> framing, reference;
        for (int round = 0; round < 41; ++round) {
            qint64 start = threadCpuNanoseconds();
            OperationsByteParser parser;
            const int events = benchdata::feedInRuns(stream, [&](const char *bytes, qsizetype size, qsizetype &used) {
                return parser.frame(bytes, size, used).has_value();
            });
            framing.push_back(double(threadCpuNanoseconds() - start));
            QCOMPARE(events, 8);

            start = threadCpuNanoseconds();
            int lines = 0;
            for (const char *at = stream.constData(), *end = at + stream.size();
                 (at = static_cast<const char *>(memchr(at, '\n', size_t(end - at)))); ++at)
                ++lines;
            reference.push_back(double(threadCpuNanoseconds() - start));
            QCOMPARE(lines, 8 * 6);
        }
        const auto rate = [&](double ns) { return double(stream.size()) / 1e6 / (ns / 1e9); };
        qInfo("framing: %.0f MB/s (a bare search for line ends: %.0f MB/s) over %lld bytes", rate(median(framing)),
            rate(median(reference)), qint64(stream.size()));
    }

    // One snapshot's data decoded as the worker decodes it, beside Qt's JSON parser alone on the same bytes.
    void decoding()
    {
        const QByteArray json = snapshotJson(1);
        std::vector<double> decoding, reference;
        for (int round = 0; round < 41; ++round) {
            qint64 start = threadCpuNanoseconds();
            {
                const QJsonDocument document = QJsonDocument::fromJson(json);
                QVERIFY(document.isObject());
            }
            reference.push_back(double(threadCpuNanoseconds() - start));
            start = threadCpuNanoseconds();
            const OperationsSnapshot snapshot = OperationsEventParser::decode(json);
            decoding.push_back(double(threadCpuNanoseconds() - start));
            QVERIFY(!snapshot.agents.isEmpty());
        }
        qInfo("decoding one %lld KB snapshot: %.2f ms (Qt's parser alone: %.2f ms), %.2f times",
            qint64(json.size() / 1000), median(decoding) / 1e6, median(reference) / 1e6,
            median(decoding) / median(reference));
    }

    void mainThreadTimePerSnapshot()
    {
        constexpr int snapshots = 24;
        const QByteArray jsons[2] = {snapshotJson(1), snapshotJson(2)};
        QByteArray stream;
        for (int i = 0; i < snapshots; ++i)
            stream += sseEvent(jsons[i % 2]);
        qInfo("snapshot: %lld bytes of JSON", qint64(jsons[0].size()));

        std::vector<double> perSnapshot;
        std::vector<double> reference;
        for (int round = 0; round < 7; ++round) {
            StreamServer server(stream);
            QTemporaryDir dir;
            PBXClientOptions options;
            options.settingsFile = dir.filePath(QStringLiteral("preferences.ini"));
            PBXClient client(options);
            client.baseURL.set(server.origin());
            QVERIFY(testing::awaitTask(
                client.login(QStringLiteral("sara"), QStringLiteral("test-password"), QStringLiteral("acme"), false))
                        .succeeded());
            QVERIFY(client.operationsAllowed());
            int received = 0;
            client.operations.subscribe(&client, [&] { received += client.operations.get().has_value(); });

            const qint64 start = threadCpuNanoseconds();
            auto run = testing::startTask(client.runOperations());
            QVERIFY(QTest::qWaitFor([&] { return received == snapshots; }, 60000));
            perSnapshot.push_back(double(threadCpuNanoseconds() - start) / snapshots);
            client.stopOperations();
            QVERIFY(run.wait());

            const qint64 decodeStart = threadCpuNanoseconds();
            const OperationsSnapshot decoded = OperationsSnapshot::fromJson(QJsonDocument::fromJson(jsons[0]).object());
            reference.push_back(double(threadCpuNanoseconds() - decodeStart));
            QCOMPARE(decoded.agents.size(), client.operations.get()->agents.size());
        }
        qInfo("main thread per %lld KB snapshot: %.2f ms (decoding one snapshot: %.2f ms)",
            qint64(jsons[0].size() / 1000), median(perSnapshot) / 1e6, median(reference) / 1e6);
    }
};

QTEST_GUILESS_MAIN(BenchStream)
#include "bench_stream.moc"
