#pragma once

// The phone model with the real engine, for the tests that place and take calls with SIP peers (sipp): the
// engine is started with the test's configuration text in place of the product's, that is the same line
// listening on 127.0.0.1 with silent audio devices instead of the sound server.

#include "phone/phonefixture.h"
#include "support/engineharness.h"
#include "support/sipp.h"
#include "support/taskrunner.h"

#include <QTest>

#include <memory>

namespace phonetest {

// An upper bound for the engine and sipp, never reached when all is well.
inline constexpr int kWait = 15000;

class LoopbackEngine : public EngineBridge {
public:
    QString config;
    // The product's configuration text the model asked for.
    QString requestedConfig;

    int32_t start(const char *productConfig, const char *account, const char *authUser, const char *password,
        const char *outbound, const char *stun, cc_event_callback callback) override
    {
        requestedConfig = QString::fromUtf8(productConfig);
        return cc_start(config.toUtf8().constData(), account, authUser, password, outbound, stun, callback);
    }

    int32_t command(int32_t id, const char *text) override { return cc_command(id, text); }
};

// A phone model on `line` (with the test password) over a LoopbackEngine, the stored state not loaded and
// the engine not yet started.
class RealEnginePhone {
public:
    RealEnginePhone(Environment &env, const SIPProfile &line)
        : engine(std::make_shared<LoopbackEngine>())
        , model(options(env, line, engine))
    {
        model.profile.set(line);
        model.password.set(QString::fromLatin1(tarnel::test::kTestPassword));
    }

    std::shared_ptr<LoopbackEngine> engine;
    PhoneModel model;

private:
    static PhoneModelOptions options(
        Environment &env, const SIPProfile &line, const std::shared_ptr<LoopbackEngine> &engine)
    {
        engine->config = tarnel::test::testEngineConfig(line);
        PhoneModelOptions o = env.options(false);
        o.engine = engine;
        return o;
    }
};

// Starts the registrar that challenges and accepts every REGISTER of the test line.
inline bool startRegistrar(tarnel::test::Sipp &registrar)
{
    registrar.setCalls(0);
    return registrar.start();
}

// Connects the model's line and waits for its registration: empty when registered, the reason otherwise.
inline QString connectAndRegister(PhoneModel &model)
{
    if (!tarnel::testing::awaitTask(model.connect()).succeeded())
        return QStringLiteral("the line did not connect");
    if (!model.message->isEmpty())
        return model.message.get();
    if (!QTest::qWaitFor([&] { return model.registered.get(); }, kWait))
        return QStringLiteral("the line did not register (engine running: %1, registration: \"%2\", message: \"%3\")")
            .arg(model.engineRunning.get())
            .arg(model.registration.get())
            .arg(model.message.get());
    return QString();
}

} // namespace phonetest
