#include "account/avatarphoto.h"

#include "common/json.h"
#include "common/phoneerror.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QPainter>
#include <QStringList>
#include <QtPlugin>

#include <algorithm>
#include <cmath>

// The HEIC and HEIF reader (account/heif), registered with Qt's image readers wherever photos are read.
Q_IMPORT_PLUGIN(TarnelHeifPlugin)

namespace tarnel::avatarphoto {

namespace {

PhoneError unreadable()
{
    return PhoneError(QStringLiteral("No se pudo leer la imagen. Prueba con JPG o PNG."));
}

PhoneError unprocessable()
{
    return PhoneError(QStringLiteral("No se pudo procesar la imagen."));
}

PhoneError tooLarge()
{
    return PhoneError(QStringLiteral("La imagen es demasiado grande (más de %1 megapíxeles). Prueba con una foto "
                                     "más pequeña.")
                          .arg(maxPixels / 1'000'000));
}

PhoneError tooLargeToDecodeWhole()
{
    return PhoneError(QStringLiteral("La imagen es demasiado grande para su formato (más de %1 megapíxeles). "
                                     "Prueba con JPG o con una foto más pequeña.")
                          .arg(maxDecodedPixels / 1'000'000));
}

// The formats whose reader decodes straight at a requested smaller size. Others (Qt's PNG reader among them)
// take the size too but decode the whole picture first and reduce it afterwards.
bool decodesReduced(const QByteArray &format)
{
    return format == "jpeg" || format == "jpg" || format == "svg" || format == "svgz";
}

// Process-wide: written once on the main thread as the application starts, before a worker may read a picture.
void limitImageAllocation()
{
    QImageReader::setAllocationLimit(maxAllocationMegabytes);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(limitImageAllocation)

QRect centredSquare(int width, int height)
{
    const int s = std::min(width, height);
    return QRect((width - s) / 2, (height - s) / 2, s, s);
}

QSize decodedSize(const QSize &size)
{
    const qint64 pixels = qint64(size.width()) * size.height();
    const int shortSide = std::min(size.width(), size.height());
    const double scale = std::min({1.0, double(decodedShortSide) / shortSide,
        std::sqrt(double(maxDecodedPixels) / double(std::max<qint64>(pixels, 1)))});
    if (scale >= 1.0)
        return size;
    return QSize(std::max(1, int(size.width() * scale)), std::max(1, int(size.height() * scale)));
}

Photo prepare(const QString &path)
{
    QImageReader reader(path);
    // Photos from phones carry their orientation apart from their pixels.
    reader.setAutoTransform(true);
    // The size comes from the file's header, before anything is decoded; a format that cannot tell it is refused.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        throw unreadable();
    const qint64 pixels = qint64(size.width()) * size.height();
    if (pixels > maxPixels)
        throw tooLarge();
    const QSize decoded = decodedSize(size);
    if (decoded != size) {
        if (pixels > maxDecodedPixels && !decodesReduced(reader.format()))
            throw tooLargeToDecodeWhole();
        // A reader that reduces after decoding still does it more smoothly than the redraw below.
        if (reader.supportsOption(QImageIOHandler::ScaledSize))
            reader.setScaledSize(decoded);
    }
    QImage source = reader.read();
    if (source.isNull())
        throw unreadable();

    const QRect square = centredSquare(source.width(), source.height());
    if (square.isEmpty())
        throw unprocessable();
    QImage image(side, side, QImage::Format_RGB32);
    if (image.isNull())
        throw unprocessable();
    // Transparent areas of the source become white in the opaque result.
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawImage(QRect(0, 0, side, side), source, square);
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "JPEG", jpegQuality) || jpeg.isEmpty())
        throw unprocessable();
    return {image, jpeg};
}

QString chooserFilter()
{
    QStringList patterns;
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        patterns.append(QStringLiteral("*.") + QString::fromLatin1(format));
    patterns.sort();
    patterns.removeDuplicates();
    return QStringLiteral("Imágenes (%1)").arg(patterns.join(u' '));
}

QByteArray uploadBody(const QByteArray &jpeg)
{
    return json::Writer()
        .add("image", QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg.toBase64()))
        .value()
        .serialize();
}

} // namespace tarnel::avatarphoto
