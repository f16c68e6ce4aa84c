// tarnel-test: sipp
// Consulting a colleague with the first call parked (command 9): the parked call's microphone, the
// end of either call, and what is refused while a call is parked.

#include "engine/bridge.h"
#include "support/engineharness.h"
#include "support/rtpprobe.h"
#include "support/sipp.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tarnel;
using namespace tarnel::test;

namespace {
constexpr int kWait = 10000; // upper bound for anything the engine should do; never reached when all is well
} // namespace

class TestBridgeConsult : public QObject {
    Q_OBJECT

private:
    EngineEvents &events = EngineEvents::instance();
    std::unique_ptr<BridgeLine> m_line;
    QTemporaryDir m_dir;

    // The parked party: a caller whose media goes to `probe`; answered.
    std::unique_ptr<Sipp> m_caller;
    EngineEvent m_first;
    // The colleague, answering at once, and the consult call to it.
    std::unique_ptr<Sipp> m_colleague;
    EngineEvent m_consult;

    // Answers a caller (`scenario`, with `pauseMs` before a hang-up of its own), then consults the
    // colleague. The engine's microphone plays a tone so that muting shows on the wire.
    bool startConsult(RtpProbe &callerMedia, RtpProbe &colleagueMedia, const QString &scenario, int pauseMs = 0)
    {
        TestAudio audio;
        audio.driver = QStringLiteral("file");
        audio.source = m_dir.filePath(QStringLiteral("tone.wav"));
        audio.player = QString();
        if (!m_line->start(audio))
            return false;
        m_caller = m_line->callIn(scenario, pauseMs, callerMedia.port());
        const int incoming = m_line->answerIncoming();
        if (incoming < 0)
            return false;
        m_first = events.at(incoming);
        m_colleague = m_line->callee(colleagueMedia.port());
        const int outgoing = m_line->dial(*m_colleague, 9);
        if (outgoing < 0)
            return false;
        m_consult = events.at(outgoing);
        return true;
    }

    // What `probe` receives from now on, once frames coded earlier have drained.
    static bool hearsTone(RtpProbe &probe, bool *tone)
    {
        if (!QTest::qWaitFor([&] { return probe.packets() >= 5; }, kWait))
            return false;
        probe.reset();
        if (!QTest::qWaitFor([&] { return probe.packets() >= 10; }, kWait))
            return false;
        if (probe.soundAudioPackets() > 0 && probe.silentAudioPackets() == 0)
            *tone = true;
        else if (probe.soundAudioPackets() == 0 && probe.silentAudioPackets() > 0)
            *tone = false;
        else
            return false;
        return true;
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
        m_caller.reset();
        m_colleague.reset();
        m_line.reset();
    }

    // The parked call stays connected with its microphone muted; hanging up the consult call brings it
    // back, unmuted: "closed" for the consult call directly followed by "consult_resumed".
    void hangUpConsult()
    {
        RtpProbe callerMedia;
        RtpProbe colleagueMedia;
        QVERIFY(startConsult(callerMedia, colleagueMedia, QStringLiteral("uac_call.xml")));
        QCOMPARE(m_consult.peer, BridgeLine::calleeUri(*m_colleague));
        QVERIFY(m_consult.callId != m_first.callId);

        bool tone = true;
        QVERIFY(hearsTone(callerMedia, &tone));
        QVERIFY2(!tone, "the parked caller still hears the microphone");
        QVERIFY(hearsTone(colleagueMedia, &tone));
        QVERIFY(tone);

        const int from = events.count();
        QCOMPARE(cc_command(3, ""), 0);
        const QList<EngineEvent> seen = m_line->eventsUntilMarker(from);
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen.at(0).name, QStringLiteral("closed"));
        QCOMPARE(seen.at(0).callId, m_consult.callId);
        QCOMPARE(seen.at(0).peer, m_consult.peer);
        QCOMPARE(seen.at(1).name, QStringLiteral("consult_resumed"));
        QCOMPARE(seen.at(1).callId, m_first.callId);
        QCOMPARE(seen.at(1).peer, m_first.peer);
        QVERIFY(m_colleague->waitForFinished(kWait));
        QCOMPARE(m_colleague->exitCode(), 0);

        QVERIFY(hearsTone(callerMedia, &tone));
        QVERIFY2(tone, "the resumed caller does not hear the microphone");

        // The first call is current again.
        const int before = events.count();
        QCOMPARE(cc_command(3, ""), 0);
        const QList<EngineEvent> end = m_line->eventsUntilMarker(before);
        QCOMPARE(end.size(), 1);
        QCOMPARE(end.at(0).name, QStringLiteral("closed"));
        QCOMPARE(end.at(0).callId, m_first.callId);
        QVERIFY(m_caller->waitForFinished(kWait));
        QCOMPARE(m_caller->exitCode(), 0);
    }

    // The parked caller hangs up: "parked_closed"; the consult call goes on as the current call.
    void parkedCallerHangsUp()
    {
        RtpProbe callerMedia;
        RtpProbe colleagueMedia;
        // The caller hangs up a while after being answered, when the consult is up.
        QVERIFY(startConsult(callerMedia, colleagueMedia, QStringLiteral("uac_hangup.xml"), 2500));
        const int closed = events.waitFor(QStringLiteral("parked_closed"), kWait);
        QVERIFY2(closed >= 0, qPrintable(events.names().join(u',')));
        QCOMPARE(events.at(closed).callId, m_first.callId);
        QCOMPARE(events.at(closed).peer, m_first.peer);
        QVERIFY(m_caller->waitForFinished(kWait));
        QCOMPARE(m_caller->exitCode(), 0);

        const int from = events.count();
        QCOMPARE(cc_command(8, ""), 0);
        QCOMPARE(cc_command(3, ""), 0);
        const QList<EngineEvent> seen = m_line->eventsUntilMarker(from);
        QStringList names;
        for (const EngineEvent &e : seen) {
            names << e.name;
            QCOMPARE(e.callId, m_consult.callId);
        }
        QCOMPARE(names, (QStringList{"media_tx", "media_rx", "closed"}));
        QVERIFY(!events.names().contains(QStringLiteral("consult_resumed")));
    }

    // While a call is parked: a second consult is refused with 16 (consult call's peer and id), a dial
    // with 16, and a new caller gets 486 without the application hearing of it.
    void refusedWhileParked()
    {
        RtpProbe callerMedia;
        RtpProbe colleagueMedia;
        QVERIFY(startConsult(callerMedia, colleagueMedia, QStringLiteral("uac_call.xml")));

        int from = events.count();
        QCOMPARE(cc_command(9, "sip:dave@127.0.0.1:9"), 0);
        QList<EngineEvent> seen = m_line->eventsUntilMarker(from);
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.at(0).name, QStringLiteral("consult_failed"));
        QCOMPARE(seen.at(0).value, 16);
        QCOMPARE(seen.at(0).callId, m_consult.callId);
        QCOMPARE(seen.at(0).peer, m_consult.peer);

        from = events.count();
        QCOMPARE(cc_command(1, "sip:dave@127.0.0.1:9"), 0);
        seen = m_line->eventsUntilMarker(from);
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.at(0).name, QStringLiteral("dial_failed"));
        QCOMPARE(seen.at(0).value, 16);
        QCOMPARE(seen.at(0).callId, m_consult.callId);

        from = events.count();
        auto third = m_line->callIn(QStringLiteral("uac_busy_at_once.xml"));
        QVERIFY(third->waitForFinished(kWait));
        QCOMPARE(third->exitCode(), 0); // 486 with no ringing before it
        for (const EngineEvent &e : m_line->eventsUntilMarker(from))
            QVERIFY2(e.callId == m_consult.callId || e.callId == m_first.callId, qPrintable(e.name));
    }

    // A consult that cannot be placed: "consult_failed" with the first call's peer and id, which is
    // current again and unmuted.
    void consultFails_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("not an address") << "not an address";
        QTest::newRow("empty") << "";
    }

    void consultFails()
    {
        QFETCH(QString, target);
        RtpProbe callerMedia;
        TestAudio audio;
        audio.driver = QStringLiteral("file");
        audio.source = m_dir.filePath(QStringLiteral("tone.wav"));
        audio.player = QString();
        QVERIFY(m_line->start(audio));
        m_caller = m_line->callIn(QStringLiteral("uac_call.xml"), 0, callerMedia.port());
        const int incoming = m_line->answerIncoming();
        QVERIFY(incoming >= 0);
        m_first = events.at(incoming);

        const int from = events.count();
        QCOMPARE(cc_command(9, target.toUtf8().constData()), 0);
        const QList<EngineEvent> seen = m_line->eventsUntilMarker(from);
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.at(0).name, QStringLiteral("consult_failed"));
        QVERIFY(seen.at(0).value != 0);
        QCOMPARE(seen.at(0).callId, m_first.callId);
        QCOMPARE(seen.at(0).peer, m_first.peer);

        bool tone = false;
        QVERIFY(hearsTone(callerMedia, &tone));
        QVERIFY2(tone, "the caller stays muted after a failed consult");

        // Nothing is parked: a real consult is possible now.
        RtpProbe colleagueMedia;
        m_colleague = m_line->callee(colleagueMedia.port());
        QVERIFY(m_line->dial(*m_colleague, 9) >= 0);
    }
};

QTEST_GUILESS_MAIN(TestBridgeConsult)
#include "tst_bridgeconsult.moc"
