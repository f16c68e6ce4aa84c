#include "account/avatarphoto.h"

#include "common/json.h"
#include "common/phoneerror.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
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
                                     "Prueba con JPG o PNG, o con una foto más pequeña.")
                          .arg(maxDecodedPixels / 1'000'000));
}

PhoneError damaged()
{
    return PhoneError(QStringLiteral("La imagen está dañada o incompleta. Prueba con otra foto."));
}

} // namespace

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
    reader.setAllocationLimit(maxAllocationMegabytes);
    // Photos from phones carry their orientation apart from their pixels.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        throw unreadable();
    if (qint64(size.width()) * size.height() > maxPixels)
        throw tooLarge();
    const QSize decoded = decodedSize(size);
    if (decoded != size) {
        // JPEG and PNG decode straight to the smaller size. Other formats (GIF, BMP, WebP) decode whole, which
        // the decode cap still bounds; past it such a picture is refused.
        if (reader.supportsOption(QImageIOHandler::ScaledSize))
            reader.setScaledSize(decoded);
        else if (qint64(size.width()) * size.height() > maxDecodedPixels)
            throw tooLargeToDecodeWhole();
    }
    QImage source = reader.read();
    if (source.isNull())
        throw damaged();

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

QByteArray uploadBody(const QByteArray &jpeg)
{
    return json::Writer()
        .add("image", QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg.toBase64()))
        .value()
        .serialize();
}

} // namespace tarnel::avatarphoto
