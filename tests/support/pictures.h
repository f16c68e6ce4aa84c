#pragma once

// Where the picture tests keep what they draw: the folder TARNEL_PAGE_PICTURES names (created when missing);
// nothing is kept when it is unset. A picture is "<name>-<light|dark>-<width>x<height>.png".

#include <QDir>
#include <QSize>
#include <QString>

namespace tarnel::testing {

inline QString picturesFolder()
{
    const QString folder = qEnvironmentVariable("TARNEL_PAGE_PICTURES");
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    return folder;
}

inline QString pictureName(const QString &name, bool dark, QSize size)
{
    return QStringLiteral("%1-%2-%3x%4")
        .arg(name, dark ? QStringLiteral("dark") : QStringLiteral("light"))
        .arg(size.width())
        .arg(size.height());
}

inline QString picturePath(const QString &folder, const QString &name, bool dark, QSize size)
{
    return QDir(folder).filePath(pictureName(name, dark, size) + QStringLiteral(".png"));
}

} // namespace tarnel::testing
