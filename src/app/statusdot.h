#pragma once

// A small filled circle in a theme colour: the live markers and status dots of the window's chrome. It may
// carry a ring in another colour (a cut-out against the surface behind it) and the pulsing ring of GlowPulse.

#include "app/effects.h"
#include "app/pbxtheme.h"

#include <QWidget>

#include <optional>

namespace tarnel {

class StatusDot : public QWidget {
    Q_OBJECT
public:
    // A dot `diameter` points across.
    StatusDot(qreal diameter, const ThemeColor &color, QWidget *parent = nullptr);

    void setColor(const ThemeColor &color);
    const ThemeColor &color() const { return m_color; }
    // A stroke of `width` points around the dot, inside its frame.
    void setRing(const ThemeColor &color, qreal width);

    // Adds the pulsing ring (once); afterwards setPulsing() switches it.
    void enablePulse(bool active);
    void setPulsing(bool active);
    GlowPulse *pulse() const { return m_pulse; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemeColor m_color;
    std::optional<ThemeColor> m_ring;
    qreal m_ringWidth = 0;
    GlowPulse *m_pulse = nullptr;
};

} // namespace tarnel
