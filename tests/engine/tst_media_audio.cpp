// One call's media over loopback: two of our audio streams talking to each other, or one of them
// and a raw RTP peer that checks the packets on the wire and sends broken ones.

#include "mediatestkit.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tarnel::mediatest;

// QTest needs std::string known as a metatype before it can be a data column; the tables of
// deviceFailure() fetch their columns as that type. The macro has to stand at global scope, ahead
// of the first use.
Q_DECLARE_METATYPE(std::string)

namespace {

// Sends one RTP packet per 20 ms from a raw peer, from a libre timer on the test thread.
struct PacedFeed {
    // Borrowed, so the peer has to outlive the feed. The tests declare it first, which makes it
    // the one destroyed last.
    RawPeer *peer;
    sa to;
    std::function<std::vector<uint8_t>(int index)> packet; // empty: nothing this tick
    // Counts ticks, not packets: a tick whose packet came back empty still uses up one.
    int total;
    int sent = 0;
    // libre keeps the address of a started timer, and the timer carries `this` as its argument, so
    // a feed must stay where it was built.
    tmr timer{};

    // Starts the feed at once. The first packet leaves 20 ms later, and only while something such
    // as runUntil() turns the libre loop.
    PacedFeed(RawPeer *p, const sa &dst, int count, std::function<std::vector<uint8_t>(int)> make)
        : peer(p)
        , to(dst)
        , packet(std::move(make))
        , total(count)
    {
        tmr_init(&timer);
        tmr_start(&timer, 20, tick, this);
    }
    // Without the cancel, a test that returns early on a failed check would leave a timer firing
    // into a destroyed feed.
    ~PacedFeed() { tmr_cancel(&timer); }

    // libre timers fire once, so each tick arms the next one. The interval is counted from the end
    // of the work, which makes 20 ms the shortest gap and not an exact rate.
    static void tick(void *arg)
    {
        auto *self = static_cast<PacedFeed *>(arg);
        // The index is the number of ticks already done, so `make` sees 0 to total - 1.
        const std::vector<uint8_t> bytes = self->packet(self->sent);
        if (!bytes.empty())
            self->peer->sendBytes(self->to, bytes);
        // Counting before comparing means that with a total of 60 the tick for index 59 brings
        // `sent` to 60 and arms nothing more. The tests wait for sent == total as the sign that
        // the feed is finished.
        if (++self->sent < self->total)
            tmr_start(&self->timer, 20, tick, self);
    }
};

// Takes ints so that literals such as 0x80 need no cast at the call; a value above 255 would keep
// just its low eight bits.
std::vector<uint8_t> bytesOf(std::initializer_list<int> list)
{
    std::vector<uint8_t> out;
    for (int b : list)
        out.push_back(uint8_t(b));
    return out;
}

} // namespace

// Runs the audio stream against a second stream or a raw RTP peer on one thread. A test builds its
// sides on the stack, exchanges SDP through connectSides(), then turns the libre loop with
// runUntil() or runFor() until packet counters reach a target; nothing moves between those calls.
// What the tests share is libre itself, set up once for the whole class, and the Recorder, where
// tests that listen clear their own named recording first. Sound is judged by the share of a known
// tone in the latest samples, packets by their header fields and counters.
class TestMediaAudio : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // libre has to be up before the first Side, and the probe driver registered before a
    // configuration names it.
    void initTestCase()
    {
        QCOMPARE(libre_init(), 0);
        registerAudioDriver(std::make_unique<ProbeDriver>());
    }
    void cleanupTestCase() { libre_close(); }

    // The order of the codec list is the order of the payload types in the offer, with
    // telephone-event (101) closing the line. The last row also shows that codec names match in
    // any case: "pcmu" gives 0, while opus just drops out.
    void offer_data()
    {
        QTest::addColumn<QString>("codecs");
        QTest::addColumn<QString>("mline");
        QTest::newRow("account default") << "PCMU/8000/1,PCMA/8000/1"
                                         << "RTP/AVP 0 8 101";
        QTest::newRow("empty means all") << ""
                                         << "RTP/AVP 0 8 101";
        QTest::newRow("A-law first") << "PCMA/8000/1,PCMU/8000/1"
                                     << "RTP/AVP 8 0 101";
        QTest::newRow("A-law only") << "PCMA/8000/1"
                                    << "RTP/AVP 8 101";
        QTest::newRow("unknown codec skipped") << "pcmu/8000/1,opus/48000/2"
                                               << "RTP/AVP 0 101";
    }
    void offer()
    {
        QFETCH(QString, codecs);
        QFETCH(QString, mline);
        MediaParams params;
        params.audioCodecs = codecs.toStdString();
        Side a(makeConfig("null", "", "null", ""), params);
        QCOMPARE(a.allocError, 0);
        const QString text = QString::fromStdString(sdpText(a.sdp, true));
        // The port can be predicted because the configured range has room for one pair only, so
        // the stream has to take rtpPortMin.
        QVERIFY2(text.contains(QString("m=audio %1 %2\r\n").arg(a.config.rtpPortMin).arg(mline)), qPrintable(text));
        QVERIFY(text.contains("a=rtpmap:101 telephone-event/8000\r\n"));
        QVERIFY(text.contains("a=fmtp:101 0-15\r\n"));
        QVERIFY(text.contains("a=ptime:20\r\n"));
        QVERIFY(text.contains("a=sendrecv\r\n"));
    }

    // Unlike the skipped codec in offer(), these lists leave nothing to offer. The rate counts as
    // well as the name, so PCMU at 16000 is refused. The last row has good codecs, which leaves
    // the encryption as the sole reason.
    void refusedParams_data()
    {
        QTest::addColumn<QString>("codecs");
        QTest::addColumn<QString>("mediaenc");
        QTest::newRow("no supported codec") << "opus/48000/2"
                                            << "";
        QTest::newRow("wrong rate") << "PCMU/16000/1"
                                    << "";
        QTest::newRow("encryption other than SDES-SRTP") << "PCMU/8000/1,PCMA/8000/1"
                                                         << "dtls_srtp";
    }
    void refusedParams()
    {
        QFETCH(QString, codecs);
        QFETCH(QString, mediaenc);
        MediaParams params;
        params.audioCodecs = codecs.toStdString();
        params.mediaenc = mediaenc.toStdString();
        Side a(makeConfig("null", "", "null", ""), params);
        // A refusal must leave nothing half built: the error code, no audio object, and no m=audio
        // line that a later offer would carry.
        QCOMPARE(a.allocError, ENOTSUP);
        QVERIFY(!a.audio);
        QVERIFY(!QString::fromStdString(sdpText(a.sdp, true)).contains("m=audio"));
    }

    // Both sides use the same configuration, so the second one fails on the ports and not on its
    // parameters. `first` has to stay alive meanwhile, since it holds the pair.
    void badPortRangeLeavesSessionClean()
    {
        Config config = makeConfig("null", "", "null", "");
        Side first(config);
        QCOMPARE(first.allocError, 0);
        Side second(config); // the only pair of ports is taken
        QVERIFY(second.allocError != 0);
        QVERIFY(!second.audio);
        QVERIFY(!QString::fromStdString(sdpText(second.sdp, true)).contains("m=audio"));
    }

    // Silence is not zero on the wire: a zero sample is 0xff in mu-law and 0xd5 in A-law, so the
    // payload also proves which encoder ran. In the last row the peer lists PCMA first though our
    // default offer starts with PCMU, and the peer's order wins.
    void negotiatedCodec_data()
    {
        QTest::addColumn<QStringList>("answer"); // "pt name" pairs, in the answer's order
        QTest::addColumn<int>("pt");
        QTest::addColumn<int>("silence"); // the code of a zero sample
        QTest::newRow("PCMU") << QStringList{"0 PCMU", "101 telephone-event"} << 0 << 0xff;
        QTest::newRow("PCMA") << QStringList{"8 PCMA", "101 telephone-event"} << 8 << 0xd5;
        QTest::newRow("peer prefers PCMA") << QStringList{"8 PCMA", "0 PCMU"} << 8 << 0xd5;
    }
    void negotiatedCodec()
    {
        QFETCH(QStringList, answer);
        QFETCH(int, pt);
        QFETCH(int, silence);
        std::vector<std::pair<std::string, std::string>> formats;
        // Splits an entry such as "0 PCMU" at the space into the pair {"0", "PCMU"}.
        for (const QString &f : answer)
            formats.emplace_back(f.section(' ', 0, 0).toStdString(), f.section(' ', 1, 1).toStdString());
        Side a(makeConfig("null", "", "null", ""));
        RawPeer peer(formats);
        QVERIFY(connectSides(a, peer));
        QVERIFY(runUntil([&] { return peer.packets.size() >= 10; }, 3000));
        // Sending stops before the counts are compared; 40 ms then lets packets still on the
        // loopback arrive. With the stream running, tx() could be one ahead of the peer.
        audio_stop(a.audio);
        runFor(40);
        QCOMPARE(size_t(a.tx()), peer.packets.size());
        for (size_t i = 0; i < peer.packets.size(); ++i) {
            const RtpPacket &p = peer.packets[i];
            QCOMPARE(int(p.hdr.pt), pt);
            // The marker bit belongs to the first packet of the stream alone.
            QCOMPARE(p.hdr.m, i == 0);
            // 20 ms at 8000 samples a second is 160 samples, one byte each in G.711. The timestamp
            // step below is 160 for the same reason.
            QCOMPARE(p.payload.size(), size_t(160));
            QCOMPARE(std::count(p.payload.begin(), p.payload.end(), uint8_t(silence)), 160);
            if (i > 0) {
                // The subtraction is done in int, so the step from 65535 to 0 gives -65535; the
                // cast brings that back to 1. The first sequence number may lie anywhere, so the
                // wrap can fall inside the test.
                QCOMPARE(uint16_t(p.hdr.seq - peer.packets[i - 1].hdr.seq), uint16_t(1));
                QCOMPARE(p.hdr.ts - peer.packets[i - 1].hdr.ts, 160u);
                QCOMPARE(p.hdr.ssrc, peer.packets[0].hdr.ssrc);
            }
        }
    }

    // The two ends play different tones, so each recording shows that it holds the other end's
    // sound and not an echo of its own.
    void audioFlowsBothWays()
    {
        Recorder::instance().clear("flow-a");
        Recorder::instance().clear("flow-b");
        Side a(makeConfig("probe", "rec:flow-a", "probe", "tone:1000"));
        Side b(makeConfig("probe", "rec:flow-b", "probe", "tone:1500"));
        QVERIFY(connectSides(a, b));
        // Fifty packets are one second. The last 1600 samples, 200 ms, then lie well past the
        // start of the jitter buffer.
        QVERIFY(runUntil([&] { return a.rx() >= 50 && b.rx() >= 50; }, 5000));
        QVERIFY(a.tx() >= 50);
        QVERIFY(b.tx() >= 50);
        QCOMPARE(a.established, 1);
        QCOMPARE(b.established, 1);
        const auto heardByB = Recorder::instance().last("flow-b", 1600);
        const auto heardByA = Recorder::instance().last("flow-a", 1600);
        QVERIFY2(toneShare(heardByB, 1000) > 0.5, qPrintable(QString::number(toneShare(heardByB, 1000))));
        QVERIFY(toneShare(heardByB, 1500) < 0.1);
        QVERIFY2(toneShare(heardByA, 1500) > 0.5, qPrintable(QString::number(toneShare(heardByA, 1500))));
        QVERIFY(toneShare(heardByA, 1000) < 0.1);
        QVERIFY(a.errors.empty());
        QVERIFY(b.errors.empty());
    }

    void muteSendsSilence()
    {
        Recorder::instance().clear("mute-b");
        Side a(makeConfig("null", "", "probe", "tone:1000"));
        Side b(makeConfig("probe", "rec:mute-b", "null", ""));
        QVERIFY(connectSides(a, b));
        QVERIFY(runUntil([&] { return b.rx() >= 25; }, 3000));
        QVERIFY(toneShare(Recorder::instance().last("mute-b", 1600), 1000) > 0.5);

        // Muting replaces the sound but keeps the packets coming, which is why both counters must
        // go on rising below.
        QCOMPARE(audio_mute(a.audio, true), 0);
        const uint32_t tx = a.tx(), rx = b.rx();
        // Thirty packets are 600 ms, three times the 200 ms examined next, so tone still buffered
        // from before the mute has left the window.
        QVERIFY(runUntil([&] { return a.tx() >= tx + 30 && b.rx() >= rx + 30; }, 3000));
        const auto muted = Recorder::instance().last("mute-b", 1600);
        QVERIFY2(rms(muted) < 50, qPrintable(QString::number(rms(muted))));

        QCOMPARE(audio_mute(a.audio, false), 0);
        const uint32_t rx2 = b.rx();
        QVERIFY(runUntil([&] { return b.rx() >= rx2 + 30; }, 3000));
        QVERIFY(toneShare(Recorder::instance().last("mute-b", 1600), 1000) > 0.5);
        QCOMPARE(audio_mute(nullptr, true), EINVAL);
    }

    // Digits stand for themselves, star is 10, hash 11, and the letters A to D take 12 to 15. The
    // last row has the peer answer with 96 where we offered 101: events must go out under the
    // number the peer gave.
    void telephoneEvents_data()
    {
        QTest::addColumn<char>("key");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("pt"); // the peer's number for telephone-event
        QTest::newRow("1") << '1' << 1 << 101;
        QTest::newRow("0") << '0' << 0 << 101;
        QTest::newRow("star") << '*' << 10 << 101;
        QTest::newRow("hash") << '#' << 11 << 101;
        QTest::newRow("A") << 'A' << 12 << 101;
        QTest::newRow("D") << 'D' << 15 << 101;
        QTest::newRow("peer numbers events 96") << '7' << 7 << 96;
    }
    void telephoneEvents()
    {
        QFETCH(char, key);
        QFETCH(int, code);
        QFETCH(int, pt);
        Side a(makeConfig("null", "", "null", ""));
        RawPeer peer(RawPeer::Formats{{"0", "PCMU"}, {std::to_string(pt), "telephone-event"}});
        QVERIFY(connectSides(a, peer));
        // Waits for a few audio packets first, so that the key press falls into a running stream.
        QVERIFY(runUntil([&] { return peer.packets.size() >= 3; }, 3000));
        QCOMPARE(audio_send_telephone_event(a.audio, key), 0);
        QCOMPARE(audio_send_telephone_event(a.audio, 4), 0); // key release
        auto events = [&] {
            std::vector<RtpPacket> out;
            for (const RtpPacket &p : peer.packets) {
                if (p.hdr.pt == pt)
                    out.push_back(p);
            }
            return out;
        };
        // The event is over when its latest packet has the end bit (0x80 in the second payload
        // byte) and audio has followed it. Waiting for the end bit alone would stop at the first
        // end packet and lose its repeats, which are checked below.
        auto ended = [&] {
            const auto e = events();
            return !e.empty() && (e.back().payload[1] & 0x80) && peer.packets.back().hdr.pt == 0;
        };
        QVERIFY(runUntil(ended, 3000));

        const std::vector<RtpPacket> ev = events();
        QVERIFY(ev.size() >= 3);
        telev *decoder = nullptr;
        // libre's own decoder reads the packets back, as an independent check of the payload
        // format.
        QCOMPARE(telev_alloc(&decoder, 20), 0);
        std::vector<std::pair<int, bool>> decoded;
        for (size_t i = 0; i < ev.size(); ++i) {
            QCOMPARE(ev[i].hdr.m, i == 0);
            QCOMPARE(ev[i].hdr.ts, ev[0].hdr.ts); // one event, one timestamp
            mbuf *mb = mbuf_alloc(ev[i].payload.size());
            mbuf_write_mem(mb, ev[i].payload.data(), ev[i].payload.size());
            // Writing left the position at the end of the buffer; the decoder reads from the
            // position onwards, so it has to go back to the start.
            mb->pos = 0;
            int event = -1;
            bool end = false;
            // A packet that reports no change returns an error and is left out. For star, the list
            // ends up as (10, false), (10, true), however many packets were sent.
            if (telev_recv(decoder, mb, &event, &end) == 0)
                decoded.emplace_back(event, end);
            mem_deref(mb);
        }
        mem_deref(decoder);
        QCOMPARE(decoded.size(), size_t(2)); // the start, then the end (repeated ends are dropped)
        QCOMPARE(decoded[0], std::make_pair(code, false));
        QCOMPARE(decoded[1], std::make_pair(code, true));
        QVERIFY((ev.back().payload[1] & 0x80) && (ev[ev.size() - 2].payload[1] & 0x80)); // end sent more than once
        QVERIFY(!(ev[0].payload[1] & 0x80));
    }

    // The first three rows use a peer that takes events, so the key alone is at fault; E is the
    // letter just after the last valid one. A release with nothing pressed succeeds without
    // sending, and a valid key fails with ENOTSUP when the peer did not accept telephone-event.
    void eventKeysRefused_data()
    {
        QTest::addColumn<char>("key");
        QTest::addColumn<bool>("peerTakesEvents");
        QTest::addColumn<int>("result");
        QTest::newRow("letter x") << 'x' << true << EINVAL;
        QTest::newRow("letter E") << 'E' << true << EINVAL;
        QTest::newRow("space") << ' ' << true << EINVAL;
        QTest::newRow("release without a key") << char(4) << true << 0;
        QTest::newRow("peer without telephone-event") << '1' << false << ENOTSUP;
    }
    void eventKeysRefused()
    {
        QFETCH(char, key);
        QFETCH(bool, peerTakesEvents);
        QFETCH(int, result);
        Side a(makeConfig("null", "", "null", ""));
        std::vector<std::pair<std::string, std::string>> formats{{"0", "PCMU"}};
        if (peerTakesEvents)
            formats.emplace_back("101", "telephone-event");
        RawPeer peer(formats);
        QVERIFY(connectSides(a, peer));
        QCOMPARE(audio_send_telephone_event(a.audio, key), result);
        // Fifteen packets are 300 ms, time enough for an event packet to show up among the audio
        // if one had been sent.
        QVERIFY(runUntil([&] { return peer.packets.size() >= 15; }, 3000));
        for (const RtpPacket &p : peer.packets)
            QCOMPARE(int(p.hdr.pt), 0);
        QCOMPARE(audio_send_telephone_event(nullptr, '1'), EINVAL);
    }

    void holdStopsTheOtherSide()
    {
        Side a(makeConfig("null", "", "null", ""));
        Side b(makeConfig("null", "", "null", ""));
        QVERIFY(connectSides(a, b));
        QVERIFY(runUntil([&] { return a.rx() >= 5 && b.rx() >= 5; }, 3000));

        // The hold changes only the local description. It takes the second connectSides(),
        // standing for a re-INVITE, for the other side to learn of it and answer recvonly.
        audio_set_hold(a.audio, true);
        QVERIFY(QString::fromStdString(sdpText(a.sdp, true)).contains("a=sendonly\r\n"));
        QVERIFY(connectSides(a, b));
        QVERIFY(QString::fromStdString(sdpText(b.sdp, false)).contains("a=recvonly\r\n"));
        runFor(60); // packets already on their way
        // The counters are read after the pause, so packets sent before the hold took effect are
        // already included in them.
        const uint32_t bTx = b.tx(), aRx = a.rx(), aTx = a.tx(), bRx = b.rx();
        // The holding side has to keep sending for 300 ms. Over that time the other side would
        // have sent about as many packets, so its unchanged counter shows that it really stopped.
        QVERIFY(runUntil([&] { return a.tx() >= aTx + 15 && b.rx() >= bRx + 15; }, 3000));
        QCOMPARE(b.tx(), bTx); // the held side sends nothing
        QCOMPARE(a.rx(), aRx);

        audio_set_hold(a.audio, false);
        QVERIFY(QString::fromStdString(sdpText(a.sdp, true)).contains("a=sendrecv\r\n"));
        QVERIFY(connectSides(a, b));
        QVERIFY(runUntil([&] { return b.tx() >= bTx + 10 && a.rx() >= aRx + 10; }, 3000));
    }

    void hostilePacketsIgnored()
    {
        Recorder::instance().clear("hostile");
        Side a(makeConfig("probe", "rec:hostile", "null", ""));
        RawPeer peer(RawPeer::Formats{{"0", "PCMU"}, {"101", "telephone-event"}});
        QVERIFY(connectSides(a, peer));
        const sa rtpAddr = peer.remote();
        sa rtcpAddr = rtpAddr;
        // RTCP uses the port after the RTP port.
        sa_set_port(&rtcpAddr, uint16_t(sa_port(&rtpAddr) + 1));

        const uint32_t ssrc = 0x11223344;
        const std::vector<uint8_t> pcmu = ulawTone(1000, 0);
        std::vector<std::vector<uint8_t>> malformed = {
            {}, // empty datagram
            bytesOf({0x80}), // one byte
            bytesOf({0x80, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0x11}), // shorter than a header
            RawPeer::rtpBytes(0, 1, 0, ssrc, {}), // header only
            [&] {
                // The rest of the packet is valid, sound included, so the version bits are the
                // only reason to drop it.
                auto b = RawPeer::rtpBytes(0, 2, 0, ssrc, pcmu);
                b[0] = 0x00;
                return b;
            }(), // version 0
            [&] {
                auto b = RawPeer::rtpBytes(0, 3, 0, ssrc, pcmu);
                b[0] = 0xc0;
                return b;
            }(), // version 3
            [&] {
                auto b = RawPeer::rtpBytes(0, 4, 0, ssrc, {1, 2, 3});
                // 0x8f is version 2 with a CSRC count of 15. That announces 60 more header bytes
                // where only three follow.
                b[0] = 0x8f;
                return b;
            }(), // 15 CSRCs
            [&] { // an extension claiming 256 KiB
                auto b = RawPeer::rtpBytes(0, 5, 0, ssrc, {0xbe, 0xde, 0xff, 0xff, 1, 2, 3, 4});
                // 0x90 sets the extension bit. The length field 0xffff counts 32-bit words, so it
                // claims 262140 bytes while four are there.
                b[0] = 0x90;
                return b;
            }(),
            [&] { // padding longer than the packet
                auto b = RawPeer::rtpBytes(0, 6, 0, ssrc, {1, 2, 3, 4, 5, 6, 7, 200});
                // 0xa0 sets the padding bit, and the last byte gives the padding length: 200, in a
                // payload of eight bytes.
                b[0] = 0xa0;
                return b;
            }(),
            [&] { // padding of the whole payload
                auto b = RawPeer::rtpBytes(0, 7, 0, ssrc, {1, 2, 3, 4});
                // Here the padding length, 4, is possible but takes the whole payload, so no audio
                // is left.
                b[0] = 0xa0;
                return b;
            }(),
            RawPeer::rtpBytes(96, 8, 0, ssrc, pcmu), // payload type never offered
            RawPeer::rtpBytes(13, 9, 0, ssrc, {0x40}), // comfort noise, not offered
            RawPeer::rtpBytes(127, 10, 0, ssrc, pcmu), // highest payload type
            RawPeer::rtpBytes(101, 11, 0, ssrc, {5, 0x0a}), // event too short
            RawPeer::rtpBytes(0, 12, 0, ssrc, std::vector<uint8_t>(1700, 0xff)), // oversized frame
        };
        for (const auto &bytes : malformed)
            peer.sendBytes(rtpAddr, bytes);
        // The same datagrams go to the RTCP port, which has its own parser.
        for (const auto &bytes : malformed)
            peer.sendBytes(rtcpAddr, bytes);
        // The RTCP length is in words minus one, so 0xffff claims 65536 words. The packet after it
        // has a fitting length but a count of 31 items in four bytes of body.
        peer.sendBytes(rtcpAddr, bytesOf({0x81, 200, 0xff, 0xff, 1, 2, 3, 4})); // RTCP claiming 256 KiB
        peer.sendBytes(rtcpAddr, bytesOf({0x9f, 202, 0x00, 0x01, 1, 2, 3, 4}));
        runFor(100);
        // Dropped packets must neither count as received nor make the stream report itself
        // established.
        QCOMPARE(a.rx(), 0u);
        QCOMPARE(a.established, 0);

        // A real stream, with well-formed packets that jump far away slipped in between.
        int legit = 0;
        uint16_t seq = 1000;
        uint32_t ts = 5000;
        // Ticks 3, 9, 15 and so on up to 57 carry a stray packet: 10 of 60, leaving 50 real ones.
        // A stray tick leaves seq and ts alone, so the real stream has no gap in its numbering.
        PacedFeed feed(&peer, rtpAddr, 60, [&](int i) {
            if (i % 6 == 3) {
                switch ((i / 6) % 4) {
                case 0:
                    return RawPeer::rtpBytes(0, uint16_t(seq + 20000), ts, ssrc, pcmu);
                case 1:
                    return RawPeer::rtpBytes(0, uint16_t(seq - 20000), ts, ssrc, pcmu);
                case 2:
                    return RawPeer::rtpBytes(0, seq, ts, 0xdeadbeef, pcmu);
                default:
                    return RawPeer::rtpBytes(101, uint16_t(seq + 30000), ts, 0x1234, {5, 0x0a, 0, 160});
                }
            }
            ++legit;
            ++seq;
            ts += 160;
            // The first real packet has timestamp 5160, so subtracting that starts the tone at
            // sample 0 and keeps its phase unbroken from packet to packet.
            auto bytes = RawPeer::rtpBytes(0, seq, ts, ssrc, ulawTone(1000, uint64_t(ts - 5160)), legit == 1);
            if (legit % 5 == 0) { // well-formed padding is taken off, not played
                // 0x20 is the padding bit. Three bytes are added and the last one holds their
                // count, so 160 samples remain once they are removed.
                bytes[0] |= 0x20;
                for (uint8_t b : {0x55, 0x55, 3})
                    bytes.push_back(b);
            }
            return bytes;
        });
        QVERIFY(runUntil([&] { return feed.sent == feed.total && int(a.rx()) == legit; }, 4000));
        // The wait above ends as soon as the counts agree; the extra 60 ms would reveal a stray
        // packet that is counted late.
        runFor(60);
        QCOMPARE(int(a.rx()), legit);
        QCOMPARE(a.established, 1);
        const auto heard = Recorder::instance().last("hostile", 1600);
        QVERIFY2(toneShare(heard, 1000) > 0.5, qPrintable(QString::number(toneShare(heard, 1000))));
    }

    // In the last row the number moves by just 7, which would pass for ordinary loss, so only the
    // changed source marks a new stream.
    void streamRestarts_data()
    {
        QTest::addColumn<int>("seqStep"); // added to the sequence number at the switch
        QTest::addColumn<bool>("newSource"); // the synchronisation source changes too
        QTest::newRow("numbering jumps ahead") << 20000 << false;
        QTest::newRow("numbering jumps behind") << -20000 << false;
        QTest::newRow("new source") << 7 << true;
    }
    void streamRestarts()
    {
        QFETCH(int, seqStep);
        QFETCH(bool, newSource);
        Recorder::instance().clear("restart");
        Side a(makeConfig("probe", "rec:restart", "null", ""));
        RawPeer peer(RawPeer::Formats{{"0", "PCMU"}});
        QVERIFY(connectSides(a, peer));
        // Starting at 40000 keeps both jumps clear of the 16-bit wrap: 40030 becomes 60030 or
        // 20030.
        uint16_t seq = 40000;
        uint32_t ts = 0, ssrc = 0x01020304;
        PacedFeed feed(&peer, peer.remote(), 60, [&](int i) {
            if (i == 30) {
                seq = uint16_t(seq + seqStep);
                if (newSource)
                    ssrc = 0x0a0b0c0d;
            } else {
                ++seq;
            }
            ts += 160;
            // The tone changes along with the numbering, so hearing 1500 Hz at the end proves that
            // the new stream is played and not just counted.
            return RawPeer::rtpBytes(0, seq, ts, ssrc, ulawTone(i < 30 ? 1000 : 1500, uint64_t(ts)));
        });
        QVERIFY(runUntil([&] { return feed.sent == feed.total && a.rx() >= 59; }, 4000));
        // 30 packets before the switch and 29 of the 30 after it. A single packet with far-off
        // numbers is not trusted until its successor arrives, the same rule that keeps the strays
        // out in hostilePacketsIgnored().
        QCOMPARE(a.rx(), 59u); // the first packet of the new numbering waits for the second
        runFor(60);
        const auto heard = Recorder::instance().last("restart", 1600);
        QVERIFY2(toneShare(heard, 1500) > 0.5, qPrintable(QString::number(toneShare(heard, 1500))));
    }

    // The rows cover the stages at which a device can fail, for player and source alike: an
    // unknown driver, a failed open, and an error once it is running. The other device is "null"
    // throughout, so the error can come from one place only.
    void deviceFailure_data()
    {
        QTest::addColumn<std::string>("playerDriver");
        QTest::addColumn<std::string>("playerDevice");
        QTest::addColumn<std::string>("sourceDriver");
        QTest::addColumn<std::string>("sourceDevice");
        QTest::newRow("unknown player driver")
            << std::string("nosuch") << std::string() << std::string("null") << std::string();
        QTest::newRow("unknown source driver")
            << std::string("null") << std::string() << std::string("nosuch") << std::string();
        QTest::newRow("player open fails")
            << std::string("probe") << std::string("fail") << std::string("null") << std::string();
        QTest::newRow("source open fails")
            << std::string("null") << std::string() << std::string("probe") << std::string("fail");
        QTest::newRow("player fails later")
            << std::string("probe") << std::string("fail-later") << std::string("null") << std::string();
        QTest::newRow("source fails later")
            << std::string("null") << std::string() << std::string("probe") << std::string("fail-later");
        QTest::newRow("file source missing")
            << std::string("null") << std::string() << std::string("file") << std::string("/nonexistent/tone.wav");
        QTest::newRow("file player unwritable")
            << std::string("file") << std::string("/nonexistent/dir/out.wav") << std::string("null") << std::string();
    }
    void deviceFailure()
    {
        QFETCH(std::string, playerDriver);
        QFETCH(std::string, playerDevice);
        QFETCH(std::string, sourceDriver);
        QFETCH(std::string, sourceDevice);
        Side a(makeConfig(playerDriver, playerDevice, sourceDriver, sourceDevice));
        Side b(makeConfig("null", "", "null", ""));
        QVERIFY(connectSides(a, b));
        // The error is reported on this thread and the call goes on: RTP keeps flowing both ways.
        QVERIFY(runUntil([&] { return !a.errors.empty() && b.rx() >= 10 && a.rx() >= 10; }, 3000));
        // One failure gives one report, with a non-zero code and a text. It must not repeat for
        // each frame that the broken device fails to handle.
        QCOMPARE(a.errors.size(), size_t(1));
        QVERIFY(a.errors[0].first != 0);
        QVERIFY(!a.errors[0].second.empty());
        QVERIFY(b.errors.empty());
    }

    // A source that hands its capture over in large blocks (a sound server with large fragments): the
    // capture buffer holds whole blocks, so the peer hears the tone throughout, with nothing dropped
    // and at most a frame or two filled in where a block came a little late.
    void captureInLargeBlocks_data()
    {
        QTest::addColumn<int>("blockMs");
        QTest::newRow("frame by frame") << 0;
        QTest::newRow("quarter-second blocks") << 250;
        QTest::newRow("two-second blocks") << 2000;
    }
    void captureInLargeBlocks()
    {
        QFETCH(int, blockMs);
        // Builds "tone:1000/250" for blocks of 250 ms and plain "tone:1000" for 0.
        const std::string device = "tone:1000" + (blockMs ? "/" + std::to_string(blockMs) : std::string());
        Side a(makeConfig("null", "", "probe", device));
        RawPeer peer(RawPeer::Formats{{"0", "PCMU"}});
        QVERIFY(connectSides(a, peer));
        // Mu-law codes are stored inverted, so quiet samples have high values once the sign bit is
        // masked off: zero, 0xff, becomes 0x7f. Codes below 0x70 are louder than the 16 quietest
        // steps, and one of them makes the packet count as sounding.
        auto sounding = [](const RtpPacket &p) {
            return std::any_of(p.payload.begin(), p.payload.end(), [](uint8_t code) { return (code & 0x7f) < 0x70; });
        };
        QVERIFY(runUntil([&] { return std::any_of(peer.packets.begin(), peer.packets.end(), sounding); }, 5000));
        // Packets before the first sounding one are left out, because the source may need a whole
        // block, up to two seconds, before it delivers anything.
        const size_t first
            = size_t(std::find_if(peer.packets.begin(), peer.packets.end(), sounding) - peer.packets.begin());
        // 250 packets span more than two of the largest blocks, so the joins between blocks are
        // covered.
        QVERIFY(runUntil([&] { return peer.packets.size() >= first + 250; }, 10000)); // five seconds
        const auto heard = std::count_if(peer.packets.begin() + ptrdiff_t(first), peer.packets.end(), sounding);
        const auto total = ptrdiff_t(peer.packets.size() - first);
        QVERIFY2(heard >= total - 3, qPrintable(QStringLiteral("%1 of %2").arg(heard).arg(total)));
        const Stream *stream = audio_strm(a.audio);
        QCOMPARE(stream_metric_get_tx_n_dropped(stream), 0u);
        // Every silent packet after the first sound has to be accounted for as a concealed frame,
        // and the silence before that sound must not be counted as concealment.
        QCOMPARE(stream_metric_get_tx_n_concealed(stream), uint32_t(total - heard));
    }

    void fileSourceReachesFilePlayer()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string tonePath = dir.filePath("tone.wav").toStdString();
        const std::string outPath = dir.filePath("heard.wav").toStdString();
        {
            aufile *file = nullptr;
            aufile_prm prm{8000, 1, AUFMT_S16LE};
            QCOMPARE(aufile_open(&file, &prm, tonePath.c_str(), AUFILE_WRITE), 0);
            std::vector<int16_t> tone(8000); // one second: the loop joins without a jump
            for (size_t i = 0; i < tone.size(); ++i)
                tone[i] = toneSample(1000, i);
            // The size is in bytes, two for each sample.
            QCOMPARE(aufile_write(file, reinterpret_cast<const uint8_t *>(tone.data()), tone.size() * 2), 0);
            // Releasing the file closes it and completes its WAV header, so this has to happen
            // before the source below opens it.
            mem_deref(file);
        }
        {
            Side a(makeConfig("null", "", "file", tonePath));
            Side b(makeConfig("file", outPath, "null", ""));
            QVERIFY(connectSides(a, b));
            // 75 packets are 1.5 seconds, longer than the one-second file, so the source has to
            // loop to get there.
            QVERIFY(runUntil([&] { return b.rx() >= 75; }, 5000));
            QVERIFY(a.errors.empty());
            QVERIFY(b.errors.empty());
        } // both ends stop; the player completes its file

        aufile *file = nullptr;
        aufile_prm prm{};
        QCOMPARE(aufile_open(&file, &prm, outPath.c_str(), AUFILE_READ), 0);
        QCOMPARE(prm.srate, 8000u);
        QCOMPARE(int(prm.channels), 1);
        std::vector<int16_t> heard;
        uint8_t chunk[4096];
        for (;;) {
            // The size is both input and output: the call replaces it with the bytes actually
            // read, so it is set afresh for each round. Zero means the end of the file.
            size_t size = sizeof(chunk);
            if (aufile_read(file, chunk, &size) != 0 || size == 0)
                break;
            // Joins two little-endian bytes into a sample, so 0x34 0x12 gives 0x1234. The bound i
            // + 1 < size keeps an odd last byte from reading past the data.
            for (size_t i = 0; i + 1 < size; i += 2)
                heard.push_back(int16_t(chunk[i] | chunk[i + 1] << 8));
        }
        mem_deref(file);
        // The recording begins with silence of unknown length, so the start of the tone is found
        // by level and not assumed.
        const auto onset = std::find_if(heard.begin(), heard.end(), [](int16_t s) { return std::abs(s) > 1000; });
        QVERIFY(onset != heard.end());
        const size_t start = size_t(onset - heard.begin()) + 800; // past the jitter buffer's start
        // Has to come before the window is built, which would otherwise read past the end of a
        // short recording.
        QVERIFY2(heard.size() >= start + 1600, qPrintable(QString::number(heard.size())));
        const std::vector<int16_t> window(heard.begin() + long(start), heard.begin() + long(start) + 1600);
        QVERIFY2(toneShare(window, 1000) > 0.5, qPrintable(QString::number(toneShare(window, 1000))));
        QVERIFY(rms(window) > 3000); // about the source's level, not a faint leak
    }
};

// Runs with a QCoreApplication, so no display is needed. The .moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestMediaAudio)
#include "tst_media_audio.moc"
