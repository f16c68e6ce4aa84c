#pragma once

// The drawn parts of the slot step's month card: the month calendar (header, week heads, 42 day cells,
// legend), the panel of a picked day's hours grouped by doctor, and the grid of equal columns that both the
// hours and the specialty cards flow in. They only draw what the step hands them and report the agent's taps.

#include "wizard/slotmonth.h"
#include "wizard/wizkit.h"

#include <QList>
#include <QWidget>

#include <functional>

class QGridLayout;
class QVBoxLayout;

namespace tarnel {

class Motion;

class ThemedLabel;

// Children in as many equal columns as fit at `minColumn` points each, `spacing` apart, row by row.
class SlotGrid : public QWidget {
    Q_OBJECT
public:
    SlotGrid(int minColumn, int spacing, QWidget *parent = nullptr);
    void add(QWidget *item);
    const QList<QWidget *> &items() const { return m_items; }
    int columnsFor(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    int cellWidth(int width, int columns) const;
    int rowHeight(qsizetype first, int columns, int cell) const;

    int m_minColumn;
    int m_spacing;
    QList<QWidget *> m_items;
};

// One day of the grid: its number over a dot in the colour of its state.
class SlotDayCell : public WizPlainButton {
    Q_OBJECT
public:
    explicit SlotDayCell(QWidget *parent = nullptr);
    void setCell(const SlotMonth::Cell &cell, bool wide);
    const SlotMonth::Cell &cell() const { return m_cell; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SlotMonth::Cell m_cell;
    bool m_wide = false;
};

class SlotCalendar : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(int)> stepMonth;
        std::function<void(const QString &)> pickDay;
    };
    explicit SlotCalendar(Actions actions, QWidget *parent = nullptr);

    void setMonth(const QList<SlotMonth::Cell> &cells, const QString &title, const QString &count, bool previousEnabled,
        bool wide);
    QString titleText() const;
    QString countText() const;
    const QList<SlotDayCell *> &dayCells() const { return m_cells; }
    QAbstractButton *previousButton() const { return m_previous; }
    QAbstractButton *nextButton() const { return m_next; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Actions m_actions;
    QAbstractButton *m_previous;
    QAbstractButton *m_next;
    ThemedLabel *m_title;
    ThemedLabel *m_count;
    QGridLayout *m_grid;
    QList<SlotDayCell *> m_cells;
};

// One hour of the day panel.
class SlotHourChip : public WizPlainButton {
    Q_OBJECT
public:
    SlotHourChip(const WizSlot &slot, QWidget *parent = nullptr);
    const WizSlot &slot() const { return m_slot; }
    // A tapped chip turns picked on its spring; under reduce motion or off screen at once.
    void setPicked(bool picked);
    bool isPicked() const { return m_picked; }
    // The look drawn now, from 0 (free) to 1 (picked), and whether it is still on its way.
    double pickedLook() const;
    bool isMoving() const;
    QSize sizeHint() const override { return QSize(66, 32); }
    QSize minimumSizeHint() const override { return QSize(40, 32); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    WizSlot m_slot;
    bool m_picked = false;
    Motion *m_look;
};

// The hours of one picked day, grouped by doctor, with the selection bar and its two buttons.
class SlotDayPanel : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const QString &)> pickHour;
        std::function<void()> noSlot;
        std::function<void()> book;
    };
    SlotDayPanel(const QString &title, const QString &subtitle, const QList<QList<WizSlot>> &groups, bool headers,
        bool wide, Actions actions, QWidget *parent = nullptr);

    void setSelection(const QStringList &lines, const QString &picked, const QString &secondary, const QString &primary,
        bool primaryEnabled);
    const QList<SlotHourChip *> &chips() const { return m_chips; }
    // The group headers shown, top to bottom.
    QStringList headers() const;
    WizButton *primaryButton() const { return m_primary; }
    WizButton *secondaryButton() const { return m_secondary; }
    // The picked hour's two lines, or the muted hint while none is picked.
    QStringList shownSelection() const;

private:
    Actions m_actions;
    ThemedLabel *m_pickedDay;
    ThemedLabel *m_pickedWhere;
    ThemedLabel *m_hint;
    WizButton *m_secondary;
    WizButton *m_primary;
    QList<SlotHourChip *> m_chips;
    QList<ThemedLabel *> m_headers;
};

} // namespace tarnel
