// tarnel-test: sipp
// Registration over TLS: the registrar's certificate must chain to the CA file of the configuration and
// name the host the agent connected to. sipp speaks TCP only: socat terminates TLS in front of it with
// certificates made for the test.

#include "support/childprocess.h"
#include "support/sipp.h"
#include "uatestkit.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

using namespace tarnel;
using namespace tarnel::test;
using namespace tarnel::test::uakit;
using ua::EventType;

namespace {

bool run(const QString &dir, const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool makeCa(const QString &dir, const QString &name)
{
    return run(dir,
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
            name + ".key", "-out", name + ".pem", "-days", "2", "-subj", "/CN=" + name, "-addext",
            "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"});
}

bool makeServer(const QString &dir, const QString &name, const QString &ca, const QString &altName)
{
    QFile ext(dir + "/" + name + ".ext");
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    ext.write(("subjectAltName=" + altName + "\nextendedKeyUsage=serverAuth\n").toLatin1());
    ext.close();
    return run(dir,
               {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", name + ".key",
                   "-out", name + ".csr", "-subj", "/CN=" + name})
        && run(dir,
            {"x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key", "-CAcreateserial", "-out",
                name + ".pem", "-days", "2", "-extfile", name + ".ext"});
}

// True when nothing accepts a connection at host:port: the attempt is refused outright.
bool connectionRefused(const QByteArray &host, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, host.constData(), &addr.sin_addr);
    addr.sin_port = htons(port);
    const bool refused = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 && errno == ECONNREFUSED;
    ::close(fd);
    return refused;
}

// The messages sipp received, from its trace (it separates them with a line of dashes and says which
// way each went).
QStringList receivedMessages(const QByteArray &trace)
{
    QStringList received;
    for (const QString &message : QString::fromLatin1(trace).split(QRegularExpression(QStringLiteral("\n-{20,}")))) {
        if (message.contains(QStringLiteral("message received")))
            received << message;
    }
    return received;
}

// The TLS addresses ("host:port") that the Via and Contact headers of the messages sipp received name.
QStringList tlsAddressesNamed(const QByteArray &trace)
{
    static const QRegularExpression via(QStringLiteral("^Via: SIP/2.0/TLS ([0-9.]+:[0-9]+)"),
        QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression contact(QStringLiteral("^Contact: <sips?:[^@>]*@([0-9.]+:[0-9]+);transport=tls"),
        QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    QStringList found;
    for (const QString &message : receivedMessages(trace)) {
        for (const QRegularExpression *re : {&via, &contact}) {
            for (auto it = re->globalMatch(message); it.hasNext();)
                found << it.next().captured(1);
        }
    }
    found.removeDuplicates();
    return found;
}

// "address:port" of this process's TCP connection to 127.0.0.1:`peerPort`, as the system sees it; empty
// when there is none.
QString connectionTo(quint16 peerPort)
{
    QString found;
    DIR *fds = ::opendir("/proc/self/fd");
    while (const dirent *entry = fds ? ::readdir(fds) : nullptr) {
        const int fd = std::atoi(entry->d_name);
        sockaddr_in peer{};
        sockaddr_in local{};
        socklen_t size = sizeof peer;
        int type = 0;
        socklen_t typeSize = sizeof type;
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9'
            || ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeSize) != 0 || type != SOCK_STREAM
            || ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &size) != 0 || peer.sin_family != AF_INET
            || ntohs(peer.sin_port) != peerPort || peer.sin_addr.s_addr != htonl(INADDR_LOOPBACK))
            continue;
        size = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &size) == 0)
            found = QStringLiteral("127.0.0.1:%1").arg(ntohs(local.sin_port));
    }
    if (fds)
        ::closedir(fds);
    return found;
}

// The addresses ("host:port") that the Via and Contact headers of `message` name.
QStringList addressesNamed(const QString &message)
{
    static const QRegularExpression via(QStringLiteral("^Via: SIP/2.0/(?:TCP|TLS) ([0-9.]+:[0-9]+)"),
        QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression contact(QStringLiteral("^Contact: <sips?:[^@>]*@([0-9.]+:[0-9]+)"),
        QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    // A response carries the Via of the request it answers.
    const bool response
        = message.contains(QRegularExpression(QStringLiteral("^SIP/2.0 "), QRegularExpression::MultilineOption));
    QStringList found;
    for (const QRegularExpression *re : {&via, &contact}) {
        if (re == &via && response)
            continue;
        for (auto it = re->globalMatch(message); it.hasNext();)
            found << it.next().captured(1);
    }
    return found;
}

bool tcpPortTaken(quint16 port, const QString &address)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, address.toLatin1().constData(), &addr.sin_addr);
    addr.sin_port = htons(port);
    const bool taken = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0;
    ::close(fd);
    return taken;
}

// socat: TLS on a free port of 127.0.0.1 (or another loopback address), relayed to sipp's TCP port.
class TlsFront {
public:
    ~TlsFront()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(1000)) {
                m_process.kill();
                m_process.waitForFinished(2000);
            }
        }
    }

    // One connection only, whose end ends the front (and so the connection to it): the front's own
    // process holds it, not a child forked for it.
    void setSingleConnection() { m_fork = false; }

    // On `port` when given, else on a free one (a fresh one for each try).
    bool start(const QString &dir, const QString &cert, quint16 target,
        const QString &address = QStringLiteral("127.0.0.1"), quint16 port = 0)
    {
        return startWithRetries(
            m_process, [&] { return startOnce(dir, cert, target, address, port ? port : freeTcpPort()); });
    }

    quint16 port() const { return m_port; }

private:
    bool startOnce(const QString &dir, const QString &cert, quint16 target, const QString &address, quint16 port)
    {
        m_port = port;
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        test::endWithTest(m_process);
        m_process.start(QStringLiteral("socat"),
            {QStringLiteral("OPENSSL-LISTEN:%1,bind=%4,reuseaddr,%5verify=0,cert=%2/%3.pem,"
                            "key=%2/%3.key")
                    .arg(m_port)
                    .arg(dir, cert, address, m_fork ? QStringLiteral("fork,") : QString()),
                QStringLiteral("TCP:127.0.0.1:%1").arg(target)});
        if (!m_process.waitForStarted(5000))
            return false;
        // Listening once a bind to its port fails.
        const QDeadlineTimer deadline(15000);
        while (m_process.state() == QProcess::Running && !tcpPortTaken(m_port, address) && !deadline.hasExpired())
            m_process.waitForFinished(20);
        return m_process.state() == QProcess::Running && tcpPortTaken(m_port, address);
    }

    QProcess m_process;
    quint16 m_port = 0;
    bool m_fork = true;
};

} // namespace

class TestUaTls : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString d = m_dir.path();
        QVERIFY(makeCa(d, "trusted-ca"));
        QVERIFY(makeCa(d, "other-ca"));
        QVERIFY(makeServer(d, "registrar", "trusted-ca", "IP:127.0.0.1"));
        QVERIFY(makeServer(d, "misnamed", "trusted-ca", "DNS:other.test"));
        QVERIFY(makeServer(d, "stranger", "other-ca", "IP:127.0.0.1"));
        QVERIFY(makeServer(d, "otherhost", "trusted-ca", "IP:127.0.0.2"));
    }

    void init() { QCOMPARE(libre_init(), 0); }

    void cleanup()
    {
        m_stack.stop();
        libre_close();
    }

    void registerOverTls_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<bool>("verify");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("trusted and named") << QStringLiteral("registrar") << true << true;
        QTest::newRow("trusted, another host name") << QStringLiteral("misnamed") << true << false;
        QTest::newRow("unknown authority") << QStringLiteral("stranger") << true << false;
        QTest::newRow("unknown authority, verification off") << QStringLiteral("stranger") << false << true;
    }

    void registerOverTls()
    {
        QFETCH(QString, certificate);
        QFETCH(bool, verify);
        QFETCH(bool, accepted);
        Sipp sipp(QStringLiteral("ua_registrar.xml"), Sipp::Transport::Tcp);
        QVERIFY2(sipp.start(), qPrintable(sipp.error()));
        TlsFront front;
        QVERIFY(front.start(m_dir.path(), certificate, sipp.port()));

        ConfigOptions options;
        options.transport = "tls";
        options.cafile = (m_dir.path() + "/trusted-ca.pem").toStdString();
        options.verifyServer = verify;
        QCOMPARE(
            m_stack.start(configText(options), accountText("127.0.0.1:" + std::to_string(front.port()), "tls")), 0);
        QCOMPARE(ua::ua_register(m_stack.agent), 0);
        QVERIFY(runUntil([] { return seen(EventType::REGISTER_OK) || seen(EventType::REGISTER_FAIL); }));
        QCOMPARE(seen(EventType::REGISTER_OK), accepted);
    }

    // Each connection's certificate is checked against the host that connection was opened to: a
    // registrar at 127.0.0.1 whose certificate is valid only for 127.0.0.2 is refused, also after a call
    // to 127.0.0.2 (which shows the same certificate, rightly) went through.
    void certificateOfAnotherHostRefused()
    {
        Sipp registrar(QStringLiteral("ua_registrar.xml"), Sipp::Transport::Tcp);
        QVERIFY2(registrar.start(), qPrintable(registrar.error()));
        TlsFront registrarFront;
        QVERIFY(registrarFront.start(m_dir.path(), QStringLiteral("otherhost"), registrar.port()));
        Sipp callee(QStringLiteral("ua_uas_busy.xml"), Sipp::Transport::Tcp);
        QVERIFY2(callee.start(), qPrintable(callee.error()));
        TlsFront calleeFront;
        QVERIFY(
            calleeFront.start(m_dir.path(), QStringLiteral("otherhost"), callee.port(), QStringLiteral("127.0.0.2")));

        ConfigOptions options;
        options.transport = "tls";
        options.cafile = (m_dir.path() + "/trusted-ca.pem").toStdString();
        QCOMPARE(m_stack.start(
                     configText(options), accountText("127.0.0.1:" + std::to_string(registrarFront.port()), "tls")),
            0);
        QCOMPARE(ua::ua_register(m_stack.agent), 0);
        QVERIFY(runUntil([] { return seen(EventType::REGISTER_FAIL); }));

        // The other host is reached: its certificate names it.
        ua::Call *call = nullptr;
        const std::string target = "sip:bob@127.0.0.2:" + std::to_string(calleeFront.port()) + ";transport=tls";
        QCOMPARE(ua::ua_connect(m_stack.agent, &call, nullptr, target.c_str(), false), 0);
        QVERIFY2(runUntil([] { return seen(EventType::CALL_RINGING); }), callee.output().right(2000).constData());

        // The registrar still is not, on a new connection.
        QCOMPARE(ua::ua_register(m_stack.agent), 0);
        QVERIFY(runUntil([] { return countOf(EventType::REGISTER_FAIL) == 2 || seen(EventType::REGISTER_OK); }));
        QVERIFY(!seen(EventType::REGISTER_OK));
    }

    // A registrar that keeps our connection as the way in sends an INVITE and later a BYE over it, and
    // both arrive: the call is taken and its remote end is seen. No Via or Contact the line sent names a
    // TLS address where a connection would be taken and its handshake fail (we have no certificate to
    // offer): nothing listens at any of them.
    void callArrivesOverTheRegistrationsConnection()
    {
        Sipp registrar(QStringLiteral("registrar_flow.xml"), Sipp::Transport::Tcp);
        registrar.setPauseMs(300);
        registrar.setTraceMessages(true);
        QVERIFY2(registrar.start(), qPrintable(registrar.error()));
        TlsFront front;
        QVERIFY(front.start(m_dir.path(), QStringLiteral("registrar"), registrar.port()));

        ConfigOptions options;
        options.transport = "tls";
        options.cafile = (m_dir.path() + "/trusted-ca.pem").toStdString();
        QCOMPARE(
            m_stack.start(configText(options), accountText("127.0.0.1:" + std::to_string(front.port()), "tls")), 0);
        eventHook() = [this](EventType type, ua::Call *call) {
            if (type == EventType::CALL_INCOMING)
                ua::ua_answer(m_stack.agent, call, false);
        };
        QCOMPARE(ua::ua_register(m_stack.agent), 0);
        QVERIFY2(runUntil([] { return seen(EventType::CALL_CLOSED); }), registrar.output().right(3000).constData());
        QVERIFY(seen(EventType::REGISTER_OK));
        QVERIFY(seen(EventType::CALL_ESTABLISHED));
        QVERIFY(runUntil([&] { return registrar.waitForFinished(0); }, 5000));
        QVERIFY2(registrar.exitCode() == 0, registrar.output().right(3000).constData());

        // Our answer asks the registrar's proxy to keep the call's requests on the connection as well.
        const QStringList answers = receivedMessages(registrar.messages())
                                        .filter(QStringLiteral("SIP/2.0 200 OK"))
                                        .filter(QStringLiteral("CSeq: 1 INVITE"));
        QCOMPARE(answers.size(), 1);
        QVERIFY2(answers.first().contains(QRegularExpression(QStringLiteral("\nContact: <sip:alice@[^>]*;ob>"))),
            qPrintable(answers.first()));

        const QStringList named = tlsAddressesNamed(registrar.messages());
        QVERIFY2(!named.isEmpty(), registrar.messages().constData());
        for (const QString &address : named)
            QVERIFY2(connectionRefused(address.section(u':', 0, 0).toLatin1(), address.section(u':', 1).toUShort()),
                qPrintable(address));
    }

    // A registrar without outbound that routes the call's requests by our Contact (as a proxy that reuses
    // connections by address does): after the registration is challenged, every Via and Contact the line
    // sends names the registration's connection, never the listener (for TLS one that no longer listens),
    // so the far end's re-INVITE and BYE come back over it and the call ends.
    void callBackOverTheConnection_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("tcp") << false;
        QTest::newRow("tls") << true;
    }
    void callBackOverTheConnection()
    {
        QFETCH(bool, tls);
        Sipp registrar(QStringLiteral("registrar_calls_back.xml"), Sipp::Transport::Tcp);
        registrar.setKey(QStringLiteral("via_transport"), tls ? QStringLiteral("TLS") : QStringLiteral("TCP"));
        registrar.setKey(QStringLiteral("tp"), tls ? QStringLiteral("tls") : QStringLiteral("tcp"));
        registrar.setCalls(2);
        registrar.setPauseMs(300);
        registrar.setTraceMessages(true);
        // The proxy's own address (the front's for TLS) goes into its answers: chosen before sipp starts.
        const quint16 port = freeTcpPort();
        const std::string transport = tls ? "tls" : "tcp";
        registrar.setKey(QStringLiteral("route"),
            QStringLiteral("sip:127.0.0.1:%1;transport=%2;lr").arg(port).arg(QString::fromStdString(transport)));
        if (!tls)
            registrar.setPort(port);
        QVERIFY2(registrar.start(), qPrintable(registrar.error()));
        TlsFront front;
        if (tls)
            QVERIFY(front.start(
                m_dir.path(), QStringLiteral("registrar"), registrar.port(), QStringLiteral("127.0.0.1"), port));
        ConfigOptions options;
        options.transport = transport;
        options.cafile = (m_dir.path() + "/trusted-ca.pem").toStdString();
        QCOMPARE(m_stack.start(configText(options), accountText("127.0.0.1:" + std::to_string(port), transport)), 0);
        QCOMPARE(ua::ua_register(m_stack.agent), 0);
        QVERIFY2(runUntil([] { return seen(EventType::REGISTER_OK); }), registrar.output().right(3000).constData());
        const QString connection = connectionTo(port);
        QVERIFY(!connection.isEmpty());

        ua::Call *call = nullptr;
        const std::string target = "sip:bob@127.0.0.1:" + std::to_string(port) + ";transport=" + transport;
        QCOMPARE(ua::ua_connect(m_stack.agent, &call, nullptr, target.c_str(), false), 0);
        QVERIFY2(runUntil([] { return seen(EventType::CALL_CLOSED); }), registrar.messages().right(4000).constData());
        QVERIFY(seen(EventType::CALL_ESTABLISHED));
        QVERIFY(runUntil([&] { return registrar.waitForFinished(0); }, 5000));
        QVERIFY2(registrar.exitCode() == 0, registrar.output().right(3000).constData());

        // The first REGISTER left before its connection existed; everything after it (the answered
        // REGISTER, the INVITE, its ACK, the answer to the re-INVITE) names the connection.
        const QStringList received = receivedMessages(registrar.messages());
        QVERIFY(received.size() >= 5);
        int named = 0;
        for (const QString &message : received.mid(1)) {
            for (const QString &address : addressesNamed(message)) {
                QVERIFY2(address == connection, qPrintable(connection + QStringLiteral(" / ") + message));
                ++named;
            }
        }
        QVERIFY(named >= 5);
    }

    // The TLS connection of a registered line breaks (the registrar's front goes away): the loss is
    // reported at once, and once the registrar is back the line registers again over a new connection
    // after the first short step of the back-off (seconds, not the next refresh minutes later).
    void connectionLossOverTls()
    {
        auto registrar = std::make_unique<Sipp>(QStringLiteral("registrar_auth.xml"), Sipp::Transport::Tcp);
        registrar->setCalls(0);
        QVERIFY2(registrar->start(), qPrintable(registrar->error()));
        const quint16 registrarPort = registrar->port();
        auto front = std::make_unique<TlsFront>();
        front->setSingleConnection();
        QVERIFY(front->start(m_dir.path(), QStringLiteral("registrar"), registrarPort));
        const quint16 port = front->port();
        ConfigOptions options;
        options.transport = "tls";
        options.cafile = (m_dir.path() + "/trusted-ca.pem").toStdString();
        QCOMPARE(m_stack.start(configText(options), accountText("127.0.0.1:" + std::to_string(port), "tls")), 0);
        QCOMPARE(ua::ua_register(m_stack.agent), 0);
        QVERIFY2(runUntil([] { return seen(EventType::REGISTER_OK); }), registrar->output().right(3000).constData());
        const QString first = connectionTo(port);
        QVERIFY(!first.isEmpty());

        front.reset();
        QVERIFY(runUntil([] { return seen(EventType::REGISTER_FAIL); }, 3000));
        // The registrar comes back, as a new sipp: sipp keeps a call on the connection it began on.
        registrar = std::make_unique<Sipp>(QStringLiteral("registrar_auth.xml"), Sipp::Transport::Tcp);
        registrar->setCalls(0);
        registrar->setPort(registrarPort);
        QVERIFY2(registrar->start(), qPrintable(registrar->error()));
        front = std::make_unique<TlsFront>();
        QVERIFY(
            front->start(m_dir.path(), QStringLiteral("registrar"), registrarPort, QStringLiteral("127.0.0.1"), port));
        QVERIFY2(runUntil([] { return countOf(EventType::REGISTER_OK) == 2; }, 15000),
            registrar->output().right(3000).constData());
        const QString second = connectionTo(port);
        QVERIFY(!second.isEmpty());
        QVERIFY(second != first);
    }

    void missingCaFileFailsStart()
    {
        ConfigOptions options;
        options.transport = "tls";
        options.cafile = (m_dir.path() + "/no-such-file.pem").toStdString();
        QVERIFY(m_stack.start(configText(options), accountText("127.0.0.1:5061", "tls")) != 0);
    }

private:
    QTemporaryDir m_dir;
    Stack m_stack;
};

QTEST_GUILESS_MAIN(TestUaTls)
#include "tst_ua_tls.moc"
