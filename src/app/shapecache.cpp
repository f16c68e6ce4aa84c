#include "app/shapecache.h"

#include <QHash>
#include <QPainter>

#include <cmath>

namespace tarnel {

const QImage &cachedShape(
    const QString &key, const QSizeF &size, qreal dpr, const std::function<void(QPainter &)> &draw)
{
    static QHash<QString, QImage> drawn;
    const QString fullKey = key + QStringLiteral(" @") + QString::number(dpr);
    const auto found = drawn.constFind(fullKey);
    if (found != drawn.constEnd())
        return *found;
    // Appearances and screens come and go: a few hundred small pictures at most.
    if (drawn.size() > 1000)
        drawn.clear();
    QImage image(QSize(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr))),
        QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    painter.end();
    return *drawn.insert(fullKey, image);
}

} // namespace tarnel
