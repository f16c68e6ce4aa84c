#pragma once

// A segmented control on a soft track: the selected segment is a raised card. The page owns the selection:
// it sets it with setSelection() and hears every click through selectionWritten() (also a click on the
// segment already selected), and every choice by keys (one Tab turn; Left, Right, Home, End).

#include <QList>
#include <QRectF>
#include <QVariant>
#include <QWidget>

namespace tarnel {

class Motion;

class WebSegmented : public QWidget {
    Q_OBJECT
public:
    struct Item {
        QVariant value;
        QString title;
    };

    explicit WebSegmented(QWidget *parent = nullptr);
    WebSegmented(const QList<Item> &items, const QVariant &selection, QWidget *parent = nullptr);

    void setItems(const QList<Item> &items);
    const QList<Item> &items() const { return m_items; }
    // The page's value, shown at once.
    void setSelection(const QVariant &value);
    QVariant selection() const { return m_selection; }
    bool isSelected(int index) const;

    // A segment's face in widget coordinates.
    QRectF segmentRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void selectionWritten(const QVariant &value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void write(int index);
    QList<QRectF> segments() const;
    int segmentAt(const QPointF &point) const;
    double shownAmount(int index) const;

    QList<Item> m_items;
    QVariant m_selection;
    Motion *m_motion;
    QList<double> m_fromAmount;
    int m_pressedSegment = -1;
};

} // namespace tarnel
