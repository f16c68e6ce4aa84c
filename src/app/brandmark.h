#pragma once

// The application's logo: `PBXBrandMark`, an ink disc with a breathing five-stroke waveform and two accent rings
// rippling out behind it, and `PBXBrand`, the mark beside the word "Tarnel" and the caption "PLATAFORMA".

#include <QLineF>
#include <QList>
#include <QTimer>
#include <QWidget>

#include <array>

namespace tarnel {

class PBXBrandMark : public QWidget {
    Q_OBJECT
public:
    explicit PBXBrandMark(QWidget *parent = nullptr);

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

    // The clock redraws the mark (only while shown and motion is allowed).
    bool isTicking() const { return m_timer.isActive(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();

    qint64 m_epoch; // the animation's time origin, ms since 1970
    QTimer m_timer;
};

class PBXBrand : public QWidget {
    Q_OBJECT
public:
    explicit PBXBrand(QWidget *parent = nullptr);
};

} // namespace tarnel
