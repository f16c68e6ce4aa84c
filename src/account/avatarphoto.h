#pragma once

// The profile photo as it is sent: a picture file read with a size cap, cut to its centred square, redrawn at
// 256 × 256 without alpha and encoded as JPEG, then wrapped in the upload body.

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>

namespace tarnel::avatarphoto {

inline constexpr int side = 256;
inline constexpr int jpegQuality = 86;
// Larger pictures are refused before they are decoded, so that a huge or hostile file cannot exhaust memory.
inline constexpr qint64 maxPixels = 40'000'000;
inline constexpr int maxAllocationMegabytes = 256;

struct Photo {
    // side × side, opaque.
    QImage image;
    QByteArray jpeg;
};

// The centred square of a w × h picture, halves rounded down.
QRect centredSquare(int width, int height);

// Reads, crops, redraws and encodes the file. Throws PhoneError "No se pudo leer la imagen. Prueba con JPG o
// PNG." when the file is no picture this system decodes (or is too large), "No se pudo procesar la imagen."
// when a later step fails.
Photo prepare(const QString &path);

// {"image": "data:image/jpeg;base64,..."}.
QByteArray uploadBody(const QByteArray &jpeg);

} // namespace tarnel::avatarphoto
