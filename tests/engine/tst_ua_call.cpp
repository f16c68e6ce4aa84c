// tarnel-test: sipp
// Calls of the user agent below the bridge, against sipp: outgoing (answered, busy, cancelled, early
// media), incoming (answered, refused, cancelled by the caller, without an offer, without a common
// codec), hold and resume by re-INVITE, and a peer's re-INVITE.

#include "engine/ua/core/uasig.h"
#include "support/sipp.h"
#include "uatestkit.h"

#include <QTest>

using namespace tarnel;
using namespace tarnel::test;
using namespace tarnel::test::uakit;
using ua::EventType;

Q_DECLARE_METATYPE(std::vector<EventType>)

namespace {

// Direction the peer's last description allows, seen from our side (libre turns the peer's "recvonly"
// into our SENDONLY).
sdp_dir remoteDirection(const ua::Call *call)
{
    const list *medias = sdp_session_medial(call->sdp, false);
    if (!medias || !medias->head)
        return SDP_INACTIVE;
    return sdp_media_rdir(static_cast<const sdp_media *>(medias->head->data));
}

std::string target(const Sipp &sipp)
{
    return "sip:bob@" + sipp.address().toStdString() + ";transport=udp";
}

} // namespace

class TestUaCall : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QCOMPARE(libre_init(), 0);
        m_port = freeUdpPort();
        QVERIFY(m_port);
        QCOMPARE(m_stack.start(configText({.listen = "127.0.0.1:" + std::to_string(m_port)}),
                     accountText("127.0.0.1:" + std::to_string(freeUdpPort()))),
            0);
    }

    void cleanup()
    {
        m_stack.stop();
        libre_close();
    }

    void outgoingAnsweredHoldResumeHangUp()
    {
        Sipp sipp(QStringLiteral("uas_answer.xml"));
        sipp.setRtpEcho(true);
        QVERIFY2(sipp.start(), qPrintable(sipp.error()));
        ua::Call *call = nullptr;
        QCOMPARE(ua::ua_connect(m_stack.agent, &call, nullptr, target(sipp).c_str(), false), 0);
        QVERIFY(call);
        QCOMPARE(types().front(), EventType::CALL_OUTGOING);
        QCOMPARE(events().front().call, call);
        QCOMPARE(QByteArray(ua::call_peeruri(call)), QByteArray::fromStdString(target(sipp)));
        QVERIFY(strlen(ua::call_id(call)) > 0);
        QVERIFY(ua::call_audio(call));
        // Not yet answered: no hold.
        QCOMPARE(ua::call_hold(call, true), EPROTO);

        QVERIFY(runUntil([] { return seen(EventType::CALL_ESTABLISHED); }));
        QVERIFY(seen(EventType::CALL_RINGING));
        QCOMPARE(events().back().call, call);
        // The media layer's first received packet (sipp echoes ours) reaches the agent's events.
        QVERIFY(runUntil([] { return seen(EventType::CALL_RTPESTAB); }));
        QCOMPARE(countOf(EventType::CALL_RTPESTAB), 1);
        QCOMPARE(ua::call_send_digit(call, '5'), 0);
        QCOMPARE(ua::call_send_digit(call, 4), 0);

        QCOMPARE(ua::call_hold(call, true), 0);
        QVERIFY(ua::call_is_onhold(call));
        QVERIFY2(
            runUntil([&] { return remoteDirection(call) == SDP_SENDONLY; }), sipp.output().right(6000).constData());
        QCOMPARE(ua::call_hold(call, true), 0); // already held: nothing sent
        QCOMPARE(ua::call_hold(call, false), 0);
        QVERIFY(!ua::call_is_onhold(call));
        QVERIFY(runUntil([&] { return remoteDirection(call) == SDP_SENDRECV; }));

        ua::ua_hangup(m_stack.agent, call, 0, nullptr);
        QCOMPARE(types().back(), EventType::CALL_CLOSED);
        QCOMPARE(countOf(EventType::CALL_CLOSED), 1);
        QVERIFY(runUntil([&] { return sipp.waitForFinished(0); }, 5000));
        QVERIFY2(sipp.exitCode() == 0, sipp.output().right(6000).constData());
    }

    void hangUpFromMediaEvent()
    {
        // The media layer is still inside its handler when the call ends: it must outlive that.
        Sipp sipp(QStringLiteral("uas_answer.xml"));
        sipp.setRtpEcho(true);
        QVERIFY2(sipp.start(), qPrintable(sipp.error()));
        eventHook() = [&](EventType type, ua::Call *c) {
            if (type == EventType::CALL_RTPESTAB)
                ua::ua_hangup(m_stack.agent, c, 0, nullptr);
        };
        ua::Call *call = nullptr;
        QCOMPARE(ua::ua_connect(m_stack.agent, &call, nullptr, target(sipp).c_str(), false), 0);
        QVERIFY(runUntil([] { return seen(EventType::CALL_CLOSED); }));
        QCOMPARE(types().back(), EventType::CALL_CLOSED);
        QVERIFY(runUntil([&] { return sipp.waitForFinished(0); }, 5000));
        QCOMPARE(sipp.exitCode(), 0);
    }

    void outgoingChallenged()
    {
        Sipp sipp(QStringLiteral("ua_uas_auth.xml"));
        QVERIFY2(sipp.start(), qPrintable(sipp.error()));
        ua::Call *call = nullptr;
        QCOMPARE(ua::ua_connect(m_stack.agent, &call, nullptr, target(sipp).c_str(), false), 0);
        QVERIFY(runUntil([] { return seen(EventType::CALL_ESTABLISHED); }));
        QCOMPARE(remoteDirection(call), SDP_SENDRECV);
        ua::ua_hangup(m_stack.agent, call, 0, nullptr);
        QVERIFY(runUntil([&] { return sipp.waitForFinished(0); }, 5000));
        QVERIFY2(sipp.exitCode() == 0, sipp.output().right(6000).constData());
    }

    void outgoingEnds_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<bool>("hangUpWhenRinging");
        QTest::addColumn<std::vector<EventType>>("expected");
        QTest::newRow("busy callee") << QStringLiteral("ua_uas_busy.xml") << false
                                     << std::vector<EventType>{
                                            EventType::CALL_OUTGOING, EventType::CALL_RINGING, EventType::CALL_CLOSED};
        QTest::newRow("cancelled during early media")
            << QStringLiteral("ua_uas_ring_cancel.xml") << true
            << std::vector<EventType>{
                   EventType::CALL_OUTGOING, EventType::CALL_RINGING, EventType::CALL_PROGRESS, EventType::CALL_CLOSED};
    }

    void outgoingEnds()
    {
        QFETCH(QString, scenario);
        QFETCH(bool, hangUpWhenRinging);
        QFETCH(std::vector<EventType>, expected);
        Sipp sipp(scenario);
        QVERIFY2(sipp.start(), qPrintable(sipp.error()));
        ua::Call *call = nullptr;
        if (hangUpWhenRinging)
            eventHook() = [&](EventType type, ua::Call *c) {
                if (type == EventType::CALL_PROGRESS)
                    ua::ua_hangup(m_stack.agent, c, 0, nullptr); // from inside the event, as the bridge may
            };
        QCOMPARE(ua::ua_connect(m_stack.agent, &call, nullptr, target(sipp).c_str(), false), 0);
        QVERIFY(runUntil([] { return seen(EventType::CALL_CLOSED); }));
        QVERIFY(types() == expected);
        QVERIFY(runUntil([&] { return sipp.waitForFinished(0); }, 5000));
        QVERIFY2(sipp.exitCode() == 0, sipp.output().right(6000).constData());
    }

    void dialRefused_data()
    {
        QTest::addColumn<QByteArray>("uri");
        QTest::newRow("not a uri") << QByteArray("12345");
        QTest::newRow("another scheme") << QByteArray("tel:+5712345");
        QTest::newRow("empty") << QByteArray("");
    }

    void dialRefused()
    {
        QFETCH(QByteArray, uri);
        ua::Call *call = nullptr;
        QCOMPARE(ua::ua_connect(m_stack.agent, &call, nullptr, uri.constData(), false), EINVAL);
        QVERIFY(!call);
        QVERIFY(events().empty());
    }

    void incomingAnsweredHeldByPeerThenHungUp()
    {
        Sipp sipp(QStringLiteral("ua_uac_call.xml"));
        ua::Call *incoming = nullptr;
        eventHook() = [&](EventType type, ua::Call *c) {
            if (type == EventType::CALL_INCOMING)
                incoming = c;
        };
        QVERIFY2(sipp.start(QStringLiteral("127.0.0.1:%1").arg(m_port)), qPrintable(sipp.error()));
        QVERIFY(runUntil([&] { return incoming != nullptr; }));
        QVERIFY(QByteArray(ua::call_peeruri(incoming)).startsWith("sip:caller@127.0.0.1"));
        QVERIFY(strlen(ua::call_id(incoming)) > 0);
        QCOMPARE(ua::ua_answer(m_stack.agent, incoming, false), 0);
        QCOMPARE(ua::ua_answer(m_stack.agent, incoming, false), EALREADY);
        QVERIFY(runUntil([] { return seen(EventType::CALL_ESTABLISHED); }));
        // The peer holds, resumes and hangs up; our hold state stays ours.
        QVERIFY(runUntil([] { return seen(EventType::CALL_CLOSED); }));
        QVERIFY((types()
            == std::vector<EventType>{EventType::CALL_INCOMING, EventType::CALL_ESTABLISHED, EventType::CALL_CLOSED}));
        QVERIFY(runUntil([&] { return sipp.waitForFinished(0); }, 5000));
        QVERIFY2(sipp.exitCode() == 0, sipp.output().right(6000).constData());
    }

    void incomingOutcomes_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("action"); // 0 nothing, 1 answer, 2 reject 486
        QTest::addColumn<std::vector<EventType>>("expected");
        QTest::newRow("refused busy") << QStringLiteral("ua_uac_rejected.xml") << 2
                                      << std::vector<EventType>{EventType::CALL_INCOMING, EventType::CALL_CLOSED};
        QTest::newRow("caller cancels") << QStringLiteral("ua_uac_cancel.xml") << 0
                                        << std::vector<EventType>{EventType::CALL_INCOMING, EventType::CALL_CLOSED};
        QTest::newRow("no offer from the caller")
            << QStringLiteral("ua_uac_offerless.xml") << 1
            << std::vector<EventType>{EventType::CALL_INCOMING, EventType::CALL_ESTABLISHED, EventType::CALL_CLOSED};
        QTest::newRow("no common codec") << QStringLiteral("ua_uac_badcodec.xml") << 0 << std::vector<EventType>{};
    }

    void incomingOutcomes()
    {
        QFETCH(QString, scenario);
        QFETCH(int, action);
        QFETCH(std::vector<EventType>, expected);
        Sipp sipp(scenario);
        eventHook() = [&](EventType type, ua::Call *c) {
            if (type != EventType::CALL_INCOMING)
                return;
            if (action == 1)
                QCOMPARE(ua::ua_answer(m_stack.agent, c, false), 0);
            else if (action == 2)
                ua::ua_hangup(m_stack.agent, c, 486, "Busy Here"); // inside the event, as the bridge does
        };
        QVERIFY2(sipp.start(QStringLiteral("127.0.0.1:%1").arg(m_port)), qPrintable(sipp.error()));
        QVERIFY(runUntil([&] { return sipp.waitForFinished(0); }, 8000));
        runUntil([&] { return types() == expected; }, 2000);
        QVERIFY2(types() == expected, sipp.output().right(6000).constData());
        QVERIFY2(sipp.exitCode() == 0, sipp.output().right(6000).constData());
    }

    void stopEndsCallsSilently()
    {
        Sipp sipp(QStringLiteral("uas_answer.xml"));
        QVERIFY2(sipp.start(), qPrintable(sipp.error()));
        ua::Call *call = nullptr;
        QCOMPARE(ua::ua_connect(m_stack.agent, &call, nullptr, target(sipp).c_str(), false), 0);
        QVERIFY(runUntil([] { return seen(EventType::CALL_ESTABLISHED); }));
        const size_t before = events().size();
        ua::ua_stop_all(true);
        QCOMPARE(events().size(), before); // no CALL_CLOSED at stop
        // The BYE went out all the same.
        QVERIFY(runUntil([&] { return sipp.waitForFinished(0); }, 5000));
        QCOMPARE(sipp.exitCode(), 0);
    }

    void foreignCallIgnored()
    {
        // A pointer that is not a call of this agent changes nothing.
        ua::Call stranger;
        ua::ua_hangup(m_stack.agent, &stranger, 0, nullptr);
        QCOMPARE(ua::ua_answer(m_stack.agent, &stranger, false), EINVAL);
        QVERIFY(events().empty());
        stranger.refs = 0;
    }

private:
    Stack m_stack;
    quint16 m_port = 0;
};

QTEST_GUILESS_MAIN(TestUaCall)
#include "tst_ua_call.moc"
