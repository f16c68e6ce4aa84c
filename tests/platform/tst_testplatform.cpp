// The stand-in platform itself: what later tests rely on (recording, routing, streaming, TLS).

#include "support/testplatform.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTest>

#include <memory>

using namespace tarnel::testing;

namespace {

// The reply comes back still running, so callers wait on the event loop. The manager is its Qt
// parent and the unique_ptr owns it too: the manager must be declared first, so that the reply is
// deleted, and leaves its parent, before the manager deletes its children.
std::unique_ptr<QNetworkReply> get(
    QNetworkAccessManager &manager, const QString &url, const QList<std::pair<QByteArray, QByteArray>> &headers = {})
{
    QNetworkRequest request{QUrl(url)};
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    // The platform's certificate goes into a copy of the default configuration, so the trust ends
    // with this request and the process-wide default stays as it was.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificate(TestPlatform::certificate());
    request.setSslConfiguration(tls);
    return std::unique_ptr<QNetworkReply>(manager.get(request));
}

} // namespace

class TestTestPlatform : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Routes are written decoded and matched against the encoded address: %C3%B1 is the UTF-8 form
    // of ñ and %20 the space.
    void recordsDecodedRequests()
    {
        TestPlatform server;
        QVERIFY(server.isListening());
        server.route("GET", QStringLiteral("/api/users/ñ b/avatar"), Reply::json(200, QByteArray("{}")));
        QNetworkAccessManager manager;
        const auto reply = get(manager, server.origin() + QStringLiteral("/api/users/%C3%B1%20b/avatar?v=a%26b&w=1"),
            {{"Cookie", "sid=1; theme=dark"}, {"X-PBX-Request", "1"}});
        QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, 5000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        // value(0) gives an empty Request when nothing was recorded, so the comparisons below fail
        // instead of reading past the end.
        const Request request = server.requests().value(0);
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, QStringLiteral("/api/users/ñ b/avatar"));
        // The query is split before it is decoded. Decoded first, v=a%26b would fall apart into
        // v=a and a stray b.
        QCOMPARE(request.queryValue(QStringLiteral("v")), QStringLiteral("a&b"));
        QCOMPARE(request.queryValue(QStringLiteral("w")), QStringLiteral("1"));
        // Sent as X-PBX-Request and looked up in lower case: header names match without regard to
        // case.
        QCOMPARE(request.header("x-pbx-request"), QByteArray("1"));
        QCOMPARE(request.cookies.value(QStringLiteral("theme")), QStringLiteral("dark"));
        QCOMPARE(request.cookies.value(QStringLiteral("sid")), QStringLiteral("1"));
    }

    // A second route for the same method and path replaces the first, so 201 comes back and not
    // 500. A path without a route answers 404 and is still recorded, hence two requests.
    void unroutedAndReplacedRoutes()
    {
        TestPlatform server;
        server.route("GET", QStringLiteral("/api/x"), Reply::json(500, QByteArray("{}")));
        server.route("GET", QStringLiteral("/api/x"), Reply::raw(201, "second"));
        QNetworkAccessManager manager;
        const auto routed = get(manager, server.origin() + QStringLiteral("/api/x"));
        const auto unrouted = get(manager, server.origin() + QStringLiteral("/api/y"));
        QVERIFY(QTest::qWaitFor([&] { return routed->isFinished() && unrouted->isFinished(); }, 5000));
        QCOMPARE(routed->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
        QCOMPARE(routed->readAll(), QByteArray("second"));
        QCOMPARE(unrouted->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
        QCOMPARE(server.requests().size(), 2);
    }

    void streamsEventsInPieces_data()
    {
        QTest::addColumn<int>("scheme");
        QTest::newRow("http") << int(TestPlatform::Scheme::Http);
        QTest::newRow("https") << int(TestPlatform::Scheme::Https);
    }

    void streamsEventsInPieces()
    {
        QFETCH(int, scheme);
        TestPlatform server{TestPlatform::Scheme(scheme)};
        QVERIFY(server.isListening());
        // The closing true keeps the connection open once the pieces are sent.
        server.route("GET", QStringLiteral("/api/operations/events"),
            Reply::events(
                {{std::chrono::milliseconds(0), "event: snapshot\n"}, {std::chrono::milliseconds(150), "data: {}\n\n"},
                    {std::chrono::milliseconds(150), ": ping\n\n"}},
                true));
        QNetworkAccessManager manager;
        const auto reply = get(manager, server.origin() + QStringLiteral("/api/operations/events"));
        QList<QByteArray> pieces;
        connect(reply.get(), &QNetworkReply::readyRead, this, [&] { pieces.append(reply->readAll()); });
        // readyRead does not promise one signal per piece, so the joined bytes are compared.
        QVERIFY(QTest::qWaitFor([&] { return pieces.join() == "event: snapshot\ndata: {}\n\n: ping\n\n"; }, 5000));
        // Two reads prove that the body did not arrive in one go; three would be too strict, as
        // neighbouring pieces may merge.
        QVERIFY(pieces.size() >= 2);
        QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("text/event-stream"));
        // Kept open after the last piece.
        QTest::qWait(100);
        QVERIFY(!reply->isFinished());
        reply->abort();
    }

    void closedServerRefuses()
    {
        TestPlatform server;
        // Read while the server still listens; closing it then leaves a port that nobody answers.
        const QString origin = server.origin();
        server.close();
        QNetworkAccessManager manager;
        const auto reply = get(manager, origin + QStringLiteral("/api/x"));
        QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, 5000));
        QCOMPARE(reply->error(), QNetworkReply::ConnectionRefusedError);
    }
};

QTEST_GUILESS_MAIN(TestTestPlatform)
#include "tst_testplatform.moc"
