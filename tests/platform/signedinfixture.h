#pragma once

// A client signed in to its own stand-in platform, for the tests of the endpoint families.

#include "platformfixture.h"

namespace fixture {

// A platform user with the fields the families read; `company` none leaves the user without one.
inline QJsonObject member(const QString &id, const QStringList &permissions, const QString &extension = "1001",
    const QString &role = "agent", const std::optional<QJsonObject> &company = fixture::company())
{
    QJsonObject me{{"id", id}, {"name", QStringLiteral("Ana Pérez")}, {"role", role}, {"extension", extension},
        {"permissions", QJsonArray::fromStringList(permissions)}};
    if (company)
        me.insert("company", *company);
    return me;
}

struct SignedIn {
    TestPlatform server;
    QTemporaryDir dir;
    std::unique_ptr<PBXClient> client;
    bool signedIn = false;

    explicit SignedIn(const QJsonObject &me, const QJsonObject &tenant = capabilities({}, {}),
        const QString &companyArgument = QStringLiteral("acme"))
    {
        routeSignIn(server, me, bytes(tenant));
        // The sign-in loads the forms when they are allowed.
        server.route("GET", "/api/forms/", Reply::json(200, QByteArray("[]")));
        client = makeClient(dir);
        signedIn = signIn(*client, server, companyArgument);
        server.clearRequests();
    }

    // A second sign-in in the same origin: the session is reset at once, the new one answers later.
    void signInAgain(const QJsonObject &me)
    {
        routeSignIn(server, me);
        awaitTask(client->login(QStringLiteral("ana"), testPassword, QStringLiteral("acme"), false));
    }
};

} // namespace fixture
