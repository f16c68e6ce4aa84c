// The raw download of the signed-in session and the signed-in user's photo.

#include "platformfixture.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

using namespace fixture;

// Exercises the raw download of the signed-in client and the user photo built on a download of its
// own. The first tests call requestData() and check which origins and statuses it accepts. The
// photo tests only sign in or change the user: the client then fetches the avatar by itself and
// puts it in avatarImage, so they poll for the result. Generated images differ in size, which
// shows whose photo arrived. The declaration lets Reply travel through QTest data columns.
Q_DECLARE_METATYPE(tarnel::testing::Reply)

namespace {

// Shared by the rows for unsuccessful HTTP statuses: whatever text the server sends, the user sees
// this one.
const QString downloadFailed = QStringLiteral("No se pudo descargar el audio.");

// Produces real encoded bytes, since the client has to decode them. The size is the mark the tests
// recognise a photo by; the colour plays no part.
QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A missing token adds no member at all, while an empty string is written as an empty "avatar".
// noPhotoNoDownload() depends on that difference.
QJsonObject userWithAvatar(const QString &id, const std::optional<QString> &avatar)
{
    QJsonObject me = user(id);
    if (avatar)
        me.insert("avatar", *avatar);
    return me;
}

// The server also records the sign-in requests, so a plain count would mislead. Matching the end
// of the decoded path works for user ids that contain a slash too.
QList<Request> avatarRequests(const TestPlatform &server)
{
    QList<Request> found;
    for (const Request &request : server.requests())
        if (request.path.endsWith(QStringLiteral("/avatar")))
            found.append(request);
    return found;
}

} // namespace

class TestAvatar : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void downloadNeedsTheSignedInOrigin_data()
    {
        QTest::addColumn<bool>("signIn");
        QTest::addColumn<QString>("base"); // %1: the server's port, %2: another port
        QTest::addColumn<bool>("allowed");
        QTest::newRow("signed out") << false << "http://127.0.0.1:%1" << false;
        QTest::newRow("same origin") << true << "http://127.0.0.1:%1" << true;
        // Capital letters in the scheme, blanks around the address and a closing slash do not make
        // it another origin.
        QTest::newRow("same origin with capitals, blanks and a slash") << true << " HTTP://127.0.0.1:%1/ " << true;
        QTest::newRow("another port") << true << "http://127.0.0.1:%2" << false;
        // Even if localhost leads to the same machine, the host is compared as written, so the
        // session is not used there.
        QTest::newRow("another host") << true << "http://localhost:%1" << false;
    }

    void downloadNeedsTheSignedInOrigin()
    {
        QFETCH(bool, signIn);
        QFETCH(QString, base);
        QFETCH(bool, allowed);
        TestPlatform server;
        routeSignIn(server);
        server.route("GET", "/api/history/c1/recording", Reply::raw(200, "RIFF", "audio/wav"));
        QTemporaryDir dir;
        const auto client = makeClient(dir);
        // Signs in against the real address first; the base changes only afterwards. The download
        // therefore compares the new base with the origin the session was opened on.
        if (signIn)
            QVERIFY(fixture::signIn(*client, server));
        // A neighbouring port that differs from the server's. At 65535, adding one would wrap to 0
        // in 16 bits, so that case steps down to 65534.
        const quint16 otherPort = server.port() == 65535 ? 65534 : server.port() + 1;
        // Replaces on a copy, because QString::replace() changes the string it is called on. A row
        // without %2 passes through the second step unchanged.
        client->baseURL.set(QString(base)
                                .replace(QStringLiteral("%1"), QString::number(server.port()))
                                .replace(QStringLiteral("%2"), QString::number(otherPort)));
        // Drops the requests of the sign-in, so that what is counted below comes from the download
        // alone.
        server.clearRequests();

        // The path is given without /api, which the client puts in front; the route above carries
        // the full path.
        const auto outcome = awaitTask(client->requestData(QStringLiteral("/history/c1/recording")));
        if (allowed) {
            QVERIFY(outcome.succeeded());
            QCOMPARE(*outcome.value, QByteArray("RIFF"));
            QCOMPARE(server.requests().size(), 1);
        } else {
            QCOMPARE(outcome.message(), QStringLiteral("Inicia sesión de nuevo."));
            QTest::qWait(20);
            QVERIFY(server.requests().isEmpty());
        }
        // Never a reset.
        QCOMPARE(client->user.get().has_value(), signIn);
    }

    void downloadStatuses_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("expected"); // the body, or the error message
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("200") << Reply::raw(200, "abc", "audio/mpeg") << "abc" << true;
        // Empty data is a valid result, not a failure, and reads the same as a 204.
        QTest::newRow("200 empty") << Reply::raw(200, "", "audio/mpeg") << "" << true;
        QTest::newRow("204") << Reply::raw(204, "", "") << "" << true;
        QTest::newRow("401") << Reply::json(401, QByteArray("{\"error\":\"x\"}")) << downloadFailed << false;
        // Unlike the appointment loader, a download does not pass on the server's error text.
        QTest::newRow("403 with an error text")
            << Reply::json(403, QByteArray("{\"error\":\"Sin permiso.\"}")) << downloadFailed << false;
        QTest::newRow("404") << Reply::json(404, QByteArray()) << downloadFailed << false;
        QTest::newRow("500") << Reply::json(500, QByteArray()) << downloadFailed << false;
        // The redirect must not be followed. Its destination answers 200 with "other", so
        // following it would turn the failure into a success and leave a second request on the
        // server.
        QTest::newRow("302") << Reply::redirect(302, "/api/elsewhere") << downloadFailed << false;
    }

    void downloadStatuses()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, expected);
        QFETCH(bool, succeeds);
        TestPlatform server;
        routeSignIn(server);
        server.route("GET", "/api/callbacks/cb1/name-audio", reply);
        server.route("GET", "/api/elsewhere", Reply::raw(200, "other", "audio/mpeg"));
        QTemporaryDir dir;
        const auto client = makeClient(dir);
        QVERIFY(signIn(*client, server));
        server.clearRequests();

        const auto outcome = awaitTask(client->requestData(QStringLiteral("/callbacks/cb1/name-audio")));
        if (succeeds)
            QCOMPARE(QString::fromUtf8(*outcome.value), expected);
        else
            QCOMPARE(outcome.message(), expected);
        // Leaves time for a followed redirect or a retry to show up before the count.
        QTest::qWait(20);
        QCOMPARE(server.requests().size(), 1);
        const Request request = server.requests().first();
        QCOMPARE(request.header("X-PBX-Request"), QByteArray("1"));
        // The request has no body, so it must not announce a type for one.
        QVERIFY(!request.hasHeader("Content-Type"));
        QCOMPARE(request.cookies.value("sid"), QStringLiteral("s3ss10n"));
        // A failed download leaves the session as it was.
        QVERIFY(client->user.get().has_value());
        // Still the status of the sign-in: a 401 or 500 from a download must not be recorded as
        // the login's result.
        QCOMPARE(client->loginStatus(), qint64(200));
    }

    // Closing the server after the sign-in makes the connection itself fail. Such an error keeps
    // its type and its own text, so the caller can tell an unreachable server from a refused
    // download.
    void downloadTransportFailurePassesThrough()
    {
        TestPlatform server;
        routeSignIn(server);
        QTemporaryDir dir;
        const auto client = makeClient(dir);
        QVERIFY(signIn(*client, server));
        server.close();
        const auto outcome = awaitTask(client->requestData(QStringLiteral("/history/c1/recording")));
        QVERIFY(outcome.failedWith<NetworkError>());
        QCOMPARE(outcome.message(), QStringLiteral("El servidor rechazó la conexión."));
    }

    void photoPath_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("rawPiece"); // must appear in the request target as sent
        QTest::newRow("plain") << "u1"
                               << "v7"
                               << "/api/users/u1/avatar" << QByteArray("/api/users/u1/avatar?v=v7");
        // These marks may stand unescaped in a URL. The raw piece stops before the token, so its
        // spelling on the wire is left open and only the decoded value is compared.
        QTest::newRow("hyphen, underscore, full stop") << "u-1_2.3"
                                                       << "a-b_c.d~e"
                                                       << "/api/users/u-1_2.3/avatar" << QByteArray("/avatar?v=");
        // Non-ASCII letters travel as percent-encoded UTF-8: ñ becomes %C3%B1 and ú becomes
        // %C3%BA, and the server decodes them back for the path.
        QTest::newRow("letters outside ASCII kept")
            << QStringLiteral("ñandú") << QStringLiteral("ñ1") << QStringLiteral("/api/users/ñandú/avatar")
            << QByteArray("/api/users/%C3%B1and%C3%BA/avatar");
        // The decoded path alone could not show whether the id was escaped, so the raw piece
        // matters most here: / becomes %2F, ? becomes %3F, and the & and # of the token become %26
        // and %23.
        QTest::newRow("slash and query in the id stay inside the segment")
            << "a/b?c=1"
            << "x&y=2#z"
            << "/api/users/a/b?c=1/avatar" << QByteArray("/api/users/a%2Fb%3Fc%3D1/avatar?v=x%26y%3D2%23z");
    }

    void photoPath()
    {
        QFETCH(QString, id);
        QFETCH(QString, token);
        QFETCH(QString, path);
        QFETCH(QByteArray, rawPiece);
        TestPlatform server;
        const QJsonObject me = userWithAvatar(id, token);
        routeSignIn(server, me);
        server.route("GET", path, Reply::raw(200, png(3, 2), "image/png"));
        QTemporaryDir dir;
        const auto client = makeClient(dir);
        QVERIFY(signIn(*client, server));
        // The sign-in does not wait for the photo, so the image has to be polled for.
        QVERIFY(QTest::qWaitFor([&] { return !client->avatarImage.get().isNull(); }, 5000));
        QCOMPARE(client->avatarImage.get().size(), QSize(3, 2));
        const QList<Request> downloads = avatarRequests(server);
        QCOMPARE(downloads.size(), 1);
        QCOMPARE(downloads[0].path, path);
        QCOMPARE(downloads[0].queryValue(QStringLiteral("v")), token);
        QVERIFY2(downloads[0].target.contains(rawPiece), downloads[0].target.constData());
    }

    void noPhotoNoDownload_data()
    {
        QTest::addColumn<std::optional<QString>>("token");
        QTest::newRow("no token") << std::optional<QString>();
        // An empty token counts as no photo, the same as a missing one; otherwise the client would
        // ask for an avatar with an empty v.
        QTest::newRow("empty token") << std::optional<QString>(QString());
    }

    void noPhotoNoDownload()
    {
        QFETCH(std::optional<QString>, token);
        TestPlatform server;
        routeSignIn(server, userWithAvatar(QStringLiteral("u1"), token));
        QTemporaryDir dir;
        const auto client = makeClient(dir);
        int photoWrites = 0;
        // Subscribed before the sign-in so that writes made during it are counted.
        client->avatarImage.subscribe(this, [&] { ++photoWrites; });
        QVERIFY(signIn(*client, server));
        QTest::qWait(50);
        // The property must be written even without a photo, so that its observers are told there
        // is none.
        QVERIFY(photoWrites >= 1);
        QVERIFY(client->avatarImage.get().isNull());
        QVERIFY(avatarRequests(server).isEmpty());
    }

    void photoThatCannotBeShown_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::newRow("404") << Reply::json(404, QByteArray("{\"error\":\"no existe\"}"));
        QTest::newRow("not an image") << Reply::raw(200, "not an image", "image/png");
    }

    void photoThatCannotBeShown()
    {
        QFETCH(Reply, reply);
        TestPlatform server;
        routeSignIn(server, userWithAvatar(QStringLiteral("u1"), QStringLiteral("v1")));
        server.route("GET", "/api/users/u1/avatar", reply);
        QTemporaryDir dir;
        const auto client = makeClient(dir);
        QVERIFY(signIn(*client, server));
        // Waits until the request has arrived, and the pause after it lets the answer be handled.
        // Without both, the image would be null only because nothing had happened yet.
        QVERIFY(QTest::qWaitFor([&] { return avatarRequests(server).size() == 1; }, 5000));
        QTest::qWait(50);
        QVERIFY(client->avatarImage.get().isNull());
        // A missing or broken photo stays quiet: no error text for the user and no effect on the
        // session.
        QCOMPARE(client->error.get(), QString());
        QVERIFY(client->user.get().has_value());
    }

    void mergeUser()
    {
        TestPlatform server;
        routeSignIn(server, userWithAvatar(QStringLiteral("u1"), QStringLiteral("v1")));
        // The token decides the width, 4 for v1 and 6 for anything else, so the width tells which
        // version is shown.
        server.route("GET", "/api/users/u1/avatar", [](const Request &request) {
            return Reply::raw(200, png(request.queryValue("v") == QLatin1String("v1") ? 4 : 6, 4), "image/png");
        });
        QTemporaryDir dir;
        const auto client = makeClient(dir);
        QVERIFY(signIn(*client, server));
        QVERIFY(QTest::qWaitFor([&] { return !client->avatarImage.get().isNull(); }, 5000));
        int userWrites = 0;
        // Subscribed once the first photo is in, so the writes of the sign-in stay out of the
        // count.
        client->user.subscribe(this, [&] { ++userWrites; });

        // Name or e-mail alone: one write, the photo stays.
        client->mergeUser(QStringLiteral("Ana María"), std::nullopt, std::nullopt);
        // An outer std::nullopt leaves a field alone. For the avatar, an engaged argument that
        // holds an empty optional removes the token, as used further down.
        client->mergeUser(std::nullopt, std::optional<QString>(QStringLiteral("ana@example.com")), std::nullopt);
        QCOMPARE(userWrites, 2);
        QCOMPARE(client->user.get()->name, QStringLiteral("Ana María"));
        QCOMPARE(client->user.get()->email, std::optional<QString>(QStringLiteral("ana@example.com")));
        QCOMPARE(client->user.get()->avatar, std::optional<QString>(QStringLiteral("v1")));
        QTest::qWait(50);
        QCOMPARE(client->avatarImage.get().width(), 4);
        QCOMPARE(avatarRequests(server).size(), 1);

        // A new token: the photo is cleared at once, then replaced.
        client->mergeUser(std::nullopt, std::nullopt, std::optional<QString>(QStringLiteral("v2")));
        // Checked without returning to the event loop: the old photo must be gone when mergeUser()
        // returns, not only once the new one arrives.
        QVERIFY(client->avatarImage.get().isNull());
        QVERIFY(QTest::qWaitFor([&] { return client->avatarImage.get().width() == 6; }, 5000));
        QCOMPARE(avatarRequests(server).size(), 2);

        // The token removed: no photo, no download.
        client->mergeUser(std::nullopt, std::nullopt, std::optional<QString>());
        QVERIFY(client->avatarImage.get().isNull());
        QCOMPARE(client->user.get()->avatar, std::optional<QString>());
        QTest::qWait(50);
        QVERIFY(client->avatarImage.get().isNull());
        QCOMPARE(avatarRequests(server).size(), 2);

        // Signed out: nothing.
        QVERIFY(awaitTask(client->logout()).succeeded());
        // The sign-out may itself write the user, so the count starts again. With nobody signed
        // in, the merge must not write at all, or it would bring a user back.
        userWrites = 0;
        client->mergeUser(QStringLiteral("x"), std::nullopt, std::nullopt);
        QCOMPARE(userWrites, 0);
        QVERIFY(!client->user.get());
    }

    void latePhotoIsDropped_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QSize>("shown");
        // A null QImage reports a size of 0 by 0, so this stands for no photo.
        QTest::newRow("after sign-out") << "sign-out" << QSize(0, 0);
        QTest::newRow("after another user") << "another user" << QSize(0, 0);
        // The newer photo arrives first; the older one, answered later, must not replace it.
        QTest::newRow("after a newer photo") << "newer photo" << QSize(3, 3);
    }

    void latePhotoIsDropped()
    {
        QFETCH(QString, change);
        QFETCH(QSize, shown);
        TestPlatform server;
        routeSignIn(server, userWithAvatar(QStringLiteral("u1"), QStringLiteral("v1")));
        // The v1 answer is 2 by 2 and takes 300 ms, the v2 answer 3 by 3 and comes at once. A
        // final size of 2 by 2 would mean the late photo got through.
        server.route("GET", "/api/users/u1/avatar", [](const Request &request) {
            if (request.queryValue("v") == QLatin1String("v1"))
                return Reply::raw(200, png(2, 2), "image/png").after(std::chrono::milliseconds(300));
            return Reply::raw(200, png(3, 3), "image/png");
        });
        QTemporaryDir dir;
        const auto client = makeClient(dir);
        QVERIFY(signIn(*client, server));
        // The old download has to be under way before the change; otherwise there would be no late
        // answer to drop.
        QVERIFY(QTest::qWaitFor([&] { return avatarRequests(server).size() == 1; }, 5000));
        // The second user is set directly on the property and has no token, so no photo of their
        // own can hide a late one from the first.
        if (change == u"sign-out")
            QVERIFY(awaitTask(client->logout()).succeeded());
        else if (change == u"another user")
            client->user.set(decodedUser(userWithAvatar(QStringLiteral("u2"), std::nullopt)));
        else
            client->mergeUser(std::nullopt, std::nullopt, std::optional<QString>(QStringLiteral("v2")));
        // Longer than the 300 ms delay, so the old answer has had its chance to arrive when the
        // size is read.
        QTest::qWait(500);
        QCOMPARE(client->avatarImage.get().size(), shown);
    }
};

// A core application is enough: the tests need an event loop for network and timers, and QImage
// works without a window system.
QTEST_GUILESS_MAIN(TestAvatar)
#include "tst_avatar.moc"
