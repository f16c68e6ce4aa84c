/*
 * Builds the widgets a supervisor page is made of: metric tiles in a grid whose column count
 * follows its width, titled sections, text tables and bar charts with legends. The table keeps its
 * rows itself; its model and delegate read them back through the table, and a layout pass then
 * sizes columns and height to the texts. A chart is filled from its series when constructed, and
 * later passes only recolour it or decide how its category labels are shown. Table and chart both
 * listen for the theme's appearance change and resolve their colours again. Sizes flow upwards:
 * grid, table and chart strip work out their own height from the width or content they have.
 */
#include "supervisor/supervisorblocks.h"

#include "app/steadydigits.h"
#include "app/themedlabel.h"
#include "app/webkpi.h"
#include "models/supervisor/supervisorformat.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QStackedBarSeries>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace tarnel {

namespace {

// The axis labels of report buckets. The chart's axis keeps one category per distinct text and would slide
// the bars of a repeated one onto the wrong places: week numbers that repeat (a series longer than a year)
// take their key's year, and any text still repeated is told apart by invisible marks.
QStringList bucketLabels(const QList<ReportBucket> &buckets)
{
    QStringList labels;
    for (const ReportBucket &bucket : buckets)
        labels.append(SupervisorFormat::bucket(bucket.key));
    // The set is smaller than the list as soon as one label repeats. Then every week key gets its
    // year, not just the repeated ones, so the axis reads evenly: a key starting "2024-W" adds "
    // 2024".
    if (QSet<QString>(labels.cbegin(), labels.cend()).size() != labels.size()) {
        for (qsizetype i = 0; i < labels.size(); ++i) {
            if (buckets.at(i).key.contains(QLatin1String("-W")))
                labels[i] += QLatin1Char(' ') + buckets.at(i).key.left(4);
        }
    }
    // The loop holds each label by reference, so the marks land in the returned list. Three equal
    // labels end with zero, one and two zero-width spaces: distinct to the axis, alike to the
    // reader.
    QSet<QString> seen;
    for (QString &label : labels) {
        while (seen.contains(label))
            label += QChar(0x200B);
        seen.insert(label);
    }
    return labels;
}

constexpr int kTableMargin = 16;
// Added to the right of each table column but the last, while kRowGap is added to the font height
// to give the row height.
constexpr int kColumnGap = 24;
constexpr int kRowGap = 14;

QFont headerFont()
{
    return PBXTheme::font(SupervisorText::caption, QFont::DemiBold);
}

QFont cellFont()
{
    return PBXTheme::font(SupervisorText::callout);
}

} // namespace

// The minimum height carries through to the grid, whose rows are at least as tall as the tallest
// minimum among their items.
WebKpi *metricTile(const SupervisorMetric &metric, QWidget *parent)
{
    auto *tile = new WebKpi(metric.title, metric.value, metric.note, PBXTheme::ink, parent);
    tile->setLook(WebKpi::indicatorLook);
    tile->setMinimumHeight(106);
    return tile;
}

// ---- Adaptive grid ----

AdaptiveGridLayout::AdaptiveGridLayout(int minimumColumn, int columnSpacing, int rowSpacing, QWidget *parent)
    : QLayout(parent)
    , m_minimumColumn(minimumColumn)
    , m_columnSpacing(columnSpacing)
    , m_rowSpacing(rowSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

AdaptiveGridLayout::~AdaptiveGridLayout()
{
    // takeAt() returns null once the list is empty, which ends the loop. Deleting an item leaves
    // its widget alone, since that belongs to its parent widget.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

int AdaptiveGridLayout::columns(int width) const
{
    // n columns need n minimum widths and n - 1 gaps, so one extra gap is added to the width
    // before dividing. With a minimum of 150 and a gap of 12, a width of 500 gives 512 / 162 = 3.
    // Anything narrower than one column still gets one.
    return std::max(1, (width + m_columnSpacing) / (m_minimumColumn + m_columnSpacing));
}

void AdaptiveGridLayout::addItem(QLayoutItem *item)
{
    // The layout owns the item from here on and deletes it in the destructor unless takeAt() hands
    // it out first.
    m_items.append(item);
    invalidate();
}

QLayoutItem *AdaptiveGridLayout::itemAt(int index) const
{
    // QLayout walks its items by raising the index until it gets null, so an index out of range
    // must answer null.
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *AdaptiveGridLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    // Ownership passes to the caller, and the later items move down by one index.
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

int AdaptiveGridLayout::heightForWidth(int width) const
{
    // A dry run of the placement that setGeometry() applies, so the height promised for a width is
    // the one used at that width.
    return arrange(QRect(0, 0, width, 0), false);
}

QSize AdaptiveGridLayout::sizeHint() const
{
    // Asks for up to four columns side by side. Six items with a 150 minimum and a gap of 12 give
    // 4 * 162 - 12 = 636; with no items the sum is -12 and the minimum column wins. Hidden items
    // count here, though arrange() skips them.
    const int width = std::max<int>(m_minimumColumn,
        int(std::min<qsizetype>(m_items.size(), 4)) * (m_minimumColumn + m_columnSpacing) - m_columnSpacing);
    return QSize(width, heightForWidth(width));
}

QSize AdaptiveGridLayout::minimumSize() const
{
    // The height of the width the grid has now: a one-column height would hold the page that tall at every width.
    const int width = m_arrangedWidth > 0 ? m_arrangedWidth : m_minimumColumn;
    // The width stays at one column so the grid can still be narrowed. Until the first
    // setGeometry() there is no arranged width, and the height is that of a single column.
    return QSize(m_minimumColumn, heightForWidth(width));
}

void AdaptiveGridLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
    // The new width is stored before invalidate(), so minimumSize() already answers for it when
    // the parent layouts ask again.
    if (rect.width() != m_arrangedWidth) {
        m_arrangedWidth = rect.width();
        // The minimum changed with the width: the layouts above ask again (once: the same width changes nothing).
        invalidate();
    }
}

// Fills rows from left to right and returns the total height. With apply false nothing is moved,
// which lets the const size queries share this code with setGeometry().
int AdaptiveGridLayout::arrange(const QRect &rect, bool apply) const
{
    // Hidden widgets take no cell.
    QList<QLayoutItem *> shown;
    for (QLayoutItem *item : m_items) {
        if (!item->isEmpty())
            shown.append(item);
    }
    const int count = columns(rect.width());
    // The width left after the gaps is split evenly and rounded down: 500 wide with three columns
    // gives (500 - 24) / 3 = 158, leaving two pixels free at the right.
    const int columnWidth = std::max(1, (rect.width() - (count - 1) * m_columnSpacing) / count);
    int y = rect.y();
    // Each step takes one row of up to count items. A short last row keeps the normal column width
    // and leaves its remaining cells empty.
    for (qsizetype start = 0; start < shown.size(); start += count) {
        int rowHeight = 0;
        // A row is measured in full before any of its items is placed, because every cell in it
        // gets the height of the tallest.
        for (qsizetype i = start; i < std::min<qsizetype>(start + count, shown.size()); ++i) {
            QLayoutItem *item = shown.at(i);
            const int height
                = item->hasHeightForWidth() ? item->heightForWidth(columnWidth) : item->sizeHint().height();
            // The minimum size is compared as well, since a height for width or a size hint may
            // come out below the minimum set on the widget.
            rowHeight = std::max({rowHeight, height, item->minimumSize().height()});
        }
        if (apply) {
            for (qsizetype i = start; i < std::min<qsizetype>(start + count, shown.size()); ++i) {
                const int column = int(i - start);
                shown.at(i)->setGeometry(
                    QRect(rect.x() + column * (columnWidth + m_columnSpacing), y, columnWidth, rowHeight));
            }
        }
        y += rowHeight + m_rowSpacing;
    }
    // The loop adds a gap after the last row too, so one is taken off. Two rows of 106 with a gap
    // of 12 leave y at 236 above the start, which makes a height of 224. Without visible items
    // there is no gap to remove, hence the separate zero.
    return shown.isEmpty() ? 0 : y - m_rowSpacing - rect.y();
}

QWidget *metricGrid(const QList<SupervisorMetric> &metrics, QWidget *parent)
{
    auto *grid = new QWidget(parent);
    auto *layout = new AdaptiveGridLayout(150, 12, 12, grid);
    for (const SupervisorMetric &metric : metrics)
        layout->addWidget(metricTile(metric, grid));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The grid's height depends on how many columns fit, so the policy announces that height
    // follows width.
    policy.setHeightForWidth(true);
    grid->setSizePolicy(policy);
    return grid;
}

// ---- Section, lines ----

SupervisorSection::SupervisorSection(const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_title(textLine(title, SupervisorText::headline, PBXTheme::ink, QFont::DemiBold, this))
    , m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(14);
    // The title goes in first, so whatever add() receives later stands below it in the order of
    // the calls.
    m_column->addWidget(m_title);
}

QString SupervisorSection::title() const
{
    return m_title->text();
}

void SupervisorSection::setTitle(const QString &title)
{
    // Setting the same title again is skipped, which spares the label a needless update when a
    // page refreshes.
    if (m_title->text() != title)
        m_title->setText(title);
}

void SupervisorSection::add(QWidget *content)
{
    m_column->addWidget(content);
}

void SupervisorSection::add(QLayout *content)
{
    m_column->addLayout(content);
}

ThemedLabel *textLine(
    const QString &text, qreal size, std::optional<ThemeColor> color, QFont::Weight weight, QWidget *parent)
{
    auto *label = new ThemedLabel(text, size, weight, color, parent);
    // Long texts wrap instead of forcing the page wider, so the label's height depends on the
    // width it gets.
    label->setWordWrap(true);
    return label;
}

ThemedLabel *emptyLine(const QString &message, QWidget *parent)
{
    ThemedLabel *label = textLine(message, SupervisorText::callout, PBXTheme::muted, QFont::Normal, parent);
    label->setContentsMargins(0, 16, 0, 16);
    // The fixed object name lets findChild() or a style sheet pick out the placeholder among other
    // labels.
    label->setObjectName(QStringLiteral("emptyLine"));
    return label;
}

// ---- Table ----

class SupervisorTable::Model : public QAbstractTableModel {
public:
    explicit Model(SupervisorTable *table)
        : QAbstractTableModel(table)
        , m_table(table)
    {
    }

    void reset()
    {
        // Used when the number of rows changed. The view discards its selection and reads the row
        // count afresh, whereas refreshed() leaves the selection alone.
        beginResetModel();
        endResetModel();
    }

    // Same rows, new texts: the view repaints without laying itself out again.
    void refreshed()
    {
        // The headers in row 0 do not change, so the range starts at row 1. With no data rows
        // there is no such row, and nothing is emitted.
        if (rowCount() > 1)
            Q_EMIT dataChanged(index(1, 0), index(rowCount() - 1, columnCount() - 1));
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        // Model row 0 holds the headers and model row r shows data row r - 1, so three data rows
        // make four model rows. Data, painting and copying all rely on this shift. A valid parent
        // has no children because the table is flat.
        return parent.isValid() ? 0 : int(m_table->m_rows.size()) + 1;
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_table->m_headers.size());
    }

    // Painting does not come through here, because the delegate reads the table directly;
    // selectedText() does, for the display text. Any change to which text or colour a cell shows
    // has to be made in both places.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return {};
        const bool header = index.row() == 0;
        switch (role) {
        case Qt::DisplayRole:
            return header ? m_table->m_headers.value(index.column()) : m_table->text(index.row() - 1, index.column());
        case Qt::FontRole:
            return header ? m_table->m_headerFont : m_table->m_cellFont;
        case Qt::ForegroundRole: {
            if (header)
                return PBXTheme::muted.resolve();
            const std::optional<ThemeColor> colour = m_table->color(index.row() - 1, index.column());
            return colour.value_or(PBXTheme::ink).resolve();
        }
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        default:
            return {};
        }
    }

private:
    SupervisorTable *m_table;
};

// Cells drawn as plain text in the table's own fonts and colours: the style's item rendering costs several
// times more per cell, and a live table redraws every second.
class SupervisorTable::Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(SupervisorTable *table)
        : QStyledItemDelegate(table)
        , m_table(table)
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // With the style's rendering bypassed, the selection background has to be filled by hand,
        // and before the text so that it lies underneath.
        if (option.state & QStyle::State_Selected)
            painter->fillRect(option.rect, option.palette.highlight());
        const bool header = index.row() == 0;
        const QString text
            = header ? m_table->m_headers.value(index.column()) : m_table->text(index.row() - 1, index.column());
        const ThemeColor colour
            = header ? PBXTheme::muted : m_table->color(index.row() - 1, index.column()).value_or(PBXTheme::ink);
        painter->setFont(header ? m_table->m_headerFont : m_table->m_cellFont);
        // The colour is resolved at each paint, so a theme change needs only a repaint to reach
        // the cells.
        painter->setPen(colour.resolve());
        // Figures and clocks of a live table change every second: their digits keep their places.
        if (header)
            painter->drawText(option.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        else
            steadydigits::draw(*painter, option.rect, Qt::AlignLeft | Qt::AlignVCenter, text);
    }

private:
    SupervisorTable *m_table;
};

SupervisorTable::SupervisorTable(const QStringList &headers, QWidget *parent)
    : QFrame(parent)
    , m_headers(headers)
    , m_model(new Model(this))
    , m_view(new QTableView(this))
    , m_headerFont(headerFont())
    , m_cellFont(cellFont())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kTableMargin, kTableMargin - 4, kTableMargin, kTableMargin - 4);
    layout->addWidget(m_view);
    m_view->setModel(m_model);
    m_view->setItemDelegate(new Delegate(this));
    // Both header views are hidden because the headings are row 0 of the model. They therefore
    // scroll, get selected and are copied like the other cells.
    m_view->horizontalHeader()->hide();
    m_view->verticalHeader()->hide();
    m_view->setShowGrid(false);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setWordWrap(false);
    m_view->setTextElideMode(Qt::ElideNone);
    // A contiguous selection is one block of cells, which is the shape selectedText() writes out.
    m_view->setSelectionMode(QAbstractItemView::ContiguousSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view must be able to take focus for the copy key to reach eventFilter(); a click gives
    // it focus, and the Tab key passes it by.
    m_view->setFocusPolicy(Qt::ClickFocus);
    // relayout() makes the view tall enough for all its rows, so vertical scrolling is left to
    // whatever surrounds the table.
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // View and viewport stay unfilled so that the rounded box drawn in paintEvent() shows behind
    // the cells.
    m_view->viewport()->setAutoFillBackground(false);
    m_view->setAutoFillBackground(false);
    m_view->installEventFilter(this);
    // The horizontal bar takes height away from the rows when it appears, so its showing and
    // hiding must lead to a new relayout().
    m_view->horizontalScrollBar()->installEventFilter(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, &SupervisorTable::restyle);
    // Also runs the first relayout(), which gives an empty table the height of its header row.
    restyle();
}

// Cells without a colour of their own, which are then drawn in the ink colour.
SupervisorTable::Row SupervisorTable::plain(const QStringList &texts)
{
    Row row;
    row.reserve(texts.size());
    for (const QString &text : texts)
        row.append(Cell{text, std::nullopt});
    return row;
}

void SupervisorTable::setRows(QList<Row> rows)
{
    // Only the number of rows is compared. A live update with as many rows as before keeps the
    // selection, though the same place may now show another record.
    const bool sameShape = rows.size() == m_rows.size();
    // The rows are replaced before the model signals, because the view answers those signals by
    // reading through the table.
    m_rows = std::move(rows);
    if (sameShape)
        m_model->refreshed();
    else
        m_model->reset();
    // Needed on both paths: even with the same number of rows, a new text may be wider than its
    // column.
    relayout();
}

QString SupervisorTable::text(int row, int column) const
{
    // Rows may hold fewer cells than there are headers, and a missing cell reads as empty text.
    // Rows count from 0 here, without the header row.
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_rows.at(row).size())
        return {};
    return m_rows.at(row).at(column).text;
}

std::optional<ThemeColor> SupervisorTable::color(int row, int column) const
{
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_rows.at(row).size())
        return std::nullopt;
    return m_rows.at(row).at(column).color;
}

QString SupervisorTable::selectedText() const
{
    const QModelIndexList selected = m_view->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return {};
    // Starts with an inverted range so that the first selected index sets all four bounds. Rows
    // here are model rows, so top may be 0.
    int top = INT_MAX, bottom = -1, left = INT_MAX, right = -1;
    for (const QModelIndex &index : selected) {
        top = std::min(top, index.row());
        bottom = std::max(bottom, index.row());
        left = std::min(left, index.column());
        right = std::max(right, index.column());
    }
    QStringList lines;
    for (int r = top; r <= bottom; ++r) {
        QStringList cells;
        // Going through the model gives the headings for row 0 and an empty string for a missing
        // cell, so the tabs still line up when pasted into a spreadsheet. Two rows by two columns
        // come out as "a", tab, "b", newline, "c", tab, "d".
        for (int c = left; c <= right; ++c)
            cells.append(m_model->data(m_model->index(r, c), Qt::DisplayRole).toString());
        lines.append(cells.join(QLatin1Char('\t')));
    }
    return lines.join(QLatin1Char('\n'));
}

void SupervisorTable::restyle()
{
    m_widths.clear();
    QPalette p = m_view->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    // The delegate fills selected cells from this palette entry, so the selection follows the
    // theme as well.
    p.setColor(QPalette::Highlight, PBXTheme::accentBG.resolve());
    p.setColor(QPalette::HighlightedText, PBXTheme::ink.resolve());
    m_view->setPalette(p);
    relayout();
    update();
}

void SupervisorTable::relayout()
{
    // Widths measured directly from the texts: linear in the cells, no per-cell style queries.
    const QFontMetrics header(m_headerFont);
    // The two metrics serve different texts: headings are measured as ordinary text, cells with
    // steadydigits, each in the way the delegate draws it.
    const QFontMetrics cell(m_cellFont);
    const QFontMetricsF steadyCell(m_cellFont);
    m_rowHeight = std::max(header.height(), cell.height()) + kRowGap;
    const int columns = int(m_headers.size());
    QList<int> widths(columns, 0);
    for (int c = 0; c < columns; ++c)
        widths[c] = header.horizontalAdvance(m_headers.at(c));
    // Bounded: texts of calls long gone are forgotten now and then.
    if (m_widths.size() > 16 * 1024)
        m_widths.clear();
    for (const Row &row : std::as_const(m_rows)) {
        // Cells beyond the last header are not measured, as the model has no column for them;
        // short rows simply add nothing.
        for (int c = 0; c < std::min<int>(columns, int(row.size())); ++c) {
            const QString &text = row.at(c).text;
            // Widths are cached by text, so a refresh measures just the texts not yet known. They
            // are rounded up to keep a fraction of a pixel from clipping the last character.
            auto known = m_widths.constFind(text);
            if (known == m_widths.cend())
                known = m_widths.insert(text, int(std::ceil(steadydigits::width(steadyCell, text))));
            widths[c] = std::max(widths[c], *known);
        }
    }
    for (int c = 0; c < columns; ++c) {
        // The last column has no neighbour and gets 8 pixels instead of the full gap: text widths
        // of 50 and 80 become columns of 74 and 88.
        const int width = widths[c] + (c + 1 < columns ? kColumnGap : 8);
        if (m_view->columnWidth(c) != width)
            m_view->setColumnWidth(c, width);
    }
    if (m_view->verticalHeader()->defaultSectionSize() != m_rowHeight) {
        // The style's minimum section size is lowered first so that it cannot hold rows taller
        // than the height worked out from the fonts.
        m_view->verticalHeader()->setMinimumSectionSize(1);
        m_view->verticalHeader()->setDefaultSectionSize(m_rowHeight);
    }
    int contentWidth = 0;
    for (int c = 0; c < columns; ++c)
        contentWidth += m_view->columnWidth(c);
    // A viewport without width has not been laid out yet, so no room is set aside for a scroll
    // bar; the resize that follows runs this again.
    const bool scrolls = contentWidth > m_view->viewport()->width() && m_view->viewport()->width() > 0;
    const int bar = scrolls ? m_view->horizontalScrollBar()->sizeHint().height() : 0;
    const int height = m_rowHeight * (int(m_rows.size()) + 1) + bar;
    // A new fixed height resizes the view, and that resize queues another relayout(). Comparing
    // first ends the cycle once the height has settled.
    if (m_view->minimumHeight() != height || m_view->maximumHeight() != height)
        m_view->setFixedHeight(height);
}

bool SupervisorTable::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true keeps the key from the view, whose own copy would take the current cell alone
    // instead of the whole selection.
    if (watched == m_view && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
        QApplication::clipboard()->setText(selectedText());
        return true;
    }
    // The call is queued so that it runs after the current resize or bar change has finished;
    // changing the view's height in the middle of it would re-enter the layout.
    if ((watched == m_view && event->type() == QEvent::Resize)
        || (watched == m_view->horizontalScrollBar()
            && (event->type() == QEvent::Show || event->type() == QEvent::Hide)))
        QMetaObject::invokeMethod(this, &SupervisorTable::relayout, Qt::QueuedConnection);
    return QFrame::eventFilter(watched, event);
}

void SupervisorTable::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PBXTheme::soft.resolve());
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
}

// ---- Charts ----

namespace {

// The category labels a chart shows under its bars when the axis has no room for all of them, and the axis title
// under them.
class CategoryStrip : public QWidget {
public:
    CategoryStrip(
        const QList<std::pair<QString, QRectF>> &labels, const std::pair<QString, QRectF> &title, QWidget *parent)
        : QWidget(parent)
        , m_labels(labels)
        , m_title(title)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Has to be the font restyle() gives the axis labels, because fitLabels() measured the
        // places with the axis's font.
        painter.setFont(PBXTheme::font(SupervisorText::caption));
        painter.setPen(PBXTheme::muted.resolve());
        for (const auto &[label, place] : m_labels)
            painter.drawText(place.translated(0, 2), Qt::AlignCenter, label);
        if (!m_title.first.isEmpty())
            painter.drawText(m_title.second.translated(0, 2), Qt::AlignCenter, m_title.first);
    }

private:
    // Both are references to members of the chart that owns the strip. fitLabels() rewrites them
    // and then calls update(), so nothing is copied across, but the strip must not be given
    // temporaries.
    const QList<std::pair<QString, QRectF>> &m_labels;
    const std::pair<QString, QRectF> &m_title;
};

} // namespace

SupervisorChart::SupervisorChart(const QString &accessibleName, int height, const QString &categoryTitle,
    const QStringList &categories, const QList<Series> &series, bool stacked, const QString &valueTitle,
    QWidget *parent)
    : QWidget(parent)
    , m_categories(categories)
    , m_series(series)
    , m_stacked(stacked)
    // Given its chart at construction: the default constructor makes a chart of its own, which setChart() would
    // leave behind, one per chart drawn.
    , m_view(new QChartView(new QChart, this))
{
    setAccessibleName(accessibleName);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view);
    m_strip = new CategoryStrip(m_stripLabels, m_stripTitle, this);
    m_strip->hide();
    layout->addWidget(m_strip);
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    QChart *chart = m_view->chart();
    QAbstractBarSeries *bars = stacked ? static_cast<QAbstractBarSeries *>(new QStackedBarSeries)
                                       : static_cast<QAbstractBarSeries *>(new QBarSeries);
    double top = 0;
    // One running sum per category, the full height of a stacked bar. Values beyond the last
    // category are kept out by the index check below.
    QList<double> stackedTotals(categories.size(), 0);
    for (const Series &one : series) {
        auto *set = new QBarSet(one.name);
        for (qsizetype i = 0; i < one.values.size(); ++i) {
            set->append(one.values.at(i));
            if (i < stackedTotals.size())
                stackedTotals[i] += one.values.at(i);
            top = std::max(top, one.values.at(i));
        }
        bars->append(set);
        // Kept in the order of m_series, since restyle() pairs set and colour by index. The sets
        // themselves belong to the bar series.
        m_sets.append(set);
    }
    // Stacked bars reach the sum of their parts: 40 and 5 in one category make top 45, not 40.
    if (stacked) {
        for (double total : std::as_const(stackedTotals))
            top = std::max(top, total);
    }
    chart->addSeries(bars);
    auto *categoryAxis = new QBarCategoryAxis;
    categoryAxis->append(categories);
    categoryAxis->setTitleText(categoryTitle);
    auto *valueAxis = new QValueAxis;
    // A tenth of headroom is added above the tallest bar and rounded up: 45 gives 49.5, then 50,
    // which applyNiceNumbers() may still adjust. The floor of 1 keeps the range from collapsing
    // when all values are zero.
    valueAxis->setRange(0, std::max(1.0, std::ceil(top * 1.1)));
    valueAxis->applyNiceNumbers();
    valueAxis->setLabelFormat(QStringLiteral("%.0f"));
    if (!valueTitle.isEmpty())
        valueAxis->setTitleText(valueTitle);
    chart->addAxis(categoryAxis, Qt::AlignBottom);
    chart->addAxis(valueAxis, Qt::AlignLeft);
    // A series can only be attached to axes its chart already holds, so this comes after
    // addSeries() and both addAxis() calls.
    bars->attachAxis(categoryAxis);
    bars->attachAxis(valueAxis);
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(0, 0, 0, 0));
    chart->setBackgroundRoundness(0);
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setStyleSheet(QStringLiteral("background: transparent"));
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, &SupervisorChart::restyle);
    // The chart may settle its plot area after the widget's own resize, so the labels are fitted
    // again whenever that area changes.
    connect(chart, &QChart::plotAreaChanged, this, &SupervisorChart::fitLabels);
    // Runs last because it colours the sets and axes created above.
    restyle();
}

void SupervisorChart::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitLabels();
}

void SupervisorChart::fitLabels()
{
    // The chart framework cuts a category label that is wider than its bar's share of the axis. When the labels do
    // not fit side by side, every n-th one is drawn whole under its bar on a strip of the chart's own.
    auto *axis = qobject_cast<QBarCategoryAxis *>(m_view->chart()->axes(Qt::Horizontal).value(0));
    // Without categories there is nothing to label, and the divisions below would have zero as
    // divisor.
    if (!axis || m_categories.isEmpty())
        return;
    const QRectF plot = m_view->chart()->plotArea();
    const QFontMetricsF metrics(axis->labelsFont());
    qreal widest = 0;
    for (const QString &category : std::as_const(m_categories))
        widest = std::max(widest, metrics.horizontalAdvance(category));
    constexpr qreal gap = 12;
    const qreal share = plot.width() / qreal(m_categories.size());
    // The framework gives each label of the axis less than its bar's share: the width over one more than the
    // number of categories, less its padding.
    const qreal room = plot.width() / qreal(m_categories.size() + 1);
    // An empty plot area, as before the first layout, counts as fitting, so the strip stays hidden
    // until there is a real width to judge by.
    const bool fits = plot.isEmpty() || widest + gap <= room;
    // With a plot 600 wide, 24 categories and a widest label of 60, the share is 25 and the step
    // is 72 / 25 rounded up, so labels 0, 3, 6 and so on are shown. The minimum of 2 matters when
    // a label fits the bar's share but not the smaller room of the axis.
    const int every = fits || share <= 0 ? 1 : std::max(2, int(std::ceil((widest + gap) / share)));
    m_stripLabels.clear();
    m_stripTitle = {};
    if (!fits) {
        // Converts the plot's left edge from chart to view coordinates. They hold for the strip
        // too, because the layout has no margins and both start at the same x.
        const qreal left = m_view->mapFromScene(m_view->chart()->mapToScene(plot.topLeft())).x();
        for (qsizetype i = 0; i < m_categories.size(); i += every) {
            const QString &label = m_categories.at(i);
            const qreal width = metrics.horizontalAdvance(label);
            // Bar i is centred half a share into its slot: with left at 40 and a share of 25,
            // label 3 is centred at 127.5.
            const qreal centre = left + (qreal(i) + 0.5) * share;
            QRectF place(centre - width / 2, 0, width, metrics.height());
            // The first and last labels stay inside the chart.
            if (place.left() < 0)
                place.moveLeft(0);
            if (place.right() > this->width())
                place.moveRight(this->width());
            m_stripLabels.append({label, place});
        }
        // Without its labels the axis keeps too little height for its title, which the framework then cuts to "…":
        // the strip draws it, whole, under the labels.
        const QFontMetricsF titleMetrics(axis->titleFont());
        const QString title = axis->titleText();
        if (!title.isEmpty()) {
            const qreal width = titleMetrics.horizontalAdvance(title);
            QRectF place(left + plot.width() / 2 - width / 2, metrics.height() + 2, width, titleMetrics.height());
            // The inner maximum keeps the upper bound from falling below the lower one, which
            // std::clamp does not allow. A title wider than the chart starts at the left edge.
            place.moveLeft(std::clamp(place.left(), 0.0, std::max(0.0, this->width() - width)));
            m_stripTitle = {title, place};
        }
    }
    // Hiding or showing the axis texts can move the plot area and so call this method again. The
    // decision rests on the plot area and text widths, not on what is visible at the moment.
    axis->setLabelsVisible(fits);
    axis->setTitleVisible(fits);
    const qreal titleHeight = m_stripTitle.first.isEmpty() ? 0 : m_stripTitle.second.height() + 2;
    // The widget's total height is fixed, so the strip's height is taken from the chart view.
    // Label and title heights of 14 give 14 + 16 + 4 = 34; the last 4 leave room for the 2 pixel
    // shift used when painting.
    m_strip->setFixedHeight(fits ? 0 : int(std::ceil(metrics.height() + titleHeight)) + 4);
    m_strip->setVisible(!fits);
    m_strip->update();
}

QList<std::pair<QString, QRectF>> SupervisorChart::shownLabels() const
{
    // Empty while the axis draws its own labels; filled only when the strip has taken over.
    return m_stripLabels;
}

QChart *SupervisorChart::chart() const
{
    return m_view->chart();
}

void SupervisorChart::restyle()
{
    QChart *chart = m_view->chart();
    // Colours are resolved afresh from the series on each call, because a resolved colour does not
    // follow a theme change.
    for (qsizetype i = 0; i < m_sets.size() && i < m_series.size(); ++i) {
        const QColor colour = m_series.at(i).color.resolve();
        m_sets.at(i)->setColor(colour);
        m_sets.at(i)->setBorderColor(colour);
    }
    const QFont axisFont = PBXTheme::font(SupervisorText::caption);
    for (QAbstractAxis *axis : chart->axes()) {
        axis->setLabelsColor(PBXTheme::muted.resolve());
        axis->setLabelsFont(axisFont);
        axis->setTitleBrush(PBXTheme::muted.resolve());
        axis->setTitleFont(axisFont);
        axis->setLinePenColor(PBXTheme::line.resolve());
        axis->setGridLineColor(PBXTheme::line.resolve());
    }
    m_view->setBackgroundBrush(Qt::NoBrush);
}

namespace {

// A chart's legend: its text in the secondary colour, each square in the colour of its series, in order.
class LegendLine : public ThemedLabel {
public:
    LegendLine(const QString &text, QList<ThemeColor> squares, QWidget *parent)
        : ThemedLabel(text, SupervisorText::caption, QFont::Normal, PBXTheme::muted, parent)
        , m_squares(std::move(squares))
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setFont(font());
        const QFontMetricsF metrics(font());
        const QRect box = contentsRect();
        qreal x = box.left();
        // Centres the line of text vertically and then goes down to its baseline: a box 20 high
        // with a font height of 14 and an ascent of 11 puts it at 3 + 11 = 14.
        const qreal baseline = box.top() + (box.height() - metrics.height()) / 2 + metrics.ascent();
        int square = 0;
        for (const QChar c : text()) {
            // Each square character takes the next colour in the list; squares beyond its end are
            // drawn in the muted colour like the text.
            const bool coloured = c == QChar(0x25A0) && square < m_squares.size();
            painter.setPen((coloured ? m_squares.at(square++) : PBXTheme::muted).resolve());
            painter.drawText(QPointF(x, baseline), QString(c));
            // Characters are drawn one by one so that each can have its own colour, all on a
            // single line that does not wrap.
            x += metrics.horizontalAdvance(c);
        }
    }

private:
    QList<ThemeColor> m_squares;
};

} // namespace

QWidget *hourlyChart(const QList<ReportBucket> &hours, QWidget *parent)
{
    // An empty period yields a message in place of a chart, so the caller gets a widget to insert
    // either way.
    if (hours.isEmpty())
        return emptyLine(QStringLiteral("Sin llamadas por hora en este periodo."), parent);
    const QStringList categories = bucketLabels(hours);
    QList<double> calls;
    for (const ReportBucket &bucket : hours)
        calls.append(double(bucket.metrics.calls));
    return new SupervisorChart(QStringLiteral("Llamadas por hora de Bogotá"), 140, QStringLiteral("Hora Bogotá"),
        categories, {{QStringLiteral("Llamadas"), PBXTheme::accent, calls}}, false, QStringLiteral("Llamadas"), parent);
}

QWidget *evolutionChart(const QList<ReportBucket> &buckets, QWidget *parent)
{
    if (buckets.isEmpty())
        return emptyLine(QStringLiteral("No hay llamadas en este periodo."), parent);
    const QStringList categories = bucketLabels(buckets);
    // Both lists get one value per bucket in bucket order, which keeps them aligned with the
    // categories.
    QList<double> answered;
    QList<double> unanswered;
    for (const ReportBucket &bucket : buckets) {
        answered.append(double(bucket.metrics.answered));
        unanswered.append(double(bucket.metrics.unanswered));
    }
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The first series lies at the bottom of the stack, so unanswered calls sit on the baseline
    // with answered ones above. The chart is created without a parent and receives box through the
    // layout.
    column->addWidget(new SupervisorChart(QStringLiteral("Evolución de atendidas y sin atender"), 180,
        QStringLiteral("Periodo"), categories,
        {{QStringLiteral("Sin atender"), PBXTheme::accent, unanswered},
            {QStringLiteral("Atendidas"), PBXTheme::ink, answered}},
        true));
    // The colours follow the squares in this text, not the order of the series above: ink for the
    // answered calls, then accent for the unanswered. Changing one order means changing the other.
    column->addWidget(new LegendLine(
        QStringLiteral("\u25A0 Atendidas    \u25A0 Sin atender (naranja)"), {PBXTheme::ink, PBXTheme::accent}, box));
    return box;
}

} // namespace tarnel
