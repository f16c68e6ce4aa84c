/*
 * Shows a month of days and the hours of one day, and lets the agent pick among them. Neither
 * widget decides what a click means: it goes out through the Actions callbacks, and the display
 * changes when the owner passes new state to setMonth or setSelection. The calendar builds its day
 * cells once and refills them for each month. The day panel builds its hour chips in the
 * constructor and afterwards changes just the bar and the picked chip, so setSelection has to
 * follow construction to give the buttons their titles. The chips sit in a wrapping grid that
 * derives its columns from the width it gets.
 */
#include "wizard/slotcalendar.h"

#include "app/effects.h"
#include "app/hairline.h"
#include "app/iconbutton.h"
#include "app/keyboard.h"
#include "app/onscreenwatch.h"
#include "app/pbxtheme.h"
#include "app/plaintext.h"
#include "app/statusdot.h"
#include "app/steadydigits.h"
#include "app/themedlabel.h"
#include "models/colombiatime.h"
#include "wizard/wizcontrols.h"
#include "wizard/wiztext.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnel {

namespace {

// Returns a pointer so that a day without a dot can be told apart: null means nothing is drawn
// under the number. The switch has no default, which lets the compiler warn when a new state is
// left out.
const ThemeColor *dotColor(SlotMonth::DayState state)
{
    switch (state) {
    case SlotMonth::DayState::open:
        return &PBXTheme::ok;
    case SlotMonth::DayState::blocked:
        return &PBXTheme::dim;
    case SlotMonth::DayState::full:
        return &PBXTheme::warn;
    case SlotMonth::DayState::none:
        break;
    }
    return nullptr;
}

// One dot and its caption. The colours passed in by the calendar have to match those of dotColor,
// or the legend would explain the wrong dots.
QWidget *legendItem(const QString &label, const ThemeColor &color, QWidget *parent)
{
    auto *item = new QWidget(parent);
    auto *row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(new StatusDot(6, color, item), 0, Qt::AlignVCenter);
    row->addWidget(new ThemedLabel(label, 11, QFont::Normal, PBXTheme::muted, item));
    return item;
}

} // namespace

// ---- SlotGrid

SlotGrid::SlotGrid(int minColumn, int spacing, QWidget *parent)
    : QWidget(parent)
    , m_minColumn(minColumn)
    , m_spacing(spacing)
{
    // Layouts ask for heightForWidth when the size policy carries this flag. Without it the grid
    // would get the height of its three-column size hint even when a narrower width wraps the
    // items onto more rows.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Takes ownership of the item through the Qt parent. Reparenting hides a widget, hence the
// explicit show. The grid has no QLayout, so it must announce its new size hint and place the
// items itself: a resize event may not follow if its size stays the same.
void SlotGrid::add(QWidget *item)
{
    item->setParent(this);
    m_items << item;
    item->show();
    updateGeometry();
    place();
}

// Each column needs its minimum width plus one gap, except the last, which has no gap after it;
// adding one spacing to the width evens that out. With a minimum of 66 and a gap of 6, a width of
// 210 gives 216 / 72 = 3 columns, and 209 gives 2. A width too small for one column still yields
// one, which also keeps later divisions away from zero.
int SlotGrid::columnsFor(int width) const
{
    return std::max(1, (width + m_spacing) / (m_minColumn + m_spacing));
}

// The width left after the gaps, shared equally and rounded down. It must agree with the cell
// computed in place, or the height reported to the layout would differ from the height the rows
// take up.
int SlotGrid::cellWidth(int width, int columns) const
{
    return int((width - m_spacing * (columns - 1)) / double(columns));
}

// The tallest item of the row that starts at index first. The last row may be short, so the loop
// also stops at the end of the list.
int SlotGrid::rowHeight(qsizetype first, int columns, int cell) const
{
    int height = 0;
    for (qsizetype i = first; i < std::min(first + columns, m_items.size()); ++i) {
        // An item whose text wraps is as tall as its lines at the width it gets, not at the width it would like.
        const QWidget *item = m_items.at(i);
        height = std::max(height, item->hasHeightForWidth() ? item->heightForWidth(cell) : item->sizeHint().height());
    }
    return height;
}

// Adds up the rows as place would lay them out, with a gap before each row but the first. Ten
// items in four columns make three rows and two gaps; an empty grid has height 0.
int SlotGrid::heightForWidth(int width) const
{
    const int columns = columnsFor(width);
    int height = 0;
    for (qsizetype first = 0; first < m_items.size(); first += columns)
        height += (first > 0 ? m_spacing : 0) + rowHeight(first, columns, cellWidth(width, columns));
    return height;
}

// Asks for the width of exactly three columns, 210 for a 66 minimum and a gap of 6, and for the
// height the items need at that width.
QSize SlotGrid::sizeHint() const
{
    const int width = m_minColumn * 3 + m_spacing * 2;
    return QSize(width, heightForWidth(width));
}

QSize SlotGrid::minimumSizeHint() const
{
    return QSize(m_minColumn, 0);
}

void SlotGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

// Recomputes the geometry of every item from the current width. It runs after each added item and
// each resize, and has to use the same columns and row heights as heightForWidth.
void SlotGrid::place()
{
    const int columns = columnsFor(width());
    const double cell = (width() - m_spacing * (columns - 1)) / double(columns);
    int y = 0;
    for (qsizetype first = 0; first < m_items.size(); first += columns) {
        const int height = rowHeight(first, columns, int(cell));
        for (qsizetype i = first; i < std::min(first + columns, m_items.size()); ++i) {
            const qsizetype column = i - first;
            // Both edges are rounded from the exact position, so fractions don't pile up along the
            // row. At width 221 with three columns a cell is 69.67 wide: the first spans 0 to 69
            // and the second 75 to 145, one pixel wider. An item is never narrower than the
            // rounded-down width its height was measured for.
            const int x = int(column * (cell + m_spacing));
            const int right = int(column * (cell + m_spacing) + cell);
            m_items.at(i)->setGeometry(x, y, right - x, height);
        }
        y += height + m_spacing;
    }
}

// ---- SlotDayCell

SlotDayCell::SlotDayCell(QWidget *parent)
    : WizPlainButton(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

// Refills the same widget for another day or state. The spoken name is worked out again just when
// the day changes, and falls back to the raw day text if that can't be parsed.
void SlotDayCell::setCell(const SlotMonth::Cell &cell, bool wide)
{
    const bool resized = wide != m_wide;
    if (cell.day != m_cell.day) {
        const auto midnight = ColombiaTime::parseDay(cell.day);
        setAccessibleName(midnight ? WizText::longDay(*midnight) : cell.day);
    }
    m_cell = cell;
    m_wide = wide;
    // A day without free hours can't be clicked, even when it is the picked one and is painted as
    // such.
    setEnabled(cell.free > 0);
    setToolTip(SlotMonth::help(cell));
    // The size hint depends on wide alone (46 or 38 high), so the layout is disturbed when that
    // flag flips and not on every refill.
    if (resized)
        updateGeometry();
    update();
}

QSize SlotDayCell::sizeHint() const
{
    return QSize(40, m_wide ? 46 : 38);
}

QSize SlotDayCell::minimumSizeHint() const
{
    return QSize(10, m_wide ? 46 : 38);
}

void SlotDayCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-pixel outline on whole pixels, which keeps it inside
    // the widget and sharp on its straight edges.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool picked = m_cell.picked;
    if (picked || m_cell.free > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush((picked ? PBXTheme::ink : PBXTheme::okBG).resolve());
        painter.drawRoundedRect(box, 8, 8);
    }
    if (m_cell.today) {
        painter.setPen(QPen(PBXTheme::accent.resolve(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, 8, 8);
    }
    // Picked wins over everything, because its background is the ink colour and ink text would
    // vanish on it. Next, days that are full or outside the month are dimmed; an outside day with
    // free hours still gets the green fill and stays clickable.
    const ThemeColor &text = picked            ? PBXTheme::background
        : (m_cell.free == 0 || m_cell.outside) ? PBXTheme::dim
                                               : PBXTheme::ink;
    const QFont font = PBXTheme::font(13, picked ? QFont::Bold : QFont::Normal);
    const QFontMetricsF metrics(font);
    const double dot = 5;
    // The number, a gap of 2 and the dot are centred as one block. Space for the dot is kept even
    // when there is none, so numbers line up across a week: with a 16 px text line the block is 23
    // px, and a 46 px cell starts it at 11.5.
    const double block = metrics.height() + 2 + dot;
    const double top = (height() - block) / 2;
    painter.setFont(font);
    painter.setPen(text.resolve());
    steadydigits::draw(
        painter, QRectF(0, top, width(), metrics.height()), Qt::AlignCenter, QString::number(m_cell.number));
    if (const ThemeColor *colour = dotColor(m_cell.state)) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour->resolve());
        painter.drawEllipse(QRectF(width() / 2.0 - dot / 2, top + metrics.height() + 2, dot, dot));
    }
}

// ---- SlotCalendar

SlotCalendar::SlotCalendar(Actions actions, QWidget *parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    auto *header = new QHBoxLayout;
    m_previous
        = new IconButton(QStringLiteral("chevron.left"), QStringLiteral("Mes anterior"), 26, 12, QFont::DemiBold, this);
    m_next = new IconButton(
        QStringLiteral("chevron.right"), QStringLiteral("Mes siguiente"), 26, 12, QFont::DemiBold, this);
    m_title = new ThemedLabel(QString(), 14, QFont::DemiBold, PBXTheme::ink, this);
    m_count = new ThemedLabel(QString(), 11, QFont::Normal, PBXTheme::muted, this);
    // In a narrow row the count gives way first.
    m_count->setElideMode(Qt::ElideRight);
    header->addWidget(m_previous);
    header->addWidget(m_title);
    header->addWidget(m_next);
    header->addStretch(1);
    header->addWidget(m_count);
    column->addLayout(header);
    connect(m_previous, &QAbstractButton::clicked, this, [this] {
        if (m_actions.stepMonth)
            m_actions.stepMonth(-1);
    });
    connect(m_next, &QAbstractButton::clicked, this, [this] {
        if (m_actions.stepMonth)
            m_actions.stepMonth(1);
    });

    m_grid = new QGridLayout;
    m_grid->setContentsMargins(0, 0, 0, 0);
    // Weeks start on Monday, so the first cell given to setMonth has to be a Monday for the days
    // to fall under the right heading.
    const QStringList heads{QStringLiteral("lun"), QStringLiteral("mar"), QStringLiteral("mié"), QStringLiteral("jue"),
        QStringLiteral("vie"), QStringLiteral("sáb"), QStringLiteral("dom")};
    for (int c = 0; c < 7; ++c) {
        auto *head = new ThemedLabel(heads.at(c), 10, QFont::DemiBold, PBXTheme::dim, this);
        head->setAlignment(Qt::AlignCenter);
        m_grid->addWidget(head, 0, c);
        m_grid->setColumnStretch(c, 1);
        // Matches the minimum width of a day cell; together with the equal stretch it lets all
        // seven columns shrink evenly.
        m_grid->setColumnMinimumWidth(c, 10);
    }
    // Six weeks of seven days, below the heading in row 0. Cell 9, for instance, lands in row 1 +
    // 9 / 7 = 2 and column 9 % 7 = 2.
    for (int i = 0; i < 42; ++i) {
        auto *cell = new SlotDayCell(this);
        // The day is read from the cell at the time of the click, not captured here, because the
        // same widget stands for different days as the month changes.
        connect(cell, &QAbstractButton::clicked, this, [this, cell] {
            if (m_actions.pickDay)
                m_actions.pickDay(cell->cell().day);
        });
        m_grid->addWidget(cell, 1 + i / 7, i % 7);
        m_cells << cell;
    }
    column->addLayout(m_grid);

    auto *legend = new QHBoxLayout;
    legend->setSpacing(12);
    legend->addStretch(1);
    legend->addWidget(legendItem(QStringLiteral("Con cupo"), PBXTheme::ok, this));
    legend->addWidget(legendItem(QStringLiteral("Lleno"), PBXTheme::warn, this));
    legend->addWidget(legendItem(QStringLiteral("Bloqueado"), PBXTheme::dim, this));
    legend->addStretch(1);
    column->addLayout(legend);
    // The panel's colours are resolved while painting, so a theme change needs a repaint and
    // nothing else.
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void SlotCalendar::setMonth(
    const QList<SlotMonth::Cell> &cells, const QString &title, const QString &count, bool previousEnabled, bool wide)
{
    m_title->setText(title);
    m_count->setText(count);
    m_previous->setEnabled(previousEnabled);
    const int spacing = wide ? 6 : 4;
    m_grid->setHorizontalSpacing(spacing);
    m_grid->setVerticalSpacing(spacing);
    // Cells are matched by position. Entries beyond the 42 widgets are ignored, and widgets beyond
    // the end of a shorter list keep what they showed, so a full refresh takes 42 cells.
    for (qsizetype i = 0; i < m_cells.size(); ++i) {
        if (i < cells.size())
            m_cells.at(i)->setCell(cells.at(i), wide);
    }
}

QString SlotCalendar::titleText() const
{
    return m_title->text();
}

QString SlotCalendar::countText() const
{
    return m_count->text();
}

void SlotCalendar::paintEvent(QPaintEvent *)
{
    paintPanel(this, PBXTheme::card, 12, PBXTheme::line.resolve());
}

// ---- SlotHourChip

SlotHourChip::SlotHourChip(const WizSlot &slot, QWidget *parent)
    : WizPlainButton(parent)
    , m_slot(slot)
    , m_look(Motion::spring(0.28, 0.7, 0.0, this))
{
    // A start time that can't be parsed leaves the chip without text; the accessible name follows
    // the text in either case.
    const auto start = ColombiaTime::date(slot.startsAt);
    setText(start ? ColombiaTime::time(*start) : QString());
    setToolTip(slot.doctorName + QStringLiteral(" · ") + slot.site);
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    new PressScaleStyle(this);
    connect(m_look, &Motion::valueChanged, this, qOverload<>(&QWidget::update));
}

// Called on every chip at each change of selection, so the early return matters: just the chip
// that loses the pick and the one that gains it move.
void SlotHourChip::setPicked(bool picked)
{
    if (picked == m_picked)
        return;
    m_picked = picked;
    // The watch is made with an empty callback, for its on-screen test alone. A chip that can't be
    // seen, or any chip under reduced motion, goes straight to its final look instead of running a
    // spring.
    const OnScreenWatch probe(this, this, [] {});
    if (PBXTheme::reduceMotion() || !probe.isOnScreen())
        m_look->jumpTo(picked ? 1.0 : 0.0);
    else
        m_look->animateTo(picked ? 1.0 : 0.0);
    update();
}

double SlotHourChip::pickedLook() const
{
    return m_look->value();
}

bool SlotHourChip::isMoving() const
{
    return m_look->isRunning();
}

void SlotHourChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The picked chip stands out a little larger than the others; on its way the spring may overshoot the size.
    const double look = m_look->value();
    // The raw spring value drives the size, and this clamped copy drives the colours, because an
    // overshoot such as 1.05 would push colour components out of the 0 to 1 range that QColor
    // accepts.
    const double mix = std::clamp(look, 0.0, 1.0);
    const auto blend = [mix](const QColor &from, const QColor &to) {
        return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * mix),
            float(from.greenF() + (to.greenF() - from.greenF()) * mix),
            float(from.blueF() + (to.blueF() - from.blueF()) * mix),
            float(from.alphaF() + (to.alphaF() - from.alphaF()) * mix));
    };
    const QRectF full = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // An unpicked chip is inset by 3% of its width on each side: 3 px for a width of 100, leaving
    // 94. The vertical inset is scaled by height over width, so the proportions hold. Past 1.0 the
    // inset stops at zero, since the chip can't paint outside its own widget.
    const double inset = std::max(0.0, (1.0 - look) * full.width() * 0.03);
    const QRectF box
        = full.adjusted(inset, inset * full.height() / full.width(), -inset, -inset * full.height() / full.width());
    painter.setPen(Qt::NoPen);
    painter.setBrush(blend(PBXTheme::okBG.resolve(), PBXTheme::ink.resolve()));
    painter.drawRoundedRect(box, 8, 8);
    // A font weight isn't blended like the colours, so it switches halfway through the movement.
    painter.setFont(PBXTheme::font(13, mix >= 0.5 ? QFont::Bold : QFont::DemiBold));
    painter.setPen(blend(PBXTheme::ink.resolve(), PBXTheme::background.resolve()));
    steadydigits::draw(painter, box, Qt::AlignCenter, text());
}

// ---- SlotDayPanel

SlotDayPanel::SlotDayPanel(const QString &title, const QString &subtitle, const QList<QList<WizSlot>> &groups,
    bool headers, bool wide, Actions actions, QWidget *parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *heading = new QVBoxLayout;
    heading->setSpacing(2);
    heading->addWidget(new ThemedLabel(title, 15, QFont::DemiBold, PBXTheme::ink, this));
    heading->addWidget(new ThemedLabel(subtitle, 11, QFont::Normal, PBXTheme::muted, this));
    column->addLayout(heading);

    // The selection bar, ruled off below.
    auto *bar = new QWidget(this);
    auto *barColumn = new QVBoxLayout(bar);
    barColumn->setContentsMargins(0, 0, 0, 0);
    barColumn->setSpacing(10);
    auto *barRow = new QHBoxLayout;
    barRow->setContentsMargins(0, 0, 0, 0);
    auto *pickedColumn = new QVBoxLayout;
    pickedColumn->setSpacing(1);
    m_pickedDay = new ThemedLabel(QString(), 13, QFont::DemiBold, PBXTheme::ink, bar);
    m_pickedWhere = new ThemedLabel(QString(), 11, QFont::Normal, PBXTheme::muted, bar);
    m_pickedWhere->setElideMode(Qt::ElideRight);
    m_hint = new ThemedLabel(QStringLiteral("Elige la hora en la lista"), 12, QFont::Normal, PBXTheme::muted, bar);
    // This minimum and the one on the row's box below keep a floor under the bar's height, so the
    // hours move less when the hint gives way to the two lines of the picked hour.
    m_hint->setMinimumHeight(30);
    pickedColumn->addWidget(m_pickedDay);
    pickedColumn->addWidget(m_pickedWhere);
    pickedColumn->addWidget(m_hint);
    barRow->addLayout(pickedColumn, 1);
    m_secondary = new WizButton(
        QString(), false,
        [this] {
            if (m_actions.noSlot)
                m_actions.noSlot();
        },
        bar);
    m_primary = new WizButton(
        QString(), true,
        [this] {
            if (m_actions.book)
                m_actions.book();
        },
        bar);
    auto *barBox = new QWidget(bar);
    barBox->setMinimumHeight(34);
    barBox->setLayout(barRow);
    barColumn->addWidget(barBox);
    if (wide) {
        barRow->addWidget(m_secondary);
        barRow->addWidget(m_primary);
    } else {
        // Beside the softphone the panel is too narrow for the buttons next to the picked hour: they go below it.
        auto *buttons = new QHBoxLayout;
        buttons->setContentsMargins(0, 0, 0, 0);
        buttons->addStretch(1);
        buttons->addWidget(m_secondary);
        buttons->addWidget(m_primary);
        barColumn->addLayout(buttons);
    }
    barColumn->addSpacing(2);
    barColumn->addWidget(new Hairline(Qt::Horizontal, 1.0, bar));
    column->addWidget(bar);

    auto *hours = new QWidget(this);
    auto *groupsColumn = new QVBoxLayout(hours);
    groupsColumn->setContentsMargins(0, 0, 0, 0);
    groupsColumn->setSpacing(10);
    for (const QList<WizSlot> &group : groups) {
        auto *groupColumn = new QVBoxLayout;
        groupColumn->setSpacing(6);
        if (headers) {
            // The heading is taken from the first slot, so with headers on each group must hold at
            // least one slot, and its slots are expected to share doctor and site.
            auto *header = new ThemedLabel(group.first().doctorName + QStringLiteral(" · ") + group.first().site, 11,
                QFont::DemiBold, PBXTheme::muted, hours);
            header->setMaximumLines(2);
            m_headers << header;
            groupColumn->addWidget(header);
        }
        auto *grid = new SlotGrid(66, 6, hours);
        for (int i = 0; i < group.size(); ++i) {
            // The entrance takes the holder's effect slot; the chip keeps its press effect.
            auto *holder = new QWidget;
            auto *holderLayout = new QVBoxLayout(holder);
            holderLayout->setContentsMargins(0, 0, 0, 0);
            auto *chip = new SlotHourChip(group.at(i), holder);
            holderLayout->addWidget(chip);
            // The id is copied into the handler, because the groups passed to the constructor need
            // not outlive it.
            connect(chip, &QAbstractButton::clicked, this, [this, id = group.at(i).id] {
                if (m_actions.pickHour)
                    m_actions.pickHour(id);
            });
            // The index restarts with each group, so every group begins its own cascade at 0.
            new CascadeIn(holder, i);
            // The holder was created without a parent; the grid becomes its owner here.
            grid->add(holder);
            m_chips << chip;
        }
        groupColumn->addWidget(grid);
        groupsColumn->addLayout(groupColumn);
    }
    column->addWidget(hours);
    // The hours are what the agent picks first: Tab takes them before the bar's buttons above them, which act on
    // the hour picked.
    setReadingGroup(this, {hours});
}

// Shows either the picked hour or the hint, never both. The first line is the day and the second
// the place; an empty list or an empty first line counts as nothing picked. With one line, the
// place stays visible but blank.
void SlotDayPanel::setSelection(const QStringList &lines, const QString &picked, const QString &secondary,
    const QString &primary, bool primaryEnabled)
{
    const bool chosen = !lines.isEmpty() && !lines.first().isEmpty();
    m_pickedDay->setText(chosen ? lines.first() : QString());
    m_pickedWhere->setText(chosen && lines.size() > 1 ? lines.at(1) : QString());
    m_pickedDay->setVisible(chosen);
    m_pickedWhere->setVisible(chosen);
    m_hint->setVisible(!chosen);
    m_secondary->setText(secondary);
    // The title was changed after layout, so the button has to report its new size hint.
    m_secondary->updateGeometry();
    m_primary->setText(primary);
    m_primary->updateGeometry();
    m_primary->setEnabled(primaryEnabled);
    // Chips are matched by slot id; an id that belongs to none of them leaves all chips unpicked.
    for (SlotHourChip *chip : std::as_const(m_chips))
        chip->setPicked(chip->slot().id == picked);
}

QStringList SlotDayPanel::shownSelection() const
{
    // Tests the hidden flag rather than isVisible, which would also be false while the panel
    // itself isn't shown.
    if (!m_hint->isHidden())
        return {m_hint->text()};
    return {m_pickedDay->text(), m_pickedWhere->text()};
}

QStringList SlotDayPanel::headers() const
{
    QStringList texts;
    for (const ThemedLabel *header : m_headers)
        texts << header->text();
    return texts;
}

} // namespace tarnel
