#pragma once

// The agenda's occupancy bar: one Counts as three proportional segments (open, booked, blocked) on a track in
// the line colour, clipped to a capsule. The day cards and month cells paint it inside their own faces through
// paint(); the distribution rows hold it as a widget.

#include "appointments/agendacount.h"

#include <QWidget>

class QPainter;

namespace tarnel {

class StackedBar : public QWidget {
    Q_OBJECT
public:
    StackedBar(const Counts &counts, qreal height, QWidget *parent = nullptr);

    void setCounts(const Counts &counts);
    const Counts &counts() const { return m_counts; }

    // The widths of the three segments in a bar `width` wide: W × part ÷ T, where T is the total but 1 when
    // the total is below 2.
    static QList<qreal> segmentWidths(const Counts &counts, qreal width);
    // Draws the bar in `rect` at `opacity`.
    static void paint(QPainter &painter, const QRectF &rect, const Counts &counts, qreal opacity = 1.0);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Counts m_counts;
    qreal m_height;
};

} // namespace tarnel
