#pragma once

// The building blocks every supervisor page shares: the indicator card, the adaptive card grid, the titled
// section, the empty-state line, the scrollable table and the themed bar charts.

#include "app/pbxtheme.h"
#include "models/supervisor/report.h"

#include <QAbstractTableModel>
#include <QFrame>
#include <QHash>
#include <QLayout>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <QWidget>

#include <optional>

class QBarSet;
class QChart;
class QChartView;
class QVBoxLayout;

namespace tarnel {

class ThemedLabel;
class WebKpi;

// Text styles of the supervisor pages, in points before the user's text scale.
namespace SupervisorText {
inline constexpr qreal title = 22;
inline constexpr qreal headline = 15;
inline constexpr qreal body = 13.5;
inline constexpr qreal callout = 13;
inline constexpr qreal caption = 11.5;
} // namespace SupervisorText

// One indicator card: a title, a formatted value and a formatted note.
struct SupervisorMetric {
    QString title;
    QString value;
    QString note;

    friend bool operator==(const SupervisorMetric &, const SupervisorMetric &) = default;
};

// The kit's KPI tile showing a card.
WebKpi *metricTile(const SupervisorMetric &metric, QWidget *parent = nullptr);

// A grid whose column count follows the width: as many columns as fit at `minimumColumn` points each, the
// spare width shared among them; every item takes its column's width and its own height for it.
class AdaptiveGridLayout : public QLayout {
    Q_OBJECT
public:
    AdaptiveGridLayout(int minimumColumn, int columnSpacing, int rowSpacing, QWidget *parent = nullptr);
    ~AdaptiveGridLayout() override;

    int columns(int width) const;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    int arrange(const QRect &rect, bool apply) const;

    int m_minimumColumn;
    int m_columnSpacing;
    int m_rowSpacing;
    int m_arrangedWidth = 0;
    QList<QLayoutItem *> m_items;
};

// A grid of indicator cards (columns of at least 150 points, 12 points between rows).
QWidget *metricGrid(const QList<SupervisorMetric> &metrics, QWidget *parent = nullptr);

// A titled block: the title in the headline style, then the content, 14 points apart.
class SupervisorSection : public QWidget {
    Q_OBJECT
public:
    explicit SupervisorSection(const QString &title, QWidget *parent = nullptr);
    QString title() const;
    void setTitle(const QString &title);
    // Adds a block under the previous one; the section takes it.
    void add(QWidget *content);
    void add(QLayout *content);

private:
    ThemedLabel *m_title;
    QVBoxLayout *m_column;
};

// The empty-state line of every list, table and chart: callout style, secondary colour, room around it.
ThemedLabel *emptyLine(const QString &message, QWidget *parent = nullptr);

// A text line in one of the page's styles.
ThemedLabel *textLine(const QString &text, qreal size, std::optional<ThemeColor> color = std::nullopt,
    QFont::Weight weight = QFont::Normal, QWidget *parent = nullptr);

// The table of every supervisor page: a header row in the caption style, body rows in the callout style,
// 24 points between columns, each as wide as its widest cell, on a soft rounded card with a 16-point margin.
// A table wider than its place scrolls sideways; cells can be selected and copied (Ctrl+C).
class SupervisorTable : public QFrame {
    Q_OBJECT
public:
    struct Cell {
        QString text;
        // None: the ink colour.
        std::optional<ThemeColor> color;
    };
    using Row = QList<Cell>;

    explicit SupervisorTable(const QStringList &headers, QWidget *parent = nullptr);

    // Replaces the body rows; the columns take their new widths at once.
    void setRows(QList<Row> rows);
    static Row plain(const QStringList &texts);

    QStringList headers() const { return m_headers; }
    int rowCount() const { return int(m_rows.size()); }
    QString text(int row, int column) const;
    std::optional<ThemeColor> color(int row, int column) const;
    QTableView *view() const { return m_view; }
    // The selected cells as tab-separated lines, as Ctrl+C copies them.
    QString selectedText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Model;
    class Delegate;
    void restyle();
    void relayout();

    QStringList m_headers;
    QList<Row> m_rows;
    Model *m_model;
    QTableView *m_view;
    int m_rowHeight = 0;
    // The theme's fonts, taken once: reading the text scale is a preferences lookup.
    QFont m_headerFont;
    QFont m_cellFont;
    // Measured cell widths by text: a live table changes a few cells per tick, and measuring a text means
    // shaping it.
    QHash<QString, int> m_widths;
};

// A bar chart of the page, coloured from the theme's tokens and recoloured when the appearance changes.
class SupervisorChart : public QWidget {
    Q_OBJECT
public:
    struct Series {
        QString name;
        ThemeColor color;
        QList<double> values;
    };

    // Stacked: the series' bars stand on each other in order (the first one next to the axis).
    SupervisorChart(const QString &accessibleName, int height, const QString &categoryTitle,
        const QStringList &categories, const QList<Series> &series, bool stacked, const QString &valueTitle = {},
        QWidget *parent = nullptr);

    QStringList categories() const { return m_categories; }
    // The category labels drawn under the bars, where each stands: every one by the axis when all fit side by
    // side, else every n-th one whole on the chart's own strip.
    QList<std::pair<QString, QRectF>> shownLabels() const;
    // The category axis's title where the strip draws it, under the labels; empty while the axis draws it.
    std::pair<QString, QRectF> stripTitle() const { return m_stripTitle; }
    QList<Series> series() const { return m_series; }
    bool isStacked() const { return m_stacked; }
    QChart *chart() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void restyle();
    void fitLabels();

    QStringList m_categories;
    QList<Series> m_series;
    bool m_stacked;
    QChartView *m_view;
    QWidget *m_strip;
    QList<std::pair<QString, QRectF>> m_stripLabels;
    std::pair<QString, QRectF> m_stripTitle;
    QList<QBarSet *> m_sets;
};

// The hourly demand chart ("Hora Bogotá", calls per hour bucket), or the empty line without buckets.
QWidget *hourlyChart(const QList<ReportBucket> &hours, QWidget *parent = nullptr);
// The stacked evolution chart (unanswered under answered) with its legend, or the empty line.
QWidget *evolutionChart(const QList<ReportBucket> &buckets, QWidget *parent = nullptr);

} // namespace tarnel
