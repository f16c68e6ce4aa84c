/*
 * Checks the guard that tells a late answer whether it is still wanted, and the texts and
 * classification of network errors. A KeyGuard remembers the key read when it is made; it stays
 * current while its owner lives and a fresh reading gives the same key. Otherwise ensure() throws
 * Cancelled, which isCancelled tells apart from real failures.
 */
#include "common/keyedtask.h"
#include "common/networkerror.h"

#include <QTest>

#include <memory>

using namespace tarnel;

class TestKeyedTask : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keyChangeDropsTheAnswer()
    {
        QObject owner;
        int generation = 1;
        const KeyGuard guard(&owner, [&] { return generation; });
        QVERIFY(guard.current());
        QCOMPARE(guard.key(), 1);
        generation = 2;
        QVERIFY(!guard.current());
        // The owner is still there, so a caller can tell a changed key from a destroyed owner.
        QVERIFY(guard.ownerAlive());
        QVERIFY_THROWS_EXCEPTION(Cancelled, guard.ensure());
    }

    void ownerGoneIsCheckedBeforeTheKey()
    {
        auto owner = std::make_unique<QObject>();
        int reads = 0;
        const KeyGuard guard(owner.get(), [&] {
            ++reads;
            return QStringLiteral("scope");
        });
        QCOMPARE(reads, 1);
        owner.reset();
        QVERIFY(!guard.current());
        QVERIFY(!guard.ownerAlive());
        // Still one reading, the one made on construction. The key function may use the owner, so
        // it must not be called once the owner is gone.
        QCOMPARE(reads, 1);
    }

    void ownerOnly()
    {
        auto owner = std::make_unique<QObject>();
        // Without a key function only the owner's life counts, and ensure() must pass while it
        // lasts.
        const KeyGuard guard(owner.get());
        QVERIFY(guard.current());
        guard.ensure();
        owner.reset();
        QVERIFY(!guard);
    }

    void networkErrorTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("httpStatus");
        QTest::newRow("refused") << int(QNetworkReply::ConnectionRefusedError) << "El servidor rechazó la conexión."
                                 << false;
        QTest::newRow("host not found") << int(QNetworkReply::HostNotFoundError) << "No se encontró el servidor."
                                        << false;
        QTest::newRow("time-out") << int(QNetworkReply::TimeoutError) << "El servidor no respondió a tiempo." << false;
        QTest::newRow("TLS")
            << int(QNetworkReply::SslHandshakeFailedError)
            << "No se pudo establecer una conexión segura con el servidor: su certificado no es válido." << false;
        QTest::newRow("proxy") << int(QNetworkReply::ProxyNotFoundError) << "No se pudo conectar a través del proxy."
                               << false;
        QTest::newRow("unknown") << int(QNetworkReply::UnknownNetworkError) << "No se pudo conectar con el servidor."
                                 << false;
        // Qt reports HTTP statuses such as 404 as errors too, but here the server was reached and
        // did answer, so the text must not speak of a failed connection.
        QTest::newRow("404 is an answer")
            << int(QNetworkReply::ContentNotFoundError) << "El servidor respondió con un error." << true;
        QTest::newRow("500 is an answer")
            << int(QNetworkReply::InternalServerError) << "El servidor respondió con un error." << true;
    }

    void networkErrorTexts()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(bool, httpStatus);
        const auto error = QNetworkReply::NetworkError(code);
        QCOMPARE(networkErrorText(error), text);
        QCOMPARE(NetworkError(error).message(), text);
        QCOMPARE(isHttpStatusError(error), httpStatus);
    }

    void cancellationIsRecognised()
    {
        QVERIFY(isCancelled(std::make_exception_ptr(Cancelled())));
        QVERIFY(!isCancelled(std::make_exception_ptr(NetworkError(QNetworkReply::TimeoutError))));
        // A null pointer means that nothing was thrown, which is not a cancellation.
        QVERIFY(!isCancelled(nullptr));
    }
};

QTEST_GUILESS_MAIN(TestKeyedTask)
#include "tst_keyedtask.moc"
