/*
 * Draws a round mark with five strokes and expanding rings, makes a still icon from the same
 * geometry, and sets the mark beside its name. frameAt() turns a time into ring sizes and stroke
 * amplitudes, strokes() turns those into lines, and paintEvent() copies cached shapes to the
 * screen. The frame timer carries no state: it only asks for a repaint, and the picture follows
 * from the clock and m_epoch. refresh() decides whether the timer runs, which needs the mark on
 * screen and motion allowed.
 */
#include "app/brandmark.h"

#include "app/effects.h"
#include "app/onscreenwatch.h"
#include "app/shapecache.h"
#include "app/themedlabel.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarnel {

namespace {

constexpr double ringPeriod = 2.6;
constexpr double strokePeriod = 1.6;
// The second ring starts half a period after the first (1.3 of 2.6 s), so the two stay evenly
// spaced.
constexpr std::array<double, 2> ringDelays{0.0, 1.3};

// A circle (an outline 1.5 points wide, or a disc), drawn once and then copied; outlines per quarter point of
// radius, which the eye cannot tell apart.
QImage circle(double radius, const QColor &colour, bool filled, qreal dpr)
{
    // A radius of 11.2 gives 44.8, rounded to 45 quarters, so r is 11.25 and the side 2 *
    // ceil(12.25) = 26. The extra point leaves room for the outer half of the pen, 0.75 points,
    // and the smoothed edge.
    const qint64 quarters = std::lround(radius * 4);
    const double r = quarters / 4.0;
    const double side = 2 * std::ceil(r + 1);
    // The top byte tells the kinds of shape apart: 2 for circles, 3 and 4 for strokes. Below it
    // come the fill flag, the radius in quarters and, in the low 32 bits, the colour. Anything
    // else that changes the picture must go into the key too, or a wrong image would be reused.
    const quint64 key = quint64(2) << 56 | quint64(filled) << 48 | quint64(quarters) << 32 | colour.rgba();
    return cachedShape(key, QSizeF(side, side), dpr, [&](QPainter &painter) {
        painter.setPen(filled ? QPen(Qt::NoPen) : QPen(colour, 1.5));
        painter.setBrush(filled ? QBrush(colour) : QBrush(Qt::NoBrush));
        painter.drawEllipse(QPointF(side / 2, side / 2), r, r);
    });
}

// A stroke 2 points wide with round caps, drawn once and then copied: stroking costs more than the rest of a frame.
// Its box is as tall as the canvas and starts 2 points left of the line, so that the copy, placed there, matches a
// line drawn in place pixel for pixel; vertical strokes per quarter point of length, which the eye cannot tell
// apart.
void drawStroke(QPainter &painter, const QLineF &line, double canvasHeight, const QColor &colour, qreal dpr)
{
    const QLineF local = line.translated(2 - line.x1(), 0);
    // Exact comparison works because strokes() builds both ends of a vertical line from the same
    // expression. Every other line is drawn as horizontal, so slanted ones are not supported.
    const bool vertical = line.x1() == line.x2();
    const qint64 quarters = vertical ? std::lround(std::abs(line.dy()) * 4) : std::lround(std::abs(line.dx()) * 4);
    // The centre's height and the length take 12 bits each, in quarter points, so they stay
    // distinct below 1024 points. The canvas height is not in the key: the lines here are centred
    // on the canvas, so the centre's height stands for it.
    const quint64 key = quint64(vertical ? 3 : 4) << 56 | quint64(std::lround(line.center().y() * 4) & 0xFFF) << 44
        | quint64(quarters & 0xFFF) << 32 | colour.rgba();
    const QImage image = cachedShape(key, QSizeF(std::abs(line.dx()) + 4, canvasHeight), dpr, [&](QPainter &shape) {
        // The length is rebuilt from the rounded quarters, so the image fits its key whichever
        // line made it first. A side stroke 3.6 points long becomes 14 quarters, so half is 1.75.
        const double half = quarters / 8.0;
        const QPointF middle = local.center();
        shape.setPen(QPen(colour, 2.0, Qt::SolidLine, Qt::RoundCap));
        shape.drawLine(vertical ? QLineF(middle.x(), middle.y() - half, middle.x(), middle.y() + half)
                                : QLineF(middle.x() - half, middle.y(), middle.x() + half, middle.y()));
    });
    painter.drawImage(QPointF(line.x1() - 2, 0), image);
}

void drawCircle(QPainter &painter, const QPointF &centre, const QImage &image)
{
    // The size is taken in points, not pixels; on a screen with a ratio of 2 the pixel size would
    // shift the circle away from the centre.
    const QSizeF size = image.deviceIndependentSize();
    painter.drawImage(QPointF(centre.x() - size.width() / 2, centre.y() - size.height() / 2), image);
}

constexpr double discRadius = 15.0;
// The icon's square in the mark's points: the disc with one point of margin.
constexpr double iconUnits = 32.0;

// Draws the lines directly instead of copying cached images, so they follow the painter's scale
// and stay sharp at each icon size.
void drawStrokes(QPainter &painter, const std::array<QLineF, 5> &lines, const QColor &cut, const QColor &middle)
{
    for (int i = 0; i < 5; ++i) {
        // The side strokes read as cut-outs of the disc.
        painter.setPen(QPen(i == 2 ? middle : cut, 2.0, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(lines[i]);
    }
}

} // namespace

PBXBrandMark::PBXBrandMark(QWidget *parent, std::optional<ColorScheme> scheme)
    : QWidget(parent)
    , m_epoch(QDateTime::currentMSecsSinceEpoch())
    , m_scheme(scheme)
{
    setFixedSize(40, 46);
    connect(&m_timer, &FrameTimer::timeout, this, qOverload<>(&QWidget::update));
    // Colours are resolved while painting, so a repaint is all that a change of appearance needs.
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    connect(PBXTheme::instance(), &PBXTheme::reduceMotionChanged, this, &PBXBrandMark::refresh);
    m_onScreen = new OnScreenWatch(this, this, [this] { refresh(); });
}

PBXBrandMark::Frame PBXBrandMark::frameAt(double seconds, bool reduceMotion)
{
    const double t = std::max(seconds, 0.0);
    Frame frame;
    if (!reduceMotion) {
        for (const double delay : ringDelays) {
            // A ring does not exist before its delay has passed: at 1.0 s there is one ring, from
            // 1.3 s on there are two.
            if (delay > t)
                continue;
            const double p = std::fmod(t - delay, ringPeriod) / ringPeriod;
            const double e = timingCurve(0.2, 0.7, 0.2, 1.0, p);
            // As e goes from 0 to 1 the radius grows from 11.2 to 23.2 points and the opacity
            // falls from 0.7 to 0, so the ring has faded out when it starts again small.
            frame.rings.append({(0.7 + 0.75 * e) * 16, (1 - e) * 0.7});
        }
    }
    for (int i = 0; i < 5; ++i) {
        if (reduceMotion) {
            frame.amplitudes[i] = 1.0;
            continue;
        }
        // Each stroke lags the previous one by 0.15 s and breathes on a 1.6 s triangle.
        const double b = std::max(t - 0.15 * i, 0.0);
        // For stroke 2 at 1.1 s, b is 0.8 and q is 0.5, so 2 * w is 1 and the amplitude reaches
        // its peak of 1.0. Where q is 0 it is at its lowest, 0.45.
        const double q = std::fmod(b, strokePeriod) / strokePeriod;
        const double w = q < 0.5 ? q : 1 - q;
        frame.amplitudes[i] = 0.45 + 0.55 * timingCurve(0.42, 0.0, 0.58, 1.0, 2 * w);
    }
    return frame;
}

// The lines run from left to right, and callers rely on index 2 being the middle one, which gets
// its own colour. At full amplitude it is 14 points long, its neighbours 8.
std::array<QLineF, 5> PBXBrandMark::strokes(const Frame &frame, const QPointF &centre)
{
    const double cx = centre.x();
    const double cy = centre.y();
    const std::array<double, 5> &a = frame.amplitudes;
    return {
        QLineF(cx - 7, cy, cx - 5, cy), // the end dashes do not breathe
        QLineF(cx - 3, cy - 4 * a[1], cx - 3, cy + 4 * a[1]),
        QLineF(cx, cy - 7 * a[2], cx, cy + 7 * a[2]),
        QLineF(cx + 3, cy - 4 * a[3], cx + 3, cy + 4 * a[3]),
        QLineF(cx + 5, cy, cx + 7, cy),
    };
}

void PBXBrandMark::paintEvent(QPaintEvent *)
{
    const bool still = PBXTheme::reduceMotion();
    const Frame frame = frameAt((QDateTime::currentMSecsSinceEpoch() - m_epoch) / 1000.0, still);
    const QPointF centre(width() / 2.0, height() / 2.0);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal dpr = devicePixelRatioF();
    // The rings go first because they start inside the disc, at 11.2 points against its 15, and
    // the disc is then painted over them.
    for (const Ring &ring : frame.rings) {
        painter.setOpacity(ring.opacity);
        drawCircle(painter, centre, circle(ring.radius, resolve(PBXTheme::accent), false, dpr));
    }
    // Without this the disc and strokes would take the opacity of the last ring.
    painter.setOpacity(1.0);
    drawCircle(painter, centre, circle(discRadius, resolve(PBXTheme::ink), true, dpr));
    const std::array<QLineF, 5> lines = strokes(frame, centre);
    for (int i = 0; i < 5; ++i) {
        // The side strokes read as cut-outs of the disc.
        const QColor colour = resolve(i == 2 ? PBXTheme::accent : PBXTheme::background);
        drawStroke(painter, lines[i], height(), colour, dpr);
    }
}

void PBXBrandMark::paintIcon(QPainter &painter, double side)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // From here on all measures are in the mark's points: for a side of 64 the factor is 2, and
    // the disc's radius comes out as 30 pixels.
    painter.scale(side / iconUnits, side / iconUnits);
    const QPointF centre(iconUnits / 2, iconUnits / 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PBXTheme::ink.resolve(ColorScheme::light));
    painter.drawEllipse(centre, discRadius, discRadius);
    // The reduced-motion frame gives strokes of full height and no rings; an ordinary frame at
    // time 0 would have them at 0.45. The light scheme is fixed, so the icon does not depend on
    // the current appearance.
    drawStrokes(painter, strokes(frameAt(0, true), centre), PBXTheme::background.resolve(ColorScheme::light),
        PBXTheme::accent.resolve(ColorScheme::light));
    painter.restore();
}

QImage PBXBrandMark::iconImage(int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so the area around the disc must be cleared first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintIcon(painter, side);
    return image;
}

QIcon PBXBrandMark::icon()
{
    QIcon icon;
    // Each size is drawn on its own rather than scaled from one bitmap, which keeps the thin
    // strokes clear in the small ones.
    for (const int side : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(iconImage(side)));
    return icon;
}

// A scheme given to the constructor overrides the application's appearance for this mark.
QColor PBXBrandMark::resolve(const ThemeColor &color, double opacity) const
{
    return m_scheme ? color.resolve(*m_scheme, opacity) : color.resolve(opacity);
}

void PBXBrandMark::refresh()
{
    if (m_onScreen->isOnScreen() && !PBXTheme::reduceMotion())
        m_timer.start();
    else
        m_timer.stop();
    // Also needed after stopping: otherwise the last animated frame would stay in place of the
    // still picture.
    update();
}

PBXBrand::PBXBrand(QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // No scheme is passed, so this mark follows the theme together with the text beside it.
    row->addWidget(new PBXBrandMark(this), 0, Qt::AlignVCenter);

    auto *words = new QVBoxLayout;
    words->setContentsMargins(0, 0, 0, 0);
    words->setSpacing(2);
    auto *name = new ThemedLabel(QStringLiteral("Tarnel"), 15, QFont::Bold, std::nullopt, this);
    name->setLetterSpacing(-0.3);
    auto *caption = new ThemedLabel(QStringLiteral("PLATAFORMA"), 10, QFont::Normal, PBXTheme::muted, this);
    caption->setLetterSpacing(0.6);
    words->addWidget(name);
    words->addWidget(caption);
    row->addLayout(words);
    row->setAlignment(words, Qt::AlignVCenter);

    // One element for assistive technology.
    setAccessibleName(QStringLiteral("Tarnel, Plataforma"));
    name->setAccessibleName(QString());
    caption->setAccessibleName(QString());
}

} // namespace tarnel
