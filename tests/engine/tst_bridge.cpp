// tarnel-test: sipp
// The engine bridge on its own: starting and stopping, the result codes of cc_start and cc_command,
// registration, and commands that need no call.

#include "engine/bridge.h"
#include "support/engineharness.h"
#include "support/sipp.h"

#include <QTest>

#include <atomic>
#include <mutex>
#include <string>

using namespace tarnel;
using namespace tarnel::test;

namespace {

constexpr int kWait = 10000; // upper bound for anything the engine should do; never reached when all is well

// Texts for the callbacks below, which start or command the engine by themselves.
std::string g_config;
std::string g_account;

// cc_command's result when asked from inside the callback, per event name.
std::mutex g_probeMutex;
QHash<QString, int> g_probeCodes;

void probingCallback(const char *name, const char *peer, const char *callId, int32_t value)
{
    const QString event = QString::fromUtf8(name);
    if (event == u"ready" || event == u"engine_error" || event == u"stopped") {
        // Command 8 without a call does nothing, so probing changes nothing.
        const int code = cc_command(8, "");
        std::lock_guard guard(g_probeMutex);
        g_probeCodes.insert(event, code);
    }
    EngineEvents::callback(name, peer, callId, value);
}

std::atomic<int> g_restartResult{-1};
std::atomic<bool> g_restarted{false};

void restartingCallback(const char *name, const char *peer, const char *callId, int32_t value)
{
    EngineEvents::callback(name, peer, callId, value);
    if (std::string_view(name) == "stopped" && !g_restarted.exchange(true)) {
        g_restartResult
            = cc_start(g_config.c_str(), g_account.c_str(), kTestUser, kTestPassword, "", "", &EngineEvents::callback);
    }
}

} // namespace

class TestBridge : public QObject {
    Q_OBJECT

private:
    EngineEvents &events = EngineEvents::instance();

    // A registrar (when a scenario is given) and the texts of a line registering there.
    struct Line {
        std::unique_ptr<Sipp> registrar;
        SIPProfile profile;
        QString config;
        QString account;
    };

    Line makeLine(const QString &scenario = QStringLiteral("registrar_auth.xml"))
    {
        Line line;
        quint16 port = freeUdpPort();
        if (!scenario.isEmpty()) {
            line.registrar = std::make_unique<Sipp>(scenario);
            line.registrar->setCalls(0);
            if (!line.registrar->start())
                qWarning() << line.registrar->error();
            port = line.registrar->port();
        }
        line.profile = testProfile(port);
        line.config = testEngineConfig(line.profile);
        line.account = line.profile.account();
        return line;
    }

    bool startReady(const Line &line)
    {
        if (startEngine(line.config, line.account) != 0)
            return false;
        return events.waitFor(QStringLiteral("ready"), kWait) >= 0;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(stopEngine());
        events.clear();
        g_probeCodes.clear();
    }

    void cleanup() { QVERIFY2(stopEngine(), "the engine did not stop"); }

    void nullArgument_data()
    {
        QTest::addColumn<int>("which");
        const char *names[] = {"config", "account", "auth_user", "password", "outbound", "stun", "callback"};
        for (int i = 0; i < 7; ++i)
            QTest::newRow(names[i]) << i;
    }

    void nullArgument()
    {
        QFETCH(int, which);
        const Line line = makeLine(QString());
        const QByteArray config = line.config.toUtf8();
        const QByteArray account = line.account.toUtf8();
        const char *texts[6] = {config.constData(), account.constData(), kTestUser, kTestPassword, "", ""};
        cc_event_callback callback = &EngineEvents::callback;
        if (which < 6)
            texts[which] = nullptr;
        else
            callback = nullptr;

        QCOMPARE(cc_start(texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], callback), 22);
        // Nothing started: there is no engine to command, and a proper start is not refused as busy.
        QCOMPARE(cc_command(8, ""), 57);
        QCOMPARE(events.count(), 0);
        QCOMPARE(startEngine(line.config, line.account), 0);
        QVERIFY(events.waitFor(QStringLiteral("ready"), kWait) >= 0);
    }

    void commandWithoutEngine_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("nullText");
        QTest::newRow("dial") << 1 << false;
        QTest::newRow("stop") << 7 << false;
        QTest::newRow("unknown, null text") << 42 << true;
    }

    void commandWithoutEngine()
    {
        QFETCH(int, id);
        QFETCH(bool, nullText);
        QCOMPARE(cc_command(id, nullText ? nullptr : "sip:nobody@127.0.0.1"), 57);
        QCOMPARE(events.count(), 0);
    }

    // Start-up reports "ready" then registers; every refresh or retry is the library's own.
    void registration_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("digest accepted") << "registrar_auth.xml" << QString::fromLatin1(kTestPassword) << "registered";
        QTest::newRow("wrong password") << "registrar_auth.xml"
                                        << "not-the-password"
                                        << "registration_failed";
        QTest::newRow("registrar refuses")
            << "registrar_refuse.xml" << QString::fromLatin1(kTestPassword) << "registration_failed";
    }

    void registration()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, password);
        QFETCH(QString, outcome);
        const Line line = makeLine(scenario);
        QCOMPARE(startEngine(line.config, line.account, QString::fromLatin1(kTestUser), password), 0);
        const int at = events.waitFor(outcome, kWait);
        QVERIFY2(at >= 0, qPrintable(events.names().join(u',')));
        QCOMPARE(events.names().mid(0, 2), (QStringList{"ready", "registering"}));
        for (const EngineEvent &e : events.all()) {
            QCOMPARE(e.value, 0);
            QVERIFY(e.peer.isEmpty() && e.callId.isEmpty());
        }
        QVERIFY(!events.names().contains(outcome == u"registered" ? "registration_failed" : "registered"));
    }

    // Every refresh of the registration is reported again as "registered".
    void registrationRefresh()
    {
        Line line = makeLine(QString());
        line.registrar = std::make_unique<Sipp>(QStringLiteral("registrar_auth.xml"));
        line.registrar->setCalls(0);
        line.registrar->setKey(QStringLiteral("expires"), QStringLiteral("2"));
        QVERIFY(line.registrar->start());
        line.profile.port = line.registrar->port();
        line.account = line.profile.account();
        QCOMPARE(startEngine(line.config, line.account), 0);
        const int first = events.waitFor(QStringLiteral("registered"), kWait);
        QVERIFY(first >= 0);
        const int second = events.waitFor(QStringLiteral("registered"), kWait, first + 1);
        QVERIFY2(second >= 0, qPrintable(events.names().join(u',')));
        QVERIFY(events.waitFor(QStringLiteral("registered"), kWait, second + 1) >= 0);
    }

    // A TCP registrar that is not there fails at once instead of waiting for the transaction to time out.
    void registrarNotListening()
    {
        SIPProfile profile = testProfile(freeTcpPort(), QStringLiteral("tcp"));
        QCOMPARE(startEngine(testEngineConfig(profile), profile.account()), 0);
        QVERIFY2(
            events.waitFor(QStringLiteral("registration_failed"), kWait) >= 0, qPrintable(events.names().join(u',')));
        // The engine keeps running after a failed registration.
        QCOMPARE(cc_command(42, ""), 0);
        QVERIFY(events.waitFor(QStringLiteral("command_error"), kWait) >= 0);
    }

    // A TCP line whose registrar goes away (its connection closes, the registrar without outbound): the
    // loss is reported at once as a refused REGISTER is, rather than "registered" staying on show until
    // the next refresh; the line keeps trying.
    void registrarGoneOverTcp()
    {
        Sipp registrar(QStringLiteral("registrar_auth.xml"), Sipp::Transport::Tcp);
        registrar.setCalls(0);
        QVERIFY2(registrar.start(), qPrintable(registrar.error()));
        const SIPProfile profile = testProfile(registrar.port(), QStringLiteral("tcp"));
        QCOMPARE(startEngine(testEngineConfig(profile), profile.account()), 0);
        const int registered = events.waitFor(QStringLiteral("registered"), kWait);
        QVERIFY2(registered >= 0, qPrintable(events.names().join(u',')));
        QCOMPARE(events.indexOf(QStringLiteral("registration_failed")), -1);
        registrar.stop();
        QVERIFY2(events.waitFor(QStringLiteral("registration_failed"), kWait, registered) >= 0,
            qPrintable(events.names().join(u',')));
        QCOMPARE(events.indexOf(QStringLiteral("registered"), registered + 1), -1);
    }

    // Outbound proxy and STUN server are applied only when given: with a proxy the REGISTER for a
    // domain nobody resolves goes to the proxy (our registrar) and succeeds.
    void outboundAndStun_data()
    {
        QTest::addColumn<bool>("viaProxy");
        QTest::addColumn<QString>("stun");
        QTest::newRow("neither") << false << QString();
        QTest::newRow("outbound proxy") << true << QString();
        QTest::newRow("stun server") << false << QStringLiteral("stun:127.0.0.1:3478");
    }

    void outboundAndStun()
    {
        QFETCH(bool, viaProxy);
        QFETCH(QString, stun);
        Line line = makeLine();
        QString outbound;
        if (viaProxy) {
            outbound = QStringLiteral("sip:%1;transport=udp").arg(line.registrar->address());
            line.profile.host = QStringLiteral("registrar.invalid");
            line.account = line.profile.account();
        }
        QCOMPARE(startEngine(line.config, line.account, QString::fromLatin1(kTestUser),
                     QString::fromLatin1(kTestPassword), outbound, stun),
            0);
        QVERIFY2(events.waitFor(QStringLiteral("registered"), kWait) >= 0, qPrintable(events.names().join(u',')));
    }

    void secondStartIsBusy()
    {
        const Line line = makeLine();
        QCOMPARE(startEngine(line.config, line.account), 0);
        // Busy from the moment the first start returned, whatever the engine thread has done so far.
        QCOMPARE(startEngine(line.config, line.account), 16);
        QVERIFY(events.waitFor(QStringLiteral("registered"), kWait) >= 0);
        QCOMPARE(startEngine(line.config, line.account), 16);
        QVERIFY(stopEngine());
        QCOMPARE(events.names().count(u"ready"), 1);
        // Stopped: a new engine may start, and registers again.
        const int from = events.count();
        QCOMPARE(startEngine(line.config, line.account), 0);
        QVERIFY(events.waitFor(QStringLiteral("registered"), kWait, from) >= 0);
    }

    // "running" is false before "stopped" is emitted: a start made on receiving it succeeds.
    void startOnStopped()
    {
        const Line line = makeLine();
        g_config = line.config.toStdString();
        g_account = line.account.toStdString();
        g_restarted = false;
        g_restartResult = -1;
        QCOMPARE(startEngine(line.config, line.account, QString::fromLatin1(kTestUser),
                     QString::fromLatin1(kTestPassword), {}, {}, &restartingCallback),
            0);
        QVERIFY(events.waitFor(QStringLiteral("ready"), kWait) >= 0);
        QCOMPARE(cc_command(7, ""), 0);
        const int stopped = events.waitFor(QStringLiteral("stopped"), kWait);
        QVERIFY(stopped >= 0);
        QVERIFY(events.waitFor(QStringLiteral("ready"), kWait, stopped) >= 0);
        QCOMPARE(g_restartResult.load(), 0);
    }

    // cc_command answers 57 while there is no queue: before "ready" (here a start-up that fails) and
    // once the loop has ended; in between it posts.
    void commandCodesAroundTheLoop()
    {
        const Line line = makeLine();
        QCOMPARE(startEngine(line.config, line.account, QString::fromLatin1(kTestUser),
                     QString::fromLatin1(kTestPassword), {}, {}, &probingCallback),
            0);
        QVERIFY(events.waitFor(QStringLiteral("ready"), kWait) >= 0);
        QCOMPARE(cc_command(7, ""), 0);
        QVERIFY(events.waitFor(QStringLiteral("stopped"), kWait) >= 0);
        QCOMPARE(cc_command(8, ""), 57);

        const QString broken
            = QString(line.config).replace(QStringLiteral("module g711"), QStringLiteral("module nosuch"));
        const int from = events.count();
        QCOMPARE(startEngine(broken, line.account, QString::fromLatin1(kTestUser), QString::fromLatin1(kTestPassword),
                     {}, {}, &probingCallback),
            0);
        QVERIFY(events.waitFor(QStringLiteral("stopped"), kWait, from) >= 0);
        std::lock_guard guard(g_probeMutex);
        QCOMPARE(g_probeCodes.value(QStringLiteral("ready"), -1), 0);
        QCOMPARE(g_probeCodes.value(QStringLiteral("engine_error"), -1), 57);
        QCOMPARE(g_probeCodes.value(QStringLiteral("stopped"), -1), 57);
    }

    // A failing start-up step: "engine_error" with its code, then "stopped"; never "ready".
    void startupFailure_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("inAccount");
        QTest::newRow("unknown module") << "module srtp"
                                        << "module nosuch" << false;
        QTest::newRow("unknown audio driver") << "module null"
                                              << "module alsa" << false;
        QTest::newRow("bad transport") << "sip_transports udp"
                                       << "sip_transports pigeon" << false;
        QTest::newRow("bad media ports") << "rtp_ports "
                                         << "rtp_ports x" << false;
        QTest::newRow("account not an address") << "<sip:"
                                                << "<nonsense:" << true;
        QTest::newRow("empty account") << "*"
                                       << "" << true;
    }

    void startupFailure()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, inAccount);
        Line line = makeLine(QString());
        QString &text = inAccount ? line.account : line.config;
        if (from == u"*")
            text = to;
        else
            text.replace(from, to);
        QCOMPARE(startEngine(line.config, line.account), 0);
        QVERIFY(events.waitFor(QStringLiteral("stopped"), kWait) >= 0);
        QCOMPARE(events.names(), (QStringList{"engine_error", "stopped"}));
        QVERIFY(events.at(0).value != 0);
        // The engine is gone: nothing to command, and it can be started again.
        QCOMPARE(cc_command(8, ""), 57);
    }

    // Without a call: 2 to 5 fail with 57, 9 with "consult_failed" 57; 6 and 8 report nothing at all.
    // Unknown numbers are "command_error" 22. A final unknown command marks the end, since commands run
    // in order.
    void commandsWithoutCall_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("code");
        QTest::newRow("answer") << 2 << "command_error" << 57;
        QTest::newRow("hang up") << 3 << "command_error" << 57;
        QTest::newRow("mute") << 4 << "command_error" << 57;
        QTest::newRow("hold") << 5 << "command_error" << 57;
        QTest::newRow("dtmf") << 6 << QString() << 0;
        QTest::newRow("statistics") << 8 << QString() << 0;
        QTest::newRow("consult") << 9 << "consult_failed" << 57;
        QTest::newRow("zero") << 0 << "command_error" << 22;
        QTest::newRow("ten") << 10 << "command_error" << 22;
        QTest::newRow("negative") << -1 << "command_error" << 22;
        QTest::newRow("large") << 100000 << "command_error" << 22;
    }

    void commandsWithoutCall()
    {
        QFETCH(int, id);
        QFETCH(QString, event);
        QFETCH(int, code);
        const Line line = makeLine();
        QVERIFY(startReady(line));
        QVERIFY(events.waitFor(QStringLiteral("registered"), kWait) >= 0);
        const int from = events.count();
        QCOMPARE(cc_command(id, "1"), 0);
        QCOMPARE(cc_command(99, ""), 0);
        QVERIFY(events.waitForCount(from + (event.isEmpty() ? 1 : 2), kWait));
        const QList<EngineEvent> seen = events.since(from);
        QCOMPARE(seen.size(), event.isEmpty() ? 1 : 2);
        if (!event.isEmpty()) {
            QCOMPARE(seen.at(0).name, event);
            QCOMPARE(seen.at(0).value, code);
            QVERIFY(seen.at(0).peer.isEmpty() && seen.at(0).callId.isEmpty());
        }
        QCOMPARE(seen.last().name, QStringLiteral("command_error"));
        QCOMPARE(seen.last().value, 22);
    }

    // Commands queued behind command 7 are never run (and their messages are not leaked).
    void commandsBehindStopNeverRun()
    {
        const Line line = makeLine();
        QVERIFY(startReady(line));
        QCOMPARE(cc_command(7, ""), 0);
        int posted = 0;
        for (int id : {42, 2, 3, 99}) {
            const int code = cc_command(id, "x");
            QVERIFY(code == 0 || code == 57); // 57 once the loop has already ended
            posted += code == 0;
        }
        QVERIFY(events.waitFor(QStringLiteral("stopped"), kWait) >= 0);
        QVERIFY2(!events.names().contains(QStringLiteral("command_error")), qPrintable(events.names().join(u',')));
        QCOMPARE(events.names().last(), QStringLiteral("stopped"));
        QVERIFY(!events.names().contains(QStringLiteral("engine_error")));
    }

    // Many commands in one burst all run, in posting order.
    void commandsRunInOrder()
    {
        const Line line = makeLine();
        QVERIFY(startReady(line));
        QVERIFY(events.waitFor(QStringLiteral("registered"), kWait) >= 0);
        const int from = events.count();
        for (int i = 0; i < 200; ++i)
            QCOMPARE(cc_command(i % 2 ? 3 : 1000 + i, ""), 0);
        QVERIFY(events.waitForCount(from + 200, kWait));
        const QList<EngineEvent> seen = events.since(from);
        for (int i = 0; i < 200; ++i) {
            QCOMPARE(seen.at(i).name, QStringLiteral("command_error"));
            QCOMPARE(seen.at(i).value, i % 2 ? 57 : 22);
        }
    }
};

QTEST_GUILESS_MAIN(TestBridge)
#include "tst_bridge.moc"
