// What start-up sets for the whole process: Qt's own texts in Spanish, one version, the project's, for the
// version label and for the SIP User-Agent, and what the desktop knows the application by.

#include "engine/bridge.h"
#include "models/appversion.h"
#include "window/vesmarphoneapp.h"

#include "appid.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QIcon>
#include <QImage>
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

        VesmarPhoneApp::nameApplication(QStringLiteral(TARNEL_VERSION));
        QCOMPARE(AppVersion::shortVersion(), version);
        QVERIFY(AppVersion::label().startsWith(QStringLiteral("Linux ") + version));
        QCOMPARE(QString::fromLatin1(cc_user_agent), QStringLiteral("Tarnel/") + version);
    }

    void desktopIdentity_data()
    {
        QTest::addColumn<int>("side");
        for (const int side : {16, 24, 32, 48, 64, 256})
            QTest::newRow(qPrintable(QString::number(side))) << side;
    }
    // The installed application's id, and the window's icon drawn from the same mark as the icons installed for
    // the desktop, pixel for pixel.
    void desktopIdentity()
    {
        QFETCH(int, side);
        VesmarPhoneApp::presentToDesktop();
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral(TARNEL_APP_ID));
        const QImage installed(
            QStringLiteral(TARNEL_BINARY_DIR "/packaging/icons/hicolor/%1x%1/apps/" TARNEL_APP_ID ".png").arg(side));
        QCOMPARE(installed.size(), QSize(side, side));
        const QImage shown = QApplication::windowIcon().pixmap(side).toImage();
        QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32), installed.convertToFormat(QImage::Format_ARGB32));
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
