/*
 * Paints a card's blurred silhouette beneath it. paint() asks the shape cache for a picture keyed
 * by the card's size, the blur, the corner radius and the colour; building one draws the shape in
 * alpha, blurs it and tints it. The offset only moves the finished picture, so it stays out of the
 * key.
 */
#include "app/softshadow.h"

#include "app/shapecache.h"

#include <QPaintDevice>
#include <QPainter>

#include <cmath>

namespace tarnel {

namespace {

// One pass of a box blur of `radius` pixels along rows (or columns) of an 8-bit alpha image.
void boxBlur(QImage &image, int radius, bool rows)
{
    const int lines = rows ? image.height() : image.width();
    const int length = rows ? image.width() : image.height();
    const int window = 2 * radius + 1;
    // The line is copied first, because results overwrite the image while the sum still needs the
    // old values behind the current pixel.
    QVector<int> source(length);
    for (int line = 0; line < lines; ++line) {
        const auto at = [&](int i) -> uchar & { return rows ? image.scanLine(line)[i] : image.scanLine(i)[line]; };
        for (int i = 0; i < length; ++i)
            source[i] = at(i);
        // The sum slides along the line, adding the pixel that enters and dropping the one that
        // leaves, so the cost per pixel does not grow with the radius. Pixels beyond the ends
        // count as 0. With radius 1, a lone 255 among zeros becomes 85, 85, 85.
        int sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < length) ? source[i] : 0;
        for (int i = 0; i < length; ++i) {
            at(i) = uchar(sum / window);
            const int leaving = i - radius;
            const int entering = i + radius + 1;
            sum += (entering < length ? source[entering] : 0) - (leaving >= 0 ? source[leaving] : 0);
        }
    }
}

} // namespace

QMargins SoftShadow::margins() const
{
    // The offset takes room from one side and adds it to the other: blur 12 with offset (0, 4)
    // gives 12 left, 8 top, 12 right and 16 bottom.
    const int spread = int(std::ceil(blur));
    return QMargins(int(std::ceil(spread - offset.x())), int(std::ceil(spread - offset.y())),
        int(std::ceil(spread + offset.x())), int(std::ceil(spread + offset.y())));
}

void SoftShadow::paint(QPainter &painter, const QRectF &card) const
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSizeF size(card.width() + 2 * blur, card.height() + 2 * blur);
    const QString key = QStringLiteral("shadow %1x%2 %3 %4 %5")
                            .arg(card.width())
                            .arg(card.height())
                            .arg(blur)
                            .arg(radius)
                            .arg(colour.name(QColor::HexArgb));
    const QImage picture = cachedShape(key, size, dpr, [&](QPainter &target) {
        // The card's shape in alpha, blurred three times with a box of a third of the spread: close to a
        // Gaussian whose edge fades out where the spread ends.
        QImage alpha(
            QSize(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr))), QImage::Format_Alpha8);
        alpha.fill(0);
        {
            QPainter shape(&alpha);
            shape.setRenderHint(QPainter::Antialiasing);
            shape.scale(dpr, dpr);
            shape.setPen(Qt::NoPen);
            shape.setBrush(Qt::black);
            shape.drawRoundedRect(QRectF(QPointF(blur, blur), card.size()), radius, radius);
        }
        // In device pixels: blur 12 at a ratio of 2 gives a box radius of 8, and three passes
        // reach 24, the whole spread.
        const int box = std::max(1, int(std::lround(blur * dpr / 3)));
        for (int pass = 0; pass < 3; ++pass) {
            boxBlur(alpha, box, true);
            boxBlur(alpha, box, false);
        }
        QImage tinted(alpha.size(), QImage::Format_ARGB32_Premultiplied);
        tinted.fill(Qt::transparent);
        QPainter tint(&tinted);
        tint.drawImage(0, 0, alpha);
        // SourceIn scales the colour by the alpha already there, so a half-opaque colour gives a
        // shadow at most half opaque.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(tinted.rect(), colour);
        tint.end();
        // Set only now, since the tinting above works in device pixels.
        tinted.setDevicePixelRatio(dpr);
        target.drawImage(QPointF(0, 0), tinted);
    });
    painter.drawImage(card.topLeft() + offset - QPointF(blur, blur), picture);
}

} // namespace tarnel
