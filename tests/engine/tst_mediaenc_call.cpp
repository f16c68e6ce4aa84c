// tarnel-test: sipp
// Calls of a line with mandatory SRTP, below the bridge, against sipp: an SRTP call in each direction
// (sipp echoes our encrypted packets under the key it answered with, so media is only received when
// both directions' keys work), and callers or callees whose descriptions carry no usable key, a
// garbled one or no common codec: refused with 488, or ended after the answer, without a crash; and
// every RTCP packet of an encrypted call, up to the last, leaving as SRTCP.

#include "engine/ua/core/uasig.h"
#include "engine/ua/srtp/srtp.h"
#include "support/sipp.h"
#include "uatestkit.h"

#include <QTest>

#include <memory>

using namespace tarnel;
using namespace tarnel::test;
using namespace tarnel::test::uakit;
using ua::EventType;

Q_DECLARE_METATYPE(std::vector<EventType>)

namespace {

const char kValidCrypto[] = "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0e";

std::string target(const Sipp &sipp)
{
    return "sip:bob@" + sipp.address().toStdString() + ";transport=udp";
}

// The crypto lines of the first message in sipp's trace that starts with `start`.
QList<QByteArray> cryptoLinesAfter(const QByteArray &messages, const QByteArray &start)
{
    const int at = messages.indexOf(start);
    QList<QByteArray> out;
    if (at < 0)
        return out;
    const QByteArray rest = messages.mid(at);
    const int next = rest.indexOf("-----------------------------------------------", 10);
    for (const QByteArray &line : (next > 0 ? rest.left(next) : rest).split('\n')) {
        const QByteArray l = line.trimmed();
        if (l.startsWith("a=crypto:"))
            out << l.mid(9);
    }
    return out;
}

// Receives on an odd port of 127.0.0.1, the RTCP port of a peer announcing the even one below it.
struct RtcpCapture {
    udp_sock *sock = nullptr;
    uint16_t port = 0;
    std::vector<std::vector<uint8_t>> packets;

    RtcpCapture()
    {
        for (int attempt = 0; attempt < 100 && !sock; ++attempt) {
            sa laddr{};
            sa_set_str(&laddr, "127.0.0.1", 0);
            udp_sock *candidate = nullptr;
            if (udp_listen(&candidate, &laddr, receive, this) != 0)
                continue;
            sa local{};
            udp_local_get(candidate, &local);
            if (sa_port(&local) % 2 == 1) {
                sock = candidate;
                port = sa_port(&local);
            } else {
                mem_deref(candidate);
            }
        }
    }
    ~RtcpCapture() { mem_deref(sock); }

    static void receive(const sa *, mbuf *mb, void *arg)
    {
        static_cast<RtcpCapture *>(arg)->packets.emplace_back(mbuf_buf(mb), mbuf_buf(mb) + mbuf_get_left(mb));
    }
};

// The RTCP packet types of a compound packet, in order; empty when its lengths do not add up.
std::vector<int> rtcpTypes(const uint8_t *p, size_t len)
{
    std::vector<int> types;
    size_t at = 0;
    while (at + 4 <= len) {
        if ((p[at] >> 6) != 2)
            return {};
        types.push_back(p[at + 1]);
        at += (size_t(p[at + 2] << 8 | p[at + 3]) + 1) * 4;
    }
    return at == len ? types : std::vector<int>{};
}

} // namespace

class TestMediaencCall : public QObject {
    Q_OBJECT

private:
    Stack m_stack;
    quint16 m_port = 0;

private Q_SLOTS:
    void init()
    {
        QCOMPARE(libre_init(), 0);
        m_port = freeUdpPort();
        QVERIFY(m_port);
        QCOMPARE(m_stack.start(configText({.listen = "127.0.0.1:" + std::to_string(m_port)}),
                     accountText("127.0.0.1:" + std::to_string(freeUdpPort())) + ";mediaenc=srtp-mand"),
            0);
    }

    void cleanup()
    {
        m_stack.stop();
        libre_close();
    }

    void outgoingEncryptedCall()
    {
        Sipp sipp(QStringLiteral("mediaenc_uas_echo.xml"));
        sipp.setRtpEcho(true);
        QVERIFY2(sipp.start(), qPrintable(sipp.error()));
        ua::Call *call = nullptr;
        QCOMPARE(ua::ua_connect(m_stack.agent, &call, nullptr, target(sipp).c_str(), false), 0);
        QVERIFY(runUntil([] { return seen(EventType::CALL_ESTABLISHED); }));
        // Our packets come back under the answered key: they only count once decrypted.
        QVERIFY2(runUntil([] { return seen(EventType::CALL_RTPESTAB); }), sipp.output().right(4000).constData());
        const ua::Stream *stream = ua::audio_strm(ua::call_audio(call));
        QVERIFY(runUntil([&] { return ua::stream_metric_get_rx_n_packets(stream) >= 10; }));
        ua::ua_hangup(m_stack.agent, call, 0, nullptr);
        QVERIFY(runUntil([&] { return sipp.waitForFinished(0); }, 5000));
        QVERIFY2(sipp.exitCode() == 0, sipp.output().right(6000).constData());
    }

    // Every RTCP packet of an encrypted call, the reports during the call and the BYE at its end, leaves
    // as SRTCP: encrypted (E flag), with its index and the 80-bit tag, opened by the key we offered.
    void rtcpOnlyEncrypted()
    {
        RtcpCapture rtcp;
        QVERIFY(rtcp.sock);
        Sipp sipp(QStringLiteral("mediaenc_uas_echo.xml"));
        sipp.setSdpPort(quint16(rtcp.port - 1));
        sipp.setTraceMessages(true);
        QVERIFY2(sipp.start(), qPrintable(sipp.error()));
        ua::Call *call = nullptr;
        QCOMPARE(ua::ua_connect(m_stack.agent, &call, nullptr, target(sipp).c_str(), false), 0);
        QVERIFY(runUntil([] { return seen(EventType::CALL_ESTABLISHED); }));
        // The callee answered with our key of tag 1: the one our packets go out under.
        std::optional<ua::CryptoLine> key;
        for (const QByteArray &line : cryptoLinesAfter(sipp.messages(), "INVITE sip:")) {
            if (line.startsWith("1 "))
                key = ua::parseCryptoLine(line.toStdString());
        }
        QVERIFY(key && key->suite->suite == SRTP_AES_CM_128_HMAC_SHA1_80);

        QVERIFY2(runUntil([&] { return !rtcp.packets.empty(); }, 15000), "no report during the call");
        const size_t during = rtcp.packets.size();
        ua::ua_hangup(m_stack.agent, call, 0, nullptr);
        QVERIFY2(runUntil([&] { return rtcp.packets.size() > during; }, 5000), "no RTCP at the end of the call");
        QVERIFY(runUntil([&] { return sipp.waitForFinished(0); }, 5000));
        QVERIFY2(sipp.exitCode() == 0, sipp.output().right(6000).constData());

        struct srtp *open = nullptr;
        QCOMPARE(srtp_alloc(&open, SRTP_AES_CM_128_HMAC_SHA1_80, key->keySalt.data(), key->keySalt.size(), 0), 0);
        const std::unique_ptr<struct srtp, decltype(&mem_deref)> release(open, mem_deref);
        constexpr size_t kTag = 10;
        for (size_t n = 0; n < rtcp.packets.size(); ++n) {
            const std::vector<uint8_t> &packet = rtcp.packets[n];
            const QByteArray which = QByteArray::number(int(n)) + " of " + QByteArray::number(int(rtcp.packets.size()));
            QVERIFY2(packet.size() > 8 + 4 + kTag, which.constData());
            // Not a plain compound packet: its own lengths do not cover the index and the tag.
            QVERIFY2(rtcpTypes(packet.data(), packet.size()).empty(), which.constData());
            QVERIFY2(packet[packet.size() - kTag - 4] & 0x80, which.constData()); // E flag
            mbuf *mb = mbuf_alloc(packet.size());
            mbuf_write_mem(mb, packet.data(), packet.size());
            mb->pos = 0;
            const int err = srtcp_decrypt(open, mb);
            const std::vector<int> types = err ? std::vector<int>{} : rtcpTypes(mbuf_buf(mb), mbuf_get_left(mb));
            mem_deref(mb);
            QVERIFY2(err == 0, which.constData());
            QVERIFY2(!types.empty(), which.constData());
            if (n + 1 < rtcp.packets.size()) // a report: sender or receiver report first
                QVERIFY2(types.front() == 200 || types.front() == 201, which.constData());
            else // libre's goodbye
                QVERIFY2(std::count(types.begin(), types.end(), 203) == 1, "the last packet is not the BYE");
        }
    }

    void outgoingAnswerUnusable_data()
    {
        QTest::addColumn<QString>("proto");
        QTest::addColumn<QString>("crypto");
        QTest::newRow("plain RTP answer") << "RTP/AVP"
                                          << "a=ptime:20";
        QTest::newRow("SRTP answer without key") << "RTP/SAVP"
                                                 << "a=ptime:20";
        QTest::newRow("garbled key") << "RTP/SAVP"
                                     << "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:!!garbled!!";
        QTest::newRow("tag never offered") << "RTP/SAVP"
                                           << "a=crypto:7 AES_CM_128_HMAC_SHA1_80 "
                                              "inline:AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0e";
    }
    void outgoingAnswerUnusable()
    {
        QFETCH(QString, proto);
        QFETCH(QString, crypto);
        Sipp sipp(QStringLiteral("mediaenc_uas_refused.xml"));
        sipp.setKey(QStringLiteral("proto"), proto);
        sipp.setKey(QStringLiteral("crypto"), crypto);
        QVERIFY2(sipp.start(), qPrintable(sipp.error()));
        ua::Call *call = nullptr;
        QCOMPARE(ua::ua_connect(m_stack.agent, &call, nullptr, target(sipp).c_str(), false), 0);
        // The 200 is acknowledged, then the call ends with BYE: it never counts as established.
        QVERIFY(runUntil([] { return seen(EventType::CALL_CLOSED); }));
        QVERIFY(runUntil([&] { return sipp.waitForFinished(0); }, 5000));
        QVERIFY2(sipp.exitCode() == 0, sipp.output().right(6000).constData());
        const std::vector<EventType> expected{
            EventType::CALL_OUTGOING, EventType::CALL_RINGING, EventType::CALL_CLOSED};
        QVERIFY(types() == expected);
    }

    void incomingEncryptedCall_data()
    {
        QTest::addColumn<QString>("firstLine");
        QTest::addColumn<QByteArray>("answered");
        QTest::newRow("first line taken") << kValidCrypto << QByteArray("1 AES_CM_128_HMAC_SHA1_80 inline:");
        QTest::newRow("garbled first line skipped") << "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:AQID|2^20|1:4"
                                                    << QByteArray("2 AES_CM_128_HMAC_SHA1_32 inline:");
    }
    void incomingEncryptedCall()
    {
        QFETCH(QString, firstLine);
        QFETCH(QByteArray, answered);
        Sipp sipp(QStringLiteral("mediaenc_uac_call.xml"));
        sipp.setKey(QStringLiteral("crypto"), firstLine);
        sipp.setTraceMessages(true);
        eventHook() = [&](EventType type, ua::Call *c) {
            if (type == EventType::CALL_INCOMING)
                QCOMPARE(ua::ua_answer(m_stack.agent, c, false), 0);
        };
        QVERIFY2(sipp.start(QStringLiteral("127.0.0.1:%1").arg(m_port)), qPrintable(sipp.error()));
        QVERIFY(runUntil([&] { return sipp.waitForFinished(0); }, 8000));
        QVERIFY2(sipp.exitCode() == 0, sipp.output().right(6000).constData());
        runUntil([] { return seen(EventType::CALL_CLOSED); }, 2000);
        const std::vector<EventType> expected{
            EventType::CALL_INCOMING, EventType::CALL_ESTABLISHED, EventType::CALL_CLOSED};
        QVERIFY(types() == expected);
        // One crypto line in our answer, for the line we took, with a key of our own.
        const QList<QByteArray> lines = cryptoLinesAfter(sipp.messages(), "SIP/2.0 200 OK");
        QVERIFY2(lines.size() == 1, sipp.messages().right(3000).constData());
        QVERIFY2(lines.front().startsWith(answered), lines.front().constData());
        const auto parsed = ua::parseCryptoLine(lines.front().toStdString());
        QVERIFY(parsed);
        QVERIFY(!QByteArray(kValidCrypto).endsWith(lines.front().mid(lines.front().indexOf("inline:") + 7)));
    }

    void incomingRefused_data()
    {
        QTest::addColumn<QString>("proto");
        QTest::addColumn<QString>("fmts");
        QTest::addColumn<QString>("rtpmap");
        QTest::addColumn<QString>("crypto");
        const QString dtmf = QStringLiteral("a=rtpmap:101 telephone-event/8000");
        QTest::newRow("plain RTP, no key") << "RTP/AVP"
                                           << "0 8 101" << dtmf << "a=ptime:20";
        QTest::newRow("plain RTP with a key") << "RTP/AVP"
                                              << "0 8 101" << dtmf << kValidCrypto;
        QTest::newRow("SRTP without a key") << "RTP/SAVP"
                                            << "0 8 101" << dtmf << "a=ptime:20";
        QTest::newRow("garbled key") << "RTP/SAVP"
                                     << "0 8 101" << dtmf << "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:%%%%";
        QTest::newRow("unknown suite")
            << "RTP/SAVP"
            << "0 8 101" << dtmf << "a=crypto:1 NULL_HMAC_SHA1_80 inline:AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0e";
        QTest::newRow("crypto without a value") << "RTP/SAVP"
                                                << "0 8 101" << dtmf << "a=crypto";
        QTest::newRow("only unsupported codecs") << "RTP/SAVP"
                                                 << "18" << QStringLiteral("a=rtpmap:18 G729/8000") << kValidCrypto;
    }
    void incomingRefused()
    {
        QFETCH(QString, proto);
        QFETCH(QString, fmts);
        QFETCH(QString, rtpmap);
        QFETCH(QString, crypto);
        Sipp sipp(QStringLiteral("mediaenc_uac_refused.xml"));
        sipp.setKey(QStringLiteral("proto"), proto);
        sipp.setKey(QStringLiteral("fmts"), fmts);
        sipp.setKey(QStringLiteral("rtpmap"), rtpmap);
        sipp.setKey(QStringLiteral("crypto"), crypto);
        QVERIFY2(sipp.start(QStringLiteral("127.0.0.1:%1").arg(m_port)), qPrintable(sipp.error()));
        QVERIFY(runUntil([&] { return sipp.waitForFinished(0); }, 8000));
        QVERIFY2(sipp.exitCode() == 0, sipp.output().right(6000).constData());
        runFor(100);
        // Refused before it became a call: the application hears nothing.
        QVERIFY(events().empty());
        QVERIFY(m_stack.agent->calls.empty());
    }
};

QTEST_GUILESS_MAIN(TestMediaencCall)
#include "tst_mediaenc_call.moc"
