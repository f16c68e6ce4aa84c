#pragma once

// The profile photo as it is sent: a picture file read with a size cap, cut to its centred square, redrawn at
// 256 × 256 without alpha and encoded as JPEG, then wrapped in the upload body.
//
// Reading a photo of a current phone takes a while: prepare() may run on any thread (it uses no widget), and
// the account page runs it on a worker so that the window never waits for it.

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

namespace tarnel::avatarphoto {

inline constexpr int side = 256;
inline constexpr int jpegQuality = 86;
// Pictures claiming more are refused before anything is decoded (phones take up to about 200 megapixels).
inline constexpr qint64 maxPixels = 250'000'000;
// What is decoded stays near this, so that a huge or hostile file cannot exhaust memory. Only JPEG (and a vector
// picture) decodes straight at a reduced size, which the 256-pixel result never misses; every other format
// (PNG, HEIC, WebP, GIF, BMP, ...) decodes whole, and a picture of such a format above this is refused.
inline constexpr qint64 maxDecodedPixels = 16'000'000;
// A picture is decoded with its short side at most this long: four times the result is plenty for a smooth
// reduction, and JPEG then decodes at an eighth or a quarter of its size, which is much faster.
inline constexpr int decodedShortSide = 1024;
// Qt's image readers allocate no picture above this; set for the whole process as the application starts,
// before any thread reads a picture.
inline constexpr int maxAllocationMegabytes = 256;

struct Photo {
    // side × side, opaque.
    QImage image;
    QByteArray jpeg;
};

// The centred square of a w × h picture, halves rounded down.
QRect centredSquare(int width, int height);

// The size a w × h picture is decoded at: itself when its short side is at most decodedShortSide and it has at
// most maxDecodedPixels, else scaled down until both hold, aspect kept.
QSize decodedSize(const QSize &size);

// Reads, crops, redraws and encodes the file. Throws PhoneError "No se pudo leer la imagen. Prueba con JPG o
// PNG." when the file is no picture this system decodes (or its pixels cannot be read), a sentence of its own for
// a picture above maxPixels or, in a format that only decodes whole, above maxDecodedPixels, and "No se pudo
// procesar la imagen." when a later step fails.
Photo prepare(const QString &path);

// The file chooser's filter: every picture format this program reads.
QString chooserFilter();

// {"image": "data:image/jpeg;base64,..."}.
QByteArray uploadBody(const QByteArray &jpeg);

} // namespace tarnel::avatarphoto
