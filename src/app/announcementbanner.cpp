/*
 * Shows a strip with a megaphone and one line of text that runs in an endless loop when it is
 * wider than its track. New text, a new width, a change of the reduced-motion setting and the
 * on-screen watch all end in refresh(), which measures the text and starts or stops the frame
 * timer. A frame only repaints the track, whose offset is worked out from the time since the text
 * was set. Nothing is accumulated between frames, so late or skipped ones do not slow the
 * scrolling.
 */
#include "app/announcementbanner.h"

#include "app/onscreenwatch.h"
#include "app/pbxtheme.h"
#include "app/plaintext.h"
#include "models/pbxannouncement.h"
#include "platform/pbxclient.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tarnel {

namespace {

constexpr int stripHeight = 36;
constexpr int trackHeight = 18;
// The three widths add up to the track's left margin: 16 + 16 + 10 = 42.
constexpr int sidePadding = 16;
constexpr int iconWidth = 16;
constexpr int iconSpacing = 10;

// Shared by the measuring in refresh() and the painting in the track. With different fonts the
// measured width, and so the loop, would not fit the text drawn.
QFont textFont()
{
    return PBXTheme::font(13, QFont::DemiBold);
}

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// An outlined megaphone, its mouth to the right, in a box of `size` (about 16 × 14 points).
void drawMegaphone(QPainter &painter, const QRectF &box, const QColor &colour)
{
    // The shape is given on a grid of 16 by 14 and scaled to the box, so the coordinates below are
    // grid units and not pixels.
    const double sx = box.width() / 16.0;
    const double sy = box.height() / 14.0;
    const auto at = [&](double x, double y) { return QPointF(box.left() + x * sx, box.top() + y * sy); };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    QPainterPath horn;
    horn.moveTo(at(1.5, 5));
    horn.lineTo(at(5, 5));
    horn.lineTo(at(13, 1.2));
    horn.lineTo(at(13, 12.8));
    horn.lineTo(at(5, 9));
    horn.lineTo(at(1.5, 9));
    horn.closeSubpath();
    painter.drawPath(horn);
    painter.drawLine(at(4, 9), at(5.5, 12.8)); // the handle
    painter.drawLine(at(15, 5.5), at(15, 8.5)); // the sound
    painter.restore();
}

} // namespace

// The visible track: draws the text (and its follower while scrolling) at the banner's offset, clipped to
// its own bounds.
class AnnouncementBanner::Track : public QWidget {
public:
    explicit Track(AnnouncementBanner *banner)
        : QWidget(banner)
        , m_banner(banner)
    {
        setFixedHeight(trackHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumWidth(0);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        m_banner->trackResized(width());
    }

    void paintEvent(QPaintEvent *) override
    {
        const QString &text = m_banner->m_text;
        if (text.isEmpty())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(textFont());
        painter.setPen(PBXTheme::accent.resolve());
        const double textWidth = m_banner->m_textWidth;
        // The offset grows, so the text moves left. The follower starts one text width plus the
        // gap behind it. Say the text is 500 wide and the gap 40: at offset 539 the follower
        // stands at 1, and when the offset wraps from 540 to 0 the first copy takes over at the
        // same place, without a visible jump.
        const double x = -m_banner->offsetAt(now());
        const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
        painter.drawText(QRectF(x, 0, textWidth + 1, height()), flags, text);
        if (m_banner->scrolls())
            painter.drawText(QRectF(x + textWidth + gap, 0, textWidth + 1, height()), flags, text);
    }

private:
    AnnouncementBanner *m_banner;
};

AnnouncementBanner::AnnouncementBanner(QWidget *parent)
    : QWidget(parent)
    , m_start(now())
    , m_track(new Track(this))
{
    setFixedHeight(stripHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    // The icon is painted by the strip itself, in the space left of the track.
    row->setContentsMargins(sidePadding + iconWidth + iconSpacing, 0, sidePadding, 0);
    row->setSpacing(0);
    row->addWidget(m_track, 1, Qt::AlignVCenter);

    // Only the track is repainted on a frame, as the background and the icon do not move.
    connect(&m_frame, &FrameTimer::timeout, m_track, qOverload<>(&QWidget::update));
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    connect(PBXTheme::instance(), &PBXTheme::reduceMotionChanged, this, &AnnouncementBanner::refresh);
    m_onScreen = new OnScreenWatch(this, this, [this] { refresh(); });

    // Drawn only while there is something to say.
    setVisible(false);
}

AnnouncementBanner::AnnouncementBanner(PBXClient &pbx, QWidget *parent)
    : AnnouncementBanner(parent)
{
    const auto follow = [this, &pbx] { setText(PBXAnnouncement::bannerText(pbx.announcements.get())); };
    pbx.announcements.subscribe(this, follow);
    // Takes over the announcements the client already holds, without waiting for the next change.
    follow();
}

void AnnouncementBanner::setText(const QString &text)
{
    // The same text arriving again must not reset m_start, or the scrolling would jump back to the
    // beginning.
    if (text == m_text)
        return;
    m_text = text;
    m_start = now();
    setToolTip(text);
    setAccessibleName(text.isEmpty() ? QString() : QStringLiteral("Anuncio: ") + text);
    setVisible(!text.isEmpty());
    refresh();
}

// Distance travelled, folded into one loop. At a speed of 30 and a loop of 540, 20 seconds give
// 600, which folds to 60. A negative time, possible when the system clock is set back, counts as
// 0, and an empty loop returns early because fmod by zero gives no number.
double AnnouncementBanner::scrollOffset(double elapsedSeconds, double textWidth)
{
    const double period = textWidth + gap;
    if (!(period > 0))
        return 0;
    return std::fmod(std::max(elapsedSeconds, 0.0) * speed, period);
}

// Text exactly as wide as the track stands still. A track width of 0 means there is no room yet,
// so nothing moves then either.
bool AnnouncementBanner::scrolls() const
{
    return m_textWidth > m_trackWidth && m_trackWidth > 0 && !PBXTheme::reduceMotion();
}

double AnnouncementBanner::offsetAt(qint64 msecsSinceEpoch) const
{
    if (!scrolls())
        return 0;
    return scrollOffset((msecsSinceEpoch - m_start) / 1000.0, m_textWidth);
}

QSize AnnouncementBanner::sizeHint() const
{
    return QSize(QWidget::sizeHint().width(), stripHeight);
}

void AnnouncementBanner::trackResized(double width)
{
    if (width == m_trackWidth)
        return;
    // The start is kept: scrolling that begins now picks up the phase reached since the text was set.
    m_trackWidth = width;
    refresh();
}

void AnnouncementBanner::refresh()
{
    m_textWidth = m_text.isEmpty() ? 0 : QFontMetricsF(textFont()).horizontalAdvance(m_text);
    // The order matters: with no text the width is 0 and scrolls() is false, so m_onScreen is not
    // touched by a refresh that comes before the constructor has set it.
    if (scrolls() && m_onScreen->isOnScreen())
        m_frame.start();
    else
        m_frame.stop();
    update();
    m_track->update();
}

void AnnouncementBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), PBXTheme::accentBG.resolve());
    // Centres the 14-high icon: in a strip of 36 its top is at (36 - 14) / 2 = 11.
    const QRectF icon(sidePadding, (height() - 14) / 2.0, iconWidth, 14);
    drawMegaphone(painter, icon, PBXTheme::accent.resolve());
}

} // namespace tarnel
