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

// Direction of the call's media, ours and the peer's together.
sdp_dir mediaDirection(const ua::Call *call)
{
    const list *medias = sdp_session_medial(call->sdp, false);
    if (!medias || !medias->head)
        return SDP_INACTIVE;
    return sdp_media_dir(static_cast<const sdp_media *>(medias->head->data));
}

std::string target(const Sipp &sipp, const char *transport = "udp")
{
    return "sip:bob@" + sipp.address().toStdString() + ";transport=" + transport;
}

// The value of the last event of `type`, or -1.
int lastValue(EventType type)
{
    for (auto it = events().rbegin(); it != events().rend(); ++it)
        if (it->type == type)
            return it->value;
    return -1;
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

    // A hold the far end refuses leaves the call as it was: not held, its media both ways again, and
    // CALL_HOLD_FAILED with the status (a 491 only once the retries of a glare that never settles are
    // spent). The call goes on until hung up. A far end that no longer has the dialog (481), or a
    // request that timed out on its way (408), ends the call instead: a BYE, and CALL_CLOSED with the
    // status.
    void holdRefused_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("endsCall");
        QTest::newRow("server error") << QStringLiteral("500 Server Internal Error") << false;
        QTest::newRow("unavailable") << QStringLiteral("503 Service Unavailable") << false;
        QTest::newRow("not acceptable") << QStringLiteral("488 Not Acceptable Here") << false;
        QTest::newRow("glare that does not settle") << QStringLiteral("491 Request Pending") << false;
        QTest::newRow("request timeout") << QStringLiteral("408 Request Timeout") << true;
        QTest::newRow("dialog unknown") << QStringLiteral("481 Call/Transaction Does Not Exist") << true;
    }
    void holdRefused()
    {
        QFETCH(QString, status);
        QFETCH(bool, endsCall);
        Sipp sipp(QStringLiteral("uas_refuses_reinvite.xml"));
        sipp.setLoadKey(QStringLiteral("status"), status);
        sipp.setRtpEcho(true);
        QVERIFY2(sipp.start(), qPrintable(sipp.error()));
        ua::Call *call = nullptr;
        QCOMPARE(ua::ua_connect(m_stack.agent, &call, nullptr, target(sipp).c_str(), false), 0);
        QVERIFY(runUntil([] { return seen(EventType::CALL_ESTABLISHED); }));
        QCOMPARE(mediaDirection(call), SDP_SENDRECV);

        QCOMPARE(ua::call_hold(call, true), 0);
        QVERIFY(ua::call_is_onhold(call)); // held from the request on, as far as we know yet
        if (endsCall) {
            QVERIFY2(
                runUntil([] { return seen(EventType::CALL_CLOSED); }, 20000), sipp.output().right(4000).constData());
            QCOMPARE(lastValue(EventType::CALL_CLOSED), status.left(3).toInt());
            QCOMPARE(countOf(EventType::CALL_CLOSED), 1);
            QVERIFY(!seen(EventType::CALL_HOLD_FAILED));
            // The BYE reached the far end, which answered it.
            QVERIFY(runUntil([&] { return sipp.waitForFinished(0); }, 10000));
            QVERIFY2(sipp.exitCode() == 0, sipp.output().right(6000).constData());
            return;
        }
        QVERIFY2(
            runUntil([] { return seen(EventType::CALL_HOLD_FAILED); }, 20000), sipp.output().right(4000).constData());
        QCOMPARE(lastValue(EventType::CALL_HOLD_FAILED), status.left(3).toInt());
        QCOMPARE(countOf(EventType::CALL_HOLD_FAILED), 1);
        QVERIFY(!ua::call_is_onhold(call));
        QCOMPARE(mediaDirection(call), SDP_SENDRECV);
        QVERIFY(!seen(EventType::CALL_CLOSED));

        ua::ua_hangup(m_stack.agent, call, 0, nullptr);
        QVERIFY(runUntil([&] { return sipp.waitForFinished(0); }, 5000));
        QVERIFY2(sipp.exitCode() == 0, sipp.output().right(6000).constData());
    }

    // A hold that gets no final answer at all (a far end that stays silent over TCP, where nothing is
    // sent again, until the transaction gives up after half a minute) ends the call: the dialog is
    // taken for gone, a BYE goes, and CALL_CLOSED carries the error number. One whose connection is
    // refused or reset (the far end, or its proxy, gone) fails like a refusal, and the call goes on.
    void holdUnanswered_data()
    {
        QTest::addColumn<bool>("farEndGone");
        QTest::newRow("far end silent") << false;
        QTest::newRow("far end gone") << true;
    }
    void holdUnanswered()
    {
        QFETCH(bool, farEndGone);
        QCOMPARE(restart(std::string(), "tcp"), 0);
        Sipp sipp(QStringLiteral("uas_ignores_reinvite.xml"), Sipp::Transport::Tcp);
        QVERIFY2(sipp.start(), qPrintable(sipp.error()));
        ua::Call *call = nullptr;
        QCOMPARE(ua::ua_connect(m_stack.agent, &call, nullptr, target(sipp, "tcp").c_str(), false), 0);
        QVERIFY(runUntil([] { return seen(EventType::CALL_ESTABLISHED); }));
        if (!farEndGone) {
            QCOMPARE(ua::call_hold(call, true), 0);
            QVERIFY2(
                runUntil([] { return seen(EventType::CALL_CLOSED); }, 60000), sipp.output().right(4000).constData());
            QCOMPARE(lastValue(EventType::CALL_CLOSED), ETIMEDOUT);
            QCOMPARE(countOf(EventType::CALL_CLOSED), 1);
            QVERIFY(!seen(EventType::CALL_HOLD_FAILED));
            QVERIFY(runUntil([&] { return sipp.waitForFinished(0); }, 10000));
            QVERIFY2(sipp.exitCode() == 0, sipp.output().right(6000).constData());
            return;
        }

        sipp.stop();
        // The request may fail as it is sent, on a connection already reset; else later, refused, or
        // reset when the request went out before the close was seen.
        const int sent = ua::call_hold(call, true);
        int code = sent;
        if (sent == 0) {
            QVERIFY(ua::call_is_onhold(call));
            QVERIFY2(runUntil([] { return seen(EventType::CALL_HOLD_FAILED); }, 60000),
                sipp.output().right(4000).constData());
            code = lastValue(EventType::CALL_HOLD_FAILED);
        }
        QVERIFY2(code == ECONNREFUSED || code == ECONNRESET || code == EPIPE, QByteArray::number(code).constData());
        QVERIFY(!ua::call_is_onhold(call));
        QVERIFY(!seen(EventType::CALL_CLOSED));
        ua::ua_hangup(m_stack.agent, call, 0, nullptr);
        QVERIFY(seen(EventType::CALL_CLOSED));
    }

    // Hanging up while a re-INVITE of ours waits for its answer sends the BYE at once, whatever becomes
    // of the re-INVITE (the far end answers it 487 once the dialog is gone): over TCP with no answer
    // at all (where the request would otherwise wait half a minute for its time-out), and after a
    // provisional answer, where the re-INVITE is also cancelled.
    void hangUpWhileReinvitePending_data()
    {
        QTest::addColumn<QString>("provisional"); // empty: none
        QTest::newRow("no answer yet") << QString();
        QTest::newRow("trying") << QStringLiteral("100 Trying");
        QTest::newRow("ringing") << QStringLiteral("180 Ringing");
    }
    void hangUpWhileReinvitePending()
    {
        QFETCH(QString, provisional);
        const bool answered = !provisional.isEmpty();
        if (!answered)
            QCOMPARE(restart(std::string(), "tcp"), 0);
        const Sipp::Transport transport = answered ? Sipp::Transport::Udp : Sipp::Transport::Tcp;
        Sipp sipp(answered ? QStringLiteral("uas_reinvite_pending.xml") : QStringLiteral("uas_ignores_reinvite.xml"),
            transport);
        if (answered)
            sipp.setLoadKey(QStringLiteral("status"), provisional);
        sipp.setTraceMessages(true);
        QVERIFY2(sipp.start(), qPrintable(sipp.error()));
        ua::Call *call = nullptr;
        QCOMPARE(
            ua::ua_connect(m_stack.agent, &call, nullptr, target(sipp, answered ? "udp" : "tcp").c_str(), false), 0);
        QVERIFY(runUntil([] { return seen(EventType::CALL_ESTABLISHED); }));
        QCOMPARE(ua::call_hold(call, true), 0);
        const QByteArray reinvite = "INVITE sip:";
        QVERIFY(runUntil([&] { return sipp.messages().count(reinvite) >= 2; }));
        if (answered)
            QVERIFY(runUntil([&] { return sipp.messages().contains("SIP/2.0 " + provisional.toLatin1()); }));

        ua::ua_hangup(m_stack.agent, call, 0, nullptr);
        QVERIFY(seen(EventType::CALL_CLOSED)); // reported at once
        // Well before the re-INVITE could time out: the far end has the BYE (and the CANCEL) and has
        // answered them.
        QVERIFY2(runUntil([&] { return sipp.waitForFinished(0); }, 15000), sipp.messages().right(4000).constData());
        QVERIFY2(sipp.exitCode() == 0, sipp.messages().right(6000).constData());
        QCOMPARE(countOf(EventType::CALL_CLOSED), 1);
    }

    // The far end's re-INVITE that crosses ours (glare) is refused with 491; ours, answered later, holds
    // the call as asked.
    void reinvitesCross()
    {
        Sipp sipp(QStringLiteral("uac_glare.xml"));
        sipp.setTraceMessages(true);
        bool heldAtEnd = false;
        eventHook() = [&](EventType type, ua::Call *c) {
            if (type == EventType::CALL_INCOMING)
                QCOMPARE(ua::ua_answer(m_stack.agent, c, false), 0);
            else if (type == EventType::CALL_ESTABLISHED)
                QCOMPARE(ua::call_hold(c, true), 0);
            else if (type == EventType::CALL_CLOSED)
                heldAtEnd = c->holdAgreed;
        };
        QVERIFY2(sipp.start(QStringLiteral("127.0.0.1:%1").arg(m_port), {"-s", "alice"}), qPrintable(sipp.error()));
        QVERIFY(runUntil([&] { return sipp.waitForFinished(0); }, 20000));
        QVERIFY2(sipp.exitCode() == 0, sipp.messages().right(6000).constData());
        QVERIFY(sipp.messages().contains("SIP/2.0 491 Request Pending"));
        QVERIFY(runUntil([] { return seen(EventType::CALL_CLOSED); }));
        QVERIFY((types()
            == std::vector<EventType>{EventType::CALL_INCOMING, EventType::CALL_ESTABLISHED, EventType::CALL_CLOSED}));
        QVERIFY(heldAtEnd);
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

    // A far end that holds the call may send nothing while it does (neither RTP nor RTCP): the media
    // time-out does not run while the call is held either way, and the call lasts until the caller
    // hangs up after a silence five times the time-out. The time-out is a few seconds, so that a loaded
    // machine cannot end the call before the hold for want of the echo.
    void heldByPeerInSilence_data()
    {
        QTest::addColumn<QString>("direction");
        QTest::newRow("far end sendonly") << QStringLiteral("sendonly");
        QTest::newRow("far end recvonly") << QStringLiteral("recvonly");
        QTest::newRow("inactive") << QStringLiteral("inactive");
    }
    void heldByPeerInSilence()
    {
        QFETCH(QString, direction);
        constexpr int kTimeoutSeconds = 3;
        QCOMPARE(restart("rtp_timeout " + std::to_string(kTimeoutSeconds) + "\n"), 0);
        Sipp sipp(QStringLiteral("uac_holds_silent.xml"));
        sipp.setKey(QStringLiteral("direction"), direction);
        // Our media comes back until the hold, so the call is not silent before it.
        sipp.setRtpEcho(true);
        sipp.setPauseMs(5 * kTimeoutSeconds * 1000);
        eventHook() = [&](EventType type, ua::Call *c) {
            if (type == EventType::CALL_INCOMING)
                QCOMPARE(ua::ua_answer(m_stack.agent, c, false), 0);
        };
        QVERIFY2(sipp.start(QStringLiteral("127.0.0.1:%1").arg(m_port), {"-s", "alice"}), qPrintable(sipp.error()));
        QVERIFY(runUntil([&] { return sipp.waitForFinished(0); }, 60000));
        QVERIFY2(sipp.exitCode() == 0, sipp.output().right(6000).constData());
        // Ended by the caller's BYE, once.
        QVERIFY(runUntil([] { return seen(EventType::CALL_CLOSED); }, 5000));
        QCOMPARE(countOf(EventType::CALL_CLOSED), 1);
        QVERIFY(seen(EventType::CALL_ESTABLISHED));
    }

    // A call still ringing in ends as missed (CALL_CLOSED here) when its caller is gone without a
    // CANCEL: at once when the TCP connection its INVITE came over closes (nothing can reach the caller
    // any more), and over any transport once it has rung for the configured time, with 480 to a caller
    // that is still there to hear it.
    void ringingCallerVanishes_data()
    {
        QTest::addColumn<bool>("tcp");
        QTest::newRow("connection closes") << true;
        QTest::newRow("rang too long") << false;
    }
    void ringingCallerVanishes()
    {
        QFETCH(bool, tcp);
        // Over TCP the time-out is left at its default, minutes away.
        QCOMPARE(restart(tcp ? std::string() : std::string("ring_timeout 2\n"), tcp ? "tcp" : "udp"), 0);
        Sipp sipp(tcp ? QStringLiteral("uac_vanishing.xml") : QStringLiteral("uac_left_ringing.xml"),
            tcp ? Sipp::Transport::Tcp : Sipp::Transport::Udp);
        QVERIFY2(sipp.start(QStringLiteral("127.0.0.1:%1").arg(m_port), {"-s", "alice"}), qPrintable(sipp.error()));
        QVERIFY(runUntil([] { return seen(EventType::CALL_INCOMING); }));
        QVERIFY(runUntil([&] { return sipp.waitForFinished(0); }, 15000));
        // The caller left ringing heard the 480 and acknowledged it.
        QVERIFY2(sipp.exitCode() == 0, sipp.output().right(6000).constData());
        QVERIFY(runUntil([] { return seen(EventType::CALL_CLOSED); }, 15000));
        QVERIFY((types() == std::vector<EventType>{EventType::CALL_INCOMING, EventType::CALL_CLOSED}));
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
    // The agent again, on a new port, with `extra` lines in its configuration and only `transport`.
    int restart(const std::string &extra, const std::string &transport = "udp")
    {
        m_stack.stop();
        m_port = transport == "tcp" ? freeTcpPort() : freeUdpPort();
        return m_stack.start(
            configText({.transport = transport, .listen = "127.0.0.1:" + std::to_string(m_port)}) + extra,
            accountText("127.0.0.1:" + std::to_string(freeUdpPort()), transport));
    }

    Stack m_stack;
    quint16 m_port = 0;
};

QTEST_GUILESS_MAIN(TestUaCall)
#include "tst_ua_call.moc"
