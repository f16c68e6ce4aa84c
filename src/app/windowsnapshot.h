#pragma once

// Saves a picture of the application's window as a PNG file the user names in a save dialog. The picture
// exists only in memory between the capture and the end of the dialog; it is written in one atomic step
// (a temporary file renamed over the target), so an existing file is either replaced whole or left as it was.
//
// Every failure before the dialog ends the operation silently; cancelling the dialog does nothing; a failed
// write is shown in an alert with the system's own wording of the error.

#include <QByteArray>
#include <QString>

#include <functional>

class QWidget;

namespace tarnel {

class WindowSnapshot {
public:
    WindowSnapshot() = delete;

    // Captures the application's active window (the one with keyboard focus); nothing happens without one.
    static void exportWindow();
    // Captures `window`'s whole content; nothing happens when it is null.
    static void exportWindow(QWidget *window);

    // The window's whole content at the screen's pixel density, as PNG bytes; empty when it cannot be had.
    static QByteArray capture(QWidget *window);
    // Writes `bytes` to `path` atomically; the system's error text on failure, empty on success.
    static QString write(const QByteArray &bytes, const QString &path);

    // The dialog's proposed name and title, and the folder it starts in: "screenshots" beside the
    // application's executable when that folder exists, otherwise empty (the dialog's own default).
    static QString proposedName();
    static QString dialogTitle();
    static QString startingFolder();

    // How the file is chosen: shown modal to `window`, it calls `done` once with the chosen path, or with an
    // empty path when cancelled. An empty function restores the standard file dialog.
    using SaveDialog = std::function<void(QWidget *window, const QString &title, const QString &folder,
        const QString &proposedName, std::function<void(const QString &path)> done)>;
    static void setSaveDialog(SaveDialog dialog);
    // How a failed write is shown; an empty function restores the standard alert.
    using Alert = std::function<void(QWidget *window, const QString &message)>;
    static void setAlert(Alert alert);
};

} // namespace tarnel
