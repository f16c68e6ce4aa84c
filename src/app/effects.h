#pragma once

// Shared motion and feedback: springs and timing curves, the three button styles (press shrink, glass icon
// disc, navigation row hover), the pulsing ring behind live markers and the workspace backdrop.
//
// The button styles and the pulse are graphics effects: installed on a widget they change only how it and its
// children are drawn, whatever the widget paints itself. A widget holds one graphics effect at a time.

#include "app/frametimer.h"
#include "app/pbxtheme.h"

#include <QGraphicsEffect>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QVariantAnimation;

namespace tarnel {

class OnScreenWatch;

// The value at `x` (0...1) of a cubic Bézier timing curve from (0, 0) to (1, 1) with control points
// (x1, y1) and (x2, y2): sixteen bisection steps on the curve's parameter, then its y.
double timingCurve(double x1, double y1, double x2, double y2, double x);

// An animated number: a spring (response in seconds, damping fraction) or an ease-out curve of a fixed
// duration. Every retarget starts from the value shown at that moment.
class Motion : public QObject {
    Q_OBJECT
public:
    static Motion *spring(double response, double dampingFraction, double initial, QObject *parent);
    static Motion *easeOut(double seconds, double initial, QObject *parent);

    double value() const { return m_value; }
    double target() const { return m_to; }
    bool isRunning() const;

    // Animates from the current value to `target` (also when it equals the current target).
    void animateTo(double target);
    // Sets the value at once, stopping any animation.
    void jumpTo(double value);

    // A spring's unit step response after `seconds` (0 at the start, settling at 1; may overshoot).
    static double springStep(double seconds, double response, double dampingFraction);

Q_SIGNALS:
    void valueChanged(double value);

private:
    Motion(double initial, QObject *parent);
    double curve(double progress) const;

    QVariantAnimation *m_animation = nullptr;
    bool m_spring = true;
    double m_response = 0.3;
    double m_damping = 1.0;
    double m_from = 0;
    double m_to = 0;
    double m_value = 0;
};

// Common part of the button styles: follows the button's pressed state and the pointer over it.
class ButtonStyleEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    bool isPressed() const { return m_pressed; }
    bool isHovering() const { return m_hovering; }
    // What is drawn now (animated).
    virtual double currentScale() const = 0;
    virtual double currentOpacity() const { return 1.0; }
    // The style changes nothing now: not pressed, no hover, nothing moving. Then it is disabled and the button is
    // drawn as if it had no effect: an effect renders its widget and every child into a new pixmap on every
    // repaint, so a small animation inside a styled button (a live marker) would redraw the whole button with its
    // texts on every frame.
    virtual bool isAtRest() const { return false; }

protected:
    ButtonStyleEffect(QAbstractButton *button);
    // Redraws after a change of what the style draws, enabled only while it changes anything.
    void restyle();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void draw(QPainter *painter) override;

    virtual void pressedChanged() = 0;
    virtual void hoveringChanged() { }
    // Hover ended without animation (the button was hidden).
    virtual void resetHover() { }
    virtual void drawBehind(QPainter *, const QRectF &) { }
    virtual void drawOver(QPainter *, const QRectF &) { }

    void setHovering(bool hovering);

    QPointer<QAbstractButton> m_button;
    bool m_pressed = false;
    bool m_hovering = false;
};

// Buttons that draw their own face: 0.96 scale and 0.85 opacity while pressed; no background, no hover.
class PressScaleStyle : public ButtonStyleEffect {
    Q_OBJECT
public:
    // Installs itself on `button`, which owns it.
    explicit PressScaleStyle(QAbstractButton *button);
    double currentScale() const override;
    double currentOpacity() const override;
    bool isAtRest() const override;

protected:
    void pressedChanged() override;

private:
    Motion *m_press;
};

// Circular icon buttons: a soft disc while hovered or pressed, an outline always (stronger on hover), 0.94
// scale while pressed.
class GlassIconStyle : public ButtonStyleEffect {
    Q_OBJECT
public:
    explicit GlassIconStyle(QAbstractButton *button);
    double currentScale() const override;
    double discOpacity() const;
    double ringOpacity() const;

protected:
    void pressedChanged() override;
    void hoveringChanged() override;
    void resetHover() override;
    void drawBehind(QPainter *painter, const QRectF &rect) override;
    void drawOver(QPainter *painter, const QRectF &rect) override;

private:
    Motion *m_press;
    Motion *m_hover;
    Motion *m_disc;
};

// Full-width navigation and list rows: a soft rounded fill while hovered, 0.98 scale while pressed. It shows
// no selection; a selected row draws its own highlight.
class NavItemStyle : public ButtonStyleEffect {
    Q_OBJECT
public:
    explicit NavItemStyle(QAbstractButton *button);
    double currentScale() const override;
    bool isAtRest() const override;
    double fillOpacity() const;

protected:
    void pressedChanged() override;
    void hoveringChanged() override;
    void resetHover() override;
    void drawBehind(QPainter *painter, const QRectF &rect) override;

private:
    Motion *m_press;
    Motion *m_hover;
};

// An expanding, fading ring behind a small marker while something is live. All pulses share the wall clock and the
// frame clock, so every ring on screen expands in step and is redrawn in the same frame. It draws while active and
// not under reduce motion, and ticks only while also on screen.
class GlowPulse : public QGraphicsEffect {
    Q_OBJECT
public:
    // Installs itself on `marker`, which owns it.
    GlowPulse(QWidget *marker, bool active, const ThemeColor &color);

    void setActive(bool active);
    bool isActive() const { return m_active; }
    void setColor(const ThemeColor &color);
    // The marker's look changed otherwise (its picture is kept between frames).
    void markerChanged();
    // The ring is drawn (active and motion allowed) and its clock ticks (also on screen).
    bool isShowing() const;
    bool isTicking() const { return m_timer.isActive(); }

    static constexpr double period = 1.6;
    // The pulse phase (0 up to just under 1) at a time in milliseconds since 1970 (UTC).
    static double phaseAt(qint64 msecsSinceEpoch);
    // The ring for a marker's frame at a phase: the stroked circle's rectangle (already scaled) and opacity.
    struct Ring {
        QRectF rect;
        double lineWidth;
        double opacity;
    };
    static Ring ringAt(const QRectF &frame, double phase);

protected:
    QRectF boundingRectFor(const QRectF &sourceRect) const override;
    void draw(QPainter *painter) override;

private:
    void refresh();
    void tick();
    // The area a ring at this phase covers, in the marker's coordinates.
    QRect ringBox(double phase) const;

    QPointer<QWidget> m_marker;
    bool m_active;
    double m_phase = 0;
    QRect m_lastRingBox;
    ThemeColor m_color;
    FrameTimer m_timer{FrameTimer::calm};
    OnScreenWatch *m_onScreen = nullptr;
    QPixmap m_markerPicture;
    QPoint m_markerOffset;
    QSize m_markerSize;
};

// The bottom layer of the workspace: the background colour with two blurred, faint glows (accent at the top
// right, info at the bottom left). Static; repainted only when its size or the appearance changes.
class GlassBackdrop : public QWidget {
    Q_OBJECT
public:
    explicit GlassBackdrop(QWidget *parent = nullptr);

    // The glows' centres and diameters for a layer of size w × h.
    struct Glow {
        QPointF centre;
        double diameter;
    };
    static Glow accentGlow(const QSizeF &size);
    static Glow infoGlow(const QSizeF &size);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPixmap m_cache;
};

} // namespace tarnel
