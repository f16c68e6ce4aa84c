// Hostile and malformed SIP sent straight to the agent's UDP listener: each packet is answered sensibly
// or dropped, and the agent keeps working afterwards (it still answers a request outside any dialog).

#include "engine/ua/core/uasig.h"
#include "support/sipp.h"
#include "uatestkit.h"

#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tarnel;
using namespace tarnel::test;
using namespace tarnel::test::uakit;
using ua::EventType;

namespace {

// Plain UDP endpoint that plays the remote side without any SIP library, so the bytes sent are
// exactly the bytes given. It owns one non-blocking loopback socket from construction to
// destruction, and two instances never see each other's answers.
class Peer {
public:
    Peer()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        // The bind left the port at 0, so the system picked a free one; it has to be read back
        // because the packets must name it in Via for answers to return here.
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
    }
    ~Peer() { ::close(m_fd); }

    quint16 port() const { return m_port; }

    void send(const QByteArray &packet, quint16 to)
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(to);
        ::sendto(m_fd, packet.constData(), packet.size(), 0, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    }

    // Status codes of the responses received so far.
    const QList<int> &codes()
    {
        char buffer[65536];
        // Drains whatever is queued and returns at once: on an empty queue the non-blocking recv
        // gives -1. That lets runUntil poll this method while the agent runs. Codes stay in the
        // list across calls, repeats included.
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            const QByteArray reply(buffer, int(n));
            // Requests from the agent are skipped. The prefix is eight characters long, so
            // "SIP/2.0 486 Busy Here" yields 486.
            if (reply.startsWith("SIP/2.0 "))
                m_codes << reply.mid(8, 3).toInt();
        }
        return m_codes;
    }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    QList<int> m_codes;
};

// The rows are written before the ports are known: AGENTADDR and PEERADDR stand for the two addresses.
QByteArray request(const QByteArray &method, const QByteArray &id, const QByteArray &contentType = {},
    const QByteArray &body = {}, const QByteArray &extra = {}, qsizetype contentLength = -1)
{
    const QByteArray agent = "AGENTADDR";
    const QByteArray peer = "PEERADDR";
    // The id serves as branch, From tag and Call-ID, which keeps each row a transaction of its
    // own. To carries no tag, so the request belongs to no dialog. Every line in extra must bring
    // its own line ending.
    QByteArray text = method + " sip:alice@" + agent
        + " SIP/2.0\r\n"
          "Via: SIP/2.0/UDP "
        + peer + ";branch=z9hG4bK-" + id
        + ";rport\r\n"
          "From: <sip:mallory@"
        + peer + ">;tag=" + id
        + "\r\n"
          "To: <sip:alice@"
        + agent
        + ">\r\n"
          "Call-ID: "
        + id
        + "@robust.test\r\n"
          "CSeq: 1 "
        + method
        + "\r\n"
          "Contact: <sip:mallory@"
        + peer
        + ">\r\n"
          "Max-Forwards: 70\r\n"
        + extra;
    if (!contentType.isEmpty())
        text += "Content-Type: " + contentType + "\r\n";
    // A negative contentLength means the true body size; anything else is written as given, so row
    // r5 announces 60000 bytes for a body of 110. The size is counted before the placeholders are
    // replaced, so a body must not contain one.
    text += "Content-Length: " + QByteArray::number(contentLength >= 0 ? contentLength : body.size()) + "\r\n\r\n";
    return text + body;
}

QByteArray sdp(const QByteArray &media)
{
    // The connection address stands at session level and covers every media line; media must end
    // each of its lines with CRLF.
    return "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n" + media;
}

} // namespace

// Qt Test runs init and cleanup around every data row, so each packet meets a freshly started
// agent and a row cannot pass or fail because of the one before it.
class TestUaRobust : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QCOMPARE(libre_init(), 0);
        m_port = freeUdpPort();
        // The account points at a second free port where this test starts no server; the packets
        // go straight to the listening port.
        QCOMPARE(m_stack.start(configText({.listen = "127.0.0.1:" + std::to_string(m_port)}),
                     accountText("127.0.0.1:" + std::to_string(freeUdpPort()))),
            0);
    }

    void cleanup()
    {
        m_stack.stop();
        libre_close();
    }

    void hostilePacket_data()
    {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<int>("expected"); // a status code among the answers; 0: no answer at all; -1: any

        const QByteArray audio = "m=audio 40000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";

        QByteArray garbage(1200, '\0');
        // A fixed pattern that starts 7, 138, 13 and repeats on every run. Since 131 is odd, any
        // 256 successive bytes take every value once, zero and line ends included.
        for (int i = 0; i < garbage.size(); ++i)
            garbage[i] = char((i * 131 + 7) % 256);
        QTest::newRow("random bytes") << garbage << 0;
        QTest::newRow("request line only") << QByteArray("INVITE sip:alice@127.0.0.1 SIP/2.0\r\n\r\n") << 0;
        QTest::newRow("status line only") << QByteArray("SIP/2.0 200 OK\r\n\r\n") << 0;
        QTest::newRow("stray response") << QByteArray("SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP PEERADDR;branch=z9hG4bKx\r\n"
                                                      "From: <sip:a@b>;tag=1\r\nTo: <sip:c@d>;tag=2\r\nCall-ID: x\r\n"
                                                      "CSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n")
                                        << 0;
        QTest::newRow("sdp that does not parse")
            << request("INVITE", "r1", "application/sdp", "v=0\r\nm=audio x y z\r\nc=IN IP9\r\n") << 488;
        // Port 0 marks a stream as refused in SDP, so this offer parses but leaves no usable
        // media.
        QTest::newRow("sdp without media port")
            << request("INVITE", "r2", "application/sdp", sdp("m=audio 0 RTP/AVP 0\r\n")) << 488;
        QTest::newRow("sdp of binary bytes") << request("INVITE", "r3", "application/sdp", garbage) << 488;
        QTest::newRow("body that is not sdp")
            << request("INVITE", "r4", "multipart/mixed;boundary=x", "--x\r\n\r\nhello\r\n--x--\r\n") << 415;
        QTest::newRow("content length beyond the datagram")
            << request("INVITE", "r5", "application/sdp", sdp(audio), {}, 60000) << -1;
        QTest::newRow("bye outside any dialog") << request("BYE", "r6") << 481;
        QTest::newRow("cancel of nothing") << request("CANCEL", "r7") << 481;
        // The filler is legal, so the INVITE must get through to the hook in hostilePacket, whose
        // 486 is the answer expected here.
        QTest::newRow("long header, then refused as busy") << request("INVITE", "r8", "application/sdp", sdp(audio),
            "X-Filler: " + QByteArray(3000, 'a') + "\r\n") << 486;
        // Still below the 65507 bytes that one UDP datagram over IPv4 can carry, so it leaves the
        // sender whole.
        QTest::newRow("datagram beyond the receive buffer") << request("INVITE", "r11", "application/sdp", sdp(audio),
            "X-Filler: " + QByteArray(60000, 'a') + "\r\n") << -1;
        QByteArray manyMedia;
        // Ports run from 40000 to 40598 in steps of two.
        for (int i = 0; i < 300; ++i)
            manyMedia += "m=audio " + QByteArray::number(40000 + 2 * i) + " RTP/AVP 0\r\n";
        QTest::newRow("hundreds of media lines") << request("INVITE", "r9", "application/sdp", sdp(manyMedia)) << -1;
        QTest::newRow("unknown method") << request("FROBNICATE", "r10") << -1;
    }

    void hostilePacket()
    {
        QFETCH(QByteArray, packet);
        QFETCH(int, expected);
        // Calls that get through are refused as busy, as the bridge does with a call it cannot take.
        eventHook() = [this](EventType type, ua::Call *call) {
            if (type == EventType::CALL_INCOMING)
                ua::ua_hangup(m_stack.agent, call, 486, "Busy Here");
        };
        Peer peer;
        packet.replace("AGENTADDR", "127.0.0.1:" + QByteArray::number(m_port));
        packet.replace("PEERADDR", "127.0.0.1:" + QByteArray::number(peer.port()));
        peer.send(packet, m_port);
        // Waiting for one code among all received lets provisional answers come first. The other
        // rows have no code to wait for, so the agent simply runs for a while; without that, the
        // check for silence below would pass before it had read the packet.
        if (expected > 0)
            QVERIFY2(runUntil([&] { return peer.codes().contains(expected); }, 5000),
                qPrintable(QStringLiteral("answers: %1").arg([&] {
                    QStringList l;
                    for (int c : peer.codes())
                        l << QString::number(c);
                    return l.join(',');
                }())));
        else
            runFor(200);
        if (expected == 0)
            QVERIFY(peer.codes().isEmpty());

        // Still alive: a request outside any dialog is still answered.
        Peer after;
        // Sent from a second socket: the row with a stray BYE also expects 481, and a late answer
        // to it must not count as this one.
        QByteArray bye = request("BYE", "alive");
        bye.replace("AGENTADDR", "127.0.0.1:" + QByteArray::number(m_port));
        bye.replace("PEERADDR", "127.0.0.1:" + QByteArray::number(after.port()));
        after.send(bye, m_port);
        QVERIFY(runUntil([&] { return after.codes().contains(481); }, 5000));
        // Every call that came in has ended.
        QCOMPARE(countOf(EventType::CALL_INCOMING), countOf(EventType::CALL_CLOSED));
    }

private:
    Stack m_stack;
    quint16 m_port = 0;
};

QTEST_GUILESS_MAIN(TestUaRobust)
#include "tst_ua_robust.moc"
