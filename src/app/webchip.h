#pragma once

// A capsule filter chip with an on state. The chip never changes its own state: a click runs the action (and
// emits clicked()), and the page decides whether to call setPressed().

#include "app/pbxtheme.h"

#include <QAbstractButton>

#include <functional>

namespace tarnel {

class WebChip : public QAbstractButton {
    Q_OBJECT
public:
    explicit WebChip(QWidget *parent = nullptr);
    WebChip(const QString &title, bool pressed, std::function<void()> action, QWidget *parent = nullptr);

    // The chip is on: background-coloured text on an ink capsule.
    void setPressed(bool pressed);
    bool isPressed() const { return m_pressed; }
    void setAction(std::function<void()> action) { m_action = std::move(action); }

    // The colours of the face in the current state.
    const ThemeColor &textColor() const;
    const ThemeColor &fillColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_pressed = false;
    std::function<void()> m_action;
};

} // namespace tarnel
