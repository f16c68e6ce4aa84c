#pragma once

// What the back office's boards share: Bogota day arithmetic on "yyyy-MM-dd" texts, the Bogota day picker of
// their toolbars, the caption-over-control field, the occupancy percentage, the round initials badge, and the
// status pill, row card, row texts and failure line of the list boards.
//
// Days are Bogota calendar days whatever zone the computer is set to: they are parsed as Bogota midnight and
// moved in ColombiaTime's calendar, never on the text (except the first of a month, which is the text's year
// and month followed by "01").

#include <QDate>
#include <QDateTime>
#include <QFont>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <QStringList>

class QDateEdit;
class QHBoxLayout;
class QVBoxLayout;
class QWidget;

namespace tarnel {

namespace agendaday {

// `day` moved by `days` calendar days; an unreadable day moves from `now` instead.
QString shift(const QString &day, int days, const QDateTime &now = QDateTime::currentDateTimeUtc());
// `count` consecutive days starting at `day` (moved as shift() does).
QStringList run(const QString &day, int count, const QDateTime &now = QDateTime::currentDateTimeUtc());
// The first day of the month of `day`: its first eight characters and "01".
QString firstOfMonth(const QString &day);
// The first day of the month `months` after the month of `day` (negative goes back). An unreadable day
// counts from `now`'s month.
QString addMonths(const QString &day, int months, const QDateTime &now = QDateTime::currentDateTimeUtc());
// The last day of the month of `day` (28 to 31); an unreadable day gives the end of `now`'s month.
QString monthEnd(const QString &day, const QDateTime &now = QDateTime::currentDateTimeUtc());
// The 42 days (six weeks, Monday first) of a month grid: from the Monday on or before the first of the month
// of `day`, whatever the computer's first day of the week.
QStringList monthCells(const QString &day, const QDateTime &now = QDateTime::currentDateTimeUtc());

} // namespace agendaday

// booked ÷ total × 100 in double precision, rounded half away from zero; 0 for an empty total. The order of
// the operations matters: 23 of 40 is 57, 1 of 8 is 13.
int occupancyPercent(qint64 booked, qint64 total);

// A date picker for Bogota days (no time): it shows the Bogota date of `day` (of `now` when `day` does not
// read) and ignores the computer's zone, since it holds the calendar date itself.
QDateEdit *bogotaDayPicker(const QString &day, const QDateTime &now, QWidget *parent = nullptr);
// The day text of a date the picker gave.
QString pickedDay(const QDate &date);
// Shows `day` in the picker without emitting a user change.
void showDay(QDateEdit *picker, const QString &day, const QDateTime &now);

// A labelled control of a board's toolbar: the caption (font 12, muted) and, 5 points below, the control.
QWidget *boardField(const QString &caption, QWidget *control, QWidget *parent = nullptr);

// The round initials badge of a person (accent initials on the accent tint, `size` points across).
QWidget *initialsAvatar(const QString &name, qreal size = 38, QWidget *parent = nullptr);

// ---- The rows of the list boards ----

class ThemeColor;
class ThemedLabel;
class WizPill;

namespace boardkit {

// A plain-text label in the theme font and a colour. `elide` keeps it on one line, ending in "…" when cut.
ThemedLabel *text(const QString &content, qreal size, QFont::Weight weight, const ThemeColor &colour,
    bool elide = false, QWidget *parent = nullptr);
// The red line of a failed request: wraps and can be selected for copying; hidden until it has a text.
ThemedLabel *failure(QWidget *parent = nullptr);

} // namespace boardkit

// A status label in a colour on a capsule of the same colour, faint.
WizPill *pill(const QString &text, const ThemeColor &colour, QWidget *parent = nullptr);

// A card of the boards: the card colour at 0.85 over a hairline border, with rounded corners.
class BoardCard : public QFrame {
    Q_OBJECT
public:
    explicit BoardCard(qreal radius = 12, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_radius;
};

// Paints that card over the whole of `widget` (for rows that are buttons).
void paintBoardCard(QWidget *widget, qreal radius = 12);

// A board that can ask the platform again for what it shows, keeping its filters: the header's "Actualizar"
// reaches the board on screen through this, so that a failed load is never left standing until an unrelated
// filter changes.
class ReloadableBoard {
public:
    virtual ~ReloadableBoard() = default;
    virtual void reload() = 0;
};

// The frame of the boards that list cards: the red failure line over the list area, which each redraw replaces
// with the rows, an empty state or the progress line of the first load.
class ListBoard : public QWidget {
    Q_OBJECT
public:
    // The rows shown (the cards named as the board's rows), in order.
    QList<QWidget *> rows() const;
    // The empty state's title or the progress line; empty when neither is shown.
    QString placeholderText() const;
    // The failure line's text while it is shown.
    QString shownError() const;

protected:
    ListBoard(const QString &rowName, QWidget *parent);
    // The board's column: the failure line, the list area, a stretch. A toolbar goes in at index 0.
    QVBoxLayout *column() const { return m_column; }
    void showError(const QString &error);
    // An empty list area in place of the previous one, 14 points between its parts.
    QVBoxLayout *freshList();
    // The muted line shown until the first answer or failure.
    void addProgress(QVBoxLayout *list, const QString &text);
    // A card for one row, named as the board's rows, with the rows' margins and spacing.
    BoardCard *rowCard(QHBoxLayout **line);

private:
    QString m_rowName;
    QVBoxLayout *m_column;
    ThemedLabel *m_error;
    QVBoxLayout *m_listColumn;
    QPointer<QWidget> m_list;
};

} // namespace tarnel
