#pragma once

// A stand-in for the platform's web server, running inside the test process on 127.0.0.1.
//
//     TestPlatform server;                                   // plain HTTP (a loopback origin), free port
//     QVERIFY(server.isListening());
//     server.route("GET", "/api/companies", Reply::json(200, QByteArray("[]")));
//     server.route("POST", "/api/auth/login", [](const Request &r) { return Reply::json(401, "{}"); });
//     client.baseURL.set(server.origin());                    // "http://127.0.0.1:<port>"
//     ... run the client ...
//     QCOMPARE(server.requests("GET", "/api/auth/me").size(), 1);
//
// Routes match the method and the DECODED path exactly (no query); a later route for the same pair
// replaces the earlier one; an unrouted request gets 404 with {"error":"no route"}. Every request is
// recorded in arrival order, as soon as its body is complete, with its method, decoded path, raw target,
// query, headers (names in lower case), body and cookies.
//
// A reply can carry any status, body and headers (Set-Cookie, Location...), wait before answering
// (`delay`), and stream its body in pieces with pauses (`chunks`, sent after `body`; the answer then has no
// Content-Length and ends when the connection closes, or stays open with `keepOpen`). Each answer closes
// its connection ("Connection: close"). A reply held by a `ReplyGate` waits until the test opens the gate, which
// orders overlapping answers without timing (`heldBy`).
//
// TestPlatform(Scheme::Https) speaks TLS with a self-signed certificate for 127.0.0.1 made at run time
// (openssl) and shared by every TLS server of the process; a client trusts it only by adding
// `TestPlatform::certificate()` to its own trusted certificates. Two servers stand for two platform instances.

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>
#include <QUrlQuery>

#include <chrono>
#include <functional>
#include <utility>

namespace tarnel::testing {

// One piece of a streamed body: sent `pause` after the previous piece.
struct Chunk {
    std::chrono::milliseconds pause{0};
    QByteArray bytes;
};

// Holds back the answers that carry it until open(); opened, it lets every later answer through at once.
class ReplyGate : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void open()
    {
        m_open = true;
        Q_EMIT opened();
    }
    bool isOpen() const { return m_open; }

Q_SIGNALS:
    void opened();

private:
    bool m_open = false;
};

struct Reply {
    int status = 200;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
    std::chrono::milliseconds delay{0};
    QList<Chunk> chunks;
    bool keepOpen = false;
    QPointer<ReplyGate> gate;

    // A JSON answer ("Content-Type: application/json").
    static Reply json(int status, const QByteArray &body);
    static Reply json(int status, const QJsonObject &body);
    // Any body with its content type (an empty type sends no Content-Type).
    static Reply raw(int status, const QByteArray &body, const QByteArray &contentType = "text/plain");
    // A redirect to `location` with an empty body.
    static Reply redirect(int status, const QByteArray &location);
    // Server-sent events: status 200, "Content-Type: text/event-stream", the pieces with their pauses.
    static Reply events(QList<Chunk> chunks, bool keepOpen = false);

    Reply &withHeader(const QByteArray &name, const QByteArray &value);
    Reply &after(std::chrono::milliseconds wait);
    // Sent only once `gate` is open (after its delay, if any).
    Reply &heldBy(ReplyGate *gate);
};

struct Request {
    QByteArray method;
    QString path; // decoded, without the query
    QByteArray target; // the request target exactly as sent
    QUrlQuery query; // use queryValue() for decoded values
    QMap<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
    QMap<QString, QString> cookies;

    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    bool hasHeader(const QByteArray &name) const { return headers.contains(name.toLower()); }
    QString queryValue(const QString &key) const;
    // The body as a JSON object (empty when it is not one).
    QJsonObject json() const;
};

using Handler = std::function<Reply(const Request &)>;

class TestPlatform : public QObject {
    Q_OBJECT
public:
    enum class Scheme { Http, Https };

    explicit TestPlatform(Scheme scheme = Scheme::Http, QObject *parent = nullptr);
    ~TestPlatform() override;

    bool isListening() const { return m_server && m_server->isListening(); }
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
    QString origin() const;
    // Stops accepting connections (the port then refuses them) and drops the open ones.
    void close();

    void route(const QByteArray &method, const QString &path, Reply reply);
    void route(const QByteArray &method, const QString &path, Handler handler);
    // Answers every request that no route takes (instead of 404 "no route").
    void routeOthers(Handler handler) { m_others = std::move(handler); }
    void clearRoutes() { m_routes.clear(); }

    QList<Request> requests() const { return m_requests; }
    QList<Request> requests(const QByteArray &method, const QString &path) const;
    void clearRequests() { m_requests.clear(); }
    // Spins the event loop until at least `count` requests arrived in all; false on time-out.
    bool waitForRequests(int count, int timeoutMs = 5000) const;
    // Client connections still open (a stream kept open counts until the client closes it).
    int openConnections() const;

    // The TLS servers' certificate (made on first use); null when it could not be made.
    static QSslCertificate certificate();

private:
    class Connection;
    void accept(qintptr descriptor);
    Reply answer(const Request &request);

    Scheme m_scheme;
    QPointer<QTcpServer> m_server;
    quint16 m_port = 0;
    QHash<QPair<QByteArray, QString>, Handler> m_routes;
    Handler m_others;
    QList<Request> m_requests;
};

} // namespace tarnel::testing
