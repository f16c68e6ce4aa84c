// tarnel-test: turnserver
// Media NAT traversal with TURN at the media level, against a private coturn on 127.0.0.1: the
// relayed address stands in the description and media to and from the peer goes through the relay.
// A server that grants no relay leaves the host address.

#include "nattestkit.h"

#include "support/childprocess.h"
#include "support/sipp.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnel::nattest;

namespace {

// A media peer that notes where each packet came from.
struct SourceProbe {
    udp_sock *sock = nullptr;
    sa local{};
    std::vector<sa> sources;

    SourceProbe()
    {
        sa laddr = loopback();
        udp_listen(&sock, &laddr, receive, this);
        udp_local_get(sock, &local);
    }
    ~SourceProbe() { mem_deref(sock); }
    static void receive(const sa *src, mbuf *, void *arg) { static_cast<SourceProbe *>(arg)->sources.push_back(*src); }
    void send(const sa &to, const std::vector<uint8_t> &bytes)
    {
        mbuf *mb = mbuf_alloc(bytes.size());
        mbuf_write_mem(mb, bytes.data(), bytes.size());
        mb->pos = 0;
        udp_send(sock, &to, mb);
        mem_deref(mb);
    }
};

// A Binding request with a fixed transaction id.
std::vector<uint8_t> bindingRequest()
{
    return {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xa4, 0x42, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
}

} // namespace

class TestMedianatTurn : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QProcess m_turn;
    quint16 m_port = 0;
    quint16 m_minPort = 0;
    quint16 m_maxPort = 0;

    std::string turnUri() const { return "turn:127.0.0.1:" + std::to_string(m_port); }

    // Starts the server on free ports; true once it answers a Binding request.
    bool startServer(const QString &program)
    {
        m_port = tarnel::test::freeUdpPort();
        // Relay ports: a block above a free port; coturn skips any that are taken.
        m_minPort = tarnel::test::freeMediaPort();
        m_maxPort = quint16(m_minPort + 40);
        // Anonymous allocations (the engine has no relay credentials) on loopback only, over UDP alone: a TCP
        // listener on a port some other test holds keeps the server retrying that bind forever.
        m_turn.setProcessChannelMode(QProcess::MergedChannels);
        m_turn.start(program,
            {"-n", "-z", "--allow-loopback-peers", "-L", "127.0.0.1", "-E", "127.0.0.1", "-p", QString::number(m_port),
                "--min-port", QString::number(m_minPort), "--max-port", QString::number(m_maxPort), "--no-tls",
                "--no-dtls", "--no-tcp", "--no-cli", "--no-tcp-relay", "--relay-threads", "1", "--log-file", "stdout",
                "--pidfile", m_dir.filePath("turn.pid"), "--userdb", m_dir.filePath("turndb")});
        if (!m_turn.waitForStarted(5000))
            return false;
        SourceProbe probe;
        const sa server = loopback(m_port);
        for (int i = 0; i < 50; ++i) {
            probe.send(server, bindingRequest());
            if (runUntil([&] { return !probe.sources.empty(); }, 100))
                return true;
        }
        return false;
    }
    // Ends the server; what it printed.
    QByteArray stopServer()
    {
        if (m_turn.state() != QProcess::NotRunning) {
            m_turn.terminate();
            if (!m_turn.waitForFinished(3000)) {
                m_turn.kill();
                m_turn.waitForFinished(3000);
            }
        }
        return m_turn.readAll();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(libre_init(), 0);
        quietLibrary();
        registerAudioDriver(std::make_unique<ProbeDriver>());
        const QString program = QStandardPaths::findExecutable(QStringLiteral("turnserver"));
        if (program.isEmpty())
            QSKIP("turnserver (coturn) is not installed: scripts/setup.sh installs it");
        // A port picked free can be taken by a parallel test before the server binds it, and then the server
        // never answers: start again on other ports.
        tarnel::test::endWithTest(m_turn);
        QString log;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (startServer(program))
                return;
            log += QString::fromLocal8Bit(stopServer());
        }
        QFAIL(qPrintable(QStringLiteral("the relay server never answered:\n") + log));
    }
    void cleanupTestCase()
    {
        stopServer();
        libre_close();
    }
    void init()
    {
        natTimings() = NatTimings{};
        natTimings().gatherTimeoutMs = 2000;
    }

    void relayedCall_data()
    {
        QTest::addColumn<QString>("mediaenc");
        QTest::newRow("plain") << "";
        QTest::newRow("with SRTP") << "srtp-mand";
    }
    void relayedCall()
    {
        QFETCH(QString, mediaenc);
        Recorder::instance().clear("turn-a");
        Recorder::instance().clear("turn-b");
        NatSide a(
            makeConfig("probe", "rec:turn-a", "probe", "tone:1000"), params(mediaenc.toStdString(), "turn", turnUri()));
        NatSide b(makeConfig("probe", "rec:turn-b", "probe", "tone:1500"), params(mediaenc.toStdString()));
        QCOMPARE(a.allocError, 0);
        QVERIFY(!a.ready());
        QVERIFY(runUntil([&] { return a.readyReports == 1; }, 5000));

        // The description carries relayed ports of the server, for RTP and RTCP.
        const std::string offer = a.offer();
        const std::vector<std::string> media = sdpLines(offer, "m=audio ");
        QCOMPARE(media.size(), size_t(1));
        const int rtpPort = std::stoi(media.front());
        QVERIFY2(rtpPort >= m_minPort && rtpPort <= m_maxPort, offer.c_str());
        const std::vector<std::string> rtcp = sdpLines(offer, "a=rtcp:");
        QCOMPARE(rtcp.size(), size_t(1));
        const int rtcpPort = std::stoi(rtcp.front());
        QVERIFY2(rtcpPort >= m_minPort && rtcpPort <= m_maxPort && rtcpPort != rtpPort, offer.c_str());

        QCOMPARE(negotiate(a, b), 0);
        QVERIFY2(runUntil([&] { return a.rx() >= 50 && b.rx() >= 50; }, 6000),
            qPrintable(QStringLiteral("rx a=%1 b=%2").arg(a.rx()).arg(b.rx())));
        QVERIFY(toneShare(Recorder::instance().last("turn-b", 1600), 1000) > 0.5);
        QVERIFY(toneShare(Recorder::instance().last("turn-a", 1600), 1500) > 0.5);
    }

    void peerSeesOnlyTheRelay()
    {
        NatSide a(makeConfig("null", "", "null", ""), params("", "turn", turnUri()));
        QVERIFY(runUntil([&] { return a.ready(); }, 5000));
        const int relayPort = std::stoi(sdpLines(a.offer(), "m=audio ").front());
        SourceProbe peer;
        const std::string answer = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                                   "m=audio "
            + std::to_string(sa_port(&peer.local)) + " RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=sendrecv\r\n";
        QCOMPARE(decodeText(a.sdp, answer, false), 0);
        QCOMPARE(audio_accept_remote(a.audio, false), 0);
        QCOMPARE(audio_update(a.audio), 0);
        QVERIFY(runUntil([&] { return peer.sources.size() >= 60; }, 5000));
        // Everything arrives from the relayed address, nothing from our own socket.
        QString ports;
        for (const sa &src : peer.sources)
            ports += QString::number(sa_port(&src)) + " ";
        for (const sa &src : peer.sources)
            QVERIFY2(int(sa_port(&src)) == relayPort, qPrintable(ports));
        // And what the peer sends to the relayed address reaches us.
        const sa relay = loopback(uint16_t(relayPort));
        for (uint16_t i = 0; i < 5; ++i)
            peer.send(relay, RawPeer::rtpBytes(0, uint16_t(10 + i), 160u * i, 0x4242, std::vector<uint8_t>(160, 0xff)));
        QVERIFY(runUntil([&] { return a.rx() >= 4; }, 3000));
    }

    void noRelayGranted()
    {
        // A server that only does STUN never grants the allocation: the host address stays.
        natTimings().gatherTimeoutMs = 300;
        StunServer stunOnly;
        NatSide a(makeConfig("null", "", "null", ""),
            params("", "turn", "turn:127.0.0.1:" + std::to_string(stunOnly.port())));
        QVERIFY(runUntil([&] { return a.readyReports == 1; }, 3000));
        QVERIFY(a.offer().find("m=audio " + std::to_string(a.config.rtpPortMin) + " ") != std::string::npos);
        NatSide b(makeConfig("null", "", "null", ""), params(""));
        QCOMPARE(negotiate(a, b), 0);
        QVERIFY(runUntil([&] { return a.rx() >= 5 && b.rx() >= 5; }, 3000));
    }
};

QTEST_GUILESS_MAIN(TestMedianatTurn)
#include "tst_medianat_turn.moc"
