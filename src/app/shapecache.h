#pragma once

// Small anti-aliased shapes drawn once and afterwards only copied, for animations that draw the same few shapes
// frame after frame (the brand mark's circles, the sign-in screen's level bars). Drawing such a shape costs far
// more than copying it, and the painter splits a large one across its worker threads, which an animation would
// wake on every frame. Main thread only.

#include <QImage>
#include <QSizeF>
#include <QString>

#include <functional>

namespace tarnel {

// The picture of `size` points at `dpr` named `key` (which must say everything the drawing depends on: shape,
// measures, colours), drawn by `draw` on a transparent image the first time it is asked for.
const QImage &cachedShape(
    const QString &key, const QSizeF &size, qreal dpr, const std::function<void(QPainter &)> &draw);

} // namespace tarnel
