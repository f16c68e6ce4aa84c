/*
 * Tests password storage through the static SecureStore calls, with an in-memory backend installed
 * underneath. Tests save, read or remove through SecureStore, then inspect the backend directly to
 * see the accounts and bytes that were really kept. The backend is shared static state, so a fresh
 * one is installed before each test and taken out afterwards. Further tests fix the format of
 * account keys and the messages thrown when a write does not succeed.
 */
#include "common/phoneerror.h"
#include "phone/memorysecurestore.h"
#include "phone/securestore.h"

#include <QTest>

using tarnel::MemorySecureStoreBackend;
using tarnel::PhoneError;
using tarnel::SecureStore;
using WriteResult = tarnel::SecureStoreBackend::WriteResult;

// Lets the result type travel through a test table column and QFETCH.
Q_DECLARE_METATYPE(WriteResult)

namespace {

// Made-up values for these tests only; no data tag or failure message shows them.
const QString kFirst = QStringLiteral("test-only-first");
// The ñ takes two bytes in UTF-8 and the € three, so storing in a single-byte encoding would not
// pass the byte comparison.
const QString kSecond = QStringLiteral("test-only-second ñ€");
const QString kAccount = QStringLiteral("sip-external|0A1B");

} // namespace

class TestSecureStore : public QObject {
    Q_OBJECT

private:
    // A second handle on the installed backend, used to look behind SecureStore and to make writes
    // fail.
    std::shared_ptr<MemorySecureStoreBackend> m_backend;

private Q_SLOTS:
    // Runs before every test and every data row, so accounts left by one case cannot affect the
    // next.
    void init()
    {
        m_backend = std::make_shared<MemorySecureStoreBackend>();
        SecureStore::setBackend(m_backend);
    }

    void cleanup()
    {
        SecureStore::setBackend(nullptr);
        m_backend.reset();
    }

    // The key joins a fixed prefix, origin, company and username with '|'. The username is trimmed
    // and lowercased, while origin and company go in unchanged; altering either rule would make
    // passwords saved under old keys unreachable.
    void webAccount_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("expected");

        const QString origin = QStringLiteral("https://pbx.example.com");
        QTest::newRow("plain") << origin << "acme"
                               << "ana"
                               << "pbx-web|https://pbx.example.com|acme|ana";
        QTest::newRow("blanks and capitals") << origin << "acme"
                                             << "  Ana.Perez \t"
                                             << "pbx-web|https://pbx.example.com|acme|ana.perez";
        QTest::newRow("trailing line break") << origin << "acme"
                                             << "ana\n"
                                             << "pbx-web|https://pbx.example.com|acme|ana";
        // Trimming has to know Unicode white space (U+00A0 and U+2028), and lowercasing has to
        // reach beyond ASCII, turning Á into á.
        QTest::newRow("non-breaking space and accents")
            << origin << "acme" << QStringLiteral("\u00a0ÁLVARO\u2028")
            << QStringLiteral("pbx-web|https://pbx.example.com|acme|álvaro");
        // An empty company keeps its place as two adjacent separators, so the field positions do
        // not shift.
        QTest::newRow("empty company") << origin << ""
                                       << "ana"
                                       << "pbx-web|https://pbx.example.com||ana";
        QTest::newRow("trailing slash kept") << "https://pbx.example.com/"
                                             << "acme"
                                             << "ana"
                                             << "pbx-web|https://pbx.example.com/|acme|ana";
        QTest::newRow("origin and company unchanged") << "HTTPS://PBX.example.com"
                                                      << " Acme|X "
                                                      << "ana"
                                                      << "pbx-web|HTTPS://PBX.example.com| Acme|X |ana";
    }

    void webAccount()
    {
        QFETCH(QString, origin);
        QFETCH(QString, company);
        QFETCH(QString, username);
        QFETCH(QString, expected);
        QCOMPARE(SecureStore::webAccount(origin, company, username), expected);
    }

    // Nothing normalises the origin, so a password saved under one spelling is not found under the
    // other. Callers must build the origin the same way each time.
    void originsDifferingBySlashGiveTwoKeys()
    {
        QVERIFY(SecureStore::webAccount(QStringLiteral("https://a.example"), QStringLiteral("c"), QStringLiteral("u"))
            != SecureStore::webAccount(QStringLiteral("https://a.example/"), QStringLiteral("c"), QStringLiteral("u")));
    }

    void saveTwiceKeepsOneItemWithTheSecondPassword()
    {
        SecureStore::save(kFirst, kAccount);
        SecureStore::save(kSecond, kAccount);
        QCOMPARE(m_backend->accounts(), QStringList{kAccount});
        // QVERIFY prints the expression on failure, whereas QCOMPARE would print both passwords.
        QVERIFY(SecureStore::read(kAccount) == kSecond);
    }

    void storesUtf8Bytes()
    {
        SecureStore::save(kSecond, kAccount);
        // Reads from the backend and not through SecureStore, whose decoding could hide a wrong
        // encoding.
        QVERIFY(m_backend->read(kAccount) == kSecond.toUtf8());
    }

    void emptyPasswordIsStoredAndReadAsEmpty()
    {
        SecureStore::save(QString(), kAccount);
        const std::optional<QString> value = SecureStore::read(kAccount);
        QVERIFY(value.has_value());
        QVERIFY(value->isEmpty());
        // A null QString goes in but a non-null empty one comes out. An empty optional is what
        // marks a missing item, so an empty password remains distinguishable from none.
        QVERIFY(!value->isNull());
    }

    void readOfUnknownKeyIsNothing()
    {
        SecureStore::save(kFirst, kAccount);
        QVERIFY(!SecureStore::read(QStringLiteral("sip-external|other")).has_value());
    }

    // Lengths are given explicitly to keep the raw bytes exact. Byte 0xC3 promises a second byte
    // that never comes, C0 AF is a two-byte form of '/', and ED A0 80 encodes the surrogate
    // U+D800.
    void readOfInvalidUtf8IsNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("lone continuation byte") << QByteArray("ab\x80", 3);
        QTest::newRow("truncated sequence") << QByteArray("ab\xc3", 3);
        QTest::newRow("overlong encoding") << QByteArray("\xc0\xaf", 2);
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80", 3);
    }

    void readOfInvalidUtf8IsNothing()
    {
        QFETCH(QByteArray, bytes);
        // Writes past SecureStore, because save takes a QString and encodes it itself. Checking
        // for stored proves that the empty read comes from decoding and not from a missing item.
        QCOMPARE(m_backend->write(kAccount, bytes), WriteResult::stored);
        QVERIFY(!SecureStore::read(kAccount).has_value());
    }

    void removeDeletesTheItem()
    {
        SecureStore::save(kFirst, kAccount);
        SecureStore::remove(kAccount);
        QVERIFY(!SecureStore::read(kAccount).has_value());
        QVERIFY(m_backend->accounts().isEmpty());
    }

    // Removing an absent account must not throw, so callers need not look it up first.
    void removeOfUnknownKeyIsSilent()
    {
        SecureStore::remove(QStringLiteral("never-saved"));
        QVERIFY(m_backend->accounts().isEmpty());
    }

    void failedSaveThrowsItsMessage_data()
    {
        QTest::addColumn<WriteResult>("result");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused") << WriteResult::refused
                                 << QStringLiteral("El llavero del sistema no autorizó guardar la contraseña.");
        QTest::newRow("failed") << WriteResult::failed
                                << QStringLiteral("No se pudo guardar la contraseña en el llavero del sistema.");
    }

    void failedSaveThrowsItsMessage()
    {
        QFETCH(WriteResult, result);
        QFETCH(QString, message);
        SecureStore::save(kFirst, kAccount);
        // Set after the first save, which has to succeed so that there is an earlier password to
        // preserve.
        m_backend->setWriteResult(result);
        try {
            SecureStore::save(kSecond, kAccount);
            // Reached only when no exception came; without it, a save that ignored the failure
            // would go unnoticed here.
            QFAIL("save did not throw");
        } catch (const PhoneError &error) {
            QCOMPARE(error.message(), message);
        }
        // A refused save leaves the earlier password in place.
        QVERIFY(SecureStore::read(kAccount) == kFirst);
    }

    void backendCanBeReplacedAndRestored()
    {
        auto other = std::make_shared<MemorySecureStoreBackend>();
        SecureStore::setBackend(other);
        SecureStore::save(kFirst, kAccount);
        QCOMPARE(other->accounts(), QStringList{kAccount});
        // Switching backends redirects later saves and copies nothing to the previous one.
        QVERIFY(m_backend->accounts().isEmpty());
        // Null does not leave SecureStore without a backend: a different, non-null one takes over,
        // which cleanup also relies on.
        SecureStore::setBackend(nullptr);
        QVERIFY(SecureStore::backend() != nullptr);
        QVERIFY(SecureStore::backend() != other);
    }
};

QTEST_GUILESS_MAIN(TestSecureStore)
#include "tst_securestore.moc"
