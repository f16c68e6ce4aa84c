// The profile photo pipeline: decoding with a size cap, the centred square, the 256 × 256 opaque JPEG and the
// upload body; HEIC photos, as current phones take them, read by the program's own reader over libheif (no Qt
// plug-in reads them here), with their size known before decoding.

#include "account/avatarphoto.h"
#include "common/phoneerror.h"
#include "support/workbookzip.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>

using namespace tarnel;

namespace {

const QString unreadable = QStringLiteral("No se pudo leer la imagen. Prueba con JPG o PNG.");

// A real PNG whose header claims `width` × `height`: a decoder that trusted it would allocate that much.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    QImage small(4, 4, QImage::Format_RGB32);
    small.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "PNG");
    // Signature (8), IHDR length (4), "IHDR" (4), width, height, ..., CRC over "IHDR" and its 13 data bytes.
    qToBigEndian(width, png.data() + 16);
    qToBigEndian(height, png.data() + 20);
    qToBigEndian(tarnel::testing::crc32(png.mid(12, 17)), png.data() + 29);
    return png;
}

// A two-colour palette picture, red on the left half and blue on the right, in `format`: a byte a pixel, cheap
// to make at any size. Empty when it could not be written.
QByteArray palettePicture(QSize size, const char *format)
{
    QImage image(size, QImage::Format_Indexed8);
    image.setColorTable({QColor(220, 0, 0).rgb(), QColor(0, 0, 220).rgb()});
    image.fill(0);
    const int half = size.width() / 2;
    for (int y = 0; y < size.height(); ++y)
        std::memset(image.scanLine(y) + half, 1, size.width() - half);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, format))
        return {};
    return bytes;
}

// A GIF (which Qt only reads) of `size`, red on the left half, blue on the right: 9-bit codes with a clear
// code often enough that the decoder's table never widens them.
QByteArray gifPicture(QSize size)
{
    QByteArray out("GIF89a");
    const auto u16 = [&out](int value) {
        out.append(char(value & 0xff));
        out.append(char((value >> 8) & 0xff));
    };
    u16(size.width());
    u16(size.height());
    // A global table of 256 colours.
    out.append(char(0xF7));
    out.append(char(0));
    out.append(char(0));
    for (int i = 0; i < 256; ++i) {
        const QColor colour = i == 0 ? QColor(220, 0, 0) : i == 1 ? QColor(0, 0, 220) : QColor(Qt::black);
        out.append(char(colour.red()));
        out.append(char(colour.green()));
        out.append(char(colour.blue()));
    }
    out.append(',');
    u16(0);
    u16(0);
    u16(size.width());
    u16(size.height());
    out.append(char(0));
    out.append(char(8));
    QByteArray data;
    quint32 bits = 0;
    int count = 0;
    const auto code = [&](quint32 value) {
        bits |= value << count;
        for (count += 9; count >= 8; count -= 8, bits >>= 8)
            data.append(char(bits & 0xff));
    };
    constexpr quint32 clear = 256;
    constexpr quint32 end = 257;
    int run = 0;
    code(clear);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x, ++run) {
            if (run == 250) {
                code(clear);
                run = 0;
            }
            code(x < size.width() / 2 ? 0 : 1);
        }
    }
    code(end);
    if (count > 0)
        data.append(char(bits & 0xff));
    for (qsizetype i = 0; i < data.size(); i += 255) {
        const QByteArray block = data.mid(i, 255);
        out.append(char(block.size()));
        out.append(block);
    }
    out.append(char(0));
    out.append(';');
    return out;
}

// A HEIC picture whose left half is red and right half blue, encoded with libheif and to be shown turned as
// `orientation` says; empty when it cannot encode.
QByteArray heicPicture(int width, int height, heif_orientation orientation = heif_orientation_normal)
{
    heif_image *image = nullptr;
    if (heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code
        != heif_error_Ok)
        return {};
    heif_image_add_plane(image, heif_channel_interleaved, width, height, 8);
    int stride = 0;
    uint8_t *pixels = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            uint8_t *p = pixels + qsizetype(row) * stride + column * 3;
            const bool left = column < width / 2;
            p[0] = left ? 220 : 0;
            p[1] = 0;
            p[2] = left ? 0 : 220;
        }
    }
    heif_context *context = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    QByteArray bytes;
    heif_encoding_options *options = heif_encoding_options_alloc();
    options->image_orientation = orientation;
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok) {
        heif_encoder_set_lossy_quality(encoder, 90);
        // Two flat colours need no search for a good encoding: a large test picture is made in a moment.
        heif_encoder_set_parameter(encoder, "preset", "ultrafast");
        if (heif_context_encode_image(context, image, encoder, options, nullptr).code == heif_error_Ok) {
            heif_writer writer{1, [](heif_context *, const void *data, size_t size, void *out) {
                                   static_cast<QByteArray *>(out)->append(
                                       static_cast<const char *>(data), qsizetype(size));
                                   return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                               }};
            heif_context_write(context, &writer, &bytes);
        }
        heif_encoder_release(encoder);
    }
    heif_encoding_options_free(options);
    heif_context_free(context);
    heif_image_release(image);
    return bytes;
}

// A picture in memory that notes the most any read asked of it at once.
class RecordingBuffer : public QBuffer {
public:
    using QBuffer::QBuffer;
    qint64 largestRead = 0;

protected:
    qint64 readData(char *data, qint64 length) override
    {
        largestRead = std::max(largestRead, length);
        return QBuffer::readData(data, length);
    }
};

} // namespace

class TestAvatarPhoto : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(bytes);
        return path;
    }

    // A picture whose left half is red and right half blue (top half green when `bands` is vertical).
    QString picture(const QString &name, int width, int height, const char *format, bool alpha = false)
    {
        QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        image.fill(alpha ? QColor(0, 0, 0, 0) : QColor(Qt::white));
        QPainter painter(&image);
        painter.fillRect(QRect(0, 0, width / 2, height), QColor(220, 0, 0));
        painter.fillRect(QRect(width / 2, 0, width - width / 2, height), QColor(0, 0, 220));
        painter.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return write(name, bytes);
    }

    static QString tooLargeForFormat()
    {
        return QStringLiteral("La imagen es demasiado grande para su formato (más de 16 megapíxeles). Prueba con "
                              "JPG o con una foto más pequeña.");
    }

private Q_SLOTS:
    // The readers' allocation limit stands from the application's start, before any picture is read: a worker
    // reading a photo never writes it while another thread reads it.
    void allocationLimitIsSetAtStart()
    {
        QCOMPARE(QImageReader::allocationLimit(), avatarphoto::maxAllocationMegabytes);
    }

    void centredSquare_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("square");
        QTest::newRow("300×200") << QSize(300, 200) << QRect(50, 0, 200, 200);
        QTest::newRow("301×200") << QSize(301, 200) << QRect(50, 0, 200, 200);
        QTest::newRow("200×301") << QSize(200, 301) << QRect(0, 50, 200, 200);
        QTest::newRow("square") << QSize(64, 64) << QRect(0, 0, 64, 64);
        QTest::newRow("1×1") << QSize(1, 1) << QRect(0, 0, 1, 1);
    }

    void centredSquare()
    {
        QFETCH(QSize, size);
        QFETCH(QRect, square);
        QCOMPARE(avatarphoto::centredSquare(size.width(), size.height()), square);
    }

    void picturesBecomeOpaqueJpegSquares_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("alpha");
        QTest::newRow("JPEG landscape") << "JPEG" << QSize(300, 200) << false;
        QTest::newRow("PNG portrait") << "PNG" << QSize(200, 301) << false;
        // Read through Qt's image-format plug-ins, a run-time dependency of the package.
        QTest::newRow("WebP") << "WEBP" << QSize(300, 200) << false;
        QTest::newRow("PNG with transparency") << "PNG" << QSize(400, 400) << true;
        QTest::newRow("tiny") << "PNG" << QSize(3, 2) << false;
        QTest::newRow("large") << "JPEG" << QSize(3000, 1000) << false;
    }

    void picturesBecomeOpaqueJpegSquares()
    {
        QFETCH(QString, format);
        QFETCH(QSize, size);
        QFETCH(bool, alpha);
        const QString path = picture(QStringLiteral("photo.") + format.toLower(), size.width(), size.height(),
            format.toLatin1().constData(), alpha);
        const avatarphoto::Photo photo = avatarphoto::prepare(path);
        QCOMPARE(photo.image.size(), QSize(256, 256));
        QVERIFY(!photo.image.hasAlphaChannel());
        QVERIFY(photo.jpeg.startsWith("\xFF\xD8"));
        QBuffer buffer(const_cast<QByteArray *>(&photo.jpeg));
        QImageReader reader(&buffer, "JPEG");
        QCOMPARE(reader.size(), QSize(256, 256));
        // The centre of a two-coloured picture stays in the middle: red on the left, blue on the right.
        const QColor left = photo.image.pixelColor(40, 128);
        const QColor right = photo.image.pixelColor(215, 128);
        if (!alpha) {
            QVERIFY2(left.red() > 150 && left.blue() < 80, qPrintable(left.name()));
            QVERIFY2(right.blue() > 150 && right.red() < 80, qPrintable(right.name()));
        } else {
            // Transparent areas have a colour of their own in the opaque result: white.
            QCOMPARE(photo.image.pixelColor(128, 128).alpha(), 255);
        }
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        const QString tooLarge = QStringLiteral(
            "La imagen es demasiado grande (más de 250 megapíxeles). Prueba con una foto más pequeña.");
        QTest::newRow("text file") << QByteArray("esto no es una imagen\n") << "notes.png" << unreadable;
        QTest::newRow("empty file") << QByteArray() << "empty.jpg" << unreadable;
        QTest::newRow("truncated header") << QByteArray("\x89PNG\r\n\x1a\n", 8) << "cut.png" << unreadable;
        // A picture's header claiming more than any camera takes is refused before anything is decoded.
        QTest::newRow("huge claimed size") << pngClaiming(60000, 60000) << "huge.png" << tooLarge;
        QTest::newRow("one wide row") << pngClaiming(1u << 30, 1) << "wide.png" << unreadable;
        // Within the cap, but its pixels are not there.
        QTest::newRow("pixels missing") << pngClaiming(3000, 2000) << "missing.png" << unreadable;
        // A format that decodes whole is refused by its header's size alone.
        QTest::newRow("pixels missing above the cap")
            << pngClaiming(9000, 6000) << "missing.png" << tooLargeForFormat();
    }

    void refusals()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QFETCH(QString, message);
        const QString path = write(name, bytes);
        try {
            avatarphoto::prepare(path);
            QFAIL("accepted");
        } catch (const PhoneError &e) {
            QCOMPARE(e.message(), message);
        }
    }

    void decodedSizeStaysUnderTheCap_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("reduced");
        QTest::newRow("small") << QSize(1280, 960) << false;
        QTest::newRow("short side at the limit") << QSize(4000, 1024) << false;
        QTest::newRow("12 MP") << QSize(4000, 3000) << true;
        QTest::newRow("48 MP") << QSize(8000, 6000) << true;
        QTest::newRow("long panorama") << QSize(40000, 1100) << true;
        QTest::newRow("108 MP") << QSize(12000, 9000) << true;
        QTest::newRow("200 MP portrait") << QSize(12240, 16320) << true;
    }

    void decodedSizeStaysUnderTheCap()
    {
        QFETCH(QSize, size);
        QFETCH(bool, reduced);
        const QSize decoded = avatarphoto::decodedSize(size);
        QVERIFY(qint64(decoded.width()) * decoded.height() <= avatarphoto::maxDecodedPixels);
        QVERIFY(std::min(decoded.width(), decoded.height()) <= avatarphoto::decodedShortSide);
        // Never below what the 256-pixel result needs.
        QVERIFY(std::min(decoded.width(), decoded.height()) >= std::min({size.width(), size.height(), 256}));
        QCOMPARE(decoded != size, reduced);
        // The picture keeps its shape, so the centred square is the same part of it.
        const double shape = double(decoded.width()) / decoded.height() / (double(size.width()) / size.height());
        QVERIFY(qAbs(shape - 1) < 0.01);
    }

    void largePhotosAreAccepted_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("48 MP landscape") << QSize(8000, 6000);
        QTest::newRow("64 MP portrait") << QSize(6928, 9240);
    }

    void largePhotosAreAccepted()
    {
        QFETCH(QSize, size);
        // A large JPEG, which decodes at a reduced size; cheap to make from a palette picture.
        const QByteArray jpeg = palettePicture(size, "JPEG");
        QVERIFY(!jpeg.isEmpty());
        const avatarphoto::Photo photo = avatarphoto::prepare(write(QStringLiteral("large.jpg"), jpeg));
        QCOMPARE(photo.image.size(), QSize(256, 256));
        QVERIFY(photo.image.pixelColor(40, 128).red() > 150);
        QVERIFY(photo.image.pixelColor(215, 128).blue() > 150);
    }

    // Formats that cannot decode at a reduced size decode whole up to the decode cap, and above it are refused,
    // saying so, before anything is decoded. Qt's PNG reader takes a smaller size but decodes whole first.
    void formatsThatDecodeWhole_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("alpha");
        QTest::addColumn<QString>("message");
        QTest::newRow("GIF 1920×1080") << "GIF" << QSize(1920, 1080) << false << QString();
        QTest::newRow("BMP 1920×1080") << "BMP" << QSize(1920, 1080) << false << QString();
        QTest::newRow("BMP at the cap") << "BMP" << QSize(4000, 4000) << false << QString();
        QTest::newRow("BMP above the cap") << "BMP" << QSize(5000, 4000) << false << tooLargeForFormat();
        QTest::newRow("PNG at the cap") << "PNG" << QSize(4000, 4000) << false << QString();
        QTest::newRow("PNG 48 MP") << "PNG" << QSize(8000, 6000) << false << tooLargeForFormat();
        // Four bytes a pixel once decoded, where a palette picture takes one.
        QTest::newRow("PNG with alpha above the cap") << "PNG" << QSize(5000, 4000) << true << tooLargeForFormat();
    }

    void formatsThatDecodeWhole()
    {
        QFETCH(QString, format);
        QFETCH(QSize, size);
        QFETCH(bool, alpha);
        QFETCH(QString, message);
        const QString name = QStringLiteral("photo.") + format.toLower();
        QString path;
        if (alpha) {
            path = picture(name, size.width(), size.height(), "PNG", true);
            QVERIFY(QImageReader(path).imageFormat() == QImage::Format_ARGB32);
        } else {
            const QByteArray bytes
                = format == u"GIF" ? gifPicture(size) : palettePicture(size, format.toLatin1().constData());
            QVERIFY(!bytes.isEmpty());
            path = write(name, bytes);
        }
        if (format != u"PNG")
            QVERIFY(!QImageReader(path).supportsOption(QImageIOHandler::ScaledSize));
        try {
            const avatarphoto::Photo photo = avatarphoto::prepare(path);
            QVERIFY2(message.isEmpty(), "accepted");
            QCOMPARE(photo.image.size(), QSize(256, 256));
            QVERIFY(photo.image.pixelColor(40, 128).red() > 150);
            QVERIFY(photo.image.pixelColor(215, 128).blue() > 150);
        } catch (const PhoneError &e) {
            QCOMPARE(e.message(), message);
        }
    }

    // The chooser offers every picture this program reads, not a fixed few.
    void chooserOffersEveryReadableFormat()
    {
        const QString filter = avatarphoto::chooserFilter();
        const QString opening = QStringLiteral("Imágenes (");
        QVERIFY2(filter.startsWith(opening) && filter.endsWith(u')'), qPrintable(filter));
        const QStringList offered = filter.mid(opening.size(), filter.size() - opening.size() - 1).split(u' ');
        QStringList readable;
        for (const QByteArray &format : QImageReader::supportedImageFormats())
            readable.append(QStringLiteral("*.") + QString::fromLatin1(format));
        for (const QString &pattern : std::as_const(readable))
            QVERIFY2(offered.contains(pattern), qPrintable(pattern));
        QCOMPARE(offered.size(), readable.size());
        for (const char *format : {"jpg", "jpeg", "png", "heic", "heif", "webp", "tif", "ico"})
            QVERIFY2(offered.contains(QStringLiteral("*.") + QLatin1String(format)), format);
    }

    void missingFile()
    {
        QVERIFY_THROWS_EXCEPTION(PhoneError, avatarphoto::prepare(m_dir.filePath(QStringLiteral("nothing.jpg"))));
    }

    void uploadBody()
    {
        // 34 bytes: not a multiple of three, so the encoding ends in padding.
        static constexpr char bytes[] = "\xFF\xD8\xFF\xE0 some bytes that need padding.";
        const QByteArray jpeg(bytes, sizeof bytes - 1);
        const QJsonObject body = QJsonDocument::fromJson(avatarphoto::uploadBody(jpeg)).object();
        QCOMPARE(body.size(), 1);
        const QString image = body.value("image").toString();
        QVERIFY(image.startsWith(QStringLiteral("data:image/jpeg;base64,")));
        QVERIFY(!image.contains(u'\n'));
        QCOMPARE(QByteArray::fromBase64(image.mid(23).toLatin1()), jpeg);
    }

    void heicPhotoBecomesTheSquare_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QString>("message");
        QTest::newRow("small") << QSize(300, 200) << "photo.heic" << int(heif_orientation_normal) << QString();
        // Larger than what is decoded: reduced after decoding, as libheif decodes nothing smaller.
        QTest::newRow("phone photo") << QSize(2016, 1512) << "IMG_0001.HEIC" << int(heif_orientation_normal)
                                     << QString();
        // The name does not decide: the file's own brand does.
        QTest::newRow("named otherwise") << QSize(240, 320) << "foto.heif" << int(heif_orientation_normal) << QString();
        // Held on its side, as a phone held upright stores it: shown turned, its left half on top.
        QTest::newRow("turned a quarter")
            << QSize(300, 200) << "upright.heic" << int(heif_orientation_rotate_90_cw) << QString();
        // A sound picture that only decodes whole, above the decode cap: too large, not damaged.
        QTest::newRow("above the cap") << QSize(4160, 4000) << "large.heic" << int(heif_orientation_normal)
                                       << tooLargeForFormat();
    }
    void heicPhotoBecomesTheSquare()
    {
        QFETCH(QSize, size);
        QFETCH(QString, name);
        QFETCH(int, orientation);
        QFETCH(QString, message);
        if (!heif_have_encoder_for_format(heif_compression_HEVC))
            QSKIP("libheif has no HEVC encoder here to make the test pictures");
        const QByteArray bytes = heicPicture(size.width(), size.height(), heif_orientation(orientation));
        QVERIFY(!bytes.isEmpty());
        const QString path = write(name, bytes);
        const bool turned = orientation == heif_orientation_rotate_90_cw;
        QImageReader reader(path);
        QCOMPARE(reader.format(), QByteArray("heic"));
        QCOMPARE(reader.size(), turned ? size.transposed() : size);
        if (!message.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(PhoneError, avatarphoto::prepare(path));
            try {
                avatarphoto::prepare(path);
            } catch (const PhoneError &e) {
                QCOMPARE(e.message(), message);
            }
            return;
        }
        const avatarphoto::Photo photo = avatarphoto::prepare(path);
        QCOMPARE(photo.image.size(), QSize(avatarphoto::side, avatarphoto::side));
        QVERIFY(photo.jpeg.startsWith("\xFF\xD8"));
        const QColor first = turned ? photo.image.pixelColor(128, 40) : photo.image.pixelColor(40, 128);
        const QColor second = turned ? photo.image.pixelColor(128, 215) : photo.image.pixelColor(215, 128);
        QVERIFY2(first.red() > 150 && first.blue() < 80, qPrintable(first.name()));
        QVERIFY2(second.blue() > 150 && second.red() < 80, qPrintable(second.name()));
    }

    // A HEIC file is read in its own size: no reader reserves more than the file holds.
    void heicIsReadInItsOwnSize()
    {
        if (!heif_have_encoder_for_format(heif_compression_HEVC))
            QSKIP("libheif has no HEVC encoder here to make the test pictures");
        QByteArray bytes = heicPicture(300, 200);
        QVERIFY(!bytes.isEmpty());
        RecordingBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QImageReader reader(&buffer);
        QCOMPARE(reader.size(), QSize(300, 200));
        QVERIFY(!reader.read().isNull());
        // What a buffered read asks at least, or the file's own size.
        QVERIFY2(buffer.largestRead <= std::max<qint64>(bytes.size(), 64 * 1024),
            qPrintable(QString::number(buffer.largestRead)));
    }

    // A file above what any photo holds is refused from its length, before a byte of it is read or decoded.
    void oversizedHeicFileIsRefused()
    {
        if (!heif_have_encoder_for_format(heif_compression_HEVC))
            QSKIP("libheif has no HEVC encoder here to make the test pictures");
        const QString path = write(QStringLiteral("huge.heic"), heicPicture(300, 200));
        {
            QFile file(path);
            // Sparse: the disk is not filled.
            QVERIFY(file.resize(256 * 1024 * 1024 + 1));
        }
        QCOMPARE(QImageReader(path).format(), QByteArray("heic"));
        try {
            avatarphoto::prepare(path);
            QFAIL("accepted");
        } catch (const PhoneError &e) {
            QCOMPARE(e.message(), unreadable);
        }
    }

    // A HEIC file cut short is refused with a sentence, not taken as a picture.
    void truncatedHeicIsRefused()
    {
        if (!heif_have_encoder_for_format(heif_compression_HEVC))
            QSKIP("libheif has no HEVC encoder here to make the test pictures");
        const QByteArray bytes = heicPicture(300, 200);
        QVERIFY(bytes.size() > 400);
        const QString path = write(QStringLiteral("cut.heic"), bytes.left(bytes.size() / 2));
        try {
            avatarphoto::prepare(path);
            QFAIL("accepted");
        } catch (const PhoneError &e) {
            QVERIFY(!e.message().isEmpty());
        }
    }
};

QTEST_MAIN(TestAvatarPhoto)
#include "tst_avatarphoto.moc"
