#include "platform/pbxclient.h"

#include <QTest>

using namespace tarnel;

namespace {
const QString originMessage
    = QStringLiteral("Indica el origen HTTPS de Tarnel, sin ruta ni credenciales. HTTP solo se admite en localhost.");
}

class TestOrigin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void validatedBase_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normalised"); // empty: refused with the origin message

        QTest::newRow("https") << "https://pbx.example.com"
                               << "https://pbx.example.com";
        QTest::newRow("blanks and line breaks around") << " \t https://pbx.example.com\r\n "
                                                       << "https://pbx.example.com";
        QTest::newRow("capitals lowered, trailing slash dropped") << "HTTPS://PBX.Example.COM/"
                                                                  << "https://pbx.example.com";
        QTest::newRow("default port kept") << "https://pbx.example.com:443"
                                           << "https://pbx.example.com:443";
        QTest::newRow("other port kept") << "https://pbx.example.com:8443/"
                                         << "https://pbx.example.com:8443";
        QTest::newRow("http localhost") << "http://localhost:8080"
                                        << "http://localhost:8080";
        QTest::newRow("http 127.0.0.1") << "http://127.0.0.1:5000/"
                                        << "http://127.0.0.1:5000";
        QTest::newRow("http ipv6 loopback") << "http://[::1]:8080"
                                            << "http://[::1]:8080";
        QTest::newRow("http localhost without port") << "http://localhost"
                                                     << "http://localhost";
        QTest::newRow("https on loopback") << "https://127.0.0.1:9443"
                                           << "https://127.0.0.1:9443";

        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("blank") << "  \n "
                               << "";
        QTest::newRow("bare host") << "pbx.example.com"
                                   << "";
        QTest::newRow("scheme only") << "https://"
                                     << "";
        QTest::newRow("other scheme") << "ftp://pbx.example.com"
                                      << "";
        QTest::newRow("websocket scheme") << "wss://pbx.example.com"
                                          << "";
        QTest::newRow("http on a public host") << "http://pbx.example.com"
                                               << "";
        QTest::newRow("http on a private address") << "http://192.168.1.10"
                                                   << "";
        QTest::newRow("http on a look-alike of localhost") << "http://localhost.example.com"
                                                           << "";
        QTest::newRow("http on another loopback address") << "http://127.0.0.2"
                                                          << "";
        QTest::newRow("path") << "https://pbx.example.com/app"
                              << "";
        QTest::newRow("double slash path") << "https://pbx.example.com//"
                                           << "";
        QTest::newRow("query") << "https://pbx.example.com?x=1"
                               << "";
        QTest::newRow("lone question mark") << "https://pbx.example.com/?"
                                            << "";
        QTest::newRow("fragment") << "https://pbx.example.com#top"
                                  << "";
        QTest::newRow("lone hash") << "https://pbx.example.com#"
                                   << "";
        QTest::newRow("user") << "https://ana@pbx.example.com"
                              << "";
        QTest::newRow("user and password") << "https://ana:secret@pbx.example.com"
                                           << "";
        QTest::newRow("empty user") << "https://@pbx.example.com"
                                    << "";
        QTest::newRow("space in host") << "https://pbx example.com"
                                       << "";
        QTest::newRow("port out of range") << "https://pbx.example.com:99999"
                                           << "";
    }

    void validatedBase()
    {
        QFETCH(QString, text);
        QFETCH(QString, normalised);
        try {
            const QUrl url = PBXClient::validatedBase(text);
            QVERIFY2(!normalised.isEmpty(), qPrintable(QStringLiteral("accepted as ") + url.toString()));
            QCOMPARE(PBXClient::originText(url), normalised);
            QVERIFY(url.path().isEmpty());
            QVERIFY(!url.hasQuery());
            QVERIFY(!url.hasFragment());
        } catch (const PhoneError &e) {
            QVERIFY2(normalised.isEmpty(), qPrintable(QStringLiteral("refused: ") + e.message()));
            QCOMPARE(e.message(), originMessage);
        }
    }

    void normalisedTextParsesToItself()
    {
        const QUrl once = PBXClient::validatedBase(QStringLiteral("HTTPS://Pbx.Example.com:8443/"));
        const QUrl twice = PBXClient::validatedBase(PBXClient::originText(once));
        QCOMPARE(PBXClient::originText(twice), PBXClient::originText(once));
    }
};

QTEST_GUILESS_MAIN(TestOrigin)
#include "tst_origin.moc"
