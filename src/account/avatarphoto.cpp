#include "account/avatarphoto.h"

#include "common/json.h"
#include "common/phoneerror.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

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

} // namespace

QRect centredSquare(int width, int height)
{
    const int s = std::min(width, height);
    return QRect((width - s) / 2, (height - s) / 2, s, s);
}

Photo prepare(const QString &path)
{
    QImageReader reader(path);
    reader.setAllocationLimit(maxAllocationMegabytes);
    // Photos from phones carry their orientation apart from their pixels.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > maxPixels)
        throw unreadable();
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

QByteArray uploadBody(const QByteArray &jpeg)
{
    return json::Writer()
        .add("image", QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg.toBase64()))
        .value()
        .serialize();
}

} // namespace tarnel::avatarphoto
