/*
 * A small HTTP or HTTPS server on loopback that runs in the test's own event loop and gives
 * prepared answers. The listener hands each descriptor to accept(), which wraps it in a plain or
 * TLS socket and attaches a Connection. The Connection gathers one request, records it in the
 * platform, gets a Reply from answer() and sends it after its delay and once its gate is open.
 * Sockets are children of the listener and Connections children of their sockets, so deleting the
 * listener takes everything down. As nothing runs on another thread, a test has to spin the event
 * loop for requests to be served.
 */
#include "support/testplatform.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace tarnel::testing {

namespace {

// Passes on the bare descriptor instead of letting QTcpServer make a plain QTcpSocket, so that
// accept() can choose a TLS socket. onIncoming has to be set before listen(), as it is called
// unchecked.
class Listener : public QTcpServer {
public:
    std::function<void(qintptr)> onIncoming;

protected:
    void incomingConnection(qintptr descriptor) override { onIncoming(descriptor); }
};

struct TlsIdentity {
    QSslCertificate certificate;
    QSslKey key;
};

// A self-signed certificate for 127.0.0.1 and localhost, made once per process.
const TlsIdentity &tlsIdentity()
{
    // The static runs this once, and a failure is kept too: certificate and key then stay null for
    // the whole process. The temporary folder goes when the lambda returns, so both files are read
    // into memory before that.
    static const TlsIdentity identity = [] {
        TlsIdentity made;
        QTemporaryDir dir;
        if (!dir.isValid())
            return made;
        const QString keyPath = dir.filePath(QStringLiteral("key.pem"));
        const QString certPath = dir.filePath(QStringLiteral("cert.pem"));
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certPath, QStringLiteral("-days"),
                QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")});
        // Also true when openssl could not be started, since waitForFinished() then returns false.
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
            qWarning("openssl failed: %s", openssl.readAll().constData());
            return made;
        }
        const QList<QSslCertificate> certificates = QSslCertificate::fromPath(certPath);
        QFile keyFile(keyPath);
        if (certificates.isEmpty() || !keyFile.open(QIODevice::ReadOnly))
            return made;
        made.certificate = certificates.first();
        made.key = QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
        return made;
    }();
    return identity;
}

const char *reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        // Clients go by the number, so a placeholder phrase does for other codes.
        return "Status";
    }
}

} // namespace

// ---- Reply ----

Reply Reply::json(int status, const QByteArray &body)
{
    return raw(status, body, "application/json");
}

Reply Reply::json(int status, const QJsonObject &body)
{
    return json(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

Reply Reply::raw(int status, const QByteArray &body, const QByteArray &contentType)
{
    Reply reply;
    reply.status = status;
    reply.body = body;
    if (!contentType.isEmpty())
        reply.headers.append({"Content-Type", contentType});
    return reply;
}

Reply Reply::redirect(int status, const QByteArray &location)
{
    Reply reply;
    reply.status = status;
    reply.headers.append({"Location", location});
    return reply;
}

Reply Reply::events(QList<Chunk> chunks, bool keepOpen)
{
    // The body stays empty; the text goes out chunk by chunk in sendChunk(). With no chunks and
    // keepOpen set, the client gets the headers and then silence.
    Reply reply = raw(200, {}, "text/event-stream");
    reply.chunks = std::move(chunks);
    reply.keepOpen = keepOpen;
    return reply;
}

Reply &Reply::withHeader(const QByteArray &name, const QByteArray &value)
{
    headers.append({name, value});
    return *this;
}

Reply &Reply::after(std::chrono::milliseconds wait)
{
    delay = wait;
    return *this;
}

Reply &Reply::heldBy(ReplyGate *held)
{
    gate = held;
    return *this;
}

// ---- Request ----

QString Request::queryValue(const QString &key) const
{
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

QJsonObject Request::json() const
{
    // A body that is not JSON, or whose top level is not an object, gives an empty object.
    return QJsonDocument::fromJson(body).object();
}

// ---- One client connection: reads one request, sends one answer, closes ----

class TestPlatform::Connection : public QObject {
public:
    Connection(TestPlatform *platform, QTcpSocket *socket)
        : QObject(socket)
        , m_platform(platform)
        , m_socket(socket)
    {
        // When the peer disconnects, the socket is deleted later and takes this object along,
        // which also drops timers and gate connections that have it as their context.
        connect(socket, &QTcpSocket::readyRead, this, &Connection::read);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    void read()
    {
        // One connection serves one request; bytes that arrive after it are left unread.
        if (m_answered)
            return;
        m_buffer += m_socket->readAll();
        // TCP may deliver the request in pieces, so each call adds to the buffer and returns until
        // the blank line and then the whole body are there. The head is parsed once, when
        // m_headerEnd stops being -1.
        if (m_headerEnd < 0) {
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            m_headerEnd = end + 4;
            parseHead(m_buffer.left(end));
        }
        if (m_buffer.size() - m_headerEnd < m_contentLength)
            return;
        m_request.body = m_buffer.mid(m_headerEnd, m_contentLength);
        m_answered = true;
        if (!m_platform)
            return;
        // Recorded before the answer is made, so a test can see a request whose reply is still
        // delayed or held.
        m_platform->m_requests.append(m_request);
        const Reply reply = m_platform->answer(m_request);
        // The delay runs first and the gate is looked at afterwards, so a gate opened during the
        // delay does not shorten it. The lambda copies the reply, as the local one is gone by
        // then.
        if (reply.delay.count() > 0)
            QTimer::singleShot(reply.delay, this, [this, reply] { release(reply); });
        else
            release(reply);
    }

    // Sends the reply now, or when its gate opens.
    void release(const Reply &reply)
    {
        if (reply.gate && !reply.gate->isOpen())
            connect(
                reply.gate, &ReplyGate::opened, this, [this, reply] { send(reply); }, Qt::SingleShotConnection);
        else
            send(reply);
    }

    void parseHead(const QByteArray &head)
    {
        // Splits at the line feed; trimmed() then removes the carriage return left on each line.
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        m_request.method = requestLine.value(0);
        m_request.target = requestLine.value(1);
        // For "/users?id=5" the path is "/users" and the query "id=5". The path is
        // percent-decoded, so routes are written in plain text, while `target` keeps the raw form.
        const qsizetype question = m_request.target.indexOf('?');
        const QByteArray pathPart = question < 0 ? m_request.target : m_request.target.left(question);
        m_request.path = QUrl::fromPercentEncoding(pathPart);
        if (question >= 0)
            m_request.query = QUrlQuery(QString::fromUtf8(m_request.target.mid(question + 1)));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            // Lower case makes the lookups below work however the client spells a header name.
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            m_request.headers.insert(name, value);
        }
        // Without this header the length is 0 and the request is complete at the blank line.
        m_contentLength = m_request.headers.value("content-length", "0").toLongLong();
        const QList<QByteArray> cookies = m_request.headers.value("cookie").split(';');
        for (const QByteArray &cookie : cookies) {
            // Cuts at the first equals sign, so "a=b=c" gives the name "a" and the value "b=c".
            const qsizetype equals = cookie.indexOf('=');
            if (equals > 0)
                m_request.cookies.insert(QString::fromUtf8(cookie.left(equals).trimmed()),
                    QString::fromUtf8(cookie.mid(equals + 1).trimmed()));
        }
    }

    void send(const Reply &reply)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
        for (const auto &[name, value] : reply.headers)
            head += name + ": " + value + "\r\n";
        const bool streamed = !reply.chunks.isEmpty() || reply.keepOpen;
        // A streamed body has no length known to the client, which reads until the connection
        // closes; 204 and 304 replies have no body to measure.
        if (!streamed && reply.status != 204 && reply.status != 304)
            head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        m_socket->write(head);
        m_socket->write(reply.body);
        if (!streamed) {
            // Closes after the pending bytes are written, so the body is not cut off.
            m_socket->disconnectFromHost();
            return;
        }
        sendChunk(reply, 0);
    }

    void sendChunk(const Reply &reply, qsizetype index)
    {
        if (index >= reply.chunks.size()) {
            if (!reply.keepOpen)
                m_socket->disconnectFromHost();
            return;
        }
        // Each pause counts from the chunk before: pauses of 10 and 20 ms write at about 10 and 30
        // ms. The next step is set up from the timer, so the event loop runs in between.
        QTimer::singleShot(reply.chunks.at(index).pause, this, [this, reply, index] {
            m_socket->write(reply.chunks.at(index).bytes);
            m_socket->flush();
            sendChunk(reply, index + 1);
        });
    }

    QPointer<TestPlatform> m_platform;
    QTcpSocket *m_socket;
    QByteArray m_buffer;
    qsizetype m_headerEnd = -1;
    qint64 m_contentLength = 0;
    bool m_answered = false;
    Request m_request;
};

// ---- TestPlatform ----

TestPlatform::TestPlatform(Scheme scheme, QObject *parent)
    : QObject(parent)
    , m_scheme(scheme)
{
    auto *listener = new Listener;
    listener->setParent(this);
    listener->onIncoming = [this](qintptr descriptor) { accept(descriptor); };
    m_server = listener;
    // Without a certificate the server does not listen and the port is not set from it.
    if (scheme == Scheme::Https && certificate().isNull())
        return;
    if (listener->listen(QHostAddress::LocalHost, 0))
        m_port = listener->serverPort();
}

TestPlatform::~TestPlatform()
{
    close();
}

QString TestPlatform::origin() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_scheme == Scheme::Https ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(m_port);
}

void TestPlatform::close()
{
    // Deleting the listener closes the port and every socket it parents.
    delete m_server.data();
}

void TestPlatform::accept(qintptr descriptor)
{
    QTcpSocket *socket = nullptr;
    if (m_scheme == Scheme::Https) {
        auto *tls = new QSslSocket(m_server);
        if (!tls->setSocketDescriptor(descriptor)) {
            delete tls;
            return;
        }
        // Certificate and key must be in place before the handshake starts. VerifyNone means that
        // the client is not asked for a certificate of its own.
        tls->setLocalCertificate(tlsIdentity().certificate);
        tls->setPrivateKey(tlsIdentity().key);
        tls->setPeerVerifyMode(QSslSocket::VerifyNone);
        tls->startServerEncryption();
        socket = tls;
    } else {
        socket = new QTcpSocket(m_server);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
    }
    // Owned by the socket, its parent, so the pointer need not be kept.
    new Connection(this, socket);
}

int TestPlatform::openConnections() const
{
    // After close() there is no listener left to ask.
    if (!m_server)
        return 0;
    int open = 0;
    for (const QTcpSocket *socket : m_server->findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly)) {
        // Sockets that are closing, or closed and waiting for deletion, are not counted.
        if (socket->state() == QAbstractSocket::ConnectedState)
            ++open;
    }
    return open;
}

void TestPlatform::route(const QByteArray &method, const QString &path, Reply reply)
{
    route(method, path, [reply](const Request &) { return reply; });
}

void TestPlatform::route(const QByteArray &method, const QString &path, Handler handler)
{
    m_routes.insert({method, path}, std::move(handler));
}

Reply TestPlatform::answer(const Request &request)
{
    // Method and path must match exactly; the query plays no part. Without a match the fallback
    // handler answers if one is set, else a 404.
    const auto it = m_routes.constFind({request.method, request.path});
    if (it == m_routes.constEnd())
        return m_others ? m_others(request) : Reply::json(404, QByteArray("{\"error\":\"no route\"}"));
    return it.value()(request);
}

QList<Request> TestPlatform::requests(const QByteArray &method, const QString &path) const
{
    QList<Request> matching;
    for (const Request &request : m_requests)
        if (request.method == method && request.path == path)
            matching.append(request);
    return matching;
}

bool TestPlatform::waitForRequests(int count, int timeoutMs) const
{
    // Counts requests to any path, and those from before the call too, so `count` is a total
    // rather than a number of new ones.
    return QTest::qWaitFor([&] { return m_requests.size() >= count; }, timeoutMs);
}

QSslCertificate TestPlatform::certificate()
{
    // Self-signed, so a client that verifies its peer has to be given this certificate to accept
    // the server.
    return tlsIdentity().certificate;
}

} // namespace tarnel::testing
