#pragma once

// A row of a vertical stack that enters by moving in from its top edge while fading in, and leaves the same way
// back. Its height follows the reveal, so the rows under it move with it. Unanimated changes, and every change
// under the theme's reduce-motion setting, take effect at once.

#include <QWidget>

class QGraphicsOpacityEffect;

namespace tarnel {

class Motion;

class RevealRow : public QWidget {
    Q_OBJECT
public:
    // Takes `content` as its child. The row starts hidden.
    explicit RevealRow(QWidget *content, QWidget *parent = nullptr);

    // Shows or hides the content; `animated` runs a spring (response 0.3 s, damping 0.85).
    void setRevealed(bool revealed, bool animated);
    // The state the row is in or moving to.
    bool isRevealed() const { return m_revealed; }
    QWidget *content() const { return m_content; }
    // 0 hidden ... 1 fully shown.
    double progress() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    int contentHeight(int width) const;
    void apply();

    QWidget *m_content;
    Motion *m_motion;
    QGraphicsOpacityEffect *m_fade;
    bool m_revealed = false;
};

} // namespace tarnel
