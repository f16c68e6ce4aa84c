// Preparing a profile photo from a current phone: a 16 MP PNG (the largest PNG read, as PNG decodes whole) and
// 48 MP and 108 MP JPEG photos (which decode at a reduced size), each read, cut to its square and encoded at
// 256 × 256 as the upload sends it; and how soon a 36 MP PNG is refused. Printed beside the reference of decoding
// the 36 MP PNG whole, as the page did before it refused large pictures that decode whole. The page runs the
// preparation on a worker thread, so none of this time is spent on the main thread. Medians of three runs, wall
// time.

#include "account/avatarphoto.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace tarnel;

namespace {

// A photo-like picture: smooth gradients with fine noise, so the encoders work as on a real photo.
QString photo(const QTemporaryDir &dir, const QString &name, QSize size, const char *format, int quality)
{
    QImage image(size, QImage::Format_RGB888);
    quint32 noise = 12345;
    for (int y = 0; y < size.height(); ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < size.width(); ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int jitter = int(noise >> 29);
            line[3 * x] = uchar((x * 255 / size.width() + jitter) & 0xFF);
            line[3 * x + 1] = uchar((y * 255 / size.height() + jitter) & 0xFF);
            line[3 * x + 2] = uchar(((x + y) * 128 / (size.width() + size.height()) + jitter) & 0xFF);
        }
    }
    const QString path = dir.filePath(name);
    image.save(path, format, quality);
    return path;
}

double medianMilliseconds(const std::function<void()> &work)
{
    QList<double> runs;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        work();
        runs << timer.nsecsElapsed() / 1e6;
    }
    std::sort(runs.begin(), runs.end());
    return runs.at(1);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QImageReader::setAllocationLimit(0);
    QTemporaryDir dir;
    const QString png16 = photo(dir, QStringLiteral("16mp.png"), QSize(4608, 3456), "PNG", 80);
    const QString png36 = photo(dir, QStringLiteral("36mp.png"), QSize(6960, 5220), "PNG", 80);
    const QString jpeg48 = photo(dir, QStringLiteral("48mp.jpg"), QSize(8000, 6000), "JPEG", 90);
    const QString jpeg108 = photo(dir, QStringLiteral("108mp.jpg"), QSize(12000, 9000), "JPEG", 90);

    const double whole = medianMilliseconds([&] {
        QImageReader reader(png36);
        const QImage image = reader.read();
        const QImage scaled = image.scaled(256, 256, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        Q_UNUSED(scaled);
    });
    std::printf("36 MP PNG (%.1f MB) decoded whole, as before: %.0f ms\n", QFileInfo(png36).size() / 1e6, whole);
    for (const auto &[label, path] :
        {std::pair{"16 MP PNG", png16}, {"48 MP JPEG", jpeg48}, {"108 MP JPEG", jpeg108}}) {
        const double prepared = medianMilliseconds([&] {
            const avatarphoto::Photo photo = avatarphoto::prepare(path);
            Q_UNUSED(photo);
        });
        std::printf("%s (%.1f MB) prepared for upload: %.0f ms (on a worker; main thread: none)\n", label,
            QFileInfo(path).size() / 1e6, prepared);
    }
    bool refused = false;
    const double refusal = medianMilliseconds([&] {
        try {
            avatarphoto::prepare(png36);
        } catch (const std::exception &) {
            refused = true;
        }
    });
    std::printf("36 MP PNG refused as too large: %s, in %.1f ms\n", refused ? "yes" : "NO", refusal);
    return refused ? 0 : 1;
}
