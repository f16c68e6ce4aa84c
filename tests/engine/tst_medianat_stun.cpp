// Media NAT traversal with STUN at the media level: the server-reflexive addresses a STUN server
// reports go into the description, Binding requests keep the bindings open, and a server that does
// not answer (or none at all) leaves the host addresses.

#include "nattestkit.h"

#include <QTest>

using namespace tarnel::nattest;

// One media stream against a STUN server inside the test, whose mapping decides which address is
// reported. Most tests compare the offered description with that mapping and then let media flow
// to a second side.
class TestMedianatStun : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(libre_init(), 0);
        quietLibrary();
        registerAudioDriver(std::make_unique<ProbeDriver>());
    }
    void cleanupTestCase() { libre_close(); }
    void init()
    {
        // keepAlive() and noAddressFromServer() change these global values; resetting them here
        // keeps the tests independent of their order.
        natTimings() = NatTimings{};
        natTimings().gatherTimeoutMs = 1000;
    }

    // Rows marked invalid carry placeholders in the other columns, which serverUri() does not
    // compare.
    void serverUri_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("turn");
        QTest::addColumn<bool>("secure");
        QTest::newRow("stun with port") << "stun:127.0.0.1:3479" << true << "127.0.0.1" << 3479 << false << false;
        // Without a port the scheme decides: 3478 for stun, 5349 for stuns in the next row.
        QTest::newRow("stun default port")
            << "stun:stun.example.com" << true << "stun.example.com" << 3478 << false << false;
        QTest::newRow("stuns default port")
            << "stuns:stun.example.com" << true << "stun.example.com" << 5349 << false << true;
        // The transport parameter is accepted on a turn URI as long as it names UDP; the tcp row
        // below is refused.
        QTest::newRow("turn over udp") << "turn:10.0.0.1:3478?transport=udp" << true << "10.0.0.1" << 3478 << true
                                       << false;
        QTest::newRow("turns") << "turns:relay.example.com:443" << true << "relay.example.com" << 443 << true << true;
        // The brackets keep the colons of the address apart from the one before the port, and are
        // not part of the resulting host.
        QTest::newRow("IPv6") << "stun:[::1]:3478" << true << "::1" << 3478 << false << false;
        QTest::newRow("IPv6 default port") << "stun:[2001:db8::1]" << true << "2001:db8::1" << 3478 << false << false;
        QTest::newRow("turn over tcp") << "turn:relay.example.com?transport=tcp" << false << "" << 0 << false << false;
        QTest::newRow("query on stun") << "stun:stun.example.com?transport=udp" << false << "" << 0 << false << false;
        QTest::newRow("sip scheme") << "sip:stun.example.com" << false << "" << 0 << false << false;
        QTest::newRow("no scheme") << "stun.example.com" << false << "" << 0 << false << false;
        QTest::newRow("no host") << "stun:" << false << "" << 0 << false << false;
        // A colon with nothing after it is an error and does not fall back to the default port.
        QTest::newRow("empty port") << "stun:host:" << false << "" << 0 << false << false;
        QTest::newRow("port zero") << "stun:host:0" << false << "" << 0 << false << false;
        // One more than 16 bits hold; cut down to uint16_t it would turn into port 0.
        QTest::newRow("port too large") << "stun:host:65536" << false << "" << 0 << false << false;
        // A conversion that stopped at the first non-digit would accept this as port 12.
        QTest::newRow("port not a number") << "stun:host:12a" << false << "" << 0 << false << false;
        QTest::newRow("credentials") << "turn:user@relay.example.com" << false << "" << 0 << false << false;
        QTest::newRow("unclosed bracket") << "stun:[::1:3478" << false << "" << 0 << false << false;
    }
    void serverUri()
    {
        QFETCH(QString, uri);
        QFETCH(bool, valid);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(bool, turn);
        QFETCH(bool, secure);
        NatServer server;
        QCOMPARE(parseNatServer(uri.toStdString(), server), valid);
        // A refused URI promises nothing about the contents of server, so the fields are compared
        // for valid rows alone.
        if (valid) {
            QCOMPARE(QString::fromStdString(server.host), host);
            QCOMPARE(int(server.port), port);
            QCOMPARE(server.turn, turn);
            QCOMPARE(server.secure, secure);
        }
    }

    void unknownTraversalRefused()
    {
        // The server URI is well formed, which leaves the unknown method name as the reason for
        // the refusal.
        NatSide a(makeConfig("null", "", "null", ""), params("", "upnp", "stun:127.0.0.1:3478"));
        QCOMPARE(a.allocError, ENOTSUP);
        QVERIFY(!a.audio);
    }

    void reflexiveAddressInDescription()
    {
        // The server reports a "public" address for each socket: a probe socket of the test stands in
        // for the NAT's RTP binding, so that the peer's media arriving there proves where it was sent.
        StunServer server;
        RawPeer nat(RawPeer::Formats{{"0", "PCMU"}});
        const uint16_t publicRtp = sa_port(&nat.local);
        // Kept away from the usual RTP port + 1, so that the description has to name it in a=rtcp.
        // It stays within the port range: 40000 gives 41000, while 64500 would pass 65000 and
        // gives 63500.
        const uint16_t publicRtcp = uint16_t(publicRtp + 1000 > 65000 ? publicRtp - 1000 : publicRtp + 1000);
        Config config = makeConfig("null", "", "null", "");
        // Must be in place before the side is constructed, because its requests go out from then
        // on.
        server.mapping[config.rtpPortMin] = loopback(publicRtp);
        server.mapping[uint16_t(config.rtpPortMin + 1)] = loopback(publicRtcp);

        NatSide a(config, params("", "stun", server.uri()));
        QCOMPARE(a.allocError, 0);
        QVERIFY(!a.ready()); // the description waits for the server
        QVERIFY(runUntil([&] { return a.readyReports == 1; }, 3000));
        QVERIFY(a.ready());
        const std::string sdp = a.offer();
        QVERIFY2(sdp.find("m=audio " + std::to_string(publicRtp) + " RTP/AVP 0 8 101\r\n") != std::string::npos,
            sdp.c_str());
        QVERIFY2(sdp.find("a=rtcp:" + std::to_string(publicRtcp)) != std::string::npos, sdp.c_str());
        // RTP and RTCP have separate bindings, so each socket has to ask for itself.
        QVERIFY(server.requestsFrom(config.rtpPortMin) >= 1);
        QVERIFY(server.requestsFrom(uint16_t(config.rtpPortMin + 1)) >= 1);

        // A peer sends its media to the reflexive address.
        NatSide b(makeConfig("null", "", "null", ""), params(""));
        // Side b sends to the address in the offer, which belongs to the probe socket and not to
        // a; that is why the packets are counted at nat.
        QCOMPARE(negotiate(a, b), 0);
        QVERIFY(runUntil([&] { return nat.packets.size() >= 5; }, 3000));
        // Leaves time for a second, unwanted report before the count is checked again.
        runFor(50);
        QCOMPARE(a.readyReports, 1);
    }

    void keepAlive()
    {
        // One second instead of the default, to see several rounds in a short test; set before the
        // side is created.
        natTimings().keepaliveSeconds = 1;
        StunServer server;
        NatSide a(makeConfig("null", "", "null", ""), params("", "stun", server.uri()));
        QVERIFY(runUntil([&] { return a.ready(); }, 3000));
        const uint16_t rtp = a.config.rtpPortMin;
        // Taken as a baseline instead of assuming one request, since gathering may have repeated
        // its request. Two more then need about two seconds, which the 3.5 seconds below cover
        // with some margin.
        const int first = server.requestsFrom(rtp);
        QVERIFY(first >= 1);
        // Binding requests go on at the interval, on both sockets, for as long as the call lasts.
        QVERIFY(runUntil([&] { return server.requestsFrom(rtp) >= first + 2; }, 3500));
        // One request from gathering and at least one more from the keepalive.
        QVERIFY(server.requestsFrom(uint16_t(rtp + 1)) >= 2);
        // The server's real answer (the socket's own address) gives the host address back.
        QVERIFY(a.offer().find("m=audio " + std::to_string(rtp) + " ") != std::string::npos);
    }

    void keepAliveDoesNotDisturbSrtp()
    {
        natTimings().keepaliveSeconds = 1;
        StunServer server;
        Recorder::instance().clear("stun-srtp-b");
        Config config = makeConfig("null", "", "probe", "tone:1000");
        // The server's answers pass the encryption layer: the mapped port reaches the description.
        const uint16_t mappedPort = uint16_t(config.rtpPortMin + 2);
        // Two above the real port, so the description can show it only if the server's answer was
        // read despite SRTP; the socket's own port would prove nothing.
        server.mapping[config.rtpPortMin] = loopback(mappedPort);
        NatSide a(config, params("srtp-mand", "stun", server.uri()));
        // The receiving side uses SRTP but no traversal, so the STUN traffic belongs to a alone.
        NatSide b(makeConfig("probe", "rec:stun-srtp-b", "null", ""), params("srtp-mand"));
        QVERIFY(runUntil([&] { return a.ready(); }, 3000));
        QVERIFY(a.offer().find("m=audio " + std::to_string(mappedPort) + " RTP/SAVP") != std::string::npos);
        QCOMPARE(negotiate(a, b), 0);
        // Counted after the negotiation, so that the increase awaited below comes from a keepalive
        // sent during the encrypted call.
        const int before = server.requestsFrom(a.config.rtpPortMin);
        // Both conditions have to hold before the tone is judged, which puts at least one Binding
        // request in the middle of the recorded stream.
        QVERIFY(runUntil([&] { return b.rx() >= 75 && server.requestsFrom(a.config.rtpPortMin) > before; }, 4000));
        QVERIFY(toneShare(Recorder::instance().last("stun-srtp-b", 1600), 1000) > 0.5);
    }

    // The rows differ in when the failure is known: a silent server is noticed once the gathering
    // time is up, the other cases as soon as the stream is set up.
    void noAddressFromServer_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<bool>("readyAtOnce");
        // Not a URI but a marker: noAddressFromServer() replaces it with the address of its silent
        // server, whose port is known only at run time.
        QTest::newRow("silent server") << "silent" << false;
        QTest::newRow("no server") << "" << true;
        QTest::newRow("unusable uri") << "stun:" << true;
        // serverUri() shows that this scheme parses; it is gathering that does without such a
        // server.
        QTest::newRow("server over TLS") << "stuns:127.0.0.1:5349" << true;
        // The test sets up no resolver, so a host name cannot become an address and there is
        // nobody to ask.
        QTest::newRow("name without a resolver") << "stun:stun.invalid" << true;
    }
    void noAddressFromServer()
    {
        QFETCH(QString, uri);
        QFETCH(bool, readyAtOnce);
        natTimings().gatherTimeoutMs = 300;
        StunServer server;
        server.silent = true;
        const std::string stunUri = uri == "silent" ? server.uri() : uri.toStdString();
        NatSide a(makeConfig("null", "", "null", ""), params("", "stun", stunUri));
        QCOMPARE(a.allocError, 0);
        // Read before the event loop runs, which separates a stream that is ready from the start
        // from one that still waits.
        QCOMPARE(a.ready(), readyAtOnce);
        if (!readyAtOnce) {
            QVERIFY(runUntil([&] { return a.readyReports == 1; }, 3000));
            // Rules out that the stream became ready without having asked the server.
            QVERIFY(server.requestsFrom(a.config.rtpPortMin) >= 1);
        }
        runFor(20);
        // Readiness at once is not reported, readiness after waiting is reported once; the short
        // run before this would reveal a stray extra report.
        QCOMPARE(a.readyReports, readyAtOnce ? 0 : 1);
        // The host address stays; the call works as without NAT traversal.
        QVERIFY(a.offer().find("m=audio " + std::to_string(a.config.rtpPortMin) + " ") != std::string::npos);
        NatSide b(makeConfig("null", "", "null", ""), params(""));
        QCOMPARE(negotiate(a, b), 0);
        QVERIFY(runUntil([&] { return a.rx() >= 5 && b.rx() >= 5; }, 3000));
    }

    // The inner scope destroys the stream while its requests are still held; the server lives on
    // outside it and answers afterwards.
    void freedWhileGathering()
    {
        StunServer server;
        server.hold = true;
        {
            NatSide a(makeConfig("null", "", "null", ""), params("", "stun", server.uri()));
            // Without a held request there would be no answer to arrive late, and the test would
            // show nothing.
            QVERIFY(runUntil([&] { return !server.held.empty(); }, 2000));
        }
        server.release(); // answers reach a closed socket
        // No check follows: the test passes if the late answers and any timer left over do not
        // touch the freed stream and crash the run.
        runFor(100);
    }
};

QTEST_GUILESS_MAIN(TestMedianatStun)
#include "tst_medianat_stun.moc"
