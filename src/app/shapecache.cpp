/*
 * Renders a shape once into a transparent image at the screen's pixel ratio and afterwards hands
 * out shared copies of it. Two maps keep the pictures: one by text key with the ratio appended,
 * one by number within each ratio, so the two kinds of key never meet. A map found holding more
 * than 1000 pictures is emptied whole before the next one goes in.
 */
#include "app/shapecache.h"

#include <QHash>
#include <QPainter>

#include <cmath>

namespace tarnel {

namespace {

QImage drawShape(const QSizeF &size, qreal dpr, const std::function<void(QPainter &)> &draw)
{
    // Rounded up so that the last fraction of a pixel is not cut off: 10.5 points at a ratio of
    // 1.5 need 15.75 pixels and get 16.
    QImage image(QSize(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr))),
        QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    painter.end();
    return image;
}

// Appearances and screens come and go: a few hundred small pictures at most.
constexpr qsizetype kMostShapes = 1000;

QHash<quint64, QImage> &numbered(qreal dpr)
{
    static QHash<qreal, QHash<quint64, QImage>> byRatio;
    return byRatio[dpr];
}

} // namespace

QImage cachedShape(const QString &key, const QSizeF &size, qreal dpr, const std::function<void(QPainter &)> &draw)
{
    static QHash<QString, QImage> drawn;
    const QString fullKey = key + QStringLiteral(" @") + QString::number(dpr);
    const auto found = drawn.constFind(fullKey);
    if (found != drawn.constEnd())
        return *found;
    if (drawn.size() > kMostShapes)
        drawn.clear();
    return *drawn.insert(fullKey, drawShape(size, dpr, draw));
}

QImage findShape(quint64 key, qreal dpr)
{
    return numbered(dpr).value(key);
}

QImage keepShape(quint64 key, const QSizeF &size, qreal dpr, const std::function<void(QPainter &)> &draw)
{
    QHash<quint64, QImage> &drawn = numbered(dpr);
    if (drawn.size() > kMostShapes)
        drawn.clear();
    return *drawn.insert(key, drawShape(size, dpr, draw));
}

} // namespace tarnel
