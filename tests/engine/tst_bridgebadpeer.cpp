// tarnel-test: sipp
// The engine against peers that misbehave: broken SIP, a registrar that never answers, and TLS servers
// whose certificate must not be trusted. The engine must report clearly, never crash and never hang.

#include "engine/bridge.h"
#include "support/childprocess.h"
#include "support/engineharness.h"
#include "support/rtpprobe.h"
#include "support/sipp.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tarnel;
using namespace tarnel::test;

namespace {

constexpr int kWait = 10000; // upper bound for anything the engine should do; never reached when all is well

// A self-signed certificate for `name` (DNS name or IP address), made with openssl.
bool makeCertificate(const QString &dir, const QString &base, const QString &name)
{
    const bool isIp = !name.isEmpty() && name.at(0).isDigit();
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
            QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
            QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=") + name,
            QStringLiteral("-addext"),
            QStringLiteral("subjectAltName=") + (isIp ? QStringLiteral("IP:") : QStringLiteral("DNS:")) + name,
            QStringLiteral("-keyout"), dir + u'/' + base + QStringLiteral(".key"), QStringLiteral("-out"),
            dir + u'/' + base + QStringLiteral(".pem")});
    if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0) {
        qWarning() << openssl.readAll();
        return false;
    }
    return true;
}

bool tcpPortTaken(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool taken = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0;
    ::close(fd);
    return taken;
}

// socat terminating TLS on a port of its own and passing the plain stream to a TCP port.
class TlsFront {
public:
    ~TlsFront()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(2000))
                m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    bool start(const QString &cert, const QString &key, quint16 target)
    {
        return startWithRetries(m_process, [&] { return startOnce(cert, key, target); });
    }

    quint16 port() const { return m_port; }

private:
    bool startOnce(const QString &cert, const QString &key, quint16 target)
    {
        m_port = freeTcpPort();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        test::endWithTest(m_process);
        m_process.start(QStringLiteral("socat"),
            {QStringLiteral("OPENSSL-LISTEN:%1,bind=127.0.0.1,reuseaddr,fork,cert=%2,key=%3,verify=0")
                    .arg(m_port)
                    .arg(cert, key),
                QStringLiteral("TCP:127.0.0.1:%1").arg(target)});
        if (!m_process.waitForStarted(5000))
            return false;
        const QDeadlineTimer deadline(15000);
        while (m_process.state() == QProcess::Running && !tcpPortTaken(m_port) && !deadline.hasExpired())
            m_process.waitForFinished(20);
        return m_process.state() == QProcess::Running && tcpPortTaken(m_port);
    }

    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace

class TestBridgeBadPeer : public QObject {
    Q_OBJECT

private:
    EngineEvents &events = EngineEvents::instance();
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(makeCertificate(m_dir.path(), QStringLiteral("loopback"), QStringLiteral("127.0.0.1")));
        QVERIFY(makeCertificate(m_dir.path(), QStringLiteral("other"), QStringLiteral("other.tarnel.test")));
    }

    void init()
    {
        QVERIFY(stopEngine());
        events.clear();
    }

    void cleanup() { QVERIFY2(stopEngine(), "the engine did not stop"); }

    // Broken SIP from a peer is dropped or answered with an error: no event, no crash, and the engine
    // still takes a proper call afterwards.
    void malformedSip()
    {
        BridgeLine line;
        QVERIFY(line.start());
        const int from = events.count();
        Sipp peer(QStringLiteral("uac_malformed.xml"));
        peer.setTraceMessages(true);
        QVERIFY2(peer.start(line.engineAddress(),
                     {QStringLiteral("-s"), QString::fromLatin1(kTestUser), QStringLiteral("-default_behaviors"),
                         QStringLiteral("none")}),
            qPrintable(peer.error()));
        QVERIFY(peer.waitForFinished(kWait));
        // The INVITEs the engine could parse but not accept, and the BYE outside any dialog, were
        // refused with an error answer.
        QStringList refused;
        bool errorAnswer = false;
        for (const QByteArray &line : peer.messages().split('\n')) {
            if (line.startsWith("SIP/2.0 ") || line.trimmed().endsWith(" SIP/2.0")) // a status or request line
                errorAnswer = line.startsWith("SIP/2.0 4");
            else if (errorAnswer && line.startsWith("Call-ID: "))
                refused << QString::fromLatin1(line.mid(9).split('-').value(0));
        }
        for (const char *kind : {"sdp", "codec", "bye"})
            QVERIFY2(refused.contains(QLatin1String(kind)), qPrintable(refused.join(u',')));
        const QList<EngineEvent> seen = line.eventsUntilMarker(from);
        QStringList names;
        for (const EngineEvent &e : seen)
            names << e.name + u' ' + e.callId;
        QVERIFY2(seen.isEmpty(), qPrintable(names.join(u',')));

        const int before = events.count();
        auto caller = line.callIn(QStringLiteral("uac_call.xml"));
        QVERIFY(line.answerIncoming(before) >= 0);
        QCOMPARE(cc_command(3, ""), 0);
        QVERIFY(caller->waitForFinished(kWait));
        QCOMPARE(caller->exitCode(), 0);
    }

    // A registrar that never answers: the engine keeps trying on its own and still stops at once.
    void silentRegistrar()
    {
        Sipp registrar(QStringLiteral("registrar_silent.xml"));
        registrar.setTraceMessages(true);
        registrar.setCalls(0);
        QVERIFY2(registrar.start(), qPrintable(registrar.error()));
        const SIPProfile profile = testProfile(registrar.port());
        QCOMPARE(startEngine(testEngineConfig(profile), profile.account()), 0);
        QVERIFY(events.waitFor(QStringLiteral("registering"), kWait) >= 0);
        // The REGISTER reached the registrar, which stays silent.
        QTRY_VERIFY_WITH_TIMEOUT(registrar.messages().contains("REGISTER sip:"), kWait);
        QVERIFY(stopEngine());
        const QStringList names = events.names();
        QVERIFY2(!names.contains(QStringLiteral("registered")) && !names.contains(QStringLiteral("engine_error")),
            qPrintable(names.join(u',')));
        QCOMPARE(names.last(), QStringLiteral("stopped"));
    }

    // TLS: the server's certificate is checked against sip_cafile and its name against the line's host.
    void tlsServer_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("trusted, right name") << "loopback" << true << "registered";
        QTest::newRow("not trusted") << "loopback" << false << "registration_failed";
        QTest::newRow("trusted, other name") << "other" << true << "registration_failed";
    }

    void tlsServer()
    {
        QFETCH(QString, certificate);
        QFETCH(bool, trusted);
        QFETCH(QString, outcome);
        Sipp registrar(QStringLiteral("registrar_auth.xml"), Sipp::Transport::Tcp);
        registrar.setTraceMessages(true);
        registrar.setCalls(0);
        QVERIFY2(registrar.start(), qPrintable(registrar.error()));
        TlsFront front;
        const QString cert = m_dir.filePath(certificate + QStringLiteral(".pem"));
        QVERIFY(front.start(cert, m_dir.filePath(certificate + QStringLiteral(".key")), registrar.port()));

        const SIPProfile profile = testProfile(front.port(), QStringLiteral("tls"));
        // Untrusted: the product's system CA file, which does not hold the test certificate.
        const QString config = testEngineConfig(profile, {}, trusted ? cert : QString());
        QCOMPARE(startEngine(config, profile.account()), 0);
        const int at = events.waitFor(outcome, kWait);
        QVERIFY2(at >= 0, qPrintable(events.names().join(u',')));
        if (outcome != u"registered") {
            QVERIFY(!events.names().contains(QStringLiteral("registered")));
            // Nothing reached the registrar through the refused connection.
            QVERIFY2(!registrar.messages().contains("REGISTER sip:"), registrar.messages().right(1500).constData());
        }
        QVERIFY(!events.names().contains(QStringLiteral("engine_error")));
    }
};

QTEST_GUILESS_MAIN(TestBridgeBadPeer)
#include "tst_bridgebadpeer.moc"
