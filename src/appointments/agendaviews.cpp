/*
 * Paints the agenda's round navigation button, day card, month cell and slot chip by hand. A
 * card's setter stores its value and asks for a repaint, and the paint handler works out colours
 * and most texts from what is stored. Colours are resolved while painting, so a change of theme
 * needs only another repaint. The size hints add up the same lines and gaps that the paint
 * handlers step through, so a change to one layout has to be made in both places.
 */
#include "appointments/agendaviews.h"

#include "app/effects.h"
#include "app/glyph.h"
#include "app/pbxtheme.h"
#include "app/plaintext.h"
#include "app/steadydigits.h"
#include "appointments/stackedbar.h"
#include "models/colombiatime.h"
#include "wizard/wiztext.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>

#include <cmath>

namespace tarnel {

namespace {

// The inner margin on each side: a card 84 wide leaves 64 for its text.
constexpr qreal kMargin = 10;

// Repaints the widget when the theme changes. The widget is the connection's receiver, so the
// connection ends with it; qOverload picks the update() without arguments.
void follow(QWidget *widget)
{
    QObject::connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, widget, qOverload<>(&QWidget::update));
}

// A card that is a button: pointer and keyboard reach, full width, and the press shrink.
void tappable(QAbstractButton *button)
{
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::TabFocus);
    // The width stretches to fill the row while the height stays at the size hint, so the hint
    // must hold everything that is painted.
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    new PressScaleStyle(button);
    follow(button);
}

// The ring of a card reached with the keyboard (these buttons take focus from the Tab key only).
void paintFocus(QPainter &painter, const QWidget *widget, qreal radius)
{
    if (!widget->hasFocus())
        return;
    // The pen and brush set for the ring are undone afterwards, so the caller's painter is as it
    // was.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(PBXTheme::accent.resolve(), 2));
    painter.setBrush(Qt::NoBrush);
    // A pen 2 wide is centred on its path, so the inset of 1 keeps the whole ring inside the
    // widget.
    painter.drawRoundedRect(QRectF(widget->rect()).adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

qreal lineHeight(const QFont &font)
{
    // Rounding up gives whole pixels, so line positions add up the same way in the size hints and
    // in painting.
    return std::ceil(QFontMetricsF(font).height());
}

void paintFrame(QPainter &painter, const QRectF &rect, qreal radius, const QColor &fill, const QColor &border)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts a 1 pixel border on the pixel grid: for a width of 80 the path
    // runs from 0.5 to 79.5 and the stroke covers 0 to 80.
    const QRectF frame = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(frame, radius, radius);
}

// `steady` draws the digits in cells of equal width (steadydigits.h).
void drawLine(QPainter &painter, const QRectF &box, const QFont &font, const QColor &colour, const QString &text,
    bool steady = false)
{
    painter.setFont(font);
    painter.setPen(colour);
    const QFontMetricsF metrics(font);
    // Equal digit cells can make a text wider or narrower than the font's own metrics say, so
    // shortening has to measure the same way as drawing.
    if (steady) {
        steadydigits::draw(painter, box, Qt::AlignLeft | Qt::AlignVCenter,
            steadydigits::elided(metrics, text, Qt::ElideRight, box.width()));
        return;
    }
    const QString shown = metrics.elidedText(text, Qt::ElideRight, box.width());
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

QString plural(qint64 count, const QString &one, const QString &many)
{
    // Only exactly 1 takes the singular; 0 gives "0 cupos libres".
    return QString::number(count) + QLatin1Char(' ') + (count == 1 ? one : many);
}

} // namespace

// ---- AgendaNavButton

AgendaNavButton::AgendaNavButton(const QString &symbol, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
{
    // The paint handler uses 30 as a literal for the disc and for centring the glyph, so the two
    // must change together.
    setFixedSize(30, 30);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    new PressScaleStyle(this);
    follow(this);
}

void AgendaNavButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PBXTheme::soft.resolve());
    painter.drawEllipse(QRectF(0, 0, 30, 30));
    const qreal side = glyph::boxSide(12);
    glyph::paint(painter, m_symbol, QRectF((30 - side) / 2, (30 - side) / 2, side, side), PBXTheme::muted.resolve(),
        QFont::DemiBold);
    paintFocus(painter, this, 15);
}

// ---- AgendaDayCard

AgendaDayCard::AgendaDayCard(QWidget *parent)
    : QAbstractButton(parent)
{
    tappable(this);
}

void AgendaDayCard::setDay(const QString &day, const Counts &counts, bool isCurrent, bool isToday)
{
    // The same values again change nothing, so neither the accessible name nor the picture is
    // renewed.
    if (m_day == day && m_counts == counts && m_current == isCurrent && m_today == isToday)
        return;
    // The weekday text is kept because painting needs it each time. The comparison must come
    // before m_day is overwritten.
    if (m_day != day)
        m_weekday = WizText::shortWeekday(day);
    m_day = day;
    m_counts = counts;
    m_current = isCurrent;
    m_today = isToday;
    const std::optional<QDateTime> instant = ColombiaTime::parseDay(day);
    // A day that does not parse is announced by its raw text.
    setAccessibleName((instant ? WizText::longDay(*instant) : day) + QStringLiteral(": ")
        + plural(counts.open, QStringLiteral("cupo libre"), QStringLiteral("cupos libres")));
    update();
}

QString AgendaDayCard::dayNumberText() const
{
    bool ok = false;
    // The last two characters are read as a number, which drops a leading zero: "2025-03-07" gives
    // "7". Anything unreadable gives "0".
    const int number = QStringView(m_day).right(2).toInt(&ok);
    return QString::number(ok ? number : 0);
}

QString AgendaDayCard::statusText() const
{
    // The empty day is tested first, since it has no open slots either and would otherwise read
    // "lleno". With 0 open and 5 booked the text is "lleno"; with 1 open it is "1 libre".
    if (m_counts.total() < 1)
        return QStringLiteral("sin agenda");
    if (m_counts.open < 1)
        return QStringLiteral("lleno");
    return plural(m_counts.open, QStringLiteral("libre"), QStringLiteral("libres"));
}

ThemeColor AgendaDayCard::statusColor() const
{
    // The current card is filled with the ink colour, so its texts take the background colour
    // whatever the counts are.
    if (m_current)
        return PBXTheme::background;
    return m_counts.open < 1 ? PBXTheme::muted : PBXTheme::ok;
}

QSize AgendaDayCard::sizeHint() const
{
    // Two margins, two small lines, the large number, the 4 pixel bar and 10 more, of which
    // painting puts 6 above the bar. With lines of 14 and 27 this is 89, and the bar spans 71 to
    // 75.
    const int height = int(kMargin * 2 + lineHeight(PBXTheme::font(11)) * 2 + lineHeight(PBXTheme::font(22)) + 4 + 10);
    return QSize(84, height);
}

QSize AgendaDayCard::minimumSizeHint() const
{
    // The cards of a row can narrow to 48, where long texts are elided, but they do not lose
    // height.
    return QSize(48, sizeHint().height());
}

void AgendaDayCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Today's accent border gives way when the card is current, which the fill already shows.
    const QColor border = m_today && !m_current ? PBXTheme::accent.resolve(0.7) : PBXTheme::line.resolve();
    paintFrame(painter, rect(), 12, m_current ? PBXTheme::ink.resolve() : PBXTheme::card.resolve(0.85), border);

    const qreal width = this->width() - kMargin * 2;
    const QFont small = PBXTheme::font(11);
    const QFont big = PBXTheme::font(22, QFont::DemiBold);
    qreal y = kMargin;
    drawLine(painter, QRectF(kMargin, y, width, lineHeight(small)), small,
        m_current ? PBXTheme::background.resolve(0.7) : PBXTheme::muted.resolve(), m_weekday);
    y += lineHeight(small);
    // Being current is tested before being empty, so an empty current day does not get the dim
    // colour on the ink fill.
    const QColor number = m_current ? PBXTheme::background.resolve()
        : m_counts.total() < 1      ? PBXTheme::dim.resolve()
                                    : PBXTheme::ink.resolve();
    drawLine(painter, QRectF(kMargin, y, width, lineHeight(big)), big, number, dayNumberText(), true);
    y += lineHeight(big);
    drawLine(painter, QRectF(kMargin, y, width, lineHeight(small)), small,
        statusColor().resolve(m_current ? 0.75 : 1.0), statusText());
    y += lineHeight(small) + 6;
    StackedBar::paint(painter, QRectF(kMargin, y, width, 4), m_counts, m_counts.total() > 0 ? 1.0 : 0.4);
    // The ring is painted last, over the card, with the radius of its frame.
    paintFocus(painter, this, 12);
}

// ---- AgendaMonthCell

AgendaMonthCell::AgendaMonthCell(QWidget *parent)
    : QAbstractButton(parent)
{
    tappable(this);
}

void AgendaMonthCell::setCell(const MonthCell &cell)
{
    m_cell = cell;
    setAccessibleName(cell.day);
    update();
}

bool AgendaMonthCell::hasBar() const
{
    // No entry and an entry of zeros both count as nothing to show. The other methods read
    // m_cell.counts only after this has returned true, which keeps them from dereferencing an
    // absent value.
    return m_cell.counts && m_cell.counts->total() > 0;
}

QString AgendaMonthCell::openText() const
{
    // A day of the shown month without slots gets a dash, while the filler days of the
    // neighbouring months stay blank.
    if (!hasBar())
        return m_cell.otherMonth ? QStringLiteral(" ") : QStringLiteral("—");
    if (m_cell.counts->open < 1)
        return QStringLiteral("completo");
    // "libres" for every count, one included.
    return QString::number(m_cell.counts->open) + QStringLiteral(" libres");
}

ThemeColor AgendaMonthCell::openColor() const
{
    // The tests run in the same order as in openText, so the colour fits the words.
    if (!hasBar())
        return PBXTheme::dim;
    return m_cell.counts->open < 1 ? PBXTheme::muted : PBXTheme::ok;
}

QSize AgendaMonthCell::sizeHint() const
{
    // Margins, number line, gap, text line, gap and bar. With lines of 17 and 14 that is 65, so
    // the floor of 74 applies; larger fonts can push the height beyond it.
    const int content = int(
        kMargin * 2 + lineHeight(PBXTheme::font(14, QFont::DemiBold)) + 5 + lineHeight(PBXTheme::font(11)) + 5 + 4);
    return QSize(80, std::max(74, content));
}

QSize AgendaMonthCell::minimumSizeHint() const
{
    // The tiny minimum width lets the grid's columns narrow with the window; only the height is
    // held.
    return QSize(10, sizeHint().height());
}

void AgendaMonthCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintFrame(painter, rect(), 10, PBXTheme::card.resolve(m_cell.otherMonth ? 0.4 : 0.85),
        m_cell.isToday ? PBXTheme::accent.resolve(0.7) : PBXTheme::line.resolve());
    const qreal width = this->width() - kMargin * 2;
    const QFont number = PBXTheme::font(14, QFont::DemiBold);
    const QFont small = PBXTheme::font(11);
    qreal y = kMargin;
    drawLine(painter, QRectF(kMargin, y, width, lineHeight(number)), number,
        (m_cell.otherMonth ? PBXTheme::dim : PBXTheme::ink).resolve(), QString::number(m_cell.dayNumber), true);
    y += lineHeight(number) + 5;
    drawLine(painter, QRectF(kMargin, y, width, lineHeight(small)), small, openColor().resolve(), openText());
    y += lineHeight(small) + 5;
    // Without a bar its place stays empty, and the size hint does not depend on it, so all cells
    // keep one height.
    if (hasBar())
        StackedBar::paint(painter, QRectF(kMargin, y, width, 4), *m_cell.counts);
    paintFocus(painter, this, 10);
}

// ---- AgendaSlotChip

AgendaSlotChip::AgendaSlotChip(const AppointmentSlot &slot, QWidget *parent)
    : QWidget(parent)
    , m_time(WizText::time(slot.startsAt))
    , m_kind(slotKind(slot))
{
    // A block reason or a name from the platform is shown as written, never read as markup.
    const QString help = tooltipFor(slot);
    setToolTip(help);
    setAccessibleName(m_time);
    // Fixed in both directions, so a layout neither stretches nor squeezes the chip and the time
    // always has the room measured in sizeHint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    follow(this);
}

QString AgendaSlotChip::tooltipFor(const AppointmentSlot &slot)
{
    // A reason that is present replaces the whole text, whatever the slot's class. Otherwise the
    // doctor and time are shown, and only a booked slot gets a suffix.
    if (slot.blockReason)
        return *slot.blockReason;
    QString text = slot.doctorName + QStringLiteral(" · ") + WizText::time(slot.startsAt);
    if (slotKind(slot) == SlotKind::booked)
        text += QStringLiteral(" · agendado");
    return text;
}

QSize AgendaSlotChip::sizeHint() const
{
    // Measured with the same equal digit cells that painting uses. The 18 added leaves 9 on each
    // side: a text of 31.2 gives 49.2, rounded up to 50.
    const qreal text = steadydigits::width(QFontMetricsF(PBXTheme::font(12, QFont::Medium)), m_time);
    return QSize(int(std::ceil(text + 18)), 26);
}

void AgendaSlotChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The border starts fully transparent and only a blocked slot sets one; further down, an alpha
    // of 0 selects no pen at all.
    QColor text, fill, border = Qt::transparent;
    switch (m_kind) {
    case SlotKind::blocked:
        text = PBXTheme::accent.resolve();
        fill = PBXTheme::accentBG.resolve();
        border = PBXTheme::accent.resolve(0.4);
        break;
    case SlotKind::booked:
        text = PBXTheme::background.resolve();
        fill = PBXTheme::ink.resolve();
        break;
    case SlotKind::open:
        text = PBXTheme::ink.resolve();
        fill = PBXTheme::okBG.resolve();
        break;
    }
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(border.alpha() ? QPen(border, 1) : Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(frame, 7, 7);
    painter.setFont(PBXTheme::font(12, QFont::Medium));
    painter.setPen(text);
    steadydigits::draw(painter, QRectF(rect()), Qt::AlignCenter, m_time);
}

} // namespace tarnel
