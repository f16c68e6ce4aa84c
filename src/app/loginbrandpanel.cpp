/*
 * Builds the dark brand column of the sign-in screen and drives its animations from wall-clock
 * time. The constructor stacks the brand lock-up, bars, headline, subtitle and cards in one
 * layout, and Qt's parent ownership frees them with the panel. The first showEvent() stores the
 * epoch, from which the headline works out how many characters to show, while the bars keep the
 * time of their own last retarget. Each animated widget recomputes its look from the time at every
 * tick, so a late or skipped frame loses nothing. Both widgets start or stop their clock in a
 * refresh() that runs when visibility or the reduce-motion setting changes. The glows behind them
 * come from a pixmap that paintEvent() rebuilds only when its pixel size no longer fits.
 */
#include "app/loginbrandpanel.h"

#include "app/brandmark.h"
#include "app/effects.h"
#include "app/frametimer.h"
#include "app/onscreenwatch.h"
#include "app/pbxtheme.h"
#include "app/shapecache.h"
#include "models/pbxinstance.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace tarnel {

namespace {

// The panel always draws in the dark appearance.
constexpr ColorScheme panelScheme = ColorScheme::dark;

constexpr double typeStart = 0.5; // typing starts half a second after the panel first shows
// At this rate the 36 characters of the headline take 36 * 0.038 = 1.368 s. With the 0.5 s start
// and the 1.2 s of cursor, the headline is finished 3.068 s after the first show.
constexpr double perCharacter = 0.038;
constexpr double cursorLinger = 1.2;
constexpr int barsInterval = 400;
static_assert(FrameTimer::calm >= 40, "the headline ticks at most once every 0.04 s");
constexpr double barsHeight = 44;
constexpr double barWidth = 3;
constexpr double barSpacing = 4;

// Wall-clock milliseconds, the one time source of the panel's epoch, the bars and the headline, so
// their differences can be taken directly.
qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Used both for the palette and as the opaque base under the glows, so the two stay the same
// colour.
QColor panelGrey()
{
    return QColor::fromRgbF(0.067f, 0.067f, 0.067f);
}

QColor white(double alpha)
{
    QColor c(Qt::white);
    c.setAlphaF(float(alpha));
    return c;
}

// Colour and font are set once and follow no appearance change, which suits a panel whose tokens
// are all resolved dark. The parent owns the label, and plain text format keeps any markup in the
// text literal.
QLabel *label(const QString &text, qreal size, QFont::Weight weight, const QColor &colour, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(PBXTheme::font(size, weight));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    return l;
}

// A disc blurred with a Gaussian of deviation `sigma`, as a radial gradient: the edge profile of a wide disc.
void paintGlow(QPainter &painter, QPointF centre, double diameter, const QColor &colour, double sigma)
{
    const double radius = diameter / 2;
    // Three deviations past the edge only about 0.1% of the colour is left, so ending the gradient
    // there shows no rim. For a diameter of 420 and sigma 120 the reach is 210 + 360 = 570.
    const double reach = radius + 3 * sigma;
    QRadialGradient gradient(centre, reach);
    constexpr int stops = 32;
    for (int i = 0; i <= stops; ++i) {
        const double r = reach * i / stops;
        // Half the complementary error function gives 0.5 exactly on the disc's edge and falls
        // towards 0 outside it. With radius 210 and sigma 120 the centre gets about 0.96, so an
        // alpha of 0.22 becomes about 0.21 there. Sigma must not be 0, as it divides.
        const double coverage = 0.5 * std::erfc((r - radius) / (sigma * std::numbers::sqrt2));
        QColor c = colour;
        c.setAlphaF(float(colour.alphaF() * std::clamp(coverage, 0.0, 1.0)));
        gradient.setColorAt(double(i) / stops, c);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(centre, reach, reach);
}

// ---- Symbols of the feature cards, drawn in a square box

void drawHandset(QPainter &painter, const QRectF &box, const QColor &colour)
{
    // Coordinates are on a 12-unit grid scaled by the width alone, so the box has to be square.
    // The 13-unit box of a card gives a scale of about 1.08.
    const double s = box.width() / 12.0;
    const auto at = [&](double x, double y) { return QPointF(box.left() + x * s, box.top() + y * s); };
    QPainterPath path;
    path.moveTo(at(2.2, 0.8));
    path.lineTo(at(4.3, 0.8));
    path.lineTo(at(5.2, 3.6));
    path.lineTo(at(3.8, 4.8));
    path.cubicTo(at(4.6, 6.6), at(5.4, 7.4), at(7.2, 8.2));
    path.lineTo(at(8.4, 6.8));
    path.lineTo(at(11.2, 7.7));
    path.lineTo(at(11.2, 9.8));
    path.cubicTo(at(11.2, 10.8), at(10.4, 11.3), at(9.6, 11.2));
    path.cubicTo(at(5.0, 10.8), at(1.2, 7.0), at(0.8, 2.4));
    path.cubicTo(at(0.7, 1.6), at(1.2, 0.8), at(2.2, 0.8));
    path.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPath(path);
}

void drawBuildings(QPainter &painter, const QRectF &box, const QColor &colour)
{
    const double s = box.width() / 12.0;
    const auto rect = [&](double x, double y, double w, double h) {
        return QRectF(box.left() + x * s, box.top() + y * s, w * s, h * s);
    };
    painter.setPen(QPen(colour, 1.3 * s, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    // The two outlines share the wall at x = 6.4 (1.2 + 5.2) and the ground line at y = 11 (1.2 +
    // 9.8 and 4.6 + 6.4). Moving one rectangle means moving the other too.
    painter.drawRect(rect(1.2, 1.2, 5.2, 9.8));
    painter.drawRect(rect(6.4, 4.6, 4.4, 6.4));
    // The windows are filled without a pen, otherwise the 1.3-unit outline would swell each
    // 0.9-unit square. The painter is left in this state, so a caller that draws more must set its
    // own pen and brush.
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    for (const double y : {3.2, 5.6, 8.0}) {
        painter.drawRect(rect(2.6, y, 0.9, 0.9));
        painter.drawRect(rect(4.2, y, 0.9, 0.9));
    }
    for (const double y : {6.4, 8.6})
        painter.drawRect(rect(8.1, y, 0.9, 0.9));
}

// ---- The brand lock-up drawn in the dark appearance

QWidget *darkBrand(QWidget *parent)
{
    auto *brand = new QWidget(parent);
    auto *row = new QHBoxLayout(brand);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // The constructor of the panel finds this mark again by its type with findChild(), so the
    // lock-up should hold just one PBXBrandMark.
    row->addWidget(new PBXBrandMark(brand, panelScheme), 0, Qt::AlignVCenter);
    auto *words = new QVBoxLayout;
    words->setContentsMargins(0, 0, 0, 0);
    words->setSpacing(2);
    QLabel *name = label(QStringLiteral("Tarnel"), 15, QFont::Bold, PBXTheme::ink.resolve(panelScheme), brand);
    QFont nameFont = name->font();
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    name->setFont(nameFont);
    QLabel *caption
        = label(QStringLiteral("PLATAFORMA"), 10, QFont::Normal, PBXTheme::muted.resolve(panelScheme), brand);
    QFont captionFont = caption->font();
    captionFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    caption->setFont(captionFont);
    words->addWidget(name);
    words->addWidget(caption);
    row->addLayout(words);
    row->setAlignment(words, Qt::AlignVCenter);
    row->addStretch(1);
    brand->setAccessibleName(QStringLiteral("Tarnel, Plataforma"));
    name->setAccessibleName(QString());
    caption->setAccessibleName(QString());
    return brand;
}

// ---- A feature card

class BrandCard : public QWidget {
public:
    enum class Symbol { phone, buildings };

    BrandCard(const QString &title, const QString &text, Symbol symbol, const QColor &tileFill, QWidget *parent)
        : QWidget(parent)
        , m_symbol(symbol)
        , m_tileFill(tileFill)
    {
        setMaximumWidth(380);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 14, 14, 14);
        row->setSpacing(12);
        // The tile is painted and is no child widget, so the layout only keeps its width free.
        // paintEvent() draws it at (14, 14), which must match the contents margins set above.
        row->addSpacing(tileSize);
        auto *lines = new QVBoxLayout;
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(3);
        lines->addWidget(label(title, 11, QFont::DemiBold, white(0.5), this));
        QLabel *body = label(text, 13, QFont::Normal, white(0.9), this);
        body->setWordWrap(true);
        lines->addWidget(body);
        row->addLayout(lines, 1);
        row->setAlignment(lines, Qt::AlignTop);
        setAccessibleName(title + QStringLiteral(": ") + text);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Insetting by half a unit puts the centre of the 1-wide outline inside the widget; on the
        // bare rectangle its outer half would be cut off.
        const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(white(0.08), 1));
        painter.setBrush(white(0.05));
        painter.drawRoundedRect(card, 12, 12);

        const QRectF tile(14, 14, tileSize, tileSize);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_tileFill);
        painter.drawRoundedRect(tile, 8, 8);
        // Centres a 13-unit box in the tile: the tile runs from 14 to 42, its centre is 28, and
        // the box runs from 21.5 to 34.5.
        const QRectF glyph(tile.center() - QPointF(6.5, 6.5), QSizeF(13, 13));
        if (m_symbol == Symbol::phone)
            drawHandset(painter, glyph, Qt::white);
        else
            drawBuildings(painter, glyph, Qt::white);
    }

private:
    static constexpr int tileSize = 28;
    Symbol m_symbol;
    QColor m_tileFill;
};

} // namespace

// ---- Level bars: 28 capsules whose heights follow a sine wave, retargeted every 0.4 s and eased in-out to
// each new height. One frame clock does both: it retargets on the first frame 0.4 s after the last retarget and
// redraws the row (only its own rectangle) on every frame of the easing in between.

class LoginBrandPanel::LevelBars : public QWidget {
public:
    explicit LevelBars(QWidget *parent)
        : QWidget(parent)
    {
        // 28 bars of 3 and 27 gaps of 4 make 84 + 108 = 192 wide. paintEvent() steps by 7, so the
        // last bar starts at 189 and ends exactly at the edge.
        setFixedSize(int(barCount * barWidth + (barCount - 1) * barSpacing), int(barsHeight));
        QObject::connect(&m_frame, &FrameTimer::timeout, this, [this] { frame(); });
        QObject::connect(PBXTheme::instance(), &PBXTheme::reduceMotionChanged, this, [this] { refresh(); });
        m_onScreen = new OnScreenWatch(this, this, [this] { refresh(); });
        // Gives the bars valid heights before the first paint, whether or not the clock ever
        // starts.
        retarget(false);
    }

    // Interpolates between the old and the new targets by the eased progress. When both are equal
    // the progress has no effect, which is how retarget(false) sets the bars at once.
    QList<double> shown() const
    {
        const double eased = timingCurve(0.42, 0.0, 0.58, 1.0, progress());
        QList<double> heights;
        for (int i = 0; i < barCount; ++i)
            heights << m_from[i] + (m_to[i] - m_from[i]) * eased;
        return heights;
    }
    bool isTicking() const { return m_frame.isActive(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const qreal dpr = devicePixelRatioF();
        const QList<double> heights = shown();
        for (int i = 0; i < barCount; ++i) {
            // Per quarter point of height, which the eye cannot tell apart.
            const double h = std::lround(heights[i] * 4) / 4.0;
            const QColor colour = isAccentBar(i) ? PBXTheme::accent.resolve(panelScheme) : white(0.85);
            // The key carries what changes a bar's pixels beyond the size and pixel ratio passed
            // beside it: the height in quarter points from bit 32 (32 for the lowest bar to 176
            // for 44 points) and the 32-bit colour below. The parts cannot overlap. Whatever else
            // the drawing comes to depend on must go into the key as well.
            const quint64 key = quint64(1) << 56 | quint64(std::lround(h * 4)) << 32 | colour.rgba();
            const QImage bar = cachedShape(key, QSizeF(barWidth, barsHeight), dpr, [&](QPainter &shape) {
                shape.setPen(Qt::NoPen);
                shape.setBrush(colour);
                // Bars grow from the middle line both ways, and a radius of half the width turns
                // each into a capsule.
                shape.drawRoundedRect(QRectF(0, (barsHeight - h) / 2, barWidth, h), barWidth / 2, barWidth / 2);
            });
            painter.drawImage(QPointF(i * (barWidth + barSpacing), (height() - barsHeight) / 2), bar);
        }
    }

private:
    // The clamp holds a late frame at the target (416 ms gives 1, not 1.04) and a clock set back
    // at the starting heights.
    double progress() const { return std::clamp((now() - m_changed) / double(barsInterval), 0.0, 1.0); }

    void frame()
    {
        if (now() - m_changed >= barsInterval)
            retarget(true);
        else
            update();
    }

    // New target heights for the clock now; animated from the heights shown, or set at once.
    void retarget(bool animated)
    {
        // Under reduce motion the time is fixed at 0, so the bars take the same still pattern each
        // time.
        const bool still = PBXTheme::reduceMotion();
        const double ms = still ? 0.0 : double(now());
        std::array<double, barCount> from{};
        if (animated) {
            // The shown heights must be read before m_to and m_changed are overwritten below,
            // since shown() is computed from them. Read afterwards, the bars would jump instead of
            // easing on from where they stand.
            const QList<double> current = shown();
            std::copy(current.begin(), current.end(), from.begin());
        }
        for (int i = 0; i < barCount; ++i)
            m_to[i] = barHeight(ms, i);
        m_from = animated ? from : m_to;
        m_changed = now();
        update();
    }

    // Decides from visibility and reduce motion whether the clock runs. It can be called at any
    // time: a running clock is left alone, so an extra call does not cut an easing short.
    void refresh()
    {
        if (m_onScreen->isOnScreen() && !PBXTheme::reduceMotion()) {
            if (!m_frame.isActive()) {
                // After a pause the old heights are stale, so the bars start afresh from the
                // pattern of this moment instead of easing out of the old one.
                retarget(false);
                m_frame.start();
            }
        } else {
            // Off screen the bars just stop with their targets kept; under reduce motion they also
            // change to the still pattern.
            m_frame.stop();
            if (PBXTheme::reduceMotion())
                retarget(false);
        }
    }

    std::array<double, barCount> m_from{};
    std::array<double, barCount> m_to{};
    // Wall-clock time of the last retarget. Together with m_from and m_to it fully determines what
    // shown() returns, so the three change together in retarget().
    qint64 m_changed = 0;
    FrameTimer m_frame{FrameTimer::calm};
    OnScreenWatch *m_onScreen;
};

// ---- The typed headline

class LoginBrandPanel::Headline : public QLabel {
public:
    Headline(LoginBrandPanel *panel)
        : QLabel(panel)
        , m_panel(panel)
    {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setMaximumWidth(380);
        QFont f = PBXTheme::font(34, QFont::DemiBold);
        f.setLetterSpacing(QFont::AbsoluteSpacing, -0.9);
        setFont(f);
        QPalette p = palette();
        p.setColor(QPalette::WindowText, Qt::white);
        setPalette(p);
        // Assistive technology reads the whole headline whatever has been typed.
        setAccessibleName(hero);
        QObject::connect(&m_tick, &FrameTimer::timeout, this, [this] { refresh(); });
        QObject::connect(PBXTheme::instance(), &PBXTheme::reduceMotionChanged, this, [this] { refresh(); });
        m_onScreen = new OnScreenWatch(this, this, [this] { refresh(); });
        // Has to come after the watch is created, because refresh() asks it whether the headline
        // is on screen. The panel's epoch is still -1 here, so the elapsed time is 0 and only the
        // cursor shows.
        refresh();
    }

    bool isTicking() const { return m_tick.isActive(); }

    // Seconds since the panel first showed (0 before).
    double elapsed() const
    {
        const qint64 epoch = m_panel->epoch();
        return epoch < 0 ? 0.0 : (now() - epoch) / 1000.0;
    }

    // Takes the text from the elapsed time, not from a count of ticks. With ticks 0.04 s apart and
    // a character due every 0.038 s, a tick now and then adds two characters: 0.76 s of typing
    // shows 20 and 0.80 s shows 21, but 0.84 s shows 22 and some later step skips one.
    void refresh()
    {
        const double seconds = elapsed();
        const bool still = PBXTheme::reduceMotion();
        const QString shown = headlineAt(seconds, still);
        if (shown != text())
            setText(shown);
        // Once the text is complete and the cursor gone nothing changes any more.
        const bool finished = seconds - typeStart >= hero.size() * perCharacter + cursorLinger;
        // The finished test uses the same sum by which headlineAt() drops the cursor, so the tick
        // that stops the clock has already set the text without it. Change the two together, or
        // the cursor could stay behind.
        if (m_onScreen->isOnScreen() && !still && !finished)
            m_tick.start();
        else
            m_tick.stop();
    }

    // Keeps the height of the whole headline, so the column does not jump while a line fills up.
    int heightForWidth(int width) const override
    {
        // Measures the full text plus cursor, wrapped at this width, in a rectangle too tall to
        // limit it. The cursor counts because it can push the last word's line over the edge.
        const QRect whole = fontMetrics().boundingRect(
            QRect(0, 0, width, 100000), Qt::TextWordWrap, hero + LoginBrandPanel::blockCursor);
        return std::max(QLabel::heightForWidth(width), whole.height());
    }

private:
    LoginBrandPanel *m_panel;
    FrameTimer m_tick{FrameTimer::calm};
    OnScreenWatch *m_onScreen;
};

const QString LoginBrandPanel::hero = QStringLiteral("Toda la operación, una sola consola.");

LoginBrandPanel::LoginBrandPanel(QWidget *parent)
    : QWidget(parent)
{
    // Promises Qt that paintEvent() covers every pixel, so nothing is erased beforehand. The
    // pixmap keeps that promise by starting from an opaque grey fill.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette p = palette();
    p.setColor(QPalette::Window, panelGrey());
    setPalette(p);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(0);
    QWidget *brand = darkBrand(this);
    m_mark = brand->findChild<PBXBrandMark *>();
    column->addWidget(brand);
    column->addStretch(1);

    m_bars = new LevelBars(this);
    column->addWidget(m_bars, 0, Qt::AlignLeft);
    column->addSpacing(28);
    m_headline = new Headline(this);
    column->addWidget(m_headline);
    column->addSpacing(16);
    QLabel *subtitle = label(QStringLiteral("Cola, softphone, devoluciones y CRM en una sola consola, ahora también en "
                                            "tu equipo."),
        15, QFont::Normal, white(0.62), this);
    subtitle->setWordWrap(true);
    subtitle->setMaximumWidth(360);
    column->addWidget(subtitle);
    column->addSpacing(30);

    auto *cards = new QVBoxLayout;
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(10);
    cards->addWidget(new BrandCard(QStringLiteral("Operación"),
        QStringLiteral("Contestas, llamas y registras la atención sin cambiar de ventana."), BrandCard::Symbol::phone,
        white(0.12), this));
    // The instances are this build's own, named as the instance picker names them.
    cards->addWidget(new BrandCard(QStringLiteral("Tu empresa"),
        PBXInstance(PBXInstance::brisolda).title() + QStringLiteral(" o ") + PBXInstance(PBXInstance::kelvast).title()
            + QStringLiteral(": tu cuenta abre tus menús y formularios."),
        BrandCard::Symbol::buildings, PBXTheme::accent.resolve(panelScheme), this));
    column->addLayout(cards);
    column->addStretch(1);
    column->addWidget(
        label(QStringLiteral("© Tarnel. Todos los derechos reservados."), 12, QFont::Normal, white(0.4), this));
}

QString LoginBrandPanel::headlineAt(double seconds, bool reduceMotion)
{
    // Negative during the first half second, which the clamp below turns into 0 characters,
    // leaving the cursor alone. At 0.614 s the elapsed time is 0.114 s and three characters,
    // "Tod", are due.
    const double elapsed = seconds - typeStart;
    const int count = int(hero.size());
    int shown = count;
    if (!reduceMotion) {
        // The small allowance keeps a character due exactly now from being lost to rounding.
        const double typed = std::trunc(elapsed / perCharacter + 1e-9);
        shown = int(std::clamp(typed, 0.0, double(count)));
    }
    QString text = hero.left(shown);
    if (shown < count || elapsed < count * perCharacter + cursorLinger)
        text += blockCursor;
    return text;
}

double LoginBrandPanel::barHeight(double ms, int index)
{
    // A sine of 0 gives 0.18 * 44 = 7.92 and a sine of 1 gives the full 44. Neighbouring bars are
    // 0.9 radians apart: at ms = 0 bar 0 is 7.92 high and bar 1 about 36.2. The absolute value
    // makes each bar repeat about every 2.2 s (700 * pi).
    return (std::abs(std::sin(ms / 700.0 + index * 0.9)) * 0.82 + 0.18) * barsHeight;
}

QString LoginBrandPanel::headlineShown() const
{
    return m_headline->text();
}

QList<double> LoginBrandPanel::barHeightsShown() const
{
    return m_bars->shown();
}

bool LoginBrandPanel::barsTicking() const
{
    return m_bars->isTicking();
}

bool LoginBrandPanel::headlineTicking() const
{
    return m_headline->isTicking();
}

bool LoginBrandPanel::markTicking() const
{
    return m_mark->isTicking();
}

void LoginBrandPanel::showEvent(QShowEvent *event)
{
    // Only the first show sets the epoch, so showing the panel again does not type the headline
    // anew. It must be set before the headline's refresh() below, which reads it.
    if (m_epoch < 0)
        m_epoch = now();
    QWidget::showEvent(event);
    m_headline->refresh();
}

void LoginBrandPanel::resizeEvent(QResizeEvent *event)
{
    // An empty pixmap makes the next paintEvent() redraw the glows, whose centres depend on the
    // panel's height.
    m_glows = QPixmap();
    QWidget::resizeEvent(event);
}

void LoginBrandPanel::paintEvent(QPaintEvent *)
{
    const qreal dpr = devicePixelRatioF();
    // The size test also catches a move to a screen of another pixel ratio without a resize: a
    // width of 470 needs 470 pixels at ratio 1 and 940 at ratio 2. Keeping the pixmap matters
    // because the bars and the headline are see-through, so their frames repaint the panel beneath
    // them.
    if (m_glows.isNull() || m_glows.size() != size() * dpr) {
        m_glows = QPixmap(size() * dpr);
        m_glows.setDevicePixelRatio(dpr);
        m_glows.fill(panelGrey());
        QPainter cache(&m_glows);
        cache.setRenderHint(QPainter::Antialiasing);
        const double h = height();
        // Each glow is a circle centred in a frame at the leading edge as tall as the panel, then moved.
        paintGlow(cache, QPointF(420 / 2.0 + 220, h / 2 - 120), 420, PBXTheme::accent.resolve(panelScheme, 0.22), 120);
        QColor cool = QColor::fromRgbF(0.2f, 0.34f, 0.65f);
        cool.setAlphaF(0.18f);
        paintGlow(cache, QPointF(360 / 2.0 - 120, h / 2 + 520), 360, cool, 120);
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_glows);
}

} // namespace tarnel
