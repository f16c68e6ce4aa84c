/*
 * Runs window captures and exports with the save dialog and the alert replaced by lambdas that
 * record into the test object, so nothing waits for a user. A test sets `answer`, shows a window
 * of one colour and exports it, then checks what the dialog was asked, the alerts and the pixels
 * read back from the file. The replacements are set through static functions and outlast a single
 * test, so init() sets them again and empties the records before each one.
 */
#include "app/windowsnapshot.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPalette>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace tarnel;

namespace {

// A window filled with one colour, so that two captures can be told apart.
class Plain : public QWidget {
public:
    explicit Plain(const QColor &colour)
    {
        QPalette p = palette();
        p.setColor(QPalette::Window, colour);
        setPalette(p);
        setAutoFillBackground(true);
        resize(320, 200);
    }
};

// A failed load leaves a null image of size 0 x 0 whose pixels have no valid colour, so the
// caller's comparison fails instead of this helper.
QImage readImage(const QString &path)
{
    QImage image;
    image.load(path, "PNG");
    return image;
}

} // namespace

class TestWindowSnapshot : public QObject {
    Q_OBJECT
private:
    // One request to the save dialog. `window` points to a local of the running test, so an entry
    // must not be used after that test; init() drops them.
    struct Asked {
        QWidget *window = nullptr;
        QString title;
        QString folder;
        QString name;
    };
    QList<Asked> asked;
    QStringList alerts;
    // What the dialog answers; empty means "cancel".
    QString answer;

private Q_SLOTS:
    void init()
    {
        asked.clear();
        alerts.clear();
        answer.clear();
        WindowSnapshot::setSaveDialog([this](QWidget *window, const QString &title, const QString &folder,
                                          const QString &name, std::function<void(const QString &)> done) {
            // The answer is read at the time of the call, so a test may set it after init().
            // done() runs at once, so the file can be checked as soon as exportWindow() returns.
            asked.append({window, title, folder, name});
            done(answer);
        });
        WindowSnapshot::setAlert([this](QWidget *, const QString &message) { alerts << message; });
    }

    void cleanupTestCase()
    {
        // The installed lambdas hold `this`, so they go before the test object does.
        WindowSnapshot::setSaveDialog({});
        WindowSnapshot::setAlert({});
    }

    void captureIsAPngOfTheWholeWindow()
    {
        Plain window(Qt::red);
        window.show();
        const QByteArray png = WindowSnapshot::capture(&window);
        QVERIFY(png.startsWith("\x89PNG"));
        const QImage image = QImage::fromData(png, "PNG");
        // The image is in device pixels: the 320 x 200 window at a ratio of 2 gives 640 x 400.
        QCOMPARE(image.size(), window.size() * window.devicePixelRatio());
        QCOMPARE(image.pixelColor(10, 10), QColor(Qt::red));
    }

    void savesToTheChosenFile()
    {
        QTemporaryDir dir;
        answer = dir.filePath(QStringLiteral("captura.png"));
        Plain window(Qt::blue);
        window.show();
        WindowSnapshot::exportWindow(&window);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].window, &window);
        QCOMPARE(asked[0].title, QStringLiteral("Guardar captura de esta ventana"));
        // The proposed name differs from the answered captura.png, which shows that the answer
        // decides the path.
        QCOMPARE(asked[0].name, QStringLiteral("Tarnel.png"));
        QVERIFY(alerts.isEmpty());
        const QImage saved = readImage(answer);
        QCOMPARE(saved.size(), window.size() * window.devicePixelRatio());
        QCOMPARE(saved.pixelColor(5, 5), QColor(Qt::blue));
        // Nothing but the file: no temporary left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("captura.png")});
    }

    void aSecondCaptureReplacesTheFile()
    {
        QTemporaryDir dir;
        answer = dir.filePath(QStringLiteral("Tarnel.png"));
        Plain first(Qt::green);
        first.show();
        WindowSnapshot::exportWindow(&first);
        Plain second(Qt::yellow);
        second.show();
        WindowSnapshot::exportWindow(&second);
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked[1].name, QStringLiteral("Tarnel.png"));
        QCOMPARE(readImage(answer).pixelColor(5, 5), QColor(Qt::yellow));
    }

    void cancelDoesNothing()
    {
        QTemporaryDir dir;
        Plain window(Qt::red);
        window.show();
        WindowSnapshot::exportWindow(&window);
        QCOMPARE(asked.size(), 1);
        QVERIFY(alerts.isEmpty());
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    }

    void failedWriteShowsTheSystemsError()
    {
        QTemporaryDir dir;
        // The folder "gone" is never created, so the file cannot be opened for writing, and the
        // export must report that instead of making the folder.
        answer = dir.filePath(QStringLiteral("gone/Tarnel.png"));
        Plain window(Qt::red);
        window.show();
        WindowSnapshot::exportWindow(&window);
        QCOMPARE(alerts.size(), 1);
        QVERIFY(!alerts[0].isEmpty());
        QVERIFY(!QFile::exists(answer));
    }

    void writeReplacesOrFailsWhole()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Tarnel.png"));
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
        earlier.close();
        // A folder where the file should go: the write fails and leaves it as it was.
        const QString blocked = dir.filePath(QStringLiteral("blocked"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("blocked")));
        // write() returns the error text, and an empty one for success.
        QVERIFY(!WindowSnapshot::write(QByteArray("new"), blocked).isEmpty());
        QVERIFY(QFileInfo(blocked).isDir());
        QVERIFY(WindowSnapshot::write(QByteArray("new"), path).isEmpty());
        QFile replaced(path);
        QVERIFY(replaced.open(QIODevice::ReadOnly));
        // The new content is shorter than the old, so writing over it without truncation would
        // show up here as "newlier".
        QCOMPARE(replaced.readAll(), QByteArray("new"));
    }

    void noWindowNoDialog()
    {
        WindowSnapshot::exportWindow(nullptr);
        QVERIFY(asked.isEmpty());
        // Nothing shown: the application has no active window.
        QVERIFY(!QApplication::activeWindow());
        WindowSnapshot::exportWindow();
        QVERIFY(asked.isEmpty());
    }

    void capturesTheActiveWindow()
    {
        QTemporaryDir dir;
        answer = dir.filePath(QStringLiteral("Tarnel.png"));
        Plain other(Qt::red);
        other.show();
        Plain active(Qt::cyan);
        active.show();
        active.activateWindow();
        // Activation is asynchronous; without the wait, exportWindow() could find another window
        // active, or none.
        QVERIFY(QTest::qWaitForWindowActive(&active));
        WindowSnapshot::exportWindow();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].window, &active);
        QCOMPARE(readImage(answer).pixelColor(5, 5), QColor(Qt::cyan));
    }

    void startingFolderBesideTheApplication()
    {
        const QString folder = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("screenshots"));
        // A run that stopped halfway may have left the folder, which would break the first
        // comparison.
        QDir(folder).removeRecursively();
        QCOMPARE(WindowSnapshot::startingFolder(), QString());
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(WindowSnapshot::startingFolder(), folder);
        Plain window(Qt::red);
        window.show();
        // `answer` is empty, so nothing is saved here; only the folder handed to the dialog
        // matters.
        WindowSnapshot::exportWindow(&window);
        QCOMPARE(asked.last().folder, folder);
        QVERIFY(QDir(folder).removeRecursively());
        QCOMPARE(WindowSnapshot::startingFolder(), QString());
    }
};

QTEST_MAIN(TestWindowSnapshot)
#include "tst_windowsnapshot.moc"
