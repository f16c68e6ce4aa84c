#pragma once

// A phone model signed in to its own stand-in platform on a managed line, and the platform's records of
// calls and agents, for the tests of the call link, consult and transfer.

#include "phone/phonefixture.h"
#include "platform/platformfixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

namespace phonetest {

using tarnel::testing::Reply;
using tarnel::testing::Request;
using tarnel::testing::TestPlatform;

// The caller of the standard test call, as the engine and the platform name it.
inline const QString callerURI = QStringLiteral("sip:3001234567@pbx.provider.test");
inline const QString callerNumber = QStringLiteral("3001234567");

// One call of the platform's phone snapshot; the defaults describe the standard incoming test call.
struct CallRecord {
    QString id = QStringLiteral("p1");
    QString from = callerNumber;
    QString to = QStringLiteral("1001");
    QString state = QStringLiteral("active");
    QString direction = QStringLiteral("inbound");
    std::optional<QString> sipCallId = QStringLiteral("call-1");
    std::optional<QString> transferTo;
    std::optional<QString> transferredFrom;
    std::optional<QJsonObject> ivrChoice;
    std::optional<bool> priority;

    QJsonObject toJson() const
    {
        QJsonObject o{{"id", id}, {"from", from}, {"to", to}, {"state", state}, {"direction", direction}};
        if (sipCallId)
            o.insert("sipCallId", *sipCallId);
        if (transferTo)
            o.insert("transfer", QJsonObject{{"to", *transferTo}, {"expiresAt", "2030-01-01T00:00:00Z"}});
        if (transferredFrom)
            o.insert("transferredFrom", *transferredFrom);
        if (ivrChoice)
            o.insert("ivrChoice", *ivrChoice);
        if (priority)
            o.insert("priority", *priority);
        return o;
    }
};

inline QJsonObject agentRecord(const QString &name, const QString &extension,
    const QString &state = QStringLiteral("available"), std::optional<bool> transferAvailable = std::nullopt)
{
    QJsonObject o{{"id", "a" + extension}, {"name", name}, {"extension", extension}, {"state", state}};
    if (transferAvailable)
        o.insert("transferAvailable", *transferAvailable);
    return o;
}

inline tarnel::PBXAgent agent(const QString &name, const QString &extension,
    const QString &state = QStringLiteral("available"), std::optional<bool> transferAvailable = std::nullopt)
{
    return tarnel::PBXAgent::fromJson(agentRecord(name, extension, state, transferAvailable));
}

inline QJsonObject ivrRecord(const QString &label, const QString &digits = QStringLiteral("1"))
{
    return {{"digits", digits}, {"label", label}};
}

// The body of "GET /api/phone"; `agents` none leaves the key out.
inline QByteArray snapshotBody(
    const QList<CallRecord> &calls, bool native = true, const std::optional<QJsonArray> &agents = QJsonArray())
{
    QJsonArray list;
    for (const CallRecord &call : calls)
        list.append(call.toJson());
    QJsonObject o{{"calls", list}, {"native", native}};
    if (agents)
        o.insert("agents", *agents);
    return fixture::bytes(o);
}

// A model on a managed line of user "u1" (extension 1001, company "acme"), signed in to `server`, with its
// repeating timers stopped so that only the test starts polls. The platform's phone snapshot is whatever
// `phoneStatus`/`phoneBody` say when the request arrives, after `phoneDelay`.
class LinkedPhone {
public:
    TestPlatform server;
    std::unique_ptr<tarnel::PhoneModel> model;
    int phoneStatus = 200;
    QByteArray phoneBody = snapshotBody({});
    std::chrono::milliseconds phoneDelay{0};

    bool setUp(Environment &env, const QStringList &permissions = {"phone.use"}, const QStringList &tenantModules = {})
    {
        fixture::routeSignIn(server, fixture::user(QStringLiteral("u1"), permissions),
            fixture::bytes(fixture::capabilities(tenantModules, tenantModules)));
        server.route("GET", "/api/forms/", Reply::json(200, QByteArray("[]")));
        server.route("GET", "/api/phone",
            [this](const Request &) { return Reply::json(phoneStatus, phoneBody).after(phoneDelay); });
        model = env.model(false);
        for (QTimer *timer : tarnel::PhoneModelTestAccess::timers(*model))
            timer->stop();
        if (!fixture::signIn(model->pbx(), server))
            return false;
        model->profile.set(managedLine(server.origin()));
        server.clearRequests();
        return true;
    }

    // Requests of one method and path so far.
    qsizetype count(const QByteArray &method, const QString &path) const
    {
        return server.requests(method, path).size();
    }
    qsizetype phoneRequests() const { return count("GET", QStringLiteral("/api/phone")); }

    bool polling() const { return tarnel::PhoneModelTestAccess::polling(*model); }

    // Answers an incoming call from the standard caller as the engine reports it, and lets the poll that the
    // new call starts finish.
    bool answerCall(const QString &id = QStringLiteral("call-1"), const QString &peer = callerURI)
    {
        establish(*model, id, peer);
        return QTest::qWaitFor([this] { return !polling(); }, 5000);
    }
};

} // namespace phonetest
