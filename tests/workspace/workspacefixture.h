#pragma once

// The workspace pages' tests: a phone model (fake engine, private preferences) whose platform client is
// signed in to a stand-in platform with the rights a test asks for, record builders, a recorded-name player
// that needs no sound device, and helpers to let queued refreshes run.

#include "phone/phonefixture.h"
#include "platform/signedinfixture.h"
#include "workspace/nameaudio.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QTest>

namespace workspacetest {

using namespace tarnel;
using tarnel::testing::Reply;
using tarnel::testing::Request;
using tarnel::testing::TestPlatform;

inline QJsonArray arrayOf(const QList<QJsonObject> &items)
{
    QJsonArray array;
    for (const QJsonObject &item : items)
        array.append(item);
    return array;
}

struct Session {
    phonetest::Environment env;
    TestPlatform server;
    std::unique_ptr<PhoneModel> model;
    bool signedIn = false;

    // `tenant` lists the modules the company has (granted and enabled).
    explicit Session(const QStringList &permissions, const QStringList &tenant = {})
    {
        env.reset();
        fixture::routeSignIn(server, fixture::member(QStringLiteral("u1"), permissions),
            fixture::bytes(fixture::capabilities(tenant, tenant)));
        server.route("GET", "/api/forms/", Reply::json(200, QByteArray("[]")));
        model = env.model(false);
        signedIn = fixture::signIn(model->pbx(), server);
        server.clearRequests();
    }

    PBXClient &pbx() const { return model->pbx(); }

    // The line is up and idle: the call buttons may call.
    void registerLine()
    {
        model->profile.set(phonetest::manualLine());
        model->registered.set(true);
    }
};

// Lets queued refreshes and finished network answers run.
inline void settle(int rounds = 3)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Spins until `done()` holds (or five seconds pass).
template <typename Done> bool until(Done done)
{
    return QTest::qWaitFor([&] {
        settle(1);
        return done();
    });
}

// A recorded-name player without a device: "playable" bytes give a clip that logs what it does.
class FakeNameAudio : public NameAudio {
public:
    QStringList log;
    std::chrono::milliseconds duration{60000};

    QCoro::Task<std::unique_ptr<NameClip>> clip(QByteArray bytes) override
    {
        if (!bytes.startsWith("RIFF"))
            co_return std::unique_ptr<NameClip>();
        co_return std::make_unique<Clip>(this, QString::fromLatin1(bytes.mid(4)), duration);
    }

private:
    class Clip : public NameClip {
    public:
        Clip(FakeNameAudio *owner, QString name, std::chrono::milliseconds length)
            : m_owner(owner)
            , m_name(std::move(name))
            , m_length(length)
        {
        }
        void play() override { m_owner->log << m_name + QStringLiteral(":play"); }
        void stop() override { m_owner->log << m_name + QStringLiteral(":stop"); }
        std::chrono::milliseconds duration() const override { return m_length; }

    private:
        FakeNameAudio *m_owner;
        QString m_name;
        std::chrono::milliseconds m_length;
    };
};

} // namespace workspacetest
