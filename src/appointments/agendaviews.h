#pragma once

// The agenda board's self-drawn pieces: the round step button of its toolbar, the day card of the week row,
// the cell of the month grid and the time chip of a slot. Each paints from theme tokens when it paints, so a
// switch of appearance only repaints; each keeps what it shows readable for the tests.

#include "app/pbxtheme.h"
#include "appointments/agendacount.h"

#include <QAbstractButton>
#include <QWidget>

namespace tarnel {

// A 30-point circle on the soft fill with a chevron; pressing it shrinks it a little.
class AgendaNavButton : public QAbstractButton {
    Q_OBJECT
public:
    AgendaNavButton(const QString &symbol, QWidget *parent = nullptr);
    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override { return QSize(30, 30); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
};

// One day of the week row: short weekday, day number, status word and occupancy bar. The current day is drawn
// inverted; today carries the accent border while another day is current.
class AgendaDayCard : public QAbstractButton {
    Q_OBJECT
public:
    explicit AgendaDayCard(QWidget *parent = nullptr);

    void setDay(const QString &day, const Counts &counts, bool isCurrent, bool isToday);
    const QString &day() const { return m_day; }
    const Counts &counts() const { return m_counts; }
    bool isCurrent() const { return m_current; }
    bool showsTodayBorder() const { return m_today && !m_current; }
    QString weekdayText() const { return m_weekday; }
    QString dayNumberText() const;
    // "sin agenda", "lleno" or "<n> libre(s)".
    QString statusText() const;
    // The status word's token (without the inverted card's translucency).
    ThemeColor statusColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_day;
    QString m_weekday;
    Counts m_counts;
    bool m_current = false;
    bool m_today = false;
};

// One day of the month grid: the day number, the open count or "completo", and the occupancy bar; faded when
// the day belongs to a neighbouring month, with the accent border on today.
class AgendaMonthCell : public QAbstractButton {
    Q_OBJECT
public:
    explicit AgendaMonthCell(QWidget *parent = nullptr);

    void setCell(const MonthCell &cell);
    const MonthCell &cell() const { return m_cell; }
    // "<n> libres", "completo", "—" or a blank.
    QString openText() const;
    ThemeColor openColor() const;
    bool hasBar() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    MonthCell m_cell;
};

// The start time of one slot in a capsule coloured by its class; its tooltip names the block reason, or the
// doctor and the time.
class AgendaSlotChip : public QWidget {
    Q_OBJECT
public:
    explicit AgendaSlotChip(const AppointmentSlot &slot, QWidget *parent = nullptr);

    QString text() const { return m_time; }
    SlotKind kind() const { return m_kind; }
    // The help text shown on hover.
    static QString tooltipFor(const AppointmentSlot &slot);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_time;
    SlotKind m_kind;
};

} // namespace tarnel
