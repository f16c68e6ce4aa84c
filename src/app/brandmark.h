#pragma once

// The application's logo: `PBXBrandMark`, an ink disc with a breathing five-stroke waveform and two accent rings
// rippling out behind it, and `PBXBrand`, the mark beside the word "Tarnel" and the caption "PLATAFORMA".
// The still mark is also the application's icon, on the desktop (rendered at build time) and on the window.

#include "app/frametimer.h"
#include "app/pbxtheme.h"

#include <QLineF>
#include <QList>
#include <QWidget>

#include <array>
#include <optional>

class QIcon;
class QImage;
class QPainter;

namespace tarnel {

class OnScreenWatch;

class PBXBrandMark : public QWidget {
    Q_OBJECT
public:
    // `scheme` fixes the appearance its colours resolve in (the sign-in screen's brand column is always dark);
    // without it they follow the window's.
    explicit PBXBrandMark(QWidget *parent = nullptr, std::optional<ColorScheme> scheme = std::nullopt);

    QSize sizeHint() const override { return QSize(40, 46); }

    // One frame of the animation, `seconds` after the mark was created (a negative time counts as 0).
    struct Ring {
        double radius;
        double opacity;
    };
    struct Frame {
        QList<Ring> rings;
        std::array<double, 5> amplitudes; // of the five strokes, 0.45...1
    };
    static Frame frameAt(double seconds, bool reduceMotion);
    // The five strokes of a frame around the centre, left to right.
    static std::array<QLineF, 5> strokes(const Frame &frame, const QPointF &centre);

    // The application's icon: the still mark (no rings, every stroke at full height) in the light colours, drawn
    // with shapes alone into the square (0, 0, side, side), so that a vector file can record it too.
    static void paintIcon(QPainter &painter, double side);
    // The icon as an image `side` pixels square.
    static QImage iconImage(int side);
    // The window's icon, at the sizes a desktop asks for.
    static QIcon icon();

    // The clock redraws the mark (only while on screen and motion is allowed).
    bool isTicking() const { return m_timer.isActive(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    QColor resolve(const ThemeColor &color, double opacity = 1.0) const;

    qint64 m_epoch; // the animation's time origin, ms since 1970
    std::optional<ColorScheme> m_scheme;
    FrameTimer m_timer{FrameTimer::calm};
    OnScreenWatch *m_onScreen;
};

class PBXBrand : public QWidget {
    Q_OBJECT
public:
    explicit PBXBrand(QWidget *parent = nullptr);
};

} // namespace tarnel
