// tarnel-test: sipp
// The phone model with the real engine and a SIP peer: connect, register, dial, established, hang up, and
// the call kept among the recent calls.

#include "phone/phonefixture.h"
#include "support/engineharness.h"
#include "support/sipp.h"
#include "support/taskrunner.h"

#include <QTest>

using namespace tarnel;
using namespace tarnel::test;
using namespace phonetest;

namespace {

constexpr int kWait = 15000; // an upper bound for the engine and sipp, never reached when all is well

// The real engine, started with the test's configuration text in place of the product's: the same line,
// listening on 127.0.0.1 with silent audio devices instead of the sound server.
class LoopbackEngine : public EngineBridge {
public:
    QString config;
    QString requestedConfig;

    int32_t start(const char *productConfig, const char *account, const char *authUser, const char *password,
        const char *outbound, const char *stun, cc_event_callback callback) override
    {
        requestedConfig = QString::fromUtf8(productConfig);
        return cc_start(config.toUtf8().constData(), account, authUser, password, outbound, stun, callback);
    }

    int32_t command(int32_t id, const char *text) override { return cc_command(id, text); }
};

} // namespace

class TestPhoneSip : public QObject {
    Q_OBJECT

private:
    Environment env;

private Q_SLOTS:
    void init() { env.reset(); }

    void callThroughTheEngine()
    {
        Sipp registrar(QStringLiteral("registrar_auth.xml"));
        registrar.setCalls(0);
        QVERIFY2(registrar.start(), qPrintable(registrar.error()));
        const SIPProfile line = testProfile(registrar.port());

        auto engine = std::make_shared<LoopbackEngine>();
        engine->config = testEngineConfig(line);
        PhoneModelOptions options = env.options(false);
        options.engine = engine;
        PhoneModel model(options);
        model.profile.set(line);
        model.password.set(QString::fromLatin1(kTestPassword));

        QVERIFY(testing::awaitTask(model.connect()).succeeded());
        QVERIFY2(model.message->isEmpty(), qPrintable(model.message.get()));
        QVERIFY(model.engineRunning.get());
        QCOMPARE(engine->requestedConfig, line.engineConfig());
        QTRY_VERIFY_WITH_TIMEOUT(model.registered.get(), kWait);
        QCOMPARE(model.registration.get(), QStringLiteral("Disponible"));
        QVERIFY(model.ready.get());

        Sipp callee(QStringLiteral("uas_answer.xml"));
        callee.setSdpPort(freeMediaPort());
        QVERIFY2(callee.start(), qPrintable(callee.error()));
        const QString target = QStringLiteral("sip:bob@") + callee.address();
        model.setDial(target);
        model.call();
        QCOMPARE(model.callState.get(), QStringLiteral("dialing"));
        QTRY_VERIFY_WITH_TIMEOUT(!model.sipID->isEmpty(), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(model.callState.get(), QStringLiteral("active"), kWait);
        QVERIFY(model.startedAt->has_value());
        QVERIFY(!model.inbound.get());

        model.requestHangup();
        QTRY_COMPARE_WITH_TIMEOUT(model.callState.get(), QStringLiteral("idle"), kWait);
        QCOMPARE(model.history->size(), 1);
        const RecentCall recent = model.history->first();
        QVERIFY(recent.peer.contains(QStringLiteral("bob@")));
        QVERIFY(recent.answered);
        QVERIFY(!recent.inbound);
        QVERIFY(model.dial().isEmpty());
        QVERIFY(env.output->played().contains(QStringLiteral("hangup")));
        QVERIFY(callee.waitForFinished(kWait));
        QCOMPARE(callee.exitCode(), 0);

        QVERIFY(model.command(7, QString()));
        QTRY_VERIFY_WITH_TIMEOUT(!model.engineRunning.get(), kWait);
        QCOMPARE(model.registration.get(), QStringLiteral("Sin conectar"));

        // The recent call is stored for the next start.
        QCOMPARE(env.model()->history.get(), model.history.get());
    }
};

QTEST_GUILESS_MAIN(TestPhoneSip)
#include "tst_phonesip.moc"
