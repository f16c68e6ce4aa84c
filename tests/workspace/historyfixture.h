#pragma once

// Shared pieces of the history tests: calls as the platform writes them, a phone model with the fake engine
// signed in to a stand-in platform, and a recording player that only records what it is told.

#include "phone/phonefixture.h"
#include "platform/signedinfixture.h"
#include "workspace/recordingplayer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <memory>

namespace historytest {

using namespace tarnel;
using tarnel::testing::Reply;
using tarnel::testing::Request;
using tarnel::testing::TestPlatform;

// An answered inbound call of 10 March 2024 in Bogota (15:00 UTC), with the given optional fields added.
inline QJsonObject callJson(const QString &id, const QJsonObject &extra = {})
{
    QJsonObject call{{"id", id}, {"direction", "inbound"}, {"from", "3001234567"}, {"to", "1001"}, {"state", "ended"},
        {"createdAt", "2024-03-10T15:00:00Z"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        call.insert(it.key(), it.value());
    return call;
}

inline QByteArray pageJson(const QList<QJsonObject> &calls, const std::optional<QString> &next = std::nullopt)
{
    QJsonArray array;
    for (const QJsonObject &call : calls)
        array.append(call);
    QJsonObject page{{"calls", array}};
    if (next)
        page.insert("next", *next);
    return fixture::bytes(page);
}

// A phone model (fake engine, no stored state) signed in to `server` as u1 with `permissions`; `modules` are
// granted and enabled for the tenant.
inline std::unique_ptr<PhoneModel> signedInModel(phonetest::Environment &env, TestPlatform &server,
    const QStringList &permissions = {"phone.use", "history.read"}, const QStringList &modules = {},
    const QString &user = QStringLiteral("u1"))
{
    fixture::routeSignIn(
        server, fixture::member(user, permissions), fixture::bytes(fixture::capabilities(modules, modules)));
    server.route("GET", "/api/forms/", Reply::json(200, QByteArray("[]")));
    auto model = env.model(false);
    if (!fixture::signIn(model->pbx(), server))
        return nullptr;
    server.clearRequests();
    return model;
}

// Records "play", "stop" and "gone" in a log shared with the test.
class FakePlayer : public RecordingPlayer {
public:
    FakePlayer(std::shared_ptr<QStringList> log, double duration)
        : m_log(std::move(log))
        , m_duration(duration)
    {
    }
    ~FakePlayer() override { *m_log << QStringLiteral("gone"); }
    void play() override { *m_log << QStringLiteral("play"); }
    void stop() override { *m_log << QStringLiteral("stop"); }
    double duration() const override { return m_duration; }

private:
    std::shared_ptr<QStringList> m_log;
    double m_duration;
};

// Plays any bytes that start with "RIFF" for `duration` seconds; refuses the rest. The bytes it was given
// are kept in `received`.
struct FakePlayers {
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    std::shared_ptr<QList<QByteArray>> received = std::make_shared<QList<QByteArray>>();
    double duration = 12.5;

    RecordingPlayerFactory factory()
    {
        return [log = log, received = received, duration = duration](
                   QByteArray bytes) -> QCoro::Task<std::unique_ptr<RecordingPlayer>> {
            received->append(bytes);
            if (!bytes.startsWith("RIFF"))
                co_return std::unique_ptr<RecordingPlayer>();
            co_return std::unique_ptr<RecordingPlayer>(new FakePlayer(log, duration));
        };
    }
};

} // namespace historytest
