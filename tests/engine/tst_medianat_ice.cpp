// Media NAT traversal with ICE at the media level: two of our streams gather host and
// server-reflexive candidates, run the connectivity checks and talk over the pair that works, with
// and without SRTP; a peer without ICE still gets plain media.

#include "nattestkit.h"

#include <QTest>

using namespace tarnel::nattest;

namespace {

// Counts the lines that contain the text anywhere, so a search text can join neighbouring fields,
// such as address, port and candidate type.
int countWith(const std::vector<std::string> &lines, const std::string &text)
{
    return int(std::count_if(
        lines.begin(), lines.end(), [&](const std::string &l) { return l.find(text) != std::string::npos; }));
}

} // namespace

// Pairs of media streams in one process, without any SIP: negotiate() passes the descriptions
// between them, and packet counts and recorded tones show whether media gets through.
class TestMedianatIce : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(libre_init(), 0);
        quietLibrary();
        // Registered once for the class; the "probe" devices named in the configurations below,
        // which play tones and record, depend on it.
        registerAudioDriver(std::make_unique<ProbeDriver>());
    }
    void cleanupTestCase() { libre_close(); }
    void init()
    {
        // The timings are global, so every test and every data row begins with the defaults and a
        // gathering time of one second.
        natTimings() = NatTimings{};
        natTimings().gatherTimeoutMs = 1000;
    }

    void checksPickTheWorkingPair_data()
    {
        QTest::addColumn<QString>("mediaenc");
        QTest::newRow("plain") << "";
        QTest::newRow("with SRTP") << "srtp-mand";
    }
    void checksPickTheWorkingPair()
    {
        QFETCH(QString, mediaenc);
        // The server reports reflexive addresses where nothing listens: they become the default
        // addresses of the descriptions, so media can only flow once the checks found the host pair.
        StunServer server;
        Config ca = makeConfig("probe", "rec:ice-a", "probe", "tone:1000");
        Config cb = makeConfig("probe", "rec:ice-b", "probe", "tone:1500");
        // Start of a block of four ports. If it is 40000, side a is reported at 40000 and 40001
        // and side b at 40002 and 40003, so no two sockets share a reflexive address.
        const uint16_t deadPort = freeRtpPort();
        // Index 0 is the RTP socket, 1 the RTCP socket. The mapping is filled before the two sides
        // exist, because they start asking the server when they are constructed.
        for (uint16_t i = 0; i < 2; ++i) {
            server.mapping[uint16_t(ca.rtpPortMin + i)] = loopback(uint16_t(deadPort + i));
            server.mapping[uint16_t(cb.rtpPortMin + i)] = loopback(uint16_t(deadPort + 2 + i));
        }
        // The recorder is shared by the data rows; audio left from the plain row could otherwise
        // satisfy the SRTP row.
        Recorder::instance().clear("ice-a");
        Recorder::instance().clear("ice-b");
        NatSide a(ca, params(mediaenc.toStdString(), "ice", server.uri()));
        NatSide b(cb, params(mediaenc.toStdString(), "ice", server.uri()));
        QCOMPARE(a.allocError, 0);
        QCOMPARE(b.allocError, 0);
        QVERIFY(runUntil([&] { return a.readyReports == 1 && b.readyReports == 1; }, 3000));

        const std::string offer = a.offer();
        QCOMPARE(sdpLines(offer, "a=ice-ufrag:").size(), size_t(1));
        // sdpLines() returns what follows the prefix, so these are the lengths of the bare values;
        // 4 and 22 characters are the minimum ICE allows.
        QVERIFY(sdpLines(offer, "a=ice-ufrag:").front().size() >= 4);
        QVERIFY(sdpLines(offer, "a=ice-pwd:").front().size() >= 22);
        const std::vector<std::string> candidates = sdpLines(offer, "a=candidate:");
        // Two components, RTP and RTCP, with a host and a server-reflexive candidate each.
        QVERIFY2(candidates.size() == 4, offer.c_str());
        QCOMPARE(countWith(candidates, " typ host"), 2);
        QCOMPARE(countWith(candidates, " typ srflx raddr 127.0.0.1 rport "), 2);
        QCOMPARE(countWith(candidates, "127.0.0.1 " + std::to_string(ca.rtpPortMin) + " typ host"), 1);
        QCOMPARE(countWith(candidates, "127.0.0.1 " + std::to_string(deadPort) + " typ srflx"), 1);
        // The media line names the dead port, so a peer that ignored the candidates would send
        // into nothing.
        QVERIFY2(offer.find("m=audio " + std::to_string(deadPort) + " ") != std::string::npos, offer.c_str());

        QCOMPARE(negotiate(a, b), 0);
        QVERIFY(runUntil([&] { return a.rx() >= 50 && b.rx() >= 50; }, 6000));
        // The tones are crossed: b has to hear the 1000 Hz that a plays and a the 1500 Hz of b,
        // which proves both directions and rules out a side hearing itself.
        QVERIFY(toneShare(Recorder::instance().last("ice-b", 1600), 1000) > 0.5);
        QVERIFY(toneShare(Recorder::instance().last("ice-a", 1600), 1500) > 0.5);
        // Exactly one report for each side, although RTP and RTCP are checked separately.
        QCOMPARE(a.established, 1);
        QCOMPARE(b.established, 1);
    }

    void hostCandidatesOnly()
    {
        // No server: the host candidates alone; the description is complete at once.
        NatSide a(makeConfig("null", "", "probe", "tone:1000"), params("", "ice"));
        NatSide b(makeConfig("null", "", "null", ""), params("", "ice"));
        // Asked right after construction, before the event loop has run: with no server there is
        // nothing to wait for.
        QVERIFY(a.ready() && b.ready());
        const std::vector<std::string> candidates = sdpLines(a.offer(), "a=candidate:");
        QCOMPARE(candidates.size(), size_t(2));
        QCOMPARE(countWith(candidates, " typ host"), 2);
        // Here b makes the offer, the reverse of checksPickTheWorkingPair().
        QCOMPARE(negotiate(b, a), 0);
        QVERIFY(runUntil([&] { return a.rx() >= 10 && b.rx() >= 10; }, 3000));
        // A description that is complete from the start is not reported; the callback is for
        // gathering that finishes later.
        QCOMPARE(a.readyReports + b.readyReports, 0);
    }

    void peerWithoutIce_data()
    {
        QTest::addColumn<bool>("iceOffers");
        QTest::newRow("ICE side offers") << true;
        QTest::newRow("plain side offers") << false;
    }
    void peerWithoutIce()
    {
        QFETCH(bool, iceOffers);
        NatSide a(makeConfig("null", "", "null", ""), params("", "ice"));
        NatSide b(makeConfig("null", "", "null", ""), params(""));
        // The first argument is the side that offers. The ICE side thus meets a description
        // without ICE attributes once as the answer and once as the offer.
        QCOMPARE(iceOffers ? negotiate(a, b) : negotiate(b, a), 0);
        QVERIFY(runUntil([&] { return a.rx() >= 10 && b.rx() >= 10; }, 3000));
    }

    void garbledCandidates()
    {
        // Broken ICE attributes from the peer are no reason to crash or to refuse plain media.
        NatSide a(makeConfig("null", "", "null", ""), params("", "ice"));
        RawPeer peer(RawPeer::Formats{{"0", "PCMU"}});
        // The peer's real port goes into the media line, so the plain address is usable and just
        // the ICE attributes are broken.
        const std::string port = std::to_string(sa_port(&peer.local));
        // The faults cover different stages of parsing: empty and too short credentials,
        // candidates that break off early, an impossible IPv4 address, a priority that is not a
        // number, a port of 70000 that does not fit 16 bits, and an unknown type with an
        // unfinished raddr.
        const std::string text = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                                 "a=ice-ufrag:\r\n"
                                 "m=audio "
            + port
            + " RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n"
              "a=ice-ufrag:x\r\na=ice-pwd:\r\n"
              "a=candidate:\r\n"
              "a=candidate:1 1 UDP\r\n"
              "a=candidate:1 1 UDP 2130706431 999.1.1.1 "
            + port
            + " typ host\r\n"
              "a=candidate:1 9 UDP abc 127.0.0.1 70000 typ nonsense raddr\r\n"
              "a=remote-candidates:garbage\r\n"
              "a=sendrecv\r\n";
        (void)a.offer();
        // The text is taken as the answer to the offer made just before; decoding it has to
        // succeed despite the attributes.
        QCOMPARE(decodeText(a.sdp, text, false), 0);
        QCOMPARE(audio_accept_remote(a.audio, false), 0);
        QCOMPARE(audio_update(a.audio), 0);
        // The packets have to arrive at the address of the media line, as no candidate could be
        // used.
        QVERIFY(runUntil([&] { return peer.packets.size() >= 5; }, 3000));
    }
};

QTEST_GUILESS_MAIN(TestMedianatIce)
#include "tst_medianat_ice.moc"
