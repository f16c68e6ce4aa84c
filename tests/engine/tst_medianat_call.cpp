// tarnel-test: sipp
// Calls of a line with media NAT traversal, below the bridge, against sipp: the INVITE (and with it
// CALL_OUTGOING and the Call-ID) and the 200 of an answered call wait until the STUN server has told
// the media its public address, which the description then carries; a call ended while it waits sends
// nothing; a server that does not answer delays the call only until the gathering time is up.

#include "nattestkit.h"

#include "engine/ua/core/uasig.h"
#include "support/sipp.h"
#include "uatestkit.h"

#include <QTest>

using namespace tarnel;
using namespace tarnel::test;
using namespace tarnel::test::uakit;
using tarnel::nattest::StunServer;
using ua::EventType;

namespace {

// SIP URI of the sipp instance under test; the transport is spelled out so that the call goes over
// UDP.
std::string target(const Sipp &sipp)
{
    return "sip:bob@" + sipp.address().toStdString() + ";transport=udp";
}

} // namespace

// Each test runs a whole call with its own stack and STUN server. The server's hold switch freezes
// the call in the gathering stage, so a test can look at what has and has not been sent before it
// lets the answers go.
class TestMedianatCall : public QObject {
    Q_OBJECT

private:
    Stack m_stack;
    // SIP port the stack listens on, picked in init(); answerWaitsForTheAddress() points sipp at
    // it.
    quint16 m_port = 0;
    std::unique_ptr<StunServer> m_server;

    // Reports every held request's socket as reachable at `port` (+1 for RTCP) and answers them.
    void releaseWithPublicPort(uint16_t port)
    {
        // A set, because a socket that repeats its request while the server holds it appears in
        // the held list more than once.
        std::set<uint16_t> sources;
        for (const auto &held : m_server->held)
            sources.insert(sa_port(&held.src));
        // Relies on RTP using the even port and RTCP the odd one. With port 61000, a request from
        // 40000 is reported as 61000 and one from 40001 as 61001.
        for (uint16_t source : sources)
            m_server->mapping[source] = tarnel::mediatest::loopback(uint16_t(source % 2 ? port + 1 : port));
        // The mapping has to be complete before this, since the held requests are answered from
        // it.
        m_server->release();
    }

private Q_SLOTS:
    void init()
    {
        QCOMPARE(libre_init(), 0);
        // The timings are shared by the whole process and silentServerOnlyDelays() shortens one,
        // so each test starts from the defaults again.
        ua::natTimings() = ua::NatTimings{};
        m_server = std::make_unique<StunServer>();
        m_port = freeUdpPort();
        QVERIFY(m_port);
        // medianat=stun in the account selects the traversal method; which server to ask is set on
        // the account separately, below.
        QCOMPARE(m_stack.start(configText({.listen = "127.0.0.1:" + std::to_string(m_port)}),
                     accountText("127.0.0.1:" + std::to_string(freeUdpPort())) + ";medianat=stun"),
            0);
        QCOMPARE(ua::account_set_stun_uri(ua::ua_account(m_stack.agent), m_server->uri().c_str()), 0);
    }

    void cleanup()
    {
        // Reverse order of init(): the stack goes first, while the server and the library it runs
        // on still exist, and the library is closed last.
        m_stack.stop();
        m_server.reset();
        libre_close();
    }

    void outgoingWaitsForTheAddress()
    {
        // Has to be set before the call is made, otherwise the answers may arrive before the
        // waiting state can be examined.
        m_server->hold = true;
        Sipp sipp(QStringLiteral("uas_answer.xml"));
        sipp.setTraceMessages(true);
        QVERIFY2(sipp.start(), qPrintable(sipp.error()));
        ua::Call *call = nullptr;
        QCOMPARE(ua::ua_connect(m_stack.agent, &call, nullptr, target(sipp).c_str(), false), 0);
        QVERIFY(call);
        // Two held requests mean that both the RTP and the RTCP socket have asked.
        QVERIFY(runUntil([&] { return m_server->held.size() >= 2; }, 3000));
        // Gives an INVITE sent too early the time to show up; without the pause the checks below
        // would pass trivially.
        runFor(200);
        // Nothing sent yet: no INVITE, no OUTGOING, no Call-ID.
        QVERIFY(events().empty());
        // Wrapped in QByteArray, the comparison accepts both a null pointer and an empty string as
        // "no Call-ID".
        QCOMPARE(QByteArray(ua::call_id(call)), QByteArray());
        QVERIFY(!sipp.messages().contains("INVITE sip:"));

        // The expected description lines below repeat this number as text, 61000 for RTP and 61001
        // for RTCP, so they change together.
        const uint16_t publicPort = 61000;
        releaseWithPublicPort(publicPort);
        QVERIFY(runUntil([] { return seen(EventType::CALL_OUTGOING); }));
        QCOMPARE(events().front().call, call);
        QVERIFY(strlen(ua::call_id(call)) > 0);
        QVERIFY(runUntil([] { return seen(EventType::CALL_ESTABLISHED); }));
        QVERIFY(sipp.messages().contains("m=audio 61000 RTP/AVP"));
        QVERIFY(sipp.messages().contains("a=rtcp:61001"));
        ua::ua_hangup(m_stack.agent, call, 0, nullptr);
        // Polled with a zero timeout, so that the event loop keeps running and the stack can
        // finish ending the call with sipp.
        QVERIFY(runUntil([&] { return sipp.waitForFinished(0); }, 5000));
        QVERIFY2(sipp.exitCode() == 0, sipp.output().right(6000).constData());
        // The whole list is compared, so an additional, missing or reordered event fails the test
        // too.
        const std::vector<EventType> expected{
            EventType::CALL_OUTGOING, EventType::CALL_RINGING, EventType::CALL_ESTABLISHED, EventType::CALL_CLOSED};
        QVERIFY(types() == expected);
    }

    void answerWaitsForTheAddress()
    {
        m_server->hold = true;
        Sipp sipp(QStringLiteral("ua_uac_call.xml"));
        sipp.setTraceMessages(true);
        // Answers from inside the event, while the address is still unknown. A failing QCOMPARE
        // here leaves just the lambda: the failure is recorded, but the test function goes on.
        eventHook() = [&](EventType type, ua::Call *c) {
            if (type == EventType::CALL_INCOMING)
                QCOMPARE(ua::ua_answer(m_stack.agent, c, false), 0);
        };
        QVERIFY2(sipp.start(QStringLiteral("127.0.0.1:%1").arg(m_port)), qPrintable(sipp.error()));
        QVERIFY(runUntil([] { return seen(EventType::CALL_INCOMING); }));
        ua::Call *call = events().front().call;
        QVERIFY(runUntil([&] { return m_server->held.size() >= 2; }, 3000));
        // Answered, but the 200 waits; a second answer is refused meanwhile.
        QCOMPARE(ua::ua_answer(m_stack.agent, call, false), EALREADY);
        runFor(200);
        QVERIFY(!sipp.messages().contains("SIP/2.0 200 OK"));
        QVERIFY(!seen(EventType::CALL_ESTABLISHED));

        // No further ua_answer() follows: the answers of the STUN server alone have to let the 200
        // go that the hook asked for.
        releaseWithPublicPort(62000);
        QVERIFY(runUntil([] { return seen(EventType::CALL_ESTABLISHED); }));
        QVERIFY(runUntil([&] { return sipp.waitForFinished(0); }, 8000));
        QVERIFY2(sipp.exitCode() == 0, sipp.output().right(6000).constData());
        QVERIFY(sipp.messages().contains("m=audio 62000 RTP/AVP"));
    }

    void hangUpWhileWaiting()
    {
        m_server->hold = true;
        Sipp sipp(QStringLiteral("uas_answer.xml"));
        sipp.setTraceMessages(true);
        QVERIFY2(sipp.start(), qPrintable(sipp.error()));
        ua::Call *call = nullptr;
        QCOMPARE(ua::ua_connect(m_stack.agent, &call, nullptr, target(sipp).c_str(), false), 0);
        // Waiting for the held requests makes sure that the hangup hits a call in the middle of
        // gathering.
        QVERIFY(runUntil([&] { return m_server->held.size() >= 2; }, 3000));
        ua::ua_hangup(m_stack.agent, call, 0, nullptr);
        // Checked without running the event loop in between: the close is reported from within
        // ua_hangup() itself.
        QVERIFY(types() == std::vector<EventType>{EventType::CALL_CLOSED});
        // The answers now arrive for a call that has ended, and must not bring its INVITE back to
        // life.
        releaseWithPublicPort(63000);
        runFor(300);
        // No INVITE ever went out, and nothing more is reported.
        QVERIFY(types() == std::vector<EventType>{EventType::CALL_CLOSED});
        QVERIFY(!sipp.messages().contains("INVITE sip:"));
        QVERIFY(m_stack.agent->calls.empty());
    }

    void silentServerOnlyDelays()
    {
        // Set before the call starts, and short, so that the wait for the silent server ends well
        // within the time runUntil() allows.
        ua::natTimings().gatherTimeoutMs = 300;
        m_server->silent = true;
        Sipp sipp(QStringLiteral("uas_answer.xml"));
        // sipp sends our media back, which gives the call the incoming RTP that CALL_RTPESTAB
        // needs.
        sipp.setRtpEcho(true);
        QVERIFY2(sipp.start(), qPrintable(sipp.error()));
        ua::Call *call = nullptr;
        QCOMPARE(ua::ua_connect(m_stack.agent, &call, nullptr, target(sipp).c_str(), false), 0);
        QVERIFY(runUntil([] { return seen(EventType::CALL_ESTABLISHED); }));
        QVERIFY(runUntil([] { return seen(EventType::CALL_RTPESTAB); }));
        // Shows that the server was really asked, so the call was set up after an unanswered
        // request and not because STUN was skipped.
        QVERIFY(!m_server->requests.empty());
        ua::ua_hangup(m_stack.agent, call, 0, nullptr);
        QVERIFY(runUntil([&] { return sipp.waitForFinished(0); }, 5000));
        QCOMPARE(sipp.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestMedianatCall)
#include "tst_medianat_call.moc"
