// tarnel-test: sipp
// Calls through the engine bridge: dialling out, answering, hanging up from either side, the busy
// answer for a second caller, offers that cannot be used, microphone mute, hold (and what a held
// caller hears), DTMF and the media counters.

#include "engine/bridge.h"
#include "support/engineharness.h"
#include "support/rtpprobe.h"
#include "support/sipp.h"

#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

using namespace tarnel;
using namespace tarnel::test;

namespace {
constexpr int kWait = 10000; // upper bound for anything the engine should do; never reached when all is well
} // namespace

class TestBridgeCalls : public QObject {
    Q_OBJECT

private:
    EngineEvents &events = EngineEvents::instance();
    std::unique_ptr<BridgeLine> m_line;
    QTemporaryDir m_dir;

    bool startLine(const TestAudio &audio = {}) { return m_line->start(audio); }

    TestAudio toneAudio()
    {
        TestAudio audio;
        audio.driver = QStringLiteral("file");
        audio.source = m_dir.filePath(QStringLiteral("tone.wav"));
        audio.player = QString();
        return audio;
    }

    std::unique_ptr<Sipp> callIn(const QString &scenario, int pauseMs = 0) { return m_line->callIn(scenario, pauseMs); }
    std::unique_ptr<Sipp> callee(const RtpProbe &probe) { return m_line->callee(probe.port()); }
    static QString calleeUri(const Sipp &uas) { return BridgeLine::calleeUri(uas); }
    int dialEstablished(const Sipp &uas) { return m_line->dial(uas); }
    int answerIncoming() { return m_line->answerIncoming(); }
    QList<EngineEvent> eventsUntilMarker(int from) { return m_line->eventsUntilMarker(from); }

    // Offers the engine cannot use: the port of the m= line or of the a=rtcp line above 65535 (where
    // a 16-bit port would wrap around to the `wrapped` probe), media on an address family our media
    // socket cannot reach, or only a codec it does not have.
    static void unusableOffers()
    {
        QTest::addColumn<QString>("port"); // "bad" for 65536 + the wrapped probe's port, "good" for a usable one
        QTest::addColumn<QString>("fmts");
        QTest::addColumn<QString>("extra"); // "BAD" stands for 65536 + the wrapped probe's port
        QTest::newRow("media port above 65535") << "bad"
                                                << "0 101"
                                                << "a=ptime:20";
        QTest::newRow("media port far above 65535") << "99999999999"
                                                    << "0 101"
                                                    << "a=ptime:20";
        QTest::newRow("RTCP port above 65535") << "good"
                                               << "0 101"
                                               << "a=rtcp:BAD";
        // A phone on an IPv6 network: our media socket is IPv4 and could send nothing there.
        QTest::newRow("media address IPv6") << "good"
                                            << "0 101"
                                            << "c=IN IP6 ::1";
    }
    static void setUnusableOffer(Sipp &peer, const RtpProbe &good, const RtpProbe &wrapped,
        const QString &portKey = QStringLiteral("offer_port"))
    {
        QFETCH(QString, port);
        QFETCH(QString, fmts);
        QFETCH(QString, extra);
        const QString bad = QString::number(65536 + wrapped.port());
        peer.setKey(portKey, port == u"bad" ? bad : port == u"good" ? QString::number(good.port()) : port);
        peer.setKey(QStringLiteral("fmts"), fmts);
        peer.setKey(QStringLiteral("extra"), QString(extra).replace(QStringLiteral("BAD"), bad));
    }

    // The same faults in the peer's answer or early media, and more that only an answer can have.
    static void unusableAnswers()
    {
        unusableOffers();
        QTest::newRow("candidate port above 65535") << "good"
                                                    << "0 101"
                                                    << "a=candidate:1 1 UDP 2130706431 127.0.0.1 BAD typ host";
        QTest::newRow("only an unknown codec") << "good"
                                               << "18 101"
                                               << "a=rtpmap:18 G729/8000";
        QTest::newRow("audio refused") << "0"
                                       << "0 101"
                                       << "a=ptime:20";
    }

    // A media counter of the current call (command 8): "media_tx" or "media_rx"; -1 when none came.
    int mediaCount(const QString &name)
    {
        const int from = events.count();
        if (cc_command(8, "") != 0)
            return -1;
        const int at = events.waitFor(name, kWait, from);
        return at < 0 ? -1 : events.at(at).value;
    }

    // The tone goes out under payload type `pt` and a DTMF key as telephone events; what the probe
    // echoes comes back and is taken.
    void expectMediaBothWays(RtpProbe &probe, int pt)
    {
        const int received = mediaCount(QStringLiteral("media_rx"));
        probe.reset();
        QTRY_VERIFY_WITH_TIMEOUT(probe.soundAudioPackets() >= 10, kWait);
        QCOMPARE(probe.audioPayloadType(), pt);
        QCOMPARE(cc_command(6, "7"), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!probe.telephoneEvents().isEmpty() && probe.telephoneEvents().last().end, kWait);
        QCOMPARE(probe.telephoneEvents().first().event, 7);
        QTRY_VERIFY_WITH_TIMEOUT(mediaCount(QStringLiteral("media_rx")) >= received + 20, kWait);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(writeToneWav(m_dir.filePath(QStringLiteral("tone.wav"))));
    }

    void init()
    {
        QVERIFY(stopEngine());
        events.clear();
        m_line = std::make_unique<BridgeLine>();
    }

    void cleanup()
    {
        QVERIFY2(stopEngine(), "the engine did not stop");
        m_line.reset();
    }

    void dialEstablishHangUp()
    {
        QVERIFY(startLine());
        RtpProbe probe;
        auto uas = callee(probe);
        const int from = events.count();
        QCOMPARE(cc_command(1, calleeUri(*uas).toUtf8().constData()), 0);
        const int outgoing = events.waitFor(QStringLiteral("outgoing"), kWait, from);
        QVERIFY2(outgoing >= 0, qPrintable(events.names(from).join(u',')));
        const EngineEvent call = events.at(outgoing);
        QCOMPARE(call.peer, calleeUri(*uas));
        QVERIFY(!call.callId.isEmpty());
        QCOMPARE(call.value, 0);

        const int ringing = events.waitFor(QStringLiteral("ringing"), kWait, outgoing);
        const int established = events.waitFor(QStringLiteral("established"), kWait, outgoing);
        QVERIFY(ringing > outgoing);
        QVERIFY(established > ringing);
        QVERIFY(events.waitFor(QStringLiteral("media_received"), kWait, outgoing) > outgoing);
        for (const EngineEvent &e : events.since(outgoing)) {
            QCOMPARE(e.peer, call.peer);
            QCOMPARE(e.callId, call.callId);
        }

        // Media flowed both ways (the probe echoes what it receives).
        const int stats = events.count();
        QCOMPARE(cc_command(8, ""), 0);
        const int tx = events.waitFor(QStringLiteral("media_tx"), kWait, stats);
        QVERIFY(tx >= 0);
        QCOMPARE(events.waitFor(QStringLiteral("media_rx"), kWait, tx), tx + 1);
        QVERIFY(events.at(tx).value > 0);
        QVERIFY(events.at(tx + 1).value > 0);
        QCOMPARE(events.at(tx).callId, call.callId);
        QVERIFY(probe.packets() > 0);

        // A call placed here cannot be answered: refused with its code, and the call goes on.
        const int answer = events.count();
        QCOMPARE(cc_command(2, ""), 0);
        const QList<EngineEvent> answered = eventsUntilMarker(answer);
        QCOMPARE(answered.size(), 1);
        QCOMPARE(answered.first().name, QStringLiteral("command_error"));
        QCOMPARE(answered.first().value, EALREADY);
        QCOMPARE(answered.first().callId, call.callId);

        const int before = events.count();
        QCOMPARE(cc_command(3, ""), 0);
        const int closed = events.waitFor(QStringLiteral("closed"), kWait, before);
        QVERIFY(closed >= 0);
        QCOMPARE(events.at(closed).callId, call.callId);
        QCOMPARE(events.at(closed).peer, call.peer);
        QVERIFY(uas->waitForFinished(kWait));
        QCOMPARE(uas->exitCode(), 0);

        // No call any more: hang up and statistics have nothing to act on.
        const QList<EngineEvent> after = eventsUntilMarker(events.count());
        QVERIFY(after.isEmpty());
        QCOMPARE(cc_command(3, ""), 0);
        QVERIFY(events.waitFor(QStringLiteral("command_error"), kWait, closed + 1) >= 0);
    }

    void dialWhileInCall()
    {
        QVERIFY(startLine());
        RtpProbe probe;
        auto uas = callee(probe);
        const int outgoing = dialEstablished(*uas);
        QVERIFY(outgoing >= 0);
        const int from = events.count();
        QCOMPARE(cc_command(1, "sip:carol@127.0.0.1:9"), 0);
        const int failed = events.waitFor(QStringLiteral("dial_failed"), kWait, from);
        QVERIFY(failed >= 0);
        QCOMPARE(events.at(failed).value, 16);
        QCOMPARE(events.at(failed).callId, events.at(outgoing).callId);
        QCOMPARE(events.at(failed).peer, events.at(outgoing).peer);
        QVERIFY(!events.names(from).contains(QStringLiteral("outgoing")));
    }

    void dialFailure_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("not an address") << "not an address";
        QTest::newRow("empty") << "";
        QTest::newRow("unknown scheme") << "mailto:bob@127.0.0.1";
    }

    void dialFailure()
    {
        QFETCH(QString, target);
        QVERIFY(startLine());
        const int from = events.count();
        QCOMPARE(cc_command(1, target.toUtf8().constData()), 0);
        const int failed = events.waitFor(QStringLiteral("dial_failed"), kWait, from);
        QVERIFY2(failed >= 0, qPrintable(events.names(from).join(u',')));
        QVERIFY(events.at(failed).value != 0);
        QVERIFY(events.at(failed).peer.isEmpty());
        QVERIFY(events.at(failed).callId.isEmpty());
        // No call was kept.
        const int marker = events.count();
        QCOMPARE(cc_command(3, ""), 0);
        const int error = events.waitFor(QStringLiteral("command_error"), kWait, marker);
        QVERIFY(error >= 0);
        QCOMPARE(events.at(error).value, 57);
    }

    void incomingAnswerHangUp()
    {
        QVERIFY(startLine());
        auto caller = callIn(QStringLiteral("uac_call.xml"));
        const int incoming = events.waitFor(QStringLiteral("incoming"), kWait);
        QVERIFY2(incoming >= 0, qPrintable(events.names().join(u',')));
        const EngineEvent call = events.at(incoming);
        QVERIFY2(call.peer.startsWith(u"sip:caller@127.0.0.1"), qPrintable(call.peer));
        QVERIFY(!call.callId.isEmpty());

        QCOMPARE(cc_command(2, ""), 0);
        QVERIFY(events.waitFor(QStringLiteral("established"), kWait, incoming) >= 0);
        QVERIFY(events.waitFor(QStringLiteral("media_received"), kWait, incoming) >= 0);
        // Answering again is no failure: nothing is reported.
        const int again = events.count();
        QCOMPARE(cc_command(2, ""), 0);
        QVERIFY(eventsUntilMarker(again).isEmpty());
        const int before = events.count();
        QCOMPARE(cc_command(3, ""), 0);
        const int closed = events.waitFor(QStringLiteral("closed"), kWait, before);
        QVERIFY(closed >= 0);
        QCOMPARE(events.at(closed).callId, call.callId);
        QVERIFY(caller->waitForFinished(kWait));
        QCOMPARE(caller->exitCode(), 0);
    }

    void remoteHangUp()
    {
        QVERIFY(startLine());
        auto caller = callIn(QStringLiteral("uac_hangup.xml"), 200);
        const int incoming = answerIncoming();
        QVERIFY(incoming >= 0);
        const int closed = events.waitFor(QStringLiteral("closed"), kWait, incoming);
        QVERIFY(closed >= 0);
        QCOMPARE(events.at(closed).callId, events.at(incoming).callId);
        QVERIFY(caller->waitForFinished(kWait));
        QCOMPARE(caller->exitCode(), 0);
        // The slot is free again: a new caller is taken.
        auto next = callIn(QStringLiteral("uac_call.xml"));
        QVERIFY(events.waitFor(QStringLiteral("incoming"), kWait, closed) >= 0);
    }

    // Hanging up an incoming call before answering it rejects it.
    void rejectUnanswered()
    {
        QVERIFY(startLine());
        auto caller = callIn(QStringLiteral("uac_busy.xml"));
        const int incoming = events.waitFor(QStringLiteral("incoming"), kWait);
        QVERIFY2(incoming >= 0, caller->output().right(3000).constData());
        QCOMPARE(cc_command(3, ""), 0);
        const int closed = events.waitFor(QStringLiteral("closed"), kWait, incoming);
        QVERIFY(closed >= 0);
        QCOMPARE(events.at(closed).callId, events.at(incoming).callId);
        QVERIFY(caller->waitForFinished(kWait)); // the caller got a final answer
    }

    // A second caller while a call is current gets 486 Busy Here, with no ringing before it; the
    // application hears nothing of it.
    void secondCallerBusy_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("ringing in") << "ringing";
        QTest::newRow("talking, incoming") << "incoming";
        QTest::newRow("talking, outgoing") << "outgoing";
    }

    void secondCallerBusy()
    {
        QFETCH(QString, state);
        QVERIFY(startLine());
        RtpProbe probe;
        std::unique_ptr<Sipp> first;
        QString firstId;
        if (state == u"outgoing") {
            first = callee(probe);
            const int outgoing = dialEstablished(*first);
            QVERIFY(outgoing >= 0);
            firstId = events.at(outgoing).callId;
        } else {
            first = callIn(QStringLiteral("uac_call.xml"));
            const int incoming
                = state == u"ringing" ? events.waitFor(QStringLiteral("incoming"), kWait) : answerIncoming();
            QVERIFY(incoming >= 0);
            firstId = events.at(incoming).callId;
        }
        if (state != u"ringing")
            QVERIFY(events.waitFor(QStringLiteral("media_received"), kWait) >= 0);

        const int from = events.count();
        auto second = callIn(QStringLiteral("uac_busy_at_once.xml"));
        QVERIFY(second->waitForFinished(kWait));
        QVERIFY2(second->exitCode() == 0, second->output().right(2000).constData()); // 486 and nothing before
        QVERIFY2(second->output().contains("486"), second->output().right(2000).constData());
        for (const EngineEvent &e : eventsUntilMarker(from))
            QCOMPARE(e.callId, firstId);

        // The first call is untouched and still current.
        const int before = events.count();
        QCOMPARE(cc_command(3, ""), 0);
        const int closed = events.waitFor(QStringLiteral("closed"), kWait, before);
        QVERIFY(closed >= 0);
        QCOMPARE(events.at(closed).callId, firstId);
    }

    // Command 4: a text starting with "1" mutes, anything else (null included) unmutes; the microphone
    // really goes silent while RTP keeps flowing.
    void mute_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("isNull");
        QTest::addColumn<int>("state");
        QTest::newRow("1") << QByteArray("1") << false << 1;
        QTest::newRow("1 and more") << QByteArray("1yes") << false << 1;
        QTest::newRow("0") << QByteArray("0") << false << 0;
        QTest::newRow("empty") << QByteArray("") << false << 0;
        QTest::newRow("other") << QByteArray("x1") << false << 0;
        QTest::newRow("null") << QByteArray() << true << 0;
    }

    void mute()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, isNull);
        QFETCH(int, state);
        QVERIFY(startLine(toneAudio()));
        RtpProbe probe;
        auto uas = callee(probe);
        const int outgoing = dialEstablished(*uas);
        QVERIFY(outgoing >= 0);
        const int from = events.count();
        if (state == 0) // start muted so that unmuting changes something
            QCOMPARE(cc_command(4, "1"), 0);
        QCOMPARE(cc_command(4, isNull ? nullptr : text.constData()), 0);
        QList<EngineEvent> states;
        for (const EngineEvent &e : eventsUntilMarker(from)) {
            if (e.name != u"media_received")
                states << e;
        }
        QCOMPARE(states.size(), state == 0 ? 2 : 1);
        QCOMPARE(states.last().name, QStringLiteral("mute_state"));
        QCOMPARE(states.last().value, state);
        QCOMPARE(states.last().callId, events.at(outgoing).callId);

        // Let frames coded before the change drain, then look at what arrives.
        QTRY_VERIFY_WITH_TIMEOUT(probe.packets() >= 5, kWait);
        probe.reset();
        QTRY_VERIFY_WITH_TIMEOUT(probe.packets() >= 10, kWait);
        if (state == 1) {
            QCOMPARE(probe.soundAudioPackets(), 0);
            QVERIFY(probe.silentAudioPackets() >= 10);
        } else {
            QCOMPARE(probe.silentAudioPackets(), 0);
            QVERIFY(probe.soundAudioPackets() >= 10);
        }
    }

    // Command 5 holds and resumes by re-INVITE; "hold_state" reports the call's hold state.
    void holdAndResume()
    {
        QVERIFY(startLine());
        RtpProbe probe;
        auto uas = callee(probe);
        const int outgoing = dialEstablished(*uas);
        QVERIFY(outgoing >= 0);
        for (const char *text : {"1", "0", "1", "", "1"}) {
            const int from = events.count();
            QCOMPARE(cc_command(5, text), 0);
            const int at = events.waitFor(QStringLiteral("hold_state"), kWait, from);
            QVERIFY(at >= 0);
            QCOMPARE(events.at(at).value, text[0] == '1' ? 1 : 0);
            QCOMPARE(events.at(at).callId, events.at(outgoing).callId);
            QVERIFY2(!events.names(from).contains(QStringLiteral("command_error")),
                qPrintable(events.names(from).join(u',')));
        }
        QCOMPARE(cc_command(3, ""), 0);
        QVERIFY(uas->waitForFinished(kWait));
        QCOMPARE(uas->exitCode(), 0); // every re-INVITE was answered and acknowledged
    }

    // A hold the far end refuses is no hold: "hold_state" 1 when asked, then, once the refusal comes,
    // "hold_state" 0 and "command_error" with its status. The call goes on, both ways.
    void holdRefusedByFarEnd()
    {
        QVERIFY(startLine(toneAudio()));
        RtpProbe probe;
        Sipp uas(QStringLiteral("uas_refuses_reinvite.xml"));
        uas.setLoadKey(QStringLiteral("status"), QStringLiteral("503 Service Unavailable"));
        uas.setSdpPort(probe.port());
        QVERIFY2(uas.start(), qPrintable(uas.error()));
        const int outgoing = dialEstablished(uas);
        QVERIFY(outgoing >= 0);
        const int from = events.count();
        QCOMPARE(cc_command(5, "1"), 0);
        const int failed = events.waitFor(QStringLiteral("command_error"), kWait, from);
        QVERIFY(failed >= 0);
        QCOMPARE(events.at(failed).value, 503);
        QCOMPARE(events.at(failed).callId, events.at(outgoing).callId);
        QList<int> held;
        for (const EngineEvent &e : events.since(from)) {
            QVERIFY2(e.name != u"closed", "the refused hold ended the call");
            if (e.name == u"hold_state") {
                QCOMPARE(e.callId, events.at(outgoing).callId);
                held << e.value;
            }
        }
        QCOMPARE(held, (QList<int>{1, 0}));
        // The microphone goes out again (once what was coded while held has drained), as before the hold.
        probe.reset();
        QTRY_VERIFY_WITH_TIMEOUT(probe.packets() >= 5, kWait);
        probe.reset();
        QTRY_VERIFY_WITH_TIMEOUT(probe.packets() >= 10, kWait);
        QCOMPARE(probe.silentAudioPackets(), 0);

        QCOMPARE(cc_command(3, ""), 0);
        QVERIFY(uas.waitForFinished(kWait));
        QVERIFY2(uas.exitCode() == 0, uas.output().right(3000).constData());
    }

    // A held call whose far end is gone or declines: the resume fails. A far end that declines (488, 500)
    // leaves the call held, with "command_error" and the status; one that no longer has the dialog (481,
    // 408 from its proxy) or gives no final answer at all ends the call: "command_error" with the reason
    // (the status, or the time-out's error number), then "closed", and the BYE goes out.
    void resumeRefused_data()
    {
        QTest::addColumn<QString>("status"); // empty: never answered
        QTest::addColumn<bool>("endsCall");
        QTest::addColumn<int>("reason");
        QTest::newRow("not acceptable") << QStringLiteral("488 Not Acceptable Here") << false << 488;
        QTest::newRow("server error") << QStringLiteral("500 Server Internal Error") << false << 500;
        QTest::newRow("dialog unknown") << QStringLiteral("481 Call/Transaction Does Not Exist") << true << 481;
        QTest::newRow("request timeout") << QStringLiteral("408 Request Timeout") << true << 408;
        QTest::newRow("no answer") << QString() << true << int(ETIMEDOUT);
    }
    void resumeRefused()
    {
        QFETCH(QString, status);
        QFETCH(bool, endsCall);
        QFETCH(int, reason);
        QVERIFY(startLine());
        RtpProbe probe;
        Sipp uas(
            status.isEmpty() ? QStringLiteral("uas_ignores_resume.xml") : QStringLiteral("uas_refuses_resume.xml"));
        if (!status.isEmpty())
            uas.setLoadKey(QStringLiteral("status"), status);
        uas.setSdpPort(probe.port());
        uas.setTraceMessages(true);
        QVERIFY2(uas.start(), qPrintable(uas.error()));
        const int outgoing = dialEstablished(uas);
        QVERIFY(outgoing >= 0);
        const QString callId = events.at(outgoing).callId;
        QCOMPARE(cc_command(5, "1"), 0);
        QTRY_VERIFY_WITH_TIMEOUT(uas.messages().contains("a=recvonly"), kWait); // the hold was taken
        const int from = events.count();
        QCOMPARE(cc_command(5, "0"), 0);
        // An INVITE transaction gives up after half a minute.
        const int failed = events.waitFor(QStringLiteral("command_error"), status.isEmpty() ? 60000 : kWait, from);
        QVERIFY2(failed >= 0, uas.messages().right(3000).constData());
        QCOMPARE(events.at(failed).value, reason);
        QCOMPARE(events.at(failed).callId, callId);
        if (endsCall) {
            const int closed = events.waitFor(QStringLiteral("closed"), kWait, failed);
            QVERIFY(closed == failed + 1);
            QCOMPARE(events.at(closed).callId, callId);
            QVERIFY(uas.waitForFinished(kWait)); // it had the BYE and answered it
            QVERIFY2(uas.exitCode() == 0, uas.messages().right(3000).constData());
            // No command acts on the call any more.
            const int after = events.count();
            QCOMPARE(cc_command(5, "0"), 0);
            const int refused = events.waitFor(QStringLiteral("command_error"), kWait, after);
            QVERIFY(refused >= 0);
            QCOMPARE(events.at(refused).value, CC_ENOTCONN);
            return;
        }
        // Still held, as the far end last agreed; the call goes on until hung up.
        QCOMPARE(events.at(failed - 1).name, QStringLiteral("hold_state"));
        QCOMPARE(events.at(failed - 1).value, 1);
        const QList<EngineEvent> seen = eventsUntilMarker(from);
        for (const EngineEvent &e : seen)
            QVERIFY2(e.name != u"closed", "the refused resume ended the call");
        QCOMPARE(cc_command(3, ""), 0);
        QVERIFY(uas.waitForFinished(kWait));
        QVERIFY2(uas.exitCode() == 0, uas.messages().right(3000).constData());
    }

    // While our side holds the call, the packets keep flowing but carry silence; resuming brings the
    // microphone back unless it is muted.
    void holdSendsSilence()
    {
        QVERIFY(startLine(toneAudio()));
        RtpProbe probe;
        auto uas = callee(probe);
        QVERIFY(dialEstablished(*uas) >= 0);
        // After each step, frames coded before it drain, then what arrives must be all sound or all silence.
        auto expectSound = [&](bool sound) {
            probe.reset();
            if (!QTest::qWaitFor([&] { return probe.packets() >= 5; }, kWait))
                return false;
            probe.reset();
            if (!QTest::qWaitFor([&] { return probe.packets() >= 10; }, kWait))
                return false;
            return sound ? probe.silentAudioPackets() == 0 && probe.soundAudioPackets() >= 10
                         : probe.soundAudioPackets() == 0 && probe.silentAudioPackets() >= 10;
        };
        // Runs a command and waits for the state it reports.
        auto command = [&](int id, const char *text, const char *event, int value) {
            const int from = events.count();
            if (cc_command(id, text) != 0)
                return false;
            const int at = events.waitFor(QString::fromLatin1(event), kWait, from);
            return at >= 0 && events.at(at).value == value;
        };
        QVERIFY(expectSound(true));
        QVERIFY(command(5, "1", "hold_state", 1));
        QVERIFY2(expectSound(false), "the held caller hears the microphone");
        QVERIFY(command(5, "0", "hold_state", 0));
        QVERIFY(expectSound(true));

        QVERIFY(command(4, "1", "mute_state", 1));
        QVERIFY(command(5, "1", "hold_state", 1));
        QVERIFY(expectSound(false));
        QVERIFY(command(5, "0", "hold_state", 0));
        QVERIFY2(expectSound(false), "resuming unmuted the microphone");
        QVERIFY(command(4, "0", "mute_state", 0));
        QVERIFY(expectSound(true));

        QCOMPARE(cc_command(3, ""), 0);
        QVERIFY(uas->waitForFinished(kWait));
        QCOMPARE(uas->exitCode(), 0);
    }

    // An unusable offer in an INVITE is refused with 488 and nothing else; the application hears
    // nothing of the caller.
    void offerRefused_data() { unusableOffers(); }
    void offerRefused()
    {
        QVERIFY(startLine());
        RtpProbe good;
        RtpProbe wrapped;
        Sipp caller(QStringLiteral("uac_offer_refused.xml"));
        setUnusableOffer(caller, good, wrapped);
        const int from = events.count();
        QVERIFY2(caller.start(m_line->engineAddress(), {QStringLiteral("-s"), QString::fromLatin1(kTestUser)}),
            qPrintable(caller.error()));
        QVERIFY(caller.waitForFinished(kWait));
        QVERIFY2(caller.exitCode() == 0, caller.output().right(2000).constData());
        QVERIFY(eventsUntilMarker(from).isEmpty());
        QCOMPARE(wrapped.packets(), 0);
        QCOMPARE(good.packets(), 0);
    }

    // The same offer in a re-INVITE is refused with 488 as well; the call stays as it was, its media
    // still going where it went.
    void reofferRefused_data()
    {
        unusableOffers();
        QTest::newRow("only an unknown codec") << "good"
                                               << "18"
                                               << "a=rtpmap:18 G729/8000";
    }
    void reofferRefused()
    {
        QVERIFY(startLine(toneAudio()));
        RtpProbe probe;
        RtpProbe other;
        RtpProbe wrapped;
        Sipp caller(QStringLiteral("uac_reoffer_refused.xml"));
        caller.setSdpPort(probe.port());
        setUnusableOffer(caller, other, wrapped);
        caller.setPauseMs(300);
        caller.setTraceMessages(true);
        QVERIFY2(caller.start(m_line->engineAddress(), {QStringLiteral("-s"), QString::fromLatin1(kTestUser)}),
            qPrintable(caller.error()));
        const int incoming = answerIncoming();
        QVERIFY(incoming >= 0);
        // Refused as an initial offer is, with the status's own reason phrase.
        QTRY_VERIFY_WITH_TIMEOUT(caller.messages().contains("SIP/2.0 488"), kWait);
        QVERIFY2(caller.messages().contains("SIP/2.0 488 Not Acceptable Here\r\n"), caller.messages().constData());

        const int after = events.count();
        probe.reset();
        QTRY_VERIFY_WITH_TIMEOUT(probe.soundAudioPackets() >= 10, kWait);
        QCOMPARE(probe.silentAudioPackets(), 0);
        QCOMPARE(wrapped.packets(), 0);
        QCOMPARE(other.packets(), 0);
        for (const EngineEvent &e : eventsUntilMarker(after))
            QVERIFY2(e.name != u"closed", "the refused re-offer ended the call");

        const int before = events.count();
        QCOMPARE(cc_command(3, ""), 0);
        const int closed = events.waitFor(QStringLiteral("closed"), kWait, before);
        QVERIFY(closed >= 0);
        QCOMPARE(events.at(closed).callId, events.at(incoming).callId);
        QVERIFY(caller.waitForFinished(kWait));
        QVERIFY2(caller.exitCode() == 0, caller.output().right(3000).constData());
    }

    // Phones that list the static payload types without a=rtpmap (only telephone-event named): the
    // engine sends the tone and DTMF under the type the peer chose and takes the peer's media, whether
    // the peer answers or offers, and again after a re-INVITE (a hold and resume, or the peer's
    // re-offer).
    void staticPayloadTypes_data()
    {
        QTest::addColumn<bool>("dialOut");
        QTest::addColumn<QString>("fmts");
        QTest::addColumn<int>("pt");
        QTest::newRow("answer with PCMU") << true << "0 101" << 0;
        QTest::newRow("answer with PCMA") << true << "8 101" << 8;
        QTest::newRow("offer of PCMU and PCMA") << false << "0 8 101" << 0;
        QTest::newRow("offer of PCMA") << false << "8 101" << 8;
    }
    void staticPayloadTypes()
    {
        QFETCH(bool, dialOut);
        QFETCH(QString, fmts);
        QFETCH(int, pt);
        QVERIFY(startLine(toneAudio()));
        RtpProbe probe;
        std::unique_ptr<Sipp> peer;
        int call = -1;
        if (dialOut) {
            peer = std::make_unique<Sipp>(QStringLiteral("uas_answer_formats.xml"));
            peer->setKey(QStringLiteral("answer_port"), QString::number(probe.port()));
            peer->setKey(QStringLiteral("fmts"), fmts);
            peer->setKey(QStringLiteral("extra"), QStringLiteral("a=ptime:20"));
            QVERIFY2(peer->start(), qPrintable(peer->error()));
            call = dialEstablished(*peer);
        } else {
            peer = std::make_unique<Sipp>(QStringLiteral("uac_static_offer.xml"));
            peer->setSdpPort(probe.port());
            peer->setKey(QStringLiteral("fmts"), fmts);
            peer->setPauseMs(1500);
            peer->setTraceMessages(true);
            QVERIFY2(peer->start(m_line->engineAddress(), {QStringLiteral("-s"), QString::fromLatin1(kTestUser)}),
                qPrintable(peer->error()));
            call = answerIncoming();
        }
        QVERIFY(call >= 0);
        expectMediaBothWays(probe, pt);
        if (QTest::currentTestFailed())
            return;

        if (dialOut) {
            const int from = events.count();
            QCOMPARE(cc_command(5, "1"), 0);
            const int held = events.waitFor(QStringLiteral("hold_state"), kWait, from);
            QVERIFY(held >= 0);
            QCOMPARE(events.at(held).value, 1);
            probe.reset();
            QTRY_VERIFY_WITH_TIMEOUT(probe.silentAudioPackets() >= 10, kWait);
            QCOMPARE(cc_command(5, "0"), 0);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(peer->messages().contains("CSeq: 2 ACK"), kWait);
        }
        expectMediaBothWays(probe, pt);
        if (QTest::currentTestFailed())
            return;

        const int before = events.count();
        QCOMPARE(cc_command(3, ""), 0);
        const int closed = events.waitFor(QStringLiteral("closed"), kWait, before);
        QVERIFY(closed >= 0);
        QCOMPARE(events.at(closed).callId, events.at(call).callId);
        QVERIFY(peer->waitForFinished(kWait));
        QVERIFY2(peer->exitCode() == 0, peer->output().right(3000).constData());
    }

    // An answer the call cannot run on ends the call with the reason in the BYE, as an unusable offer
    // is refused, rather than leaving a call up that sends nothing or sends it elsewhere (a 16-bit port
    // would wrap around to the `wrapped` probe).
    void unusableAnswerEndsCall_data() { unusableAnswers(); }
    void unusableAnswerEndsCall()
    {
        QVERIFY(startLine());
        RtpProbe good;
        RtpProbe wrapped;
        Sipp uas(QStringLiteral("uas_answer_formats.xml"));
        setUnusableOffer(uas, good, wrapped, QStringLiteral("answer_port"));
        uas.setTraceMessages(true);
        QVERIFY2(uas.start(), qPrintable(uas.error()));
        const int from = events.count();
        QCOMPARE(cc_command(1, calleeUri(uas).toUtf8().constData()), 0);
        const int closed = events.waitFor(QStringLiteral("closed"), kWait, from);
        QVERIFY2(closed >= 0, qPrintable(events.names(from).join(u',')));
        QCOMPARE(events.indexOf(QStringLiteral("established"), from), -1);
        QVERIFY(uas.waitForFinished(kWait));
        QVERIFY2(uas.exitCode() == 0, uas.output().right(3000).constData());
        QVERIFY(uas.messages().contains("Reason: SIP;cause=488"));
        QCOMPARE(wrapped.packets(), 0);
        QCOMPARE(good.packets(), 0);
    }

    // Early media on a port that cannot exist is refused the same way: the call is cancelled.
    void unusableEarlyMediaEndsCall_data() { unusableOffers(); }
    void unusableEarlyMediaEndsCall()
    {
        QVERIFY(startLine());
        RtpProbe good;
        RtpProbe wrapped;
        Sipp uas(QStringLiteral("uas_progress_formats.xml"));
        setUnusableOffer(uas, good, wrapped, QStringLiteral("answer_port"));
        QVERIFY2(uas.start(), qPrintable(uas.error()));
        const int from = events.count();
        QCOMPARE(cc_command(1, calleeUri(uas).toUtf8().constData()), 0);
        QVERIFY2(events.waitFor(QStringLiteral("closed"), kWait, from) >= 0, qPrintable(events.names(from).join(u',')));
        QVERIFY(uas.waitForFinished(kWait));
        QVERIFY2(uas.exitCode() == 0, uas.output().right(3000).constData());
        QCOMPARE(wrapped.packets(), 0);
        QCOMPARE(good.packets(), 0);
    }

    // A hold the library refuses (the call is not answered yet): "hold_state" with the actual state,
    // then "command_error" with the library's code.
    void holdRefused()
    {
        QVERIFY(startLine());
        auto caller = callIn(QStringLiteral("uac_call.xml"));
        const int incoming = events.waitFor(QStringLiteral("incoming"), kWait);
        QVERIFY(incoming >= 0);
        const int from = events.count();
        QCOMPARE(cc_command(5, "1"), 0);
        const QList<EngineEvent> seen = eventsUntilMarker(from);
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen.at(0).name, QStringLiteral("hold_state"));
        QCOMPARE(seen.at(0).value, 0);
        QCOMPARE(seen.at(1).name, QStringLiteral("command_error"));
        QVERIFY(seen.at(1).value != 0);
        QCOMPARE(seen.at(1).callId, events.at(incoming).callId);
    }

    // Command 6 sends the first character as an RFC 4733 event and ends it.
    void dtmf_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("event");
        QTest::newRow("5") << QByteArray("5") << 5;
        QTest::newRow("star") << QByteArray("*") << 10;
        QTest::newRow("hash") << QByteArray("#") << 11;
        QTest::newRow("first of several") << QByteArray("98") << 9;
    }

    void dtmf()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, event);
        QVERIFY(startLine());
        RtpProbe probe;
        auto uas = callee(probe);
        QVERIFY(dialEstablished(*uas) >= 0);
        const int from = events.count();
        QCOMPARE(cc_command(6, text.constData()), 0);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const RtpProbe::TelephoneEvent &e : probe.telephoneEvents()) {
                    if (e.end)
                        return true;
                }
                return false;
            }(),
            kWait);
        for (const RtpProbe::TelephoneEvent &e : probe.telephoneEvents())
            QCOMPARE(e.event, event);
        // Nothing but the first media may be reported: no "command_error".
        for (const EngineEvent &e : eventsUntilMarker(from))
            QCOMPARE(e.name, QStringLiteral("media_received"));
    }
};

QTEST_GUILESS_MAIN(TestBridgeCalls)
#include "tst_bridgecalls.moc"
