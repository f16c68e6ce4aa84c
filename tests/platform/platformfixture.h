/*
 * Sets up a PBXClient against a local test server. The JSON builders feed routeSignIn, which
 * installs the answers, and signIn then points the client at that server and waits for the login
 * to end. Routes must therefore be in place before signIn is called. makeClient and
 * storedPreference share one file name inside the temporary folder, so a test can read back what
 * the client wrote.
 */
#pragma once

// Shared pieces of the platform client tests: JSON answers of the stand-in platform, a client wired to a
// private preferences file, and the sign-in routes.

#include "platform/pbxclient.h"
#include "support/taskrunner.h"
#include "support/testplatform.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace tarnel {

// Reads and overwrites m_authenticatedOrigin directly, so a test can create a state without going
// through a login. Passing nullopt clears it.
struct PBXClientTestAccess {
    static std::optional<QString> authenticatedOrigin(const PBXClient &client) { return client.m_authenticatedOrigin; }
    static void setAuthenticatedOrigin(PBXClient &client, std::optional<QString> origin)
    {
        client.m_authenticatedOrigin = std::move(origin);
    }
};

} // namespace tarnel

namespace fixture {

using namespace tarnel;
using namespace tarnel::testing;

inline const QString testPassword = QStringLiteral("test-password");
// The "/api/auth/me" route compares against this same value written out again, so both must change
// together.
inline const QByteArray sessionCookie = "sid=s3ss10n";

inline QByteArray bytes(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

inline QJsonObject company(const QString &slug = QStringLiteral("acme"), const QString &mode = QStringLiteral("live"))
{
    return {{"slug", slug}, {"name", "Acme S.A.S."}, {"mode", mode}};
}

// The nested company is the default from company(), whatever company a test signs in to.
inline QJsonObject user(const QString &id = QStringLiteral("u1"), const QStringList &permissions = {"phone.use"})
{
    return {{"id", id}, {"name", QStringLiteral("Ana Pérez")}, {"role", "agent"}, {"extension", "1001"},
        {"permissions", QJsonArray::fromStringList(permissions)}, {"company", company()}};
}

// Listed modules become keys set to true and others are left out, not set to false. Two empty
// lists give {"grants":{},"enabled":{}}.
inline QJsonObject capabilities(const QStringList &granted, const QStringList &enabled)
{
    QJsonObject grants;
    for (const QString &module : granted)
        grants.insert(module, true);
    QJsonObject on;
    for (const QString &module : enabled)
        on.insert(module, true);
    return {{"grants", grants}, {"enabled", on}};
}

inline PBXUser decodedUser(const QJsonObject &object)
{
    return PBXUser::fromJson(object);
}

// A client whose preferences live in `dir`; `trustTestServer` adds the TLS test certificate.
inline std::unique_ptr<PBXClient> makeClient(
    const QTemporaryDir &dir, bool trustTestServer = false, PBXClientOptions options = {})
{
    // Replaces any settings path the caller put in options. The folder is removed with its
    // QTemporaryDir, so dir should outlive the client.
    options.settingsFile = dir.filePath(QStringLiteral("preferences.ini"));
    if (trustTestServer)
        options.trustedCertificates = {TestPlatform::certificate()};
    return std::make_unique<PBXClient>(options);
}

// Opens the file separately from the client. A key that was not stored gives an invalid QVariant.
inline QVariant storedPreference(const QTemporaryDir &dir, const QString &key)
{
    return QSettings(dir.filePath(QStringLiteral("preferences.ini")), QSettings::IniFormat).value(key);
}

// The platform's sign-in: the login answer sets the session cookie, "/auth/me" needs it.
inline void routeSignIn(TestPlatform &server, const QJsonObject &me = user(),
    const QByteArray &capabilitiesBody = bytes(capabilities({}, {})))
{
    server.route("POST", "/api/auth/login",
        Reply::json(200, bytes(me)).withHeader("Set-Cookie", sessionCookie + "; Path=/; HttpOnly"));
    // Captures me by value because the handler runs after routeSignIn has returned. Login and this
    // route send the same user, so the client sees one identity.
    server.route("GET", "/api/auth/me", [me](const Request &request) {
        // A missing cookie yields an empty value and so also gets 401, which shows whether the
        // client really sends the session back.
        if (request.cookies.value(QStringLiteral("sid")) != QLatin1String("s3ss10n"))
            return Reply::json(401, QByteArray("{\"error\":\"sin sesión\"}"));
        return Reply::json(200, bytes(me));
    });
    server.route("GET", "/api/capabilities", Reply::json(200, capabilitiesBody));
    server.route("POST", "/api/auth/logout", Reply::json(200, QByteArray("{}")));
    server.route("GET", "/api/companies", Reply::json(200, QByteArray("[]")));
}

// Points the client at `server` and signs in; true when a user is signed in afterwards.
inline bool signIn(PBXClient &client, TestPlatform &server, const QString &company = QStringLiteral("acme"))
{
    // Must come before login, so that the request goes to the test server.
    client.baseURL.set(server.origin());
    const auto outcome = awaitTask(client.login(QStringLiteral("ana"), testPassword, company, false));
    // A finished task alone does not prove success, since a rejected login can finish too; the
    // user must also be set.
    return outcome.finished && client.user.get().has_value();
}

} // namespace fixture
