#pragma once

// A tab bar: titles at the leading edge, optional count badges, an underline that slides to the chosen tab and
// a hairline across the whole bar. The page owns the selection: it sets it with setSelection() and hears every
// click through selectionWritten() (also a click on the tab already selected), and every choice by keys (one Tab
// turn; Left, Right, Home, End).

#include <QList>
#include <QRectF>
#include <QVariant>
#include <QWidget>

#include <optional>

namespace tarnel {

class Motion;

class WebTabs : public QWidget {
    Q_OBJECT
public:
    struct Item {
        QVariant value;
        QString title;
        std::optional<qint64> badge;

        friend bool operator==(const Item &, const Item &) = default;
    };

    explicit WebTabs(QWidget *parent = nullptr);
    WebTabs(const QList<Item> &items, const QVariant &selection, QWidget *parent = nullptr);

    // Items equal to the shown ones change nothing: a press in progress and a moving underline go on.
    void setItems(const QList<Item> &items);
    const QList<Item> &items() const { return m_items; }
    // The page's value, shown at once; a value that no item carries selects no tab.
    void setSelection(const QVariant &value);
    QVariant selection() const { return m_selection; }
    bool isSelected(int index) const;

    // The badge as shown: the count's decimal digits when it is at least 1, otherwise nothing.
    static QString badgeText(std::optional<qint64> badge);

    // Geometry in widget coordinates: a tab's face (title row, gap and underline slot) and the underline now
    // drawn (empty when no tab is selected).
    QRectF tabRect(int index) const;
    QRectF underlineRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void selectionWritten(const QVariant &value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct Face {
        QRectF rect;
        qreal titleWidth;
        qreal titleHeight;
        qreal rowHeight;
        qreal badgeWidth; // 0 without a badge
    };
    QList<Face> faces() const;
    qreal naturalHeight() const;
    int tabAt(const QPointF &point) const;
    QRectF slotRect(const Face &face) const;
    // How selected a title looks now (0 muted, 1 ink), during a change between the two.
    double shownAmount(int index) const;
    void write(int index);

    QList<Item> m_items;
    QVariant m_selection;
    Motion *m_motion;
    QList<double> m_fromAmount; // how selected each title looked when the last change began
    QRectF m_fromUnderline; // the underline when the last change began (empty: none)
    int m_pressedTab = -1;
};

} // namespace tarnel
