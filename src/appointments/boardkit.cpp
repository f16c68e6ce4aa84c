/*
 * Turns day texts into calendar dates and back, and builds the small widgets from which boards are
 * assembled. The day functions resolve their text to a QDate first, falling back to `now` when it
 * cannot be read, do whole-day or whole-month steps on that date, and format the result again.
 * Widget colours are resolved while painting, so a theme change needs only a repaint. ListBoard
 * keeps a fixed column and swaps one inner widget per redraw: freshList() has to run before rows
 * or a progress line are added, and the read-back methods search that widget.
 */
#include "appointments/boardkit.h"

#include "app/pbxtheme.h"
#include "app/themedlabel.h"
#include "app/webempty.h"
#include "models/colombiatime.h"
#include "wizard/wizkit.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

namespace tarnel {

namespace {

// The Bogota calendar date of a day text, or of `now` when the text is not a day.
QDate bogotaDate(const QString &day, const QDateTime &now)
{
    // Midnight in Bogota is 05:00 UTC, so reading the instant in a zone further west would give
    // the day before; the Bogota calendar gives back the day that was written.
    const ColombiaTime::Calendar calendar = ColombiaTime::calendar();
    const std::optional<QDateTime> parsed = ColombiaTime::parseDay(day);
    return calendar.date(parsed ? *parsed : now);
}

// "yyyy-MM-dd" with ASCII digits, whatever the locale.
QString dayText(const QDate &date)
{
    if (!date.isValid())
        return {};
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

// Bogota has no daylight saving time, so whole calendar days move on the date itself exactly as on Bogota
// midnights, and far faster than through zone conversions.
QDate firstDate(const QString &day, const QDateTime &now)
{
    // The text is cut to its month before parsing, so its day digits never matter here.
    const std::optional<QDateTime> first = ColombiaTime::parseDay(agendaday::firstOfMonth(day));
    const QDate date = first ? ColombiaTime::calendar().date(*first) : bogotaDate(QString(), now);
    // The fallback date may fall anywhere in its month; pinning it to day 1 keeps addMonths() from
    // clamping, as 31 January plus one month would.
    return QDate(date.year(), date.month(), 1);
}

} // namespace

namespace agendaday {

QString shift(const QString &day, int days, const QDateTime &now)
{
    return dayText(bogotaDate(day, now).addDays(days));
}

QStringList run(const QString &day, int count, const QDateTime &now)
{
    const QDate start = bogotaDate(day, now);
    QStringList days;
    days.reserve(count);
    for (int i = 0; i < count; ++i)
        days << dayText(start.addDays(i));
    return days;
}

QString firstOfMonth(const QString &day)
{
    return day.left(8) + QStringLiteral("01");
}

QString addMonths(const QString &day, int months, const QDateTime &now)
{
    return dayText(firstDate(day, now).addMonths(months));
}

QString monthEnd(const QString &day, const QDateTime &now)
{
    // Steps to the next month's first day and back one, which handles leap years: 2024-02-10 gives
    // 2024-02-01, then 2024-03-01, then 2024-02-29.
    return dayText(firstDate(day, now).addMonths(1).addDays(-1));
}

QStringList monthCells(const QString &day, const QDateTime &now)
{
    const QDate first = firstDate(day, now);
    // Qt numbers Monday 1 to Sunday 7, so the leading days of the previous month are dayOfWeek - 1.
    const int lead = first.dayOfWeek() - 1;
    QStringList cells;
    cells.reserve(42);
    // A month needs at most 6 leading days plus 31, or 37 cells, so 42 always hold it. March 2024
    // starts on a Friday: lead is 4 and the cells run from 2024-02-26 to 2024-04-07.
    for (int i = 0; i < 42; ++i)
        cells << dayText(first.addDays(i - lead));
    return cells;
}

} // namespace agendaday

int occupancyPercent(qint64 booked, qint64 total)
{
    if (total < 1)
        return 0;
    // 23 / 40 is not exact in binary, and times 100 it lands just under 57.5, hence 57;
    // multiplying first would give exactly 57.5 and round to 58. The result is not capped: 3 of 2
    // gives 150.
    const double share = double(booked) / double(total);
    return int(std::round(share * 100.0));
}

QDateEdit *bogotaDayPicker(const QString &day, const QDateTime &now, QWidget *parent)
{
    auto *picker = new QDateEdit(bogotaDate(day, now), parent);
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    picker->setFixedWidth(150);
    return picker;
}

QString pickedDay(const QDate &date)
{
    return dayText(date);
}

void showDay(QDateEdit *picker, const QString &day, const QDateTime &now)
{
    const QDate date = bogotaDate(day, now);
    if (picker->date() == date)
        return;
    // setDate() emits dateChanged, which a connected handler would take for the user's choice; the
    // blocker lasts until the function returns.
    const QSignalBlocker quiet(picker);
    picker->setDate(date);
}

QWidget *boardField(const QString &caption, QWidget *control, QWidget *parent)
{
    auto *field = new QWidget(parent);
    auto *column = new QVBoxLayout(field);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    column->addWidget(new ThemedLabel(caption, 12, QFont::Normal, PBXTheme::muted, field));
    // The field becomes the control's parent and deletes it along with itself.
    control->setParent(field);
    column->addWidget(control);
    // The caption is a separate label, so the control needs the name itself for screen readers.
    control->setAccessibleName(caption);
    return field;
}

QWidget *initialsAvatar(const QString &name, qreal size, QWidget *parent)
{
    return new WizAvatar(name, size, parent);
}

namespace boardkit {

namespace {

// The system red of failure lines.
constexpr ThemeColor failureRed(0xFF3B30, 0xFF453A);

} // namespace

ThemedLabel *text(
    const QString &content, qreal size, QFont::Weight weight, const ThemeColor &colour, bool elide, QWidget *parent)
{
    auto *label = new ThemedLabel(content, size, weight, colour, parent);
    // Names and notes come from the platform: never read as markup.
    label->setTextFormat(Qt::PlainText);
    if (elide)
        label->setElideMode(Qt::ElideRight);
    return label;
}

ThemedLabel *failure(QWidget *parent)
{
    auto *label = text(QString(), 13, QFont::Normal, failureRed, false, parent);
    label->setObjectName(QStringLiteral("boardError"));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A hidden widget takes no room in a layout, so the line leaves no gap while there is no
    // failure.
    label->hide();
    return label;
}

} // namespace boardkit

WizPill *pill(const QString &text, const ThemeColor &colour, QWidget *parent)
{
    return new WizPill(text, colour, parent);
}

BoardCard::BoardCard(qreal radius, QWidget *parent)
    : QFrame(parent)
    , m_radius(radius)
{
    // Colours are looked up at each paint, so repainting is enough to follow the theme.
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void BoardCard::paintEvent(QPaintEvent *)
{
    paintBoardCard(this, m_radius);
}

void paintBoardCard(QWidget *widget, qreal radius)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(PBXTheme::line.resolve(), 1));
    painter.setBrush(PBXTheme::card.resolve(0.85));
    // The 1-wide pen is centred on the path; the half-point inset keeps the whole stroke inside.
    // At width 100 the path runs from 0.5 to 99.5 and the stroke from 0 to 100.
    painter.drawRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// ---- ListBoard

ListBoard::ListBoard(const QString &rowName, QWidget *parent)
    : QWidget(parent)
    , m_rowName(rowName)
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(14);
    m_error = boardkit::failure(this);
    m_column->addWidget(m_error);
    // This nested layout holds the list's place between the failure line and the stretch, so each
    // replacement lands in the same spot.
    m_listColumn = new QVBoxLayout;
    m_listColumn->setContentsMargins(0, 0, 0, 0);
    m_column->addLayout(m_listColumn);
    m_column->addStretch(1);
}

void ListBoard::showError(const QString &error)
{
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
}

QVBoxLayout *ListBoard::freshList()
{
    // Deleted at once, not later, so old and new rows never share the layout; pointers to earlier
    // rows are dead from here on. On the first call the pointer is null and nothing happens.
    delete m_list.data();
    m_list = new QWidget(this);
    auto *list = new QVBoxLayout(m_list);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(14);
    m_listColumn->addWidget(m_list);
    return list;
}

void ListBoard::addProgress(QVBoxLayout *list, const QString &text)
{
    auto *line = boardkit::text(text, 12, QFont::Normal, PBXTheme::muted, false, m_list);
    line->setObjectName(QStringLiteral("boardProgress"));
    list->addWidget(line);
}

// The card is a child of the current list but in no layout yet: the caller adds it, and fills it
// through `line`.
BoardCard *ListBoard::rowCard(QHBoxLayout **line)
{
    auto *card = new BoardCard(12, m_list);
    card->setObjectName(m_rowName);
    *line = new QHBoxLayout(card);
    (*line)->setContentsMargins(12, 12, 12, 12);
    (*line)->setSpacing(12);
    return card;
}

QList<QWidget *> ListBoard::rows() const
{
    // Only direct children count, so a widget of the same name inside a card is not taken for a
    // row. The order is that of creation.
    return m_list ? m_list->findChildren<QWidget *>(m_rowName, Qt::FindDirectChildrenOnly) : QList<QWidget *>();
}

QString ListBoard::placeholderText() const
{
    if (!m_list)
        return {};
    if (const auto *empty = m_list->findChild<WebEmpty *>())
        return empty->title();
    if (const auto *line = m_list->findChild<QLabel *>(QStringLiteral("boardProgress")))
        return line->text();
    return {};
}

QString ListBoard::shownError() const
{
    // isHidden() reflects the line's own state, so the text is reported even while the board
    // itself is not on screen; isVisible() would be false then.
    return m_error->isHidden() ? QString() : m_error->text();
}

} // namespace tarnel
