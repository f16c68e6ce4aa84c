/*
 * Exports a window in three steps: capture, choice of a path, write. The PNG bytes are made before
 * the dialog opens and travel inside its callback, so the picture shows the window as it was at
 * the request. The dialog and the alert are replaceable functions kept in static storage, and an
 * empty one selects the standard version.
 */
#include "app/windowsnapshot.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QSaveFile>
#include <QWidget>

namespace tarnel {

namespace {

// Returns as soon as the dialog is open; the answer comes later through `done`. The dialog deletes
// itself on closing.
void standardDialog(QWidget *window, const QString &title, const QString &folder, const QString &proposedName,
    std::function<void(const QString &path)> done)
{
    auto *dialog = new QFileDialog(window, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("PNG (*.png)"));
    dialog->setDefaultSuffix(QStringLiteral("png"));
    if (!folder.isEmpty())
        dialog->setDirectory(folder);
    dialog->selectFile(proposedName);
    // Modal to the captured window only, like a sheet: the rest of the application goes on.
    dialog->setWindowModality(Qt::WindowModal);
    // finished() comes after both accepting and cancelling, so `done` also hears of a cancel, as
    // an empty path.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        const QStringList files = dialog->selectedFiles();
        done(result == QDialog::Accepted && !files.isEmpty() ? files.first() : QString());
    });
    dialog->open();
}

void standardAlert(QWidget *window, const QString &message)
{
    QMessageBox alert(QMessageBox::Warning, WindowSnapshot::dialogTitle(), message, QMessageBox::Ok, window);
    // The message may carry a path or a system error: shown as written.
    alert.setTextFormat(Qt::PlainText);
    alert.exec();
}

// Returns a reference, so that the setter can assign to the one stored function.
WindowSnapshot::SaveDialog &saveDialog()
{
    static WindowSnapshot::SaveDialog dialog;
    return dialog;
}

WindowSnapshot::Alert &alert()
{
    static WindowSnapshot::Alert alert;
    return alert;
}

} // namespace

void WindowSnapshot::exportWindow()
{
    exportWindow(QApplication::activeWindow());
}

void WindowSnapshot::exportWindow(QWidget *window)
{
    if (!window)
        return;
    const QByteArray png = capture(window);
    if (png.isEmpty())
        return;
    // Works on a copy, so a call of setSaveDialog() while the dialog function runs does not
    // replace the function being run.
    const SaveDialog dialog = saveDialog() ? saveDialog() : SaveDialog(standardDialog);
    // The window may be gone by the time a path arrives; the pointer is then null and the alert
    // gets no parent.
    QPointer<QWidget> owner(window);
    dialog(window, dialogTitle(), startingFolder(), proposedName(), [owner, png](const QString &path) {
        if (path.isEmpty())
            return;
        const QString error = write(png, path);
        if (error.isEmpty())
            return;
        const Alert show = alert() ? alert() : Alert(standardAlert);
        show(owner.data(), error);
    });
}

QByteArray WindowSnapshot::capture(QWidget *window)
{
    if (!window)
        return {};
    // grab() renders at the widget's device pixel ratio, so a high-density screen gives more pixels.
    const QPixmap picture = window->grab();
    if (picture.isNull())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG"))
        return {};
    return png;
}

QString WindowSnapshot::write(const QByteArray &bytes, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // A short write counts as a failure. The error text is taken before cancelWriting(), which
    // drops the temporary file and leaves the target untouched.
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    // Only here does the target change; without a commit the written bytes are discarded.
    if (!file.commit())
        return file.errorString();
    return {};
}

QString WindowSnapshot::proposedName()
{
    return QStringLiteral("Tarnel.png");
}

QString WindowSnapshot::dialogTitle()
{
    return QStringLiteral("Guardar captura de esta ventana");
}

QString WindowSnapshot::startingFolder()
{
    const QString folder = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("screenshots"));
    // The folder is not created, and a plain file of that name also gives an empty result.
    return QFileInfo(folder).isDir() ? folder : QString();
}

void WindowSnapshot::setSaveDialog(SaveDialog dialog)
{
    saveDialog() = std::move(dialog);
}

void WindowSnapshot::setAlert(Alert show)
{
    alert() = std::move(show);
}

} // namespace tarnel
