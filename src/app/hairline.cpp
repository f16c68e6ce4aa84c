/*
 * Paints a line one unit thick that stretches along its orientation. The constructor fixes the
 * thickness and leaves the length to the layout; painting resolves the theme colour afresh, so a
 * change of appearance needs only a repaint.
 */
#include "app/hairline.h"

#include "app/pbxtheme.h"

#include <QPainter>

namespace tarnel {

Hairline::Hairline(Qt::Orientation orientation, double opacity, QWidget *parent)
    : QWidget(parent)
    , m_opacity(opacity)
{
    if (orientation == Qt::Vertical) {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    } else {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void Hairline::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), PBXTheme::line.resolve(m_opacity));
}

} // namespace tarnel
