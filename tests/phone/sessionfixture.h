#pragma once

// Shared pieces of the platform-session tests of the phone model: the two built-in instances as two test
// platforms on ports chosen at run time, their sign-in answers, the user's managed line on a platform, and an
// engine that stops when told to.

#include "phone/phonefixture.h"
#include "platform/platformfixture.h"
#include "runtimepresets.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>

#include <memory>

namespace phonetest {

using tarnel::testing::Reply;
using tarnel::testing::Request;
using tarnel::testing::TestPlatform;

inline const QString webSecret = QStringLiteral("web-test-password");
inline const QString lineSecret = QStringLiteral("line-test-password");

// A platform user; `slug` empty leaves the user without a company.
inline QJsonObject account(const QString &id = QStringLiteral("u1"), const QStringList &permissions = {"phone.use"},
    const QString &extension = QStringLiteral("1001"), const QString &slug = QStringLiteral("acme"))
{
    QJsonObject me{{"id", id}, {"name", QStringLiteral("Ana Pérez")}, {"role", "agent"}, {"extension", extension},
        {"permissions", QJsonArray::fromStringList(permissions)}};
    if (!slug.isEmpty())
        me.insert("company", fixture::company(slug));
    return me;
}

// The platform accepts every sign-in as `me`.
inline void accept(TestPlatform &server, const QJsonObject &me)
{
    fixture::routeSignIn(server, me);
    server.route("GET", "/api/forms/", Reply::json(200, QByteArray("[]")));
}

// The platform refuses every sign-in with `status`, the text in the error body.
inline void refuse(TestPlatform &server, int status, const QString &text)
{
    server.route("POST", "/api/auth/login", Reply::json(status, QJsonObject{{"error", text}}));
    server.route("GET", "/api/companies", Reply::json(200, QByteArray("[]")));
}

// The extension service of the platform for extension `extension` on SIP host `host`.
inline QJsonObject lineServer(const QString &host = QStringLiteral("pbx.provider.test"))
{
    return {{"host", host}, {"port", 5060}, {"transport", "udp"}, {"srtp", false}, {"callRouting", true},
        {"status", QJsonObject{{"enabled", true}}}};
}

// The user's managed line: the extension service (free, nobody registered) and its SIP password.
inline void provideLine(
    TestPlatform &server, const QString &extension = QStringLiteral("1001"), const QJsonObject &service = lineServer())
{
    server.route("GET", "/api/sip/extensions",
        Reply::json(200, QJsonObject{{"server", service}, {"session", QJsonObject{{"connected", false}}}}));
    server.route(
        "GET", "/api/sip/password", Reply::json(200, QJsonObject{{"extension", extension}, {"password", lineSecret}}));
}

// The JSON bodies of the sign-in requests a server received.
inline QList<QJsonObject> loginBodies(const TestPlatform &server)
{
    QList<QJsonObject> bodies;
    for (const Request &request : server.requests("POST", "/api/auth/login"))
        bodies << request.json();
    return bodies;
}

// The fake engine, answering command 7 with "stopped" through the engine callback as the engine does, unless
// `stops` is false.
class StoppingEngine : public FakeEngine {
public:
    bool stops = true;

    int32_t command(int32_t id, const char *text) override
    {
        const int32_t result = FakeEngine::command(id, text);
        if (id == 7 && result == 0 && stops)
            PhoneModel::engineCallback("stopped", "", "", 0);
        return result;
    }
};

inline void collectTexts(const QVariant &value, QStringList &texts)
{
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            texts << it.key();
            collectTexts(it.value(), texts);
        }
    } else if (value.typeId() == QMetaType::QVariantList) {
        const QVariantList list = value.toList();
        for (const QVariant &item : list)
            collectTexts(item, texts);
    } else if (value.typeId() == QMetaType::QByteArray) {
        texts << QString::fromUtf8(value.toByteArray());
    } else {
        texts << value.toString();
    }
}

// Every stored preference (keys and values, nested ones too) and the raw preferences file, as texts: where a
// password must never be found.
inline QString storedPreferencesText()
{
    QSettings settings;
    settings.sync();
    QStringList texts;
    const QStringList keys = settings.allKeys();
    for (const QString &key : keys) {
        texts << key;
        collectTexts(settings.value(key), texts);
    }
    QFile file(settings.fileName());
    if (file.open(QIODevice::ReadOnly))
        texts << QString::fromUtf8(file.readAll());
    return texts.join(u'\n');
}

// "pbxLastAccounts" as stored.
inline QVariantMap storedAccounts()
{
    return QSettings().value(QStringLiteral("pbxLastAccounts")).toMap();
}

inline QVariantMap accountEntry(const QString &username, const QString &company)
{
    return {{QStringLiteral("username"), username}, {QStringLiteral("company"), company}};
}

} // namespace phonetest
