// Renders the application's icon from the brand mark, at build time, for the desktop's icon theme:
//
//     tarnel-brandicon OUTPUT_DIR APP_ID SIDE...
//
// writes OUTPUT_DIR/APP_ID.svg and OUTPUT_DIR/hicolor/SIDExSIDE/apps/APP_ID.png for each SIDE. A file whose
// content would not change is left untouched, so that relinking this tool rebuilds nothing after it.

#include "app/brandmark.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSvgGenerator>

#include <cstdio>

namespace {

bool writeIfChanged(const QString &path, const QByteArray &bytes)
{
    QFile current(path);
    if (current.open(QIODevice::ReadOnly) && current.readAll() == bytes)
        return true;
    current.close();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

QByteArray svg(const QString &title)
{
    // The mark is drawn in a square of 32 points, its own size on screen.
    constexpr int side = 32;
    QBuffer buffer;
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(QSize(side, side));
    generator.setViewBox(QRect(0, 0, side, side));
    generator.setTitle(title);
    QPainter painter(&generator);
    tarnel::PBXBrandMark::paintIcon(painter, side);
    painter.end();
    // The generator gives the size in millimetres; icon themes measure in pixels.
    QString text = QString::fromUtf8(buffer.data());
    text.replace(QRegularExpression(QStringLiteral(R"(width="[0-9.]+mm" height="[0-9.]+mm")")),
        QStringLiteral(R"(width="%1" height="%1")").arg(side));
    return text.toUtf8();
}

QByteArray png(int side)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    tarnel::PBXBrandMark::iconImage(side).save(&buffer, "PNG");
    return buffer.data();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 4) {
        std::fprintf(stderr, "usage: tarnel-brandicon OUTPUT_DIR APP_ID SIDE...\n");
        return 2;
    }
    const QDir output(arguments.at(1));
    const QString id = arguments.at(2);
    bool written = writeIfChanged(output.filePath(id + QStringLiteral(".svg")), svg(QStringLiteral("Tarnel")));
    for (const QString &argument : arguments.mid(3)) {
        bool number = false;
        const int side = argument.toInt(&number);
        if (!number || side < 1 || side > 1024) {
            std::fprintf(stderr, "tarnel-brandicon: not a size: %s\n", qPrintable(argument));
            return 2;
        }
        const QString name = QStringLiteral("hicolor/%1x%1/apps/%2.png").arg(side).arg(id);
        written = writeIfChanged(output.filePath(name), png(side)) && written;
    }
    if (!written) {
        std::fprintf(stderr, "tarnel-brandicon: cannot write to %s\n", qPrintable(output.path()));
        return 1;
    }
    return 0;
}
