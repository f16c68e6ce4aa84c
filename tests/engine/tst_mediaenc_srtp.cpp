// Media encryption at the media level: the crypto lines, two of our streams talking SRTP to each
// other, what travels on the wire, and descriptions that do not carry usable keys.

#include "nattestkit.h"

#include <QTest>

using namespace tarnel::nattest;

namespace {

// Forty base64 characters without padding give 40 * 3 / 4 = 30 bytes: a 16-byte AES key followed
// by the 14-byte salt.
const char kKey30[] = "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0e"; // 30 bytes
// Sixty-four characters, two of them padding, give 48 - 2 = 46 bytes: a 32-byte key and the
// 14-byte salt of the 256-bit suite.
const char kKey46[] = "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyAhIiMkJSYnKCkqKywtLg=="; // 46 bytes

// A description of a hand-made peer at `port` with the given m-line protocol and extra lines.
std::string peerSdp(uint16_t port, const std::string &proto, const std::vector<std::string> &extra,
    const std::string &formats = "0 101")
{
    std::string text = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio "
        + std::to_string(port) + " " + proto + " " + formats + "\r\n";
    // Attributes after the m-line belong to that media section, so the caller's crypto lines have
    // to be appended below it and not among the session lines.
    text += "a=rtpmap:0 PCMU/8000\r\n";
    // Telephone events are described only when the format list names 101; with formats "0" the
    // peer offers PCMU alone.
    if (formats.find("101") != std::string::npos)
        text += "a=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-15\r\n";
    for (const std::string &line : extra)
        text += line + "\r\n";
    return text + "a=sendrecv\r\n";
}

// One PCMU packet of 160 samples, 20 ms at 8000 Hz, which is why callers advance the timestamp by
// 160 per packet.
std::vector<uint8_t> rtpPacket(uint16_t seq, uint32_t ts, uint32_t ssrc, uint8_t fill)
{
    return RawPeer::rtpBytes(0, seq, ts, ssrc, std::vector<uint8_t>(160, fill));
}

} // namespace

// Tests run from the text form of a key up to packets on the wire. The parser is checked alone
// first; the later cases then negotiate descriptions between two of our sides, or against a raw
// peer whose keys the test holds, and judge the result by received packets, decoded tones or error
// codes.
class TestMediaencSrtp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(libre_init(), 0);
        quietLibrary();
        // The driver has to be registered before a case builds a configuration that names "probe";
        // registering once serves all cases.
        registerAudioDriver(std::make_unique<ProbeDriver>());
    }
    void cleanupTestCase() { libre_close(); }

    void cryptoLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("suite");
        const QString k30 = kKey30;
        const QString k46 = kKey46;
        QTest::newRow("80-bit tag") << "1 AES_CM_128_HMAC_SHA1_80 inline:" + k30 << true << 1
                                    << "AES_CM_128_HMAC_SHA1_80";
        QTest::newRow("32-bit tag") << "7 AES_CM_128_HMAC_SHA1_32 inline:" + k30 << true << 7
                                    << "AES_CM_128_HMAC_SHA1_32";
        QTest::newRow("256-bit key") << "2 AES_256_CM_HMAC_SHA1_80 inline:" + k46 << true << 2
                                     << "AES_256_CM_HMAC_SHA1_80";
        QTest::newRow("lifetime as power")
            << "1 AES_CM_128_HMAC_SHA1_80 inline:" + k30 + "|2^31" << true << 1 << "AES_CM_128_HMAC_SHA1_80";
        QTest::newRow("lifetime in decimal")
            << "1 AES_CM_128_HMAC_SHA1_80 inline:" + k30 + "|1048576" << true << 1 << "AES_CM_128_HMAC_SHA1_80";
        QTest::newRow("extra blanks") << "  3  AES_CM_128_HMAC_SHA1_80   inline:" + k30 + " " << true << 3
                                      << "AES_CM_128_HMAC_SHA1_80";
        QTest::newRow("empty") << "" << false << 0 << "";
        QTest::newRow("no tag") << "AES_CM_128_HMAC_SHA1_80 inline:" + k30 << false << 0 << "";
        QTest::newRow("tag not a number") << "x AES_CM_128_HMAC_SHA1_80 inline:" + k30 << false << 0 << "";
        // The value would still fit in 32 bits, so a check for numeric overflow alone would let
        // this line through; it is the ten digits that must be refused.
        QTest::newRow("tag too long") << "1234567890 AES_CM_128_HMAC_SHA1_80 inline:" + k30 << false << 0 << "";
        QTest::newRow("unknown suite") << "1 F8_128_HMAC_SHA1_80 inline:" + k30 << false << 0 << "";
        // Suite names are matched exactly, including case.
        QTest::newRow("suite in lower case") << "1 aes_cm_128_hmac_sha1_80 inline:" + k30 << false << 0 << "";
        QTest::newRow("no key") << "1 AES_CM_128_HMAC_SHA1_80" << false << 0 << "";
        QTest::newRow("no inline") << "1 AES_CM_128_HMAC_SHA1_80 " + k30 << false << 0 << "";
        QTest::newRow("empty key") << "1 AES_CM_128_HMAC_SHA1_80 inline:" << false << 0 << "";
        // Thirty-six characters decode cleanly, but to 27 bytes, three short of what the suite
        // needs.
        QTest::newRow("short key") << "1 AES_CM_128_HMAC_SHA1_80 inline:" + k30.left(36) << false << 0 << "";
        // The key itself is well formed and would suit the 256-bit suite; it is refused because
        // its 46 bytes do not match the 30 of the suite named here.
        QTest::newRow("key too long for suite") << "1 AES_CM_128_HMAC_SHA1_80 inline:" + k46 << false << 0 << "";
        // The bad character replaces the last one, so the length stays at 40 and only the alphabet
        // check can refuse the line. The next row does the same with misplaced padding.
        QTest::newRow("not base64") << "1 AES_CM_128_HMAC_SHA1_80 inline:" + k30.left(39) + "!" << false << 0 << "";
        QTest::newRow("padding inside") << "1 AES_CM_128_HMAC_SHA1_80 inline:=" + k30.mid(1) << false << 0 << "";
        // A master key identifier would add bytes to each packet ahead of the tag, so a line that
        // asks for one is refused as a whole instead of being used without it.
        QTest::newRow("master key identifier")
            << "1 AES_CM_128_HMAC_SHA1_80 inline:" + k30 + "|2^20|1:4" << false << 0 << "";
        QTest::newRow("two keys") << "1 AES_CM_128_HMAC_SHA1_80 inline:" + k30 + ";inline:" + k30 << false << 0 << "";
        // Ignoring a session parameter would leave the two ends disagreeing about whether payloads
        // are encrypted, so the line must fail even though its key is good.
        QTest::newRow("session parameter")
            << "1 AES_CM_128_HMAC_SHA1_80 inline:" + k30 + " UNENCRYPTED_SRTP" << false << 0 << "";
        QTest::newRow("bad lifetime") << "1 AES_CM_128_HMAC_SHA1_80 inline:" + k30 + "|abc" << false << 0 << "";
        QTest::newRow("binary junk") << QString::fromLatin1("1 AES\x01\xff inline:\x7f") << false << 0 << "";
    }
    void cryptoLine()
    {
        QFETCH(QString, line);
        QFETCH(bool, valid);
        QFETCH(int, tag);
        QFETCH(QString, suite);
        // Latin-1 turns each character back into one byte, so the junk row reaches the parser with
        // its 0xff intact; UTF-8 would make two bytes of it.
        const std::optional<tarnel::ua::CryptoLine> parsed = tarnel::ua::parseCryptoLine(line.toLatin1().toStdString());
        QCOMPARE(parsed.has_value(), valid);
        // The tag and suite columns of invalid rows are placeholders and are not compared. A
        // failed QCOMPARE above returns at once, so the optional is only dereferenced when it
        // holds a line.
        if (valid) {
            QCOMPARE(int(parsed->tag), tag);
            QCOMPARE(QString(parsed->suite->name), suite);
            QCOMPARE(parsed->keySalt.size(), parsed->suite->keySaltLen);
        }
    }

    void offer()
    {
        NatSide a(makeConfig("null", "", "null", ""), params("srtp-mand"));
        QCOMPARE(a.allocError, 0);
        QVERIFY(a.ready());
        const std::string sdp = a.offer();
        QVERIFY2(
            sdp.find("m=audio " + std::to_string(a.config.rtpPortMin) + " RTP/SAVP 0 8 101\r\n") != std::string::npos,
            sdp.c_str());
        // One line per suite in order of preference: tag 1 with the 80-bit authentication tag, tag
        // 2 with the 32-bit one. Other cases here rely on this numbering when they answer under
        // tag 1.
        const std::vector<std::string> lines = sdpLines(sdp, "a=crypto:");
        QCOMPARE(lines.size(), size_t(2));
        const auto first = cryptoOf(sdp, 1);
        const auto second = cryptoOf(sdp, 2);
        QVERIFY(first && second);
        QCOMPARE(QString(first->suite->name), QString("AES_CM_128_HMAC_SHA1_80"));
        QCOMPARE(QString(second->suite->name), QString("AES_CM_128_HMAC_SHA1_32"));
        // Each offered line carries its own key, so the suites do not share one.
        QVERIFY(first->keySalt != second->keySalt);

        // Another call gets other keys.
        NatSide b(makeConfig("null", "", "null", ""), params("srtp-mand"));
        QVERIFY(cryptoOf(b.offer(), 1)->keySalt != first->keySalt);
    }

    void unsupportedEncryption_data()
    {
        QTest::addColumn<QString>("mediaenc");
        QTest::newRow("optional srtp") << "srtp";
        QTest::newRow("dtls") << "dtls_srtp";
        QTest::newRow("zrtp") << "zrtp";
        QTest::newRow("case differs") << "SRTP-MAND";
    }
    void unsupportedEncryption()
    {
        QFETCH(QString, mediaenc);
        NatSide a(makeConfig("null", "", "null", ""), params(mediaenc.toStdString()));
        // An unsupported value makes the allocation fail instead of falling back to plain RTP:
        // there is no audio object, and the offer then has no audio section at all.
        QCOMPARE(a.allocError, ENOTSUP);
        QVERIFY(!a.audio);
        QVERIFY(a.offer().find("m=audio") == std::string::npos);
    }

    void tonesBothWays_data()
    {
        QTest::addColumn<bool>("bOffersFirst");
        QTest::newRow("a offers") << false;
        QTest::newRow("b offers") << true;
    }
    void tonesBothWays()
    {
        QFETCH(bool, bOffersFirst);
        // The recorder is shared by the rows; without clearing it, samples from the previous row
        // could satisfy the tone checks.
        Recorder::instance().clear("srtp-a");
        Recorder::instance().clear("srtp-b");
        NatSide a(makeConfig("probe", "rec:srtp-a", "probe", "tone:1000"), params("srtp-mand"));
        NatSide b(makeConfig("probe", "rec:srtp-b", "probe", "tone:1500"), params("srtp-mand"));
        // The first argument of negotiate() is the side that offers.
        QCOMPARE(bOffersFirst ? negotiate(b, a) : negotiate(a, b), 0);
        // The answer names one of the offered tags and suites, with the answerer's own key.
        NatSide &answerer = bOffersFirst ? a : b;
        NatSide &offerer = bOffersFirst ? b : a;
        const std::vector<std::string> answerLines = sdpLines(sdpText(answerer.sdp, false), "a=crypto:");
        QCOMPARE(answerLines.size(), size_t(1));
        const auto answerKey = tarnel::ua::parseCryptoLine(answerLines.front());
        QVERIFY(answerKey);
        QCOMPARE(int(answerKey->tag), 1);
        // The offerer is asked for an offer again just to read its key. The comparison is only
        // meaningful because a further offer in the same call repeats the same keys, which the
        // re-offer below depends on too.
        QVERIFY(answerKey->keySalt != cryptoOf(offerer.offer(), 1)->keySalt);

        // At 20 ms a packet, 50 packets are about one second of audio in each direction.
        QVERIFY(runUntil([&] { return a.rx() >= 50 && b.rx() >= 50; }, 5000));
        QCOMPARE(a.established, 1);
        QCOMPARE(b.established, 1);
        const auto heardByB = Recorder::instance().last("srtp-b", 1600);
        const auto heardByA = Recorder::instance().last("srtp-a", 1600);
        // The tones are crossed: B must hear the 1000 Hz that A plays, and A the 1500 Hz of B.
        // Packet counts show that packets were accepted, the tone shows that they decrypted to the
        // right audio.
        QVERIFY2(toneShare(heardByB, 1000) > 0.5, qPrintable(QString::number(toneShare(heardByB, 1000))));
        QVERIFY2(toneShare(heardByA, 1500) > 0.5, qPrintable(QString::number(toneShare(heardByA, 1500))));

        // A re-offer (as for hold) keeps the keys: media goes on.
        const uint32_t rx = a.rx();
        // A makes the re-offer in both rows, so in the "b offers" row the roles are swapped
        // compared with the first negotiation.
        QCOMPARE(negotiate(a, b), 0);
        QVERIFY(runUntil([&] { return a.rx() >= rx + 25; }, 3000));
    }

    void wireCarriesOnlySrtp()
    {
        // Our side offers; a hand-made peer answers with a key of its own and looks at the wire.
        NatSide a(makeConfig("null", "", "probe", "silence"), params("srtp-mand"));
        RawPeer peer(RawPeer::Formats{{"0", "PCMU"}});
        const std::vector<uint8_t> peerKey = randomKey();
        const std::string offer = a.offer();
        const auto ourLine = cryptoOf(offer, 1);
        QVERIFY(ourLine);
        QCOMPARE(decodeText(a.sdp,
                     peerSdp(sa_port(&peer.local), "RTP/SAVP",
                         {"a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" + base64(peerKey)}, "0"),
                     false),
            0);
        // Order matters: the answer is decoded into the session, accepting it takes the peer's key
        // from there, and the update then starts the media with it.
        QCOMPARE(audio_accept_remote(a.audio, false), 0);
        QCOMPARE(audio_update(a.audio), 0);
        QVERIFY(runUntil([&] { return peer.packets.size() >= 10; }, 3000));

        // Every packet: RTP header in clear, a payload that is not the plain silence, the 80-bit tag;
        // our offered key opens it, and inside is µ-law silence.
        struct srtp *open = nullptr;
        // One context opens all packets in the order they arrived, since SRTP derives the packet
        // index and the replay state from the sequence numbers it has seen.
        QCOMPARE(
            srtp_alloc(&open, SRTP_AES_CM_128_HMAC_SHA1_80, ourLine->keySalt.data(), ourLine->keySalt.size(), 0), 0);
        for (const RtpPacket &p : peer.packets) {
            QCOMPARE(int(p.hdr.pt), 0);
            QCOMPARE(p.payload.size(), size_t(160 + 10));
            // In µ-law, 0xff is silence, so an unencrypted payload would count 160 here.
            // Ciphertext hits that value by chance about 160 / 256 times, less than once, which
            // leaves a wide margin below 20.
            QVERIFY(std::count(p.payload.begin(), p.payload.begin() + 160, uint8_t(0xff)) < 20);
            // The authentication tag covers the RTP header as well, so the packet is rebuilt with
            // its original sequence number, timestamp, SSRC and marker; a differing field would
            // make the check fail.
            std::vector<uint8_t> packet
                = RawPeer::rtpBytes(p.hdr.pt, p.hdr.seq, p.hdr.ts, p.hdr.ssrc, p.payload, p.hdr.m);
            QCOMPARE(srtpApply(open, packet, false), 0);
            // Decrypting shortens the packet in place: the 10-byte tag is gone, leaving the
            // 12-byte header and 160 samples.
            QCOMPARE(packet.size(), size_t(12 + 160));
            QCOMPARE(std::count(packet.begin() + 12, packet.end(), uint8_t(0xff)), 160L);
        }
        mem_deref(open);

        // Towards us: plain RTP and packets under a wrong key are dropped; the peer's key is taken.
        const sa to = loopback(a.config.rtpPortMin);
        // Sequence number and timestamp run on through the three loops: plain packets take 100 to
        // 104, wrongly keyed ones 105 to 109 and good ones 110 to 114. The good packets are
        // therefore not repeats of numbers already sent.
        uint16_t seq = 100;
        uint32_t ts = 1000;
        for (int i = 0; i < 5; ++i, ++seq, ts += 160)
            peer.sendBytes(to, rtpPacket(seq, ts, 0x1234, 0x55));
        struct srtp *wrong = nullptr;
        const std::vector<uint8_t> wrongKey = randomKey();
        QCOMPARE(srtp_alloc(&wrong, SRTP_AES_CM_128_HMAC_SHA1_80, wrongKey.data(), wrongKey.size(), 0), 0);
        for (int i = 0; i < 5; ++i, ++seq, ts += 160) {
            std::vector<uint8_t> packet = rtpPacket(seq, ts, 0x1234, 0x55);
            QCOMPARE(srtpApply(wrong, packet, true), 0);
            peer.sendBytes(to, packet);
        }
        mem_deref(wrong);
        // That nothing is accepted can only be seen by waiting. The counters checked next must
        // still be zero, so dropped packets neither count as received nor establish the stream.
        runFor(200);
        QCOMPARE(a.rx(), 0u);
        QCOMPARE(a.established, 0);

        struct srtp *seal = nullptr;
        // This is the key that our side was given in the answer above, so these packets must pass.
        QCOMPARE(srtp_alloc(&seal, SRTP_AES_CM_128_HMAC_SHA1_80, peerKey.data(), peerKey.size(), 0), 0);
        std::vector<uint8_t> tampered;
        for (int i = 0; i < 5; ++i, ++seq, ts += 160) {
            std::vector<uint8_t> packet = rtpPacket(seq, ts, 0x1234, 0x55);
            QCOMPARE(srtpApply(seal, packet, true), 0);
            peer.sendBytes(to, packet);
            // The last sealed packet is kept as sent, tag included, for the replay below.
            if (i == 4)
                tampered = packet;
        }
        QVERIFY2(runUntil([&] { return a.rx() == 5; }, 2000), qPrintable(QString::number(a.rx())));
        QVERIFY(runUntil([&] { return a.established == 1; }, 2000));
        // Replayed and altered copies do not count.
        peer.sendBytes(to, tampered);
        // Byte 20 lies in the encrypted payload, eight bytes past the header. The sequence number
        // in bytes 2 and 3 becomes 116, as seq stands at 115 after the loop; being new, it is not
        // caught as a replay, so the altered copy has to fail authentication.
        tampered[20] ^= 0x01;
        tampered[2] = uint8_t((seq + 1) >> 8);
        tampered[3] = uint8_t(seq + 1);
        peer.sendBytes(to, tampered);
        runFor(150);
        QCOMPARE(a.rx(), 5u);
        mem_deref(seal);
    }

    void refusedDescriptions_data()
    {
        QTest::addColumn<bool>("offer"); // the peer's description is an offer (else an answer to ours)
        QTest::addColumn<QString>("proto");
        QTest::addColumn<QStringList>("lines");
        const QString k30 = kKey30;
        QTest::newRow("answer without crypto") << false << "RTP/SAVP" << QStringList{};
        QTest::newRow("answer with a garbled line")
            << false << "RTP/SAVP" << QStringList{"a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:%%%"};
        QTest::newRow("answer with a tag we did not offer")
            << false << "RTP/SAVP" << QStringList{"a=crypto:9 AES_CM_128_HMAC_SHA1_80 inline:" + k30};
        // Tag 1 was offered with the 80-bit suite, so a known tag is not enough: the suite has to
        // match as well.
        QTest::newRow("answer with another suite under our tag")
            << false << "RTP/SAVP" << QStringList{"a=crypto:1 AES_CM_128_HMAC_SHA1_32 inline:" + k30};
        QTest::newRow("answer with an empty crypto attribute") << false << "RTP/SAVP" << QStringList{"a=crypto"};
        QTest::newRow("offer without crypto") << true << "RTP/SAVP" << QStringList{};
        // Each line fails for a different reason: no key, an unknown suite, an empty value, and a
        // good key spoilt by a master key identifier.
        QTest::newRow("offer with garbled lines only")
            << true << "RTP/SAVP"
            << QStringList{"a=crypto:1 AES_CM_128_HMAC_SHA1_80", "a=crypto:2 NONSENSE inline:" + k30,
                   "a=crypto:", "a=crypto:3 AES_CM_128_HMAC_SHA1_80 inline:" + k30 + "|2^20|1:4"};
    }
    void refusedDescriptions()
    {
        QFETCH(bool, offer);
        QFETCH(QString, proto);
        QFETCH(QStringList, lines);
        NatSide a(makeConfig("null", "", "null", ""), params("srtp-mand"));
        std::vector<std::string> extra;
        for (const QString &l : lines)
            extra.push_back(l.toStdString());
        const std::string text = peerSdp(freeRtpPort(), proto.toStdString(), extra);
        if (offer) {
            // Decoding succeeds, as the text is valid SDP; the refusal comes from accepting it,
            // with EPROTO.
            QCOMPARE(decodeText(a.sdp, text, true), 0);
            QCOMPARE(audio_accept_remote(a.audio, true), EPROTO);
        } else {
            (void)a.offer();
            QCOMPARE(decodeText(a.sdp, text, false), 0);
            QCOMPARE(audio_accept_remote(a.audio, false), EPROTO);
        }
        // Nothing goes out in clear even if the call layer went on regardless.
        RawPeer peer(RawPeer::Formats{{"0", "PCMU"}});
        (void)audio_update(a.audio);
        runFor(100);
        QCOMPARE(a.tx(), 0u);
    }

    void offerWithGarbledThenUsableLine()
    {
        NatSide a(makeConfig("null", "", "null", ""), params("srtp-mand"));
        const std::string text = peerSdp(freeRtpPort(), "RTP/SAVP",
            {"a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:short",
                "a=crypto:4 AES_CM_128_HMAC_SHA1_32 inline:" + std::string(kKey30)});
        QCOMPARE(decodeText(a.sdp, text, true), 0);
        // One unusable line does not spoil the offer: the lines are gone through until one can be
        // used.
        QCOMPARE(audio_accept_remote(a.audio, true), 0);
        const std::vector<std::string> answer = sdpLines(sdpText(a.sdp, false), "a=crypto:");
        QCOMPARE(answer.size(), size_t(1));
        const auto line = tarnel::ua::parseCryptoLine(answer.front());
        QVERIFY(line);
        // The answer repeats the tag of the line taken, 4, and not its position in the offer.
        QCOMPARE(int(line->tag), 4);
        QCOMPARE(QString(line->suite->name), QString("AES_CM_128_HMAC_SHA1_32"));
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestMediaencSrtp)
#include "tst_mediaenc_srtp.moc"
