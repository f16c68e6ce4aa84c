// tarnel-test: sipp
// The user agent below the bridge: configuration text, account string, registration with digest
// authentication over UDP and TCP, un-registration at stop, outbound proxy.

#include "engine/ua/core/uasig.h"
#include "support/sipp.h"
#include "uatestkit.h"

#include <QRegularExpression>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace tarnel;
using namespace tarnel::test;
using namespace tarnel::test::uakit;
using ua::EventType;

namespace {

std::string productConfig()
{
    return "poll_method epoll\n"
           "sip_listen 0.0.0.0:5062\n"
           "sip_transports tls\n"
           "sip_cafile /etc/ssl/certs/ca-certificates.crt\n"
           "sip_verify_server yes\n"
           "call_accept yes\n"
           "audio_player pulse,default\n"
           "audio_source pulse,default\n"
           "audio_alert pulse,default\n"
           "rtp_ports 40000-40100\n"
           "audio_buffer 20-160\n"
           "pulse_voice_processing yes\n"
           "module g711\n"
           "module pulse\n"
           "module auconv\n"
           "module auresamp\n"
           "module stun\n"
           "module turn\n"
           "module ice\n"
           "module srtp\n";
}

int configure(const std::string &text)
{
    return ua::conf_configure_buf(reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

// The "host:port" a header line or request line names after `prefix` (up to ';', '>' or a blank).
QByteArray hostPortAfter(const QByteArray &line, const QByteArray &prefix)
{
    const int at = line.indexOf(prefix);
    if (at < 0)
        return {};
    const QByteArray rest = line.mid(at + prefix.size());
    int stop = int(rest.size());
    for (const char c : {';', '>', ' ', '\r'})
        if (const int i = rest.indexOf(c); i >= 0 && i < stop)
            stop = i;
    return rest.left(stop);
}

// A registrar over TCP on 127.0.0.1, on a thread of its own (the test's thread runs the agent's loop):
// it accepts every REGISTER with 200 and keeps the connection until the test drops it, or, with
// `closesEach`, closes it right after each answer, as a registrar that restarts or a broken network
// would. `keepsFlows` makes its answers say that it keeps flows (outbound). It keeps what each REGISTER
// said and which connection it came over. With a callee set it is also a plain record-routing proxy
// between the line and that callee (over UDP): requests from the callee go to the connection whose
// address their Request-URI names, as a proxy without connection aliases does (none: 477).
class TcpRegistrar {
public:
    struct Request {
        QByteArray text;
        QByteArray from; // "127.0.0.1:port": the line's end of the connection
    };

    TcpRegistrar(bool keepsFlows, bool closesEach)
        : m_keepsFlows(keepsFlows)
        , m_closesEach(closesEach)
    {
        m_fd = listenOn(0);
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        if (m_fd >= 0 && ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0) {
            m_port = ntohs(addr.sin_port);
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            m_udp = ::socket(AF_INET, SOCK_DGRAM, 0);
            addr.sin_port = 0;
            len = sizeof addr;
            if (::bind(m_udp, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0
                && ::getsockname(m_udp, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
                m_udpPort = ntohs(addr.sin_port);
            m_thread = std::thread([this] { run(); });
        }
    }
    ~TcpRegistrar()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_udp >= 0)
            ::close(m_udp);
    }

    quint16 port() const { return m_port; }
    int registrations() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(m_requests.size());
    }
    QList<Request> requests() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    // Closes the connections it holds (on its own thread, within a few milliseconds).
    void dropConnections() { m_drop = true; }
    // Stops listening as well, as a registrar that stopped: a new connection is refused. Then listens
    // again on the same port, as one that restarted.
    void stopListening()
    {
        m_listening = false;
        m_drop = true;
    }
    void listenAgain() { m_listening = true; }
    // Closes each connection on its first REGISTER, without an answer (set before the line registers).
    void setSilent(bool on) { m_silent = on; }
    // Bindings a registrar kept from an older REGISTER, listed before the line's own and about to run out.
    enum class Stale {
        none,
        withoutInstance, // the same URI, without the line's instance id
        withoutRegId, // the same URI and instance id, without the reg-id (the flow of an older REGISTER)
        otherRegId, // the same URI and instance id, another reg-id
    };
    void setStaleBinding(Stale kind) { m_staleBinding = kind; }
    // Relays calls between the line and the callee listening on UDP `port` of 127.0.0.1.
    void setCallee(quint16 port) { m_calleePort = port; }

private:
    struct Connection {
        int fd;
        QByteArray from;
        QByteArray buffer;
    };

    // A listening socket on 127.0.0.1:`port` (0: any free port), or -1.
    static int listenOn(quint16 port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 && ::listen(fd, 4) == 0)
            return fd;
        if (fd >= 0)
            ::close(fd);
        return -1;
    }

    void run()
    {
        std::vector<Connection> connections;
        while (!m_stop) {
            // A registrar that stops refuses new connections before it closes those it has.
            if (!m_listening && m_fd >= 0) {
                ::close(m_fd);
                m_fd = -1;
            } else if (m_listening && m_fd < 0) {
                m_fd = listenOn(m_port);
            }
            if (m_drop.exchange(false)) {
                for (const Connection &c : connections)
                    ::close(c.fd);
                connections.clear();
            }
            std::vector<pollfd> polls{{m_fd, POLLIN, 0}, {m_udp, POLLIN, 0}};
            for (const Connection &c : connections)
                polls.push_back({c.fd, POLLIN, 0});
            if (::poll(polls.data(), polls.size(), 20) <= 0)
                continue;
            if (polls[0].revents & POLLIN) {
                sockaddr_in peer{};
                socklen_t len = sizeof peer;
                const int conn = ::accept(m_fd, reinterpret_cast<sockaddr *>(&peer), &len);
                if (conn >= 0)
                    connections.push_back(
                        {conn, QByteArray("127.0.0.1:") + QByteArray::number(ntohs(peer.sin_port)), {}});
            }
            if (polls[1].revents & POLLIN) {
                char datagram[8192];
                const ssize_t n = ::recv(m_udp, datagram, sizeof datagram, 0);
                if (n > 0)
                    fromCallee(QByteArray(datagram, int(n)), connections);
            }
            for (size_t i = 2; i < polls.size(); ++i) {
                if (!polls[i].revents)
                    continue;
                Connection &c = connections[i - 2];
                char buffer[4096];
                const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    ::close(c.fd);
                    c.fd = -1;
                    continue;
                }
                c.buffer.append(buffer, int(n));
                for (int end = c.buffer.indexOf("\r\n\r\n"); end >= 0 && c.fd >= 0;
                     end = c.buffer.indexOf("\r\n\r\n")) {
                    const qsizetype size = end + 4 + bodyLength(c.buffer.left(end + 4));
                    if (c.buffer.size() < size)
                        break;
                    QByteArray request = c.buffer.left(size);
                    c.buffer.remove(0, size);
                    while (request.startsWith("\r\n")) // keep-alives
                        request.remove(0, 2);
                    if (request.isEmpty())
                        continue;
                    if (!request.startsWith("REGISTER ")) {
                        toCallee(request);
                        continue;
                    }
                    {
                        std::lock_guard<std::mutex> lock(m_mutex);
                        m_requests.push_back({request, c.from});
                    }
                    if (m_silent) {
                        ::close(c.fd);
                        c.fd = -1;
                        continue;
                    }
                    const QByteArray reply = answer(request);
                    (void)::send(c.fd, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
                    if (m_closesEach) {
                        ::close(c.fd);
                        c.fd = -1;
                    }
                }
            }
            std::erase_if(connections, [](const Connection &c) { return c.fd < 0; });
        }
        for (const Connection &c : connections)
            ::close(c.fd);
    }

    static qsizetype bodyLength(const QByteArray &head)
    {
        static const QRegularExpression length(
            QStringLiteral("^(?:Content-Length|l):\\s*([0-9]+)"), QRegularExpression::MultilineOption);
        return length.match(QString::fromLatin1(head)).captured(1).toLongLong();
    }
    // sipp writes the Vias it copies on one line, separated by commas.
    static QByteArray withoutTopVia(const QByteArray &message)
    {
        const int at = message.indexOf("\r\nVia:");
        if (at < 0)
            return message;
        const int end = message.indexOf("\r\n", at + 2);
        const int comma = message.indexOf(", SIP/2.0/", at);
        if (comma >= 0 && comma < end)
            return message.left(at + 7) + message.mid(comma + 2);
        return message.left(at) + message.mid(end);
    }
    static QByteArray withTopHeader(const QByteArray &message, const QByteArray &header)
    {
        const int at = message.indexOf("\r\n");
        return message.left(at + 2) + header + "\r\n" + message.mid(at + 2);
    }

    void sendToCallee(const QByteArray &message) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(m_calleePort);
        (void)::sendto(
            m_udp, message.constData(), size_t(message.size()), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }

    // From the line: requests get our Via (and, when they start a dialog, our Record-Route); answers
    // lose our Via.
    void toCallee(const QByteArray &message)
    {
        if (!m_calleePort)
            return;
        if (message.startsWith("SIP/2.0 ")) {
            sendToCallee(withoutTopVia(message));
            return;
        }
        QByteArray out = withTopHeader(message,
            "Via: SIP/2.0/UDP 127.0.0.1:" + QByteArray::number(m_udpPort) + ";branch=z9hG4bK-proxy"
                + QByteArray::number(++m_branches));
        static const QRegularExpression tagged(
            QStringLiteral("^To:[^\\r\\n]*;tag="), QRegularExpression::MultilineOption);
        if (message.startsWith("INVITE ") && !tagged.match(QString::fromLatin1(message)).hasMatch())
            out = withTopHeader(
                out, "Record-Route: <sip:127.0.0.1:" + QByteArray::number(m_port) + ";transport=tcp;lr>");
        sendToCallee(out);
    }

    // From the callee: answers go to the connection their (now top) Via names, requests to the one their
    // Request-URI names.
    void fromCallee(const QByteArray &message, const std::vector<Connection> &connections)
    {
        const bool answer = message.startsWith("SIP/2.0 ");
        const QByteArray out = answer ? withoutTopVia(message)
                                      : withTopHeader(message,
                                          "Via: SIP/2.0/TCP 127.0.0.1:" + QByteArray::number(m_port)
                                              + ";branch=z9hG4bK-proxy" + QByteArray::number(++m_branches));
        const QByteArray firstLine = out.left(out.indexOf("\r\n"));
        const QByteArray target
            = answer ? hostPortAfter(out.mid(out.indexOf("\r\nVia:")), "TCP ") : hostPortAfter(firstLine, "@");
        for (const Connection &c : connections) {
            if (c.fd >= 0 && c.from == target) {
                (void)::send(c.fd, out.constData(), size_t(out.size()), MSG_NOSIGNAL);
                return;
            }
        }
        if (answer || message.startsWith("ACK "))
            return;
        QByteArray refusal = "SIP/2.0 477 Send Failed\r\n";
        for (const QByteArray &line : message.split('\n')) {
            const QByteArray header = line.trimmed();
            const QByteArray name = header.left(header.indexOf(':')).trimmed().toLower();
            if (name == "via" || name == "from" || name == "to" || name == "call-id" || name == "cseq")
                refusal += header + "\r\n";
        }
        sendToCallee(refusal + "Content-Length: 0\r\n\r\n");
    }

    // 200 with the bindings the request leaves (those it removes with expires=0 gone).
    QByteArray answer(const QByteArray &request) const
    {
        QByteArray reply = "SIP/2.0 200 OK\r\n";
        for (const QByteArray &line : request.split('\n')) {
            const QByteArray header = line.trimmed();
            const QByteArray name = header.left(header.indexOf(':')).trimmed().toLower();
            const bool kept = name == "contact" && !header.endsWith(";expires=0");
            if (kept && m_staleBinding != Stale::none)
                reply += staleBinding(header) + "\r\n";
            if (name == "via" || name == "from" || name == "call-id" || name == "cseq" || kept)
                reply += header + "\r\n";
            else if (name == "to")
                reply += header + ";tag=flow\r\n";
        }
        if (m_keepsFlows)
            reply += "Require: outbound\r\n";
        return reply + "Content-Length: 0\r\n\r\n";
    }

    QByteArray staleBinding(const QByteArray &contact) const
    {
        const QByteArray uri = contact.left(contact.indexOf('>') + 1);
        if (m_staleBinding == Stale::withoutInstance)
            return uri + ";expires=2";
        static const QRegularExpression instance(QStringLiteral(";\\+sip\\.instance=\"[^\"]*\""));
        const QByteArray id = instance.match(QString::fromLatin1(contact)).captured(0).toLatin1();
        return uri + (m_staleBinding == Stale::otherRegId ? ";reg-id=2" : "") + ";expires=2" + id;
    }

    bool m_keepsFlows;
    bool m_closesEach;
    int m_fd = -1;
    quint16 m_port = 0;
    int m_udp = -1;
    quint16 m_udpPort = 0;
    std::atomic<quint16> m_calleePort{0};
    int m_branches = 0; // registrar thread only
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_drop{false};
    std::atomic<bool> m_listening{true};
    std::atomic<bool> m_silent{false};
    std::atomic<Stale> m_staleBinding{Stale::none};
    mutable std::mutex m_mutex;
    QList<Request> m_requests;
    std::thread m_thread;
};

// The "host:port" of the Contact (the one that stays, not one removed with expires=0) and of the Via of
// a REGISTER.
QByteArray contactOf(const QByteArray &request)
{
    static const QRegularExpression contact(
        QStringLiteral("^Contact: <sip:alice@([0-9.]+:[0-9]+);[^\\r\\n]*expires=[1-9]"),
        QRegularExpression::MultilineOption);
    return contact.match(QString::fromLatin1(request)).captured(1).toLatin1();
}
QByteArray viaOf(const QByteArray &request)
{
    static const QRegularExpression via(
        QStringLiteral("^Via: SIP/2.0/TCP ([0-9.]+:[0-9]+)"), QRegularExpression::MultilineOption);
    return via.match(QString::fromLatin1(request)).captured(1).toLatin1();
}
// The addresses a REGISTER removes (Contacts with expires=0).
QList<QByteArray> removedBy(const QByteArray &request)
{
    static const QRegularExpression contact(
        QStringLiteral("^Contact: <sip:alice@([0-9.]+:[0-9]+);[^>]*>;[^\\r\\n]*expires=0\\r$"),
        QRegularExpression::MultilineOption);
    QList<QByteArray> found;
    for (auto it = contact.globalMatch(QString::fromLatin1(request)); it.hasNext();)
        found << it.next().captured(1).toLatin1();
    return found;
}

} // namespace

Q_DECLARE_METATYPE(TcpRegistrar::Stale)

class TestUaRegister : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QCOMPARE(libre_init(), 0); }
    void cleanup()
    {
        m_stack.stop();
        libre_close();
    }

    void productConfiguration()
    {
        QCOMPARE(configure(productConfig()), 0);
        const ua::Config *cfg = ua::conf_config();
        QVERIFY(cfg);
        QCOMPARE(cfg->sipListen, std::string("0.0.0.0:5062"));
        QCOMPARE(cfg->sipTransports, std::string("tls"));
        QCOMPARE(cfg->sipCafile, std::string("/etc/ssl/certs/ca-certificates.crt"));
        QVERIFY(cfg->sipVerifyServer);
        QVERIFY(cfg->callAccept);
        QCOMPARE(cfg->audioPlayer.driver, std::string("pulse"));
        QCOMPARE(cfg->audioSource.device, std::string("default"));
        QCOMPARE(cfg->rtpPortMin, uint16_t(40000));
        QCOMPARE(cfg->rtpPortMax, uint16_t(40100));
        QCOMPARE(cfg->audioBufferMinMs, 20u);
        QCOMPARE(cfg->audioBufferMaxMs, 160u);
        QVERIFY(cfg->pulseVoiceProcessing);
        // The product's text names no media time-out: a minute.
        QCOMPARE(cfg->rtpTimeoutSeconds, 60u);
        // Nor a ring time-out: three minutes, the longest a proxy keeps an INVITE pending.
        QCOMPARE(cfg->ringTimeoutSeconds, 180u);
        const std::vector<std::string> modules{"g711", "pulse", "auconv", "auresamp", "stun", "turn", "ice", "srtp"};
        QVERIFY(cfg->modules == modules);
        QCOMPARE(ua::conf_modules(), 0);
        ua::mod_close();
        ua::conf_close();
        QVERIFY(!ua::conf_config());
    }

    void configurationErrors_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("result");
        QTest::newRow("empty text keeps the defaults") << QByteArray("") << 0;
        QTest::newRow("file driver with a path") << QByteArray("audio_source file,/tmp/tone.wav\n") << 0;
        QTest::newRow("voice processing off") << QByteArray("pulse_voice_processing no\n") << 0;
        QTest::newRow("ports reversed") << QByteArray("rtp_ports 40100-40000\n") << EINVAL;
        QTest::newRow("port out of range") << QByteArray("rtp_ports 40000-70000\n") << EINVAL;
        QTest::newRow("ports not numbers") << QByteArray("rtp_ports low-high\n") << EINVAL;
        QTest::newRow("boolean not yes or no") << QByteArray("sip_verify_server maybe\n") << EINVAL;
        QTest::newRow("listen address not an address") << QByteArray("sip_listen nowhere\n") << EINVAL;
        QTest::newRow("device without a driver") << QByteArray("audio_player ,default\n") << EINVAL;
        QTest::newRow("media time-out in seconds") << QByteArray("rtp_timeout 5\n") << 0;
        QTest::newRow("media time-out not a number") << QByteArray("rtp_timeout 5s\n") << EINVAL;
        QTest::newRow("media time-out over a day") << QByteArray("rtp_timeout 90000\n") << EINVAL;
        QTest::newRow("ring time-out in seconds") << QByteArray("ring_timeout 5\n") << 0;
        QTest::newRow("ring time-out not a number") << QByteArray("ring_timeout 3m\n") << EINVAL;
    }

    void configurationErrors()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, result);
        QCOMPARE(configure(text.toStdString()), result);
        if (result == 0) {
            QVERIFY(ua::conf_config());
            if (text.startsWith("audio_source"))
                QCOMPARE(ua::conf_config()->audioSource.device, std::string("/tmp/tone.wav"));
            if (text.startsWith("pulse_voice"))
                QVERIFY(!ua::conf_config()->pulseVoiceProcessing);
            if (text.startsWith("rtp_timeout"))
                QCOMPARE(ua::conf_config()->rtpTimeoutSeconds, 5u);
            if (text.startsWith("ring_timeout"))
                QCOMPARE(ua::conf_config()->ringTimeoutSeconds, 5u);
        }
        ua::conf_close();
    }

    void modules_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<int>("result");
        QTest::newRow("compiled-in components") << QByteArray("module g711\nmodule auconv\nmodule auresamp\n"
                                                              "module stun\nmodule turn\nmodule ice\nmodule srtp\n")
                                                << 0;
        QTest::newRow("audio drivers") << QByteArray("module null\nmodule file\nmodule pulse\n") << 0;
        QTest::newRow("unknown module") << QByteArray("module g711\nmodule coreaudio\n") << ENOENT;
        QTest::newRow("no modules") << QByteArray("") << 0;
    }

    void modules()
    {
        QFETCH(QByteArray, lines);
        QFETCH(int, result);
        QCOMPARE(configure(lines.toStdString()), 0);
        QCOMPARE(ua::conf_modules(), result);
        ua::mod_close();
        ua::conf_close();
    }

    void accountString_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("hostport");
        QTest::addColumn<int>("transport");
        QTest::addColumn<QByteArray>("registrar");
        QTest::addColumn<QByteArray>("mediaenc");
        QTest::addColumn<QByteArray>("medianat");

        QTest::newRow("udp line") << QByteArray("<sip:1001@pbx.example.com:5060;transport=udp>;regint=0;"
                                                "answermode=manual;audio_codecs=PCMU/8000/1,PCMA/8000/1")
                                  << 0 << QByteArray("1001") << QByteArray("pbx.example.com:5060")
                                  << int(SIP_TRANSP_UDP) << QByteArray("sip:pbx.example.com:5060;transport=udp")
                                  << QByteArray() << QByteArray();
        QTest::newRow("tls line with srtp and ice")
            << QByteArray("<sip:agent.7@10.1.2.3:5061;transport=tls>;regint=0;answermode=manual;"
                          "audio_codecs=PCMU/8000/1,PCMA/8000/1;mediaenc=srtp-mand;medianat=ice")
            << 0 << QByteArray("agent.7") << QByteArray("10.1.2.3:5061") << int(SIP_TRANSP_TLS)
            << QByteArray("sip:10.1.2.3:5061;transport=tls") << QByteArray("srtp-mand") << QByteArray("ice");
        QTest::newRow("ipv6 host") << QByteArray("<sip:bob@[::1]:5070;transport=tcp>;regint=0") << 0
                                   << QByteArray("bob") << QByteArray("[::1]:5070") << int(SIP_TRANSP_TCP)
                                   << QByteArray("sip:[::1]:5070;transport=tcp") << QByteArray() << QByteArray();
        const QByteArray none;
        QTest::newRow("no user") << QByteArray("<sip:pbx.example.com:5060;transport=udp>;regint=0") << EINVAL << none
                                 << none << 0 << none << none << none;
        QTest::newRow("not a sip uri") << QByteArray("<tel:+5712345>;regint=0") << EINVAL << none << none << 0 << none
                                       << none << none;
        QTest::newRow("unknown transport") << QByteArray("<sip:a@h:5060;transport=sctp>;regint=0") << EINVAL << none
                                           << none << 0 << none << none << none;
        QTest::newRow("sips over udp") << QByteArray("<sips:a@h:5061;transport=udp>") << EINVAL << none << none << 0
                                       << none << none << none;
        QTest::newRow("interval not a number")
            << QByteArray("<sip:a@h:5060>;regint=soon") << EINVAL << none << none << 0 << none << none << none;
        QTest::newRow("line break") << QByteArray("<sip:a@h:5060>;regint=0\r\nX-Evil: 1") << EINVAL << none << none << 0
                                    << none << none << none;
        QTest::newRow("quote in the user") << QByteArray("<sip:al\"ice@h:5060;transport=udp>;regint=0") << EINVAL
                                           << none << none << 0 << none << none << none;
        QTest::newRow("backslash in the user") << QByteArray("<sip:al\\ice@h:5060;transport=udp>;regint=0") << EINVAL
                                               << none << none << 0 << none << none << none;
        QTest::newRow("cut short") << QByteArray("<sip:alice@") << EINVAL << none << none << 0 << none << none << none;
        QTest::newRow("empty") << QByteArray("") << EINVAL << none << none << 0 << none << none << none;
    }

    void accountString()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, result);
        ua::Account account;
        QCOMPARE(ua::account_parse(account, text.constData()), result);
        if (result)
            return;
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, hostport);
        QFETCH(int, transport);
        QFETCH(QByteArray, registrar);
        QFETCH(QByteArray, mediaenc);
        QFETCH(QByteArray, medianat);
        QCOMPARE(QByteArray::fromStdString(account.user), user);
        QCOMPARE(QByteArray::fromStdString(account.hostport), hostport);
        QCOMPARE(int(account.transport), transport);
        QCOMPARE(QByteArray::fromStdString(account.registrarUri()), registrar);
        QCOMPARE(account.regint, 0u);
        QCOMPARE(account.answermode, std::string("manual"));
        QCOMPARE(QByteArray::fromStdString(account.media.mediaenc), mediaenc);
        QCOMPARE(QByteArray::fromStdString(account.media.medianat), medianat);
        QCOMPARE(account.media.audioCodecs, std::string("PCMU/8000/1,PCMA/8000/1"));
    }

    void accountSetters()
    {
        ua::Account account;
        QCOMPARE(ua::account_set_outbound(&account, "sip:proxy.example.com:5060;transport=tcp;lr", 0), 0);
        QCOMPARE(ua::account_set_outbound(&account, "http://proxy", 1), EINVAL);
        QCOMPARE(ua::account_set_outbound(&account, "sip:p", 2), EINVAL);
        QCOMPARE(account.routes().size(), size_t(1));
        QCOMPARE(ua::account_set_outbound(&account, "", 0), 0);
        QVERIFY(account.routes().empty());
        QCOMPARE(ua::account_set_stun_uri(&account, "stun:stun.example.com:3478"), 0);
        QCOMPARE(account.media.stunUri, std::string("stun:stun.example.com:3478"));
        QCOMPARE(ua::account_set_stun_uri(&account, "ftp:x"), EINVAL);
        QCOMPARE(ua::account_set_auth_user(&account, "alice\r\nX-Evil: 1"), EINVAL);
        QCOMPARE(ua::account_set_auth_user(&account, "alice\", realm=\"x"), EINVAL);
        QCOMPARE(ua::account_set_auth_user(&account, "alice\\"), EINVAL);
        QVERIFY(account.authUser.empty());
        QCOMPARE(ua::account_set_auth_user(&account, "alice"), 0);
        QCOMPARE(ua::account_set_regint(&account, 300), 0);
        QCOMPARE(account.regint, 300u);
        QCOMPARE(ua::account_set_auth_pass(nullptr, "x"), EINVAL);
    }

    void registerWithDigest_data()
    {
        QTest::addColumn<bool>("tcp");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("udp") << false << QByteArray("test-password") << true;
        QTest::newRow("tcp") << true << QByteArray("test-password") << true;
        QTest::newRow("wrong password") << false << QByteArray("not-the-password") << false;
    }

    void registerWithDigest()
    {
        QFETCH(bool, tcp);
        QFETCH(QByteArray, password);
        QFETCH(bool, accepted);
        Sipp sipp(QStringLiteral("ua_registrar.xml"), tcp ? Sipp::Transport::Tcp : Sipp::Transport::Udp);
        sipp.setCalls(0); // a registrar that stays, and keeps the connection
        QVERIFY2(sipp.start(), qPrintable(sipp.error()));
        const std::string transport = tcp ? "tcp" : "udp";
        QCOMPARE(m_stack.start(configText({.transport = transport}),
                     accountText(sipp.address().toStdString(), transport), "alice", password.constData()),
            0);
        QCOMPARE(ua::ua_register(m_stack.agent), 0);
        QCOMPARE(types().front(), EventType::REGISTERING);
        const EventType outcome = accepted ? EventType::REGISTER_OK : EventType::REGISTER_FAIL;
        QVERIFY2(runUntil([&] { return seen(outcome); }), sipp.output().right(2000).constData());
        QCOMPARE(seen(accepted ? EventType::REGISTER_FAIL : EventType::REGISTER_OK), false);
    }

    // A registrar whose nonce ran out answers the credentials with a new challenge that says so
    // (stale=true): the same credentials go again at once with the new nonce, and the line registers. A
    // plain second challenge means the credentials failed: the failure is reported and nothing more is
    // sent for now.
    void staleNonce_data()
    {
        QTest::addColumn<QString>("stale");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("nonce ran out") << QStringLiteral("stale=true") << true;
        QTest::newRow("credentials refused") << QStringLiteral("stale=false") << false;
    }
    void staleNonce()
    {
        QFETCH(QString, stale);
        QFETCH(bool, accepted);
        Sipp sipp(QStringLiteral("registrar_stale.xml"));
        sipp.setKey(QStringLiteral("stale"), stale);
        sipp.setTraceMessages(true);
        QVERIFY2(sipp.start(), qPrintable(sipp.error()));
        QCOMPARE(m_stack.start(configText(), accountText(sipp.address().toStdString())), 0);
        QCOMPARE(ua::ua_register(m_stack.agent), 0);
        const EventType outcome = accepted ? EventType::REGISTER_OK : EventType::REGISTER_FAIL;
        QVERIFY2(runUntil([&] { return seen(outcome); }), sipp.output().right(2000).constData());
        runFor(300);
        QCOMPARE(countOf(outcome), 1);
        QVERIFY(!seen(accepted ? EventType::REGISTER_FAIL : EventType::REGISTER_OK));
        if (accepted) {
            QVERIFY(runUntil([&] { return sipp.waitForFinished(0); }, 5000));
            QVERIFY2(sipp.exitCode() == 0, sipp.output().right(3000).constData());
        } else {
            QCOMPARE(sipp.messages().count("REGISTER sip:"), 2);
        }
    }

    void refreshRaisesRegisteredAgain()
    {
        Sipp sipp(QStringLiteral("ua_register_refresh.xml"));
        QVERIFY2(sipp.start(), qPrintable(sipp.error()));
        QCOMPARE(m_stack.start(configText(), accountText(sipp.address().toStdString())), 0);
        QCOMPARE(ua::ua_register(m_stack.agent), 0);
        QVERIFY(runUntil([] { return countOf(EventType::REGISTER_OK) == 2; }, 8000));
        QCOMPARE(countOf(EventType::REGISTERING), 1);
        QVERIFY(runUntil([&] { return sipp.waitForFinished(0); }, 5000));
        QCOMPARE(sipp.exitCode(), 0);
    }

    void unregisterOnStop()
    {
        Sipp sipp(QStringLiteral("ua_register_unregister.xml"));
        QVERIFY2(sipp.start(), qPrintable(sipp.error()));
        QCOMPARE(m_stack.start(configText(), accountText(sipp.address().toStdString())), 0);
        QCOMPARE(ua::ua_register(m_stack.agent), 0);
        QVERIFY(runUntil([] { return seen(EventType::REGISTER_OK); }));
        ua::ua_stop_all(true);
        QVERIFY(seen(EventType::UNREGISTERING));
        QVERIFY(runUntil([&] { return sipp.waitForFinished(0); }, 5000));
        QVERIFY2(sipp.exitCode() == 0, sipp.output().right(9000).constData());
    }

    // The wait for the un-registration: a registrar that challenges the REGISTER with expires 0 too gets
    // its challenge answered and the wait ends with its final answer, so the binding is really removed;
    // a registrar that never answers does not hold the wait beyond its bound.
    void unregisterWait_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("boundMs");
        QTest::addColumn<bool>("answered");
        QTest::newRow("challenged un-registration")
            << QStringLiteral("ua_register_unregister_auth.xml") << 10000 << true;
        QTest::newRow("silent registrar") << QStringLiteral("registrar_unregister_silent.xml") << 300 << false;
    }

    void unregisterWait()
    {
        QFETCH(QString, scenario);
        QFETCH(int, boundMs);
        QFETCH(bool, answered);
        Sipp sipp(scenario);
        QVERIFY2(sipp.start(), qPrintable(sipp.error()));
        QCOMPARE(m_stack.start(configText(), accountText(sipp.address().toStdString())), 0);
        QCOMPARE(ua::ua_register(m_stack.agent), 0);
        QVERIFY(runUntil([] { return seen(EventType::REGISTER_OK); }));
        ua::ua_stop_all(true);
        bool done = false;
        ua::ua_stop_wait(
            uint32_t(boundMs), [](void *arg) { *static_cast<bool *>(arg) = true; }, &done);
        QVERIFY(runUntil([&] { return done; }));
        QCOMPARE(countOf(EventType::REGISTER_FAIL), 0);
        if (answered) {
            // Ended by the answer, well before the bound: sipp has sent its last 200.
            QVERIFY(runUntil([&] { return sipp.waitForFinished(0); }, 5000));
            QVERIFY2(sipp.exitCode() == 0, sipp.output().right(9000).constData());
        }
    }

    // Nothing registered, nothing to wait for: the wait ends at once.
    void unregisterWaitWithoutRegistration()
    {
        QCOMPARE(m_stack.start(configText(), accountText("127.0.0.1:5060")), 0);
        ua::ua_stop_all(true);
        bool done = false;
        ua::ua_stop_wait(
            10000, [](void *arg) { *static_cast<bool *>(arg) = true; }, &done);
        QVERIFY(done);
    }

    // The configuration leaves the listeners' address open ("0.0.0.0"), as the product's does: Contact
    // and Via carry the local address of the route to the registrar or outbound proxy (the loopback
    // here, a VPN's on an agent's laptop), not the default interface's.
    void contactAndViaFollowTheRoute_data()
    {
        QTest::addColumn<bool>("tcp");
        QTest::addColumn<bool>("throughProxy");
        QTest::newRow("udp registrar") << false << false;
        QTest::newRow("tcp registrar") << true << false;
        QTest::newRow("udp outbound proxy") << false << true;
    }

    void contactAndViaFollowTheRoute()
    {
        QFETCH(bool, tcp);
        QFETCH(bool, throughProxy);
        Sipp sipp(throughProxy ? QStringLiteral("ua_proxy_register.xml") : QStringLiteral("ua_registrar.xml"),
            tcp ? Sipp::Transport::Tcp : Sipp::Transport::Udp);
        sipp.setTraceMessages(true);
        QVERIFY2(sipp.start(), qPrintable(sipp.error()));
        const std::string transport = tcp ? "tcp" : "udp";
        const std::string outbound = throughProxy ? "sip:" + sipp.address().toStdString() + ";transport=udp;lr" : "";
        const std::string registrar = throughProxy ? "127.0.0.2:5999" : sipp.address().toStdString();
        QCOMPARE(m_stack.start(configText({.transport = transport, .listen = "0.0.0.0:0"}),
                     accountText(registrar, transport), "alice", "test-password", outbound.c_str()),
            0);
        QCOMPARE(ua::ua_register(m_stack.agent), 0);
        QVERIFY2(runUntil([] { return seen(EventType::REGISTER_OK); }), sipp.output().right(2000).constData());

        const QString messages = QString::fromLatin1(sipp.messages());
        const QRegularExpression via(QStringLiteral("^Via: SIP/2\\.0/(?:UDP|TCP) ([^:;\\s]+)"),
            QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
        const QRegularExpression contact(QStringLiteral("^Contact: *<sip:alice@([^:;>]+)"),
            QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
        int vias = 0;
        for (auto it = via.globalMatch(messages); it.hasNext(); ++vias)
            QVERIFY2(it.next().captured(1).startsWith(u"127."), qPrintable(messages.left(3000)));
        int contacts = 0;
        for (auto it = contact.globalMatch(messages); it.hasNext(); ++contacts)
            QVERIFY2(it.next().captured(1).startsWith(u"127."), qPrintable(messages.left(3000)));
        QVERIFY(vias > 0);
        QVERIFY2(contacts > 0, qPrintable(messages.left(3000)));
        // Media goes where the signalling goes.
        char local[64] = "";
        QCOMPARE(sa_ntop(&ua::stack().localAddress, local, sizeof local), 0);
        QVERIFY2(QByteArray(local).startsWith("127."), local);
    }

    // Over TCP the binding names the registration's own connection, where a registrar without outbound
    // that reuses connections by address finds the line (the first REGISTER over a new connection could
    // only name the listener: the binding moves at once, and the listener's goes). When the connection
    // closes, whatever the registrar advertises, the loss is reported and the line registers again at
    // once over a new connection, removing the binding of the old one.
    void connectionLostRegistersAgain_data()
    {
        QTest::addColumn<bool>("keepsFlows");
        QTest::newRow("registrar keeps flows") << true;
        QTest::newRow("registrar without outbound") << false;
    }
    void connectionLostRegistersAgain()
    {
        QFETCH(bool, keepsFlows);
        TcpRegistrar registrar(keepsFlows, false);
        QVERIFY(registrar.port() != 0);
        QCOMPARE(startTcpLine(registrar), 0);
        QVERIFY(runUntil([] { return seen(EventType::REGISTER_OK); }));
        runFor(300);
        QCOMPARE(countOf(EventType::REGISTER_OK), 1);
        QVERIFY(!seen(EventType::REGISTER_FAIL));
        QList<TcpRegistrar::Request> requests = registrar.requests();
        const TcpRegistrar::Request first = requests.last();
        if (!keepsFlows) {
            QCOMPARE(requests.size(), 2);
            QCOMPARE(contactOf(first.text), first.from);
            QCOMPARE(viaOf(first.text), first.from);
            QCOMPARE(removedBy(first.text), QList<QByteArray>{contactOf(requests.first().text)});
        } else {
            QCOMPARE(requests.size(), 1);
        }

        // Well within the first step of the back-off (5 s): at once.
        registrar.dropConnections();
        QVERIFY(runUntil([] { return seen(EventType::REGISTER_FAIL); }, 3000));
        QVERIFY(runUntil([] { return countOf(EventType::REGISTER_OK) == 2; }, 3000));
        runFor(300);
        QCOMPARE(countOf(EventType::REGISTER_FAIL), 1);
        QCOMPARE(countOf(EventType::REGISTER_OK), 2);
        requests = registrar.requests();
        const TcpRegistrar::Request last = requests.last();
        QVERIFY(last.from != first.from);
        if (!keepsFlows) {
            QCOMPARE(requests.size(), 4);
            QCOMPARE(contactOf(last.text), last.from);
            QCOMPARE(viaOf(last.text), last.from);
            QVERIFY(removedBy(requests.at(2).text).contains(first.from));
        } else {
            QCOMPARE(requests.size(), 2);
        }
    }

    // A registrar that stops (or restarts) takes the line's connection with it: the loss is reported
    // once, and the attempt that follows at once, refused, is the same failure. The next, after the
    // short wait, is a failure of its own; a registrar back by then takes it.
    void registrarGoneReportedOnce_data()
    {
        QTest::addColumn<bool>("keepsFlows");
        QTest::addColumn<bool>("restarts");
        QTest::newRow("stopped") << true << false;
        QTest::newRow("restarted") << true << true;
        QTest::newRow("restarted, registrar without outbound") << false << true;
    }
    void registrarGoneReportedOnce()
    {
        QFETCH(bool, keepsFlows);
        QFETCH(bool, restarts);
        TcpRegistrar registrar(keepsFlows, false);
        QVERIFY(registrar.port() != 0);
        QCOMPARE(startTcpLine(registrar), 0);
        QVERIFY(runUntil([] { return seen(EventType::REGISTER_OK); }));
        runFor(300);
        const int registrations = registrar.registrations();

        registrar.stopListening();
        QVERIFY(runUntil([] { return seen(EventType::REGISTER_FAIL); }, 3000));
        // The attempt made at once has been refused once the next waits its turn (seconds away).
        QVERIFY(runUntil([&] { return ua::reg_next_attempt_ms(m_stack.agent) > 1000; }, 5000));
        QCOMPARE(countOf(EventType::REGISTER_FAIL), 1);
        QCOMPARE(registrar.registrations(), registrations);
        if (!restarts) {
            // Still gone at the next attempt: that failure is reported.
            QVERIFY(runUntil([] { return countOf(EventType::REGISTER_FAIL) == 2; }, 15000));
            return;
        }
        registrar.listenAgain();
        QVERIFY(runUntil([] { return countOf(EventType::REGISTER_OK) == 2; }, 15000));
        QCOMPARE(countOf(EventType::REGISTER_FAIL), 1);
    }

    // A registrar that closes every connection right after answering: each loss is reported; the first
    // new attempt leaves at once, the next ones wait (5 s, then longer up to a minute), never a stream of
    // REGISTERs. Without outbound the REGISTER moving the binding to the connection dies with it each
    // time, and the line stays reported lost.
    // A registrar that closes the connection before answering is a connection failure at once (not after
    // the REGISTER's time-out), tried again in the same steps.
    void registrarClosingEveryConnection_data()
    {
        QTest::addColumn<bool>("keepsFlows");
        QTest::addColumn<bool>("answers");
        QTest::addColumn<int>("registrations"); // within the first seconds
        QTest::addColumn<int>("registered");
        QTest::newRow("registrar keeps flows") << true << true << 2 << 2;
        QTest::newRow("registrar without outbound") << false << true << 2 << 0;
        QTest::newRow("registrar closing before it answers") << false << false << 1 << 0;
    }
    void registrarClosingEveryConnection()
    {
        QFETCH(bool, keepsFlows);
        QFETCH(bool, answers);
        QFETCH(int, registrations);
        QFETCH(int, registered);
        TcpRegistrar registrar(keepsFlows, true);
        registrar.setSilent(!answers);
        QVERIFY(registrar.port() != 0);
        QCOMPARE(startTcpLine(registrar), 0);
        QVERIFY(runUntil([&] { return countOf(EventType::REGISTER_FAIL) == registrations; }));
        runFor(2500);
        QCOMPARE(registrar.registrations(), registrations);
        QCOMPARE(countOf(EventType::REGISTER_OK), registered);
        QCOMPARE(countOf(EventType::REGISTER_FAIL), registrations);
        // The line keeps trying, a few seconds later.
        QVERIFY(runUntil([&] { return registrar.registrations() > registrations; }, 8000));
    }

    // A registrar that kept an older binding of our address beside ours (stored without our instance id,
    // or with it but from another flow, as after a proxy restart; about to run out) lists it first: the
    // refresh follows our own binding's expiry, and every Contact we register, the one removing an old
    // address included, carries our instance id.
    void staleBindingBesideOurs_data()
    {
        QTest::addColumn<bool>("keepsFlows");
        QTest::addColumn<TcpRegistrar::Stale>("stale");
        QTest::newRow("registrar keeps flows") << true << TcpRegistrar::Stale::withoutInstance;
        QTest::newRow("registrar without outbound") << false << TcpRegistrar::Stale::withoutInstance;
        QTest::newRow("our instance without reg-id, registrar keeps flows")
            << true << TcpRegistrar::Stale::withoutRegId;
        QTest::newRow("our instance without reg-id, registrar without outbound")
            << false << TcpRegistrar::Stale::withoutRegId;
        QTest::newRow("our instance with another reg-id") << true << TcpRegistrar::Stale::otherRegId;
    }
    void staleBindingBesideOurs()
    {
        QFETCH(bool, keepsFlows);
        QFETCH(TcpRegistrar::Stale, stale);
        TcpRegistrar registrar(keepsFlows, false);
        registrar.setStaleBinding(stale);
        QVERIFY(registrar.port() != 0);
        QCOMPARE(startTcpLine(registrar), 0);
        QVERIFY(runUntil([] { return seen(EventType::REGISTER_OK); }));
        const int sent = registrar.registrations();
        QCOMPARE(sent, keepsFlows ? 1 : 2);
        // The stale binding would have the line register again after 1.8 s.
        runFor(2500);
        QCOMPARE(registrar.registrations(), sent);
        QCOMPARE(countOf(EventType::REGISTER_OK), 1);
        static const QRegularExpression contact(
            QStringLiteral("^Contact: [^\\r\\n]*"), QRegularExpression::MultilineOption);
        int contacts = 0;
        for (const TcpRegistrar::Request &request : registrar.requests()) {
            for (auto it = contact.globalMatch(QString::fromLatin1(request.text)); it.hasNext(); ++contacts) {
                const QString line = it.next().captured(0);
                QVERIFY2(line.contains(QStringLiteral(";+sip.instance=\"<urn:uuid:")), qPrintable(line));
            }
        }
        QCOMPARE(contacts, keepsFlows ? 1 : 3);
    }

    // A call through the registrar (a record-routing proxy) outlives the line's connection: once the line
    // has registered over a new one, the call's peer learns the new address (a re-INVITE with the media
    // as it is), so its BYE reaches the line. A call whose far end is gone ends when no media has come
    // in for the configured time, and not while media comes in.
    void callFollowsNewConnection_data()
    {
        QTest::addColumn<bool>("farEndGone");
        QTest::newRow("far end hangs up") << false;
        QTest::newRow("far end gone") << true;
    }
    void callFollowsNewConnection()
    {
        QFETCH(bool, farEndGone);
        TcpRegistrar proxy(false, false);
        QVERIFY(proxy.port() != 0);
        Sipp callee(QStringLiteral("ua_uas_behind_proxy.xml"));
        callee.setRtpEcho(true);
        callee.setTraceMessages(true);
        QVERIFY2(callee.start(), qPrintable(callee.error()));
        proxy.setCallee(callee.port());
        const std::string proxyAddress = "127.0.0.1:" + std::to_string(proxy.port());
        QCOMPARE(startTcpLine(proxy, "rtp_timeout 2\n"), 0);
        QVERIFY(runUntil([] { return seen(EventType::REGISTER_OK); }));

        ua::Call *call = nullptr;
        const std::string target = "sip:bob@" + proxyAddress + ";transport=tcp";
        QCOMPARE(ua::ua_connect(m_stack.agent, &call, nullptr, target.c_str(), false), 0);
        QVERIFY2(runUntil([] { return seen(EventType::CALL_ESTABLISHED); }), callee.messages().right(4000).constData());
        // The callee echoes our media: longer than the time-out, and the call stays.
        runFor(3000);
        QVERIFY(!seen(EventType::CALL_CLOSED));

        if (farEndGone)
            callee.stop();
        proxy.dropConnections();
        QVERIFY(runUntil([] { return countOf(EventType::REGISTER_OK) == 2; }, 5000));
        QVERIFY2(runUntil([] { return seen(EventType::CALL_CLOSED); }, 6000), callee.output().right(3000).constData());
        if (!farEndGone) {
            QVERIFY(runUntil([&] { return callee.waitForFinished(0); }, 5000));
            QVERIFY2(callee.exitCode() == 0, callee.output().right(3000).constData());
        }
    }

    // A call through the registrar whose callee is slow to answer the re-INVITE that tells it the line's
    // new connection: a hold asked meanwhile waits for that answer (two INVITEs at once in a dialog
    // would fail it), then goes, and the callee takes it.
    void holdWaitsForTheReinviteOnItsWay()
    {
        TcpRegistrar proxy(false, false);
        QVERIFY(proxy.port() != 0);
        Sipp callee(QStringLiteral("ua_uas_behind_proxy_slow.xml"));
        callee.setRtpEcho(true);
        callee.setTraceMessages(true);
        callee.setPauseMs(3000);
        QVERIFY2(callee.start(), qPrintable(callee.error()));
        proxy.setCallee(callee.port());
        const std::string proxyAddress = "127.0.0.1:" + std::to_string(proxy.port());
        QCOMPARE(startTcpLine(proxy), 0);
        QVERIFY(runUntil([] { return seen(EventType::REGISTER_OK); }));
        ua::Call *call = nullptr;
        const std::string target = "sip:bob@" + proxyAddress + ";transport=tcp";
        QCOMPARE(ua::ua_connect(m_stack.agent, &call, nullptr, target.c_str(), false), 0);
        QVERIFY2(runUntil([] { return seen(EventType::CALL_ESTABLISHED); }), callee.messages().right(4000).constData());

        proxy.dropConnections();
        // Registered again: the re-INVITE with the new Contact is on its way.
        QVERIFY(runUntil([] { return countOf(EventType::REGISTER_OK) == 2; }, 5000));
        QCOMPARE(ua::call_hold(call, true), 0);
        QVERIFY(ua::call_is_onhold(call));
        QVERIFY2(runUntil([&] { return call->holdAgreed; }, 15000), callee.messages().right(6000).constData());
        QVERIFY(!seen(EventType::CALL_HOLD_FAILED));
        // The callee hangs up.
        QVERIFY2(runUntil([] { return seen(EventType::CALL_CLOSED); }), callee.messages().right(4000).constData());
        QVERIFY(runUntil([&] { return callee.waitForFinished(0); }, 5000));
        QVERIFY2(callee.exitCode() == 0, callee.messages().right(6000).constData());
    }

    // A registrar too busy for the REGISTER says when to come back: the line is reported failed, and the
    // next attempt waits at least that long (and no less than the line's own wait after a refusal), but
    // never longer than the line's own longest wait (half an hour), however large the number.
    void retryAfterRefusal_data()
    {
        QTest::addColumn<QString>("retryAfter");
        QTest::addColumn<int>("atLeastMs"); // left before the next attempt, seen right after the refusal
        QTest::addColumn<int>("atMostMs");
        constexpr int kLongest = 1800000;
        constexpr int kLongestSeen = kLongest - 100000; // what a slow machine may leave of it
        QTest::newRow("longer than the line's own wait") << QStringLiteral("120") << 60000 << 120000;
        QTest::newRow("with a comment and a duration")
            << QStringLiteral("1200 (maintenance);duration=600") << 1100000 << 1200000;
        QTest::newRow("shorter than the line's own wait") << QStringLiteral("1") << 5000 << 30000;
        QTest::newRow("a day") << QStringLiteral("86400") << kLongestSeen << kLongest;
        QTest::newRow("past 32 bits") << QStringLiteral("99999999999") << kLongestSeen << kLongest;
        QTest::newRow("2 to the 32") << QStringLiteral("4294967296") << kLongestSeen << kLongest;
        QTest::newRow("many digits") << QStringLiteral("123456789012345678901234567890") << kLongestSeen << kLongest;
    }
    void retryAfterRefusal()
    {
        QFETCH(QString, retryAfter);
        QFETCH(int, atLeastMs);
        QFETCH(int, atMostMs);
        Sipp sipp(QStringLiteral("registrar_retry_after.xml"));
        sipp.setKey(QStringLiteral("retry_after"), retryAfter);
        QVERIFY2(sipp.start(), qPrintable(sipp.error()));
        QCOMPARE(m_stack.start(configText(), accountText(sipp.address().toStdString())), 0);
        QCOMPARE(ua::ua_register(m_stack.agent), 0);
        QVERIFY2(runUntil([] { return seen(EventType::REGISTER_FAIL); }), sipp.output().right(2000).constData());
        QVERIFY(!seen(EventType::REGISTER_OK));
        const uint64_t left = ua::reg_next_attempt_ms(m_stack.agent);
        QVERIFY2(left >= uint64_t(atLeastMs) && left <= uint64_t(atMostMs),
            QByteArray::number(qulonglong(left)).constData());
    }

    void registrarUnreachable()
    {
        // Nothing listens on this TCP port: the connection is refused at once.
        const quint16 port = freeTcpPort();
        QCOMPARE(
            m_stack.start(configText({.transport = "tcp"}), accountText("127.0.0.1:" + std::to_string(port), "tcp")),
            0);
        QCOMPARE(ua::ua_register(m_stack.agent), 0);
        QVERIFY(runUntil([] { return seen(EventType::REGISTER_FAIL); }));
        QVERIFY(!seen(EventType::REGISTER_OK));
    }

    void noIntervalNoRegistration()
    {
        Sipp sipp(QStringLiteral("ua_proxy_register.xml"));
        QVERIFY2(sipp.start(), qPrintable(sipp.error()));
        QCOMPARE(m_stack.start(configText(), accountText(sipp.address().toStdString())), 0);
        QCOMPARE(ua::account_set_regint(ua::ua_account(m_stack.agent), 0), 0);
        QCOMPARE(ua::ua_register(m_stack.agent), 0);
        runFor(300);
        QVERIFY(events().empty());
    }

    void outboundProxy()
    {
        Sipp proxy(QStringLiteral("ua_proxy_register.xml"));
        QVERIFY2(proxy.start(), qPrintable(proxy.error()));
        const std::string outbound = "sip:" + proxy.address().toStdString() + ";transport=udp;lr";
        QCOMPARE(
            m_stack.start(configText(), accountText("127.0.0.2:5999"), "alice", "test-password", outbound.c_str()), 0);
        QCOMPARE(ua::ua_register(m_stack.agent), 0);
        QVERIFY2(runUntil([] { return seen(EventType::REGISTER_OK); }), proxy.output().right(2000).constData());
        QVERIFY(runUntil([&] { return proxy.waitForFinished(0); }, 5000));
        QCOMPARE(proxy.exitCode(), 0);
    }

    void startFailures()
    {
        // A transport the configuration does not allow, and an account string the agent refuses.
        QCOMPARE(m_stack.start(configText({.transport = "sctp"}), accountText("127.0.0.1:5060")), EPROTONOSUPPORT);
        m_stack.stop();
        QCOMPARE(m_stack.start(configText(), "<tel:1234>"), EINVAL);
        m_stack.stop();
        QCOMPARE(m_stack.start(configText() + "module coreaudio\n", accountText("127.0.0.1:5060")), ENOENT);
    }

private:
    // Starts the line over TCP at `registrar` (the configuration with `extraConfig` lines added) and its
    // registration.
    int startTcpLine(const TcpRegistrar &registrar, const std::string &extraConfig = {})
    {
        const int err = m_stack.start(configText({.transport = "tcp"}) + extraConfig,
            accountText("127.0.0.1:" + std::to_string(registrar.port()), "tcp"));
        return err ? err : ua::ua_register(m_stack.agent);
    }

    Stack m_stack;
};

QTEST_GUILESS_MAIN(TestUaRegister)
#include "tst_ua_register.moc"
