#pragma once

// Small anti-aliased shapes drawn once and afterwards only copied, for animations that draw the same few shapes
// frame after frame (the brand mark's circles, the sign-in screen's level bars). Drawing such a shape costs far
// more than copying it, and the painter splits a large one across its worker threads, which an animation would
// wake on every frame. Main thread only.

#include <QImage>
#include <QSizeF>
#include <QString>

#include <functional>
#include <utility>

namespace tarnel {

// The picture of `size` points at `dpr` named `key` (which must say everything the drawing depends on: shape,
// measures, colours), drawn by `draw` on a transparent image the first time it is asked for. Returned as a
// shared copy: the cache may move or drop its own on the next insertion.
QImage cachedShape(const QString &key, const QSizeF &size, qreal dpr, const std::function<void(QPainter &)> &draw);

// The same, named by a number packed from everything the drawing depends on, for shapes looked up many times a
// frame: a text key costs more to build than the copy it saves. Each caller's keys carry a tag of their own in the
// top 8 bits.
// findShape is null when the shape was never drawn (or dropped).
QImage findShape(quint64 key, qreal dpr);
QImage keepShape(quint64 key, const QSizeF &size, qreal dpr, const std::function<void(QPainter &)> &draw);
template <typename Draw> QImage cachedShape(quint64 key, const QSizeF &size, qreal dpr, Draw &&draw)
{
    QImage found = findShape(key, dpr);
    if (!found.isNull())
        return found;
    return keepShape(key, size, dpr, std::forward<Draw>(draw));
}

} // namespace tarnel
