/*
 * Ties a widget's height and opacity to one spring value. setRevealed() sets the target, each new
 * value runs apply(), and the size hints scale the content's height by progress(), so the parent
 * layout gives the row more or less room. The content itself keeps its full height and is shifted
 * up, with the row clipping what sticks out.
 */
#include "softphone/revealrow.h"

#include "app/effects.h"
#include "app/pbxtheme.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>

#include <algorithm>
#include <cmath>

namespace tarnel {

RevealRow::RevealRow(QWidget *content, QWidget *parent)
    : QWidget(parent)
    , m_content(content)
    , m_motion(Motion::spring(0.3, 0.85, 0.0, this))
    , m_fade(new QGraphicsOpacityEffect(this))
{
    content->setParent(this);
    content->show();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_fade->setEnabled(false);
    setGraphicsEffect(m_fade);
    connect(m_motion, &Motion::valueChanged, this, [this] { apply(); });
    QWidget::setVisible(false);
}

double RevealRow::progress() const
{
    // The spring is underdamped and can pass its target; unclamped, 1.04 would make the row taller
    // than its content.
    return std::clamp(m_motion->value(), 0.0, 1.0);
}

void RevealRow::setRevealed(bool revealed, bool animated)
{
    if (m_revealed == revealed && (!animated || m_motion->target() == (revealed ? 1.0 : 0.0)))
        return;
    m_revealed = revealed;
    if (animated && !PBXTheme::reduceMotion()) {
        // Shown before the spring starts, since a layout gives a hidden widget no room. Hiding
        // waits until apply() sees 0.
        if (revealed)
            QWidget::setVisible(true);
        m_motion->animateTo(revealed ? 1.0 : 0.0);
    } else {
        m_motion->jumpTo(revealed ? 1.0 : 0.0);
        apply();
    }
}

int RevealRow::contentHeight(int width) const
{
    if (m_content->hasHeightForWidth())
        return m_content->heightForWidth(width);
    return m_content->sizeHint().height();
}

QSize RevealRow::sizeHint() const
{
    const QSize content = m_content->sizeHint();
    return QSize(content.width(), int(std::ceil(content.height() * progress())));
}

QSize RevealRow::minimumSizeHint() const
{
    return QSize(0, sizeHint().height());
}

bool RevealRow::hasHeightForWidth() const
{
    return m_content->hasHeightForWidth();
}

int RevealRow::heightForWidth(int width) const
{
    return int(std::ceil(contentHeight(width) * progress()));
}

void RevealRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A 40-high content in a 10-high row goes to y = -30, so its bottom quarter shows.
    const int full = contentHeight(width());
    // Bottom-aligned while it grows: the content slides down from the row's top edge.
    m_content->setGeometry(0, height() - full, width(), full);
}

bool RevealRow::event(QEvent *event)
{
    // The content's size wish changed (a panel filled with chips): follow it.
    if (event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QWidget::event(event);
}

void RevealRow::apply()
{
    const double p = progress();
    const bool moving = p > 0.0 && p < 1.0;
    m_fade->setOpacity(p);
    // At rest the row paints directly instead of through the effect's offscreen picture.
    m_fade->setEnabled(moving);
    if (p <= 0.0 && !m_revealed)
        QWidget::setVisible(false);
    else if (m_revealed || moving)
        QWidget::setVisible(true);
    updateGeometry();
    const int full = contentHeight(width());
    m_content->setGeometry(0, height() - full, width(), full);
}

} // namespace tarnel
