// The program's answers on the command line, as a process where no display can be reached: "--help" and
// "--version" print and end before the window system is looked for (the first of them answers when both are given),
// and so does an option nobody takes, refused.

#include "support/childprocess.h"

#include "buildconfig.h"

#include <QProcess>
#include <QTest>

namespace {

QString program()
{
    return QStringLiteral(TARNEL_BINARY_DIR "/src/tarnel");
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answersWithoutADisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        // The lines of standard output, or of standard error when the command line is refused.
        QTest::addColumn<QStringList>("lines");
        const QStringList version{QStringLiteral("tarnel " TARNEL_VERSION)};
        const QStringList help{QStringLiteral("Uso: tarnel [opción]"), QStringLiteral("  --help"),
            QStringLiteral("  --version"), QStringLiteral("  --store-web-credential <cuenta>")};
        QTest::newRow("version") << QStringList{"--version"} << 0 << version;
        QTest::newRow("help") << QStringList{"--help"} << 0 << help;
        QTest::newRow("help and version") << QStringList{"--help", "--version"} << 0 << help;
        QTest::newRow("version and help") << QStringList{"--version", "--help"} << 0 << version;
        QTest::newRow("help after a toolkit option") << QStringList{"-style", "fusion", "--help"} << 0 << help;
        QTest::newRow("unknown option")
            << QStringList{"--bogus"} << 2
            << QStringList{QStringLiteral("tarnel: opción desconocida: --bogus. Usa --help para ver las opciones.")};
        QTest::newRow("help and an unknown option")
            << QStringList{"--help", "--bogus"} << 2
            << QStringList{QStringLiteral("tarnel: opción desconocida: --bogus. Usa --help para ver las opciones.")};
        QTest::newRow("unknown option with a line break")
            << QStringList{"-x\nwindow"} << 2
            << QStringList{QStringLiteral("tarnel: opción desconocida: -x?window. Usa --help para ver las opciones.")};
    }

    void answersWithoutADisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QStringList, lines);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // No display of any kind, and the toolkit left to pick its usual window system.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        process.setProcessEnvironment(environment);
        tarnel::test::endWithTest(process);
        process.start(program(), arguments);
        QVERIFY(process.waitForFinished(30000));
        const QByteArray errors = process.readAllStandardError();
        QVERIFY2(process.exitStatus() == QProcess::NormalExit, errors.constData());
        QCOMPARE(process.exitCode(), status);
        const QString output = QString::fromUtf8(process.readAllStandardOutput());
        // A refused command line is one plain line on standard error, and nothing else.
        if (status != 0) {
            QCOMPARE(output, QString());
            QCOMPARE(QString::fromUtf8(errors), lines.join(u'\n') + u'\n');
            return;
        }
        QCOMPARE(errors, QByteArray());
        QVERIFY(output.endsWith(u'\n'));
        for (const QString &line : std::as_const(lines))
            QVERIFY2(output.contains(QStringLiteral("\n") + line) || output.startsWith(line), qPrintable(output));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
