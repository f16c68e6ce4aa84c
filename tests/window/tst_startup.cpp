// What start-up sets for the whole process: Qt's own texts in Spanish, and one version, the project's, for the
// version label and for the SIP User-Agent.

#include "engine/bridge.h"
#include "models/appversion.h"
#include "window/vesmarphoneapp.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QKeySequence>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using namespace tarnel;

class TestStartup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void qtTextsInSpanish()
    {
        const QKeySequence call(Qt::CTRL | Qt::Key_Return);
        QCOMPARE(call.toString(QKeySequence::NativeText), QStringLiteral("Ctrl+Return"));
        QVERIFY(VesmarPhoneApp::installQtTranslations());
        // The "Llamada" menu shows its shortcuts with the key names in Spanish.
        QCOMPARE(call.toString(QKeySequence::NativeText), QStringLiteral("Control+Retorno"));
        QDialogButtonBox buttons(QDialogButtonBox::Cancel | QDialogButtonBox::Save);
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancelar"));
        QCOMPARE(buttons.button(QDialogButtonBox::Save)->text(), QStringLiteral("Guardar"));
    }

    void oneVersion()
    {
        // The version declared by the project's build, nowhere else.
        QFile lists(QStringLiteral(TARNEL_SOURCE_DIR "/CMakeLists.txt"));
        QVERIFY(lists.open(QIODevice::ReadOnly));
        const QRegularExpressionMatch project
            = QRegularExpression(QStringLiteral(R"(project\(\s*tarnel\s+VERSION\s+([0-9.]+))"))
                  .match(QString::fromUtf8(lists.readAll()));
        QVERIFY(project.hasMatch());
        const QString version = project.captured(1);

        VesmarPhoneApp::nameApplication();
        QCOMPARE(AppVersion::shortVersion(), version);
        QVERIFY(AppVersion::label().startsWith(QStringLiteral("Linux ") + version));
        QCOMPARE(QString::fromLatin1(cc_user_agent), QStringLiteral("Tarnel/") + version);
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
