// The command-line credential mode: which arguments select it, which passwords it stores (in process, over an
// in-memory keychain), and the program's exit statuses and output as a process fed through standard input.

#include "phone/memorysecurestore.h"
#include "phone/securestore.h"
#include "support/childprocess.h"
#include "window/credentialmode.h"

#include <QBuffer>
#include <QProcess>
#include <QTest>

using namespace tarnel;

namespace {

// Tests one rule set at two depths. The in-process tests pick the account out of an argument list,
// hand run() a password through a QBuffer and look into m_keychain for the result. The process
// tests start the built program, mostly through runProcess, and can judge it only by its exit
// status and its two output streams. addInputs feeds storesExactly and asProcess alike, so the
// same bytes must get the same verdict both ways. init puts a new keychain in place before each
// row, and a child process takes its own from an environment variable.
const QByteArray account = QByteArrayLiteral("pbx-web|https://pbx.example.com|acme|ana@acme.test");
// A test constant, never a real password.
const QByteArray twelve = QByteArrayLiteral("clave-prueba");

// Plain ASCII, so the number of characters is also the number of bytes and a row can sit exactly
// on a limit, such as 72 accepted and 73 refused.
QByteArray bytesOfLength(int size)
{
    return QByteArray(size, 'x');
}

// An argv look-alike: pointers refers into the buffers held by list, so the object must outlive
// each use of the pointers. There is no closing null entry, so a reader has to go by the count.
struct Arguments {
    QList<QByteArray> list;
    std::vector<const char *> pointers;

    explicit Arguments(QList<QByteArray> arguments)
        : list(std::move(arguments))
    {
        // Walks the member, not the parameter, which has already been moved from. The const
        // reference keeps constData() pointing at the buffers list owns rather than at a temporary
        // copy.
        for (const QByteArray &argument : list)
            pointers.push_back(argument.constData());
    }
};

QString program()
{
    return QStringLiteral(TARNEL_BINARY_DIR "/src/tarnel");
}

} // namespace

class TestCredentialMode : public QObject {
    Q_OBJECT
private:
    // Shared with SecureStore, so a test can set its write result beforehand and inspect what
    // run() stored afterwards. Child processes never touch this object.
    std::shared_ptr<MemorySecureStoreBackend> m_keychain;

    // Inputs and whether they are stored (the status is then 0, else 2).
    static void addInputs()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("12 bytes") << twelve << true;
        QTest::newRow("72 bytes") << bytesOfLength(72) << true;
        QTest::newRow("11 bytes") << bytesOfLength(11) << false;
        QTest::newRow("73 bytes") << bytesOfLength(73) << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("only a newline") << QByteArray("\n") << false;
        // Nothing is trimmed: twelve plus the newline is 13 bytes, within the limits, so the line
        // break alone causes the refusal. The other rows with a forbidden character are also 13 or
        // 14 bytes long for that reason.
        QTest::newRow("trailing newline") << twelve + "\n" << false;
        QTest::newRow("CR LF") << twelve + "\r\n" << false;
        QTest::newRow("CR inside") << QByteArray("clave\rprueba1") << false;
        QTest::newRow("vertical tab") << QByteArray("clave\vprueba1") << false;
        QTest::newRow("form feed") << QByteArray("clave\fprueba1") << false;
        // The explicit length (5 + 1 + 7 = 13) is needed, since the constructor would otherwise
        // stop at the NUL and leave the five bytes "clave", refused for being short instead.
        QTest::newRow("NUL") << QByteArray("clave\0prueba1", 13) << false;
        QTest::newRow("NEL") << QByteArray("clave\xC2\x85prueba1") << false;
        QTest::newRow("line separator") << QByteArray("clave\xE2\x80\xA8prueba") << false;
        QTest::newRow("paragraph separator") << QByteArray("clave\xE2\x80\xA9prueba") << false;
        QTest::newRow("tab accepted") << QByteArray("clave\tprueba1") << true;
        QTest::newRow("other control accepted") << QByteArray("clave\x1bprueba1") << true;
        // The limits count bytes: twelve accented letters are 24 bytes.
        QTest::newRow("twelve accented letters") << QString(12, QChar(0xE1)).toUtf8() << true;
        QTest::newRow("six accented letters are 12 bytes") << QString(6, QChar(0xE9)).toUtf8() << true;
        QTest::newRow("not UTF-8") << QByteArray("clave\xFFprueba1") << false;
        QTest::newRow("overlong NUL") << QByteArray("clave\xC0\x80prueba1") << false;
        QTest::newRow("encoded surrogate") << QByteArray("clave\xED\xA0\x80prueba") << false;
        // E2 opens a three-byte sequence but only two bytes of it are present. The total is 14
        // bytes, so length is not what refuses it.
        QTest::newRow("truncated sequence") << QByteArray("clave-prueba\xE2\x82") << false;
        // The literal is split because the "c" of "clave" is a hexadecimal digit and would be read
        // as part of the \xBF escape. The mark counts as three bytes, 15 in all.
        QTest::newRow("initial byte-order mark kept") << QByteArray("\xEF\xBB\xBF"
                                                                    "clave-prueba")
                                                      << true;
        QTest::newRow("very long") << bytesOfLength(1 << 20) << false;
    }

    // A failed check in here returns from this helper only, and the caller goes on with its
    // variables as they were. Callers therefore start status at -1, which no row expects, so their
    // own comparison fails too.
    void runProcess(const QStringList &arguments, const QByteArray &input, const QByteArray &keychain, int &status,
        QByteArray &output, QByteArray &errors)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TARNEL_CREDENTIAL_TEST_KEYCHAIN"), QString::fromLatin1(keychain));
        // Nothing of the window may start: no display at all.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // A platform plugin that does not exist: if the program tried to start a graphical
        // application, Qt would abort it and the checks on the exit would fail.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("none-such"));
        process.setProcessEnvironment(environment);
        test::endWithTest(process);
        process.start(program(), arguments);
        QVERIFY(process.waitForStarted());
        qint64 written = 0;
        // write() may take fewer bytes than offered, so the loop goes on from the count it
        // returned. Waiting after each write pushes the data into the pipe, which matters for the
        // 1 MiB row. Empty input skips the loop.
        while (written < input.size()) {
            const qint64 count = process.write(input.constData() + written, input.size() - written);
            QVERIFY(count >= 0);
            written += count;
            process.waitForBytesWritten(5000);
        }
        // This gives the child its end of input. Without it the program would go on waiting to
        // read and the wait below would run out.
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(30000));
        // An exit code means something only after a normal exit, so a crash has to be ruled out
        // before the code is read.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        status = process.exitCode();
        output = process.readAllStandardOutput();
        errors = process.readAllStandardError();
    }

private Q_SLOTS:
    // Runs before each data row as well as each test, so a password stored by one row cannot make
    // the next look accepted, and the refusal set in keychainRefusal does not carry over.
    void init()
    {
        m_keychain = std::make_shared<MemorySecureStoreBackend>();
        SecureStore::setBackend(m_keychain);
    }

    void selection_data()
    {
        QTest::addColumn<QList<QByteArray>>("arguments");
        QTest::addColumn<QByteArray>("expected"); // empty: the mode does not apply
        // A flag of its own, because an empty account still selects the mode: the expected bytes
        // alone cannot tell "empty account" from "no option".
        QTest::addColumn<bool>("applies");
        QTest::newRow("no option") << QList<QByteArray>{"tarnel"} << QByteArray() << false;
        QTest::newRow("option last") << QList<QByteArray>{"tarnel", "--store-web-credential"} << QByteArray() << false;
        QTest::newRow("account after it")
            << QList<QByteArray>{"tarnel", "--store-web-credential", account} << account << true;
        QTest::newRow("first occurrence counts")
            << QList<QByteArray>{"tarnel", "--store-web-credential", "pbx-web|a", "--store-web-credential", "b"}
            << QByteArray("pbx-web|a") << true;
        // The argument after the option is taken as it stands, without checking whether it is an
        // option itself.
        QTest::newRow("account that looks like an option")
            << QList<QByteArray>{"tarnel", "--store-web-credential", "--store-web-credential"}
            << QByteArray("--store-web-credential") << true;
        QTest::newRow("program path scanned too")
            << QList<QByteArray>{"--store-web-credential", "pbx-web|x"} << QByteArray("pbx-web|x") << true;
        QTest::newRow("exact match only")
            << QList<QByteArray>{"tarnel", "--store-web-credential=x", "y"} << QByteArray() << false;
        QTest::newRow("empty account") << QList<QByteArray>{"tarnel", "--store-web-credential", ""} << QByteArray("")
                                       << true;
    }

    void selection()
    {
        QFETCH(QList<QByteArray>, arguments);
        QFETCH(QByteArray, expected);
        QFETCH(bool, applies);
        Arguments args(arguments);
        const std::optional<QByteArray> found
            = CredentialMode::account(int(args.pointers.size()), args.pointers.data());
        QCOMPARE(found.has_value(), applies);
        if (found)
            QCOMPARE(*found, expected);
    }

    void storesExactly_data() { addInputs(); }

    void storesExactly()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, accepted);
        QBuffer in(&input);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QByteArray errorBytes;
        QBuffer errors(&errorBytes);
        QVERIFY(errors.open(QIODevice::WriteOnly));

        const CredentialMode::Status status = CredentialMode::run(account, in, errors);
        // The enumerators double as the process's exit statuses, so the same 0 and 2 are expected
        // in asProcess.
        QCOMPARE(int(status), accepted ? 0 : 2);
        QVERIFY(errorBytes.isEmpty());
        // The whole input was read, whatever the verdict.
        QVERIFY(in.atEnd());
        // Reading back under the same account shows that the bytes arrived unchanged, with tab,
        // escape or byte-order mark kept, and that a refused input left nothing behind.
        const std::optional<QByteArray> stored = m_keychain->read(QString::fromUtf8(account));
        QCOMPARE(stored.has_value(), accepted);
        if (accepted)
            QCOMPARE(*stored, input);
    }

    void refusesOtherAccounts_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("SIP account") << QByteArray("sip|1001@pbx.example.com");
        QTest::newRow("prefix in other case") << QByteArray("PBX-WEB|https://pbx.example.com|acme|ana");
        QTest::newRow("prefix without bar") << QByteArray("pbx-web");
        QTest::newRow("empty") << QByteArray();
    }

    void refusesOtherAccounts()
    {
        QFETCH(QByteArray, name);
        // A password that storesExactly accepts, so only the account name can be the cause of the
        // refusal. The copy is there because QBuffer needs a byte array it may modify.
        QByteArray input = twelve;
        QBuffer in(&input);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QBuffer errors;
        QVERIFY(errors.open(QIODevice::WriteOnly));
        QCOMPARE(CredentialMode::run(name, in, errors), CredentialMode::refused);
        QVERIFY(in.atEnd());
        // Looks at the whole keychain rather than one name, so a password stored under some
        // altered account would be noticed too.
        QVERIFY(m_keychain->accounts().isEmpty());
        QVERIFY(errors.data().isEmpty());
    }

    void keychainRefusal()
    {
        m_keychain->setWriteResult(SecureStoreBackend::WriteResult::refused);
        QByteArray input = twelve;
        QBuffer in(&input);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QBuffer errors;
        QVERIFY(errors.open(QIODevice::WriteOnly));
        QCOMPARE(CredentialMode::run(account, in, errors), CredentialMode::storeFailed);
        // Compares the complete output: a failed store prints this one line, while a refused input
        // or account prints nothing.
        QCOMPARE(errors.data(), CredentialMode::failureLine);
        // The keychain's own message is not printed.
        QVERIFY(!errors.data().contains("contraseña"));
    }

    void asProcess_data() { addInputs(); }

    // The child's in-memory keychain ends with it, so this test sees the verdict only; that the
    // right bytes are stored is left to storesExactly.
    void asProcess()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, accepted);
        int status = -1;
        QByteArray output;
        QByteArray errors;
        runProcess({QStringLiteral("--store-web-credential"), QString::fromUtf8(account)}, input, "memory", status,
            output, errors);
        QCOMPARE(status, accepted ? 0 : 2);
        QVERIFY(output.isEmpty());
        QVERIFY(errors.isEmpty());
    }

    void processStatuses_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("keychain");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("errors");
        const QString name = QString::fromUtf8(account);
        QTest::newRow("stored") << QStringList{"--store-web-credential", name} << QByteArray("memory") << 0
                                << QByteArray();
        QTest::newRow("keychain refuses") << QStringList{"--store-web-credential", name}
                                          << QByteArray("memory-refusing") << 3 << CredentialMode::failureLine;
        QTest::newRow("account without prefix")
            << QStringList{"--store-web-credential", "sip|1001"} << QByteArray("memory") << 2 << QByteArray();
        // The second pair alone would be stored with status 0. Status 2 shows that the search
        // stops at the first option even when its account is refused.
        QTest::newRow("first occurrence counts")
            << QStringList{"--store-web-credential", "sip|1001", "--store-web-credential", name} << QByteArray("memory")
            << 2 << QByteArray();
        // A toolkit option after the mode's option is the account name, not an option of the toolkit.
        QTest::newRow("toolkit option as account")
            << QStringList{"--store-web-credential", "-platform", "x"} << QByteArray("memory") << 2 << QByteArray();
    }

    void processStatuses()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, keychain);
        QFETCH(int, status);
        QFETCH(QByteArray, errors);
        int exitStatus = -1;
        QByteArray output;
        QByteArray errorOutput;
        runProcess(arguments, twelve, keychain, exitStatus, output, errorOutput);
        QCOMPARE(exitStatus, status);
        QVERIFY(output.isEmpty());
        QCOMPARE(errorOutput, errors);
    }

    void refusedAccountStillReadsToTheEnd()
    {
        // The process waits for the end of its input before refusing: it is still running while the input
        // stays open.
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TARNEL_CREDENTIAL_TEST_KEYCHAIN"), QStringLiteral("memory"));
        process.setProcessEnvironment(environment);
        test::endWithTest(process);
        process.start(program(), {QStringLiteral("--store-web-credential"), QStringLiteral("sip|1001")});
        QVERIFY(process.waitForStarted());
        process.write(twelve);
        // Expects the wait to time out after 300 ms. The wait also returns false for a process
        // that has already ended, so the state is checked as well.
        QVERIFY(!process.waitForFinished(300));
        QCOMPARE(process.state(), QProcess::Running);
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 2);
    }
};

// A core application is enough to run QProcess, so the test itself needs no display either.
QTEST_GUILESS_MAIN(TestCredentialMode)
#include "tst_credentialmode.moc"
