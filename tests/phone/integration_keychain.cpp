// tarnel-test: keyring
// The real system keychain through the default SecureStore backend. Run by with-private-keyring.sh (ctest
// does so), which gives this process a private session bus and keyring; run alone it skips, so that it
// never touches the keyring of the person running it.

#include "common/phoneerror.h"
#include "phone/keychainbackend.h"
#include "phone/securestore.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDirIterator>
#include <QFile>
#include <QTest>

using tarnel::KeychainSecureStoreBackend;
using tarnel::PhoneError;
using tarnel::SecureStore;

namespace {

// Made-up values for this test only; no data tag or failure message shows them.
const QString kFirst = QStringLiteral("test-only-first-7Qx");
// Holds accented letters and a character outside the basic plane, which takes two QChars, so a
// lossy conversion on the way to the keyring or back would show.
const QString kSecond = QStringLiteral("test-only-second ñ€ 🎧");

// Items of the Secret Service holding the account key under the application's service.
int itemCount(const QString &account)
{
    // Asks the Secret Service directly instead of through SecureStore, so the count does not
    // depend on the code under test.
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
        QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
        QStringLiteral("SearchItems"));
    QMap<QString, QString> attributes{
        {QStringLiteral("server"), KeychainSecureStoreBackend::defaultService()}, {QStringLiteral("user"), account}};
    call << QVariant::fromValue(attributes);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    // An error or an unexpected reply gives -1, which no test expects, so a failed search is not
    // taken for "no items".
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return -1;
    int count = 0;
    // The reply has two lists, the unlocked and the locked items; both are added up so that a
    // locked item counts too.
    for (const QVariant &list : reply.arguments())
        count += int(qdbus_cast<QList<QDBusObjectPath>>(list).size());
    return count;
}

// True when some file under the directory holds the bytes in clear.
bool foundInFiles(const QString &directory, const QByteArray &bytes)
{
    QDirIterator it(directory, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(bytes))
            return true;
    }
    return false;
}

} // namespace

// Each test saves, reads and removes through SecureStore under an account key of its own, and some
// then look behind it: itemCount() asks the keyring service and foundInFiles() searches the disk.
// Passwords are compared with QVERIFY and ==, since a failing QCOMPARE would print them.
class TestKeychain : public QObject {
    Q_OBJECT

private:
    QString m_scratch;
    QString m_account;
    int m_round = 0;

private Q_SLOTS:
    void initTestCase()
    {
        m_scratch = qEnvironmentVariable("TARNEL_PRIVATE_KEYRING");
        // Both conditions must hold: the variable is set and HOME lies under that directory.
        // Skipping here keeps every test function from running.
        if (m_scratch.isEmpty() || !qEnvironmentVariable("HOME").startsWith(m_scratch))
            QSKIP("needs the private keyring of with-private-keyring.sh (run it through ctest)");
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        // Without this registration the attribute map in itemCount() could not be sent over D-Bus.
        qDBusRegisterMetaType<QMap<QString, QString>>();
    }

    void init()
    {
        // A fresh key per test function, so that one test's leftovers do not change another's result.
        m_account = SecureStore::webAccount(QStringLiteral("https://pbx.example.com"), QStringLiteral("acme"),
            QStringLiteral("agent%1").arg(++m_round));
        // The round number starts over in each run, so a key may still hold an item from an
        // earlier run.
        SecureStore::remove(m_account);
    }

    void readOfUnknownKeyIsNothing()
    {
        QVERIFY(!SecureStore::read(m_account).has_value());
        QCOMPARE(itemCount(m_account), 0);
    }

    void saveThenRead()
    {
        SecureStore::save(kSecond, m_account);
        QVERIFY(SecureStore::read(m_account) == kSecond);
        QCOMPARE(itemCount(m_account), 1);
    }

    void savingTwiceKeepsOneItemWithTheSecondPassword()
    {
        SecureStore::save(kFirst, m_account);
        SecureStore::save(kSecond, m_account);
        QCOMPARE(itemCount(m_account), 1);
        QVERIFY(SecureStore::read(m_account) == kSecond);
    }

    // An empty password must come back as a value holding "", which callers can tell from
    // std::nullopt, the answer for an unknown key.
    void emptyPasswordReadsAsEmptyNotNothing()
    {
        SecureStore::save(QString(), m_account);
        const std::optional<QString> value = SecureStore::read(m_account);
        QVERIFY(value.has_value());
        QVERIFY(value->isEmpty());
    }

    void keysAreKeptApart()
    {
        // This key begins with the whole of m_account, so a lookup by prefix would mix the two up.
        const QString other = m_account + QStringLiteral("-other");
        // init() clears only m_account, so the second key is cleared here and again below.
        SecureStore::remove(other);
        SecureStore::save(kFirst, m_account);
        SecureStore::save(kSecond, other);
        QVERIFY(SecureStore::read(m_account) == kFirst);
        QVERIFY(SecureStore::read(other) == kSecond);
        SecureStore::remove(other);
        QVERIFY(SecureStore::read(m_account) == kFirst);
    }

    void removeDeletesAndIsSilentWhenNothingIsStored()
    {
        SecureStore::save(kFirst, m_account);
        SecureStore::remove(m_account);
        QVERIFY(!SecureStore::read(m_account).has_value());
        QCOMPARE(itemCount(m_account), 0);
        SecureStore::remove(m_account);
        QVERIFY(!SecureStore::read(m_account).has_value());
    }

    // Handled as a C string, this password would end after "test-only". The save has to throw
    // instead, and before it touches the stored item, so the first password is still there.
    void passwordWithNulIsRefusedNotCut()
    {
        SecureStore::save(kFirst, m_account);
        const QString withNul = QStringLiteral("test-only") + QChar(0) + QStringLiteral("tail");
        try {
            SecureStore::save(withNul, m_account);
            QFAIL("save did not throw");
        } catch (const PhoneError &error) {
            QCOMPARE(error.message(), QStringLiteral("No se pudo guardar la contraseña en el llavero del sistema."));
        }
        QVERIFY(SecureStore::read(m_account) == kFirst);
    }

    void nothingInClearOnDisk()
    {
        SecureStore::save(kFirst, m_account);
        // Shows that the password really was stored; otherwise finding nothing on disk would prove
        // nothing.
        QVERIFY(SecureStore::read(m_account) == kFirst);
        QVERIFY(!foundInFiles(m_scratch, kFirst.toUtf8()));
    }

    void cleanupTestCase()
    {
        // The key is still empty when initTestCase() skipped and init() never ran; the keyring is
        // then left alone.
        if (!m_account.isEmpty())
            SecureStore::remove(m_account);
    }
};

QTEST_GUILESS_MAIN(TestKeychain)
#include "integration_keychain.moc"
