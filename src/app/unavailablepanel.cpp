/*
 * Builds a centred column of symbol, title and wrapped description, and paints the symbol from
 * vector outlines. The symbol's name picks the drawing at paint time, and colours are resolved
 * there too, so a change of appearance needs no more than a repaint.
 */
#include "app/unavailablepanel.h"

#include "app/pbxtheme.h"
#include "app/themedlabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tarnel {

namespace {

constexpr int symbolSide = 48;
constexpr int descriptionWidth = 360;

// Line drawings on a 24-unit grid.
void drawBuildings(QPainter &painter)
{
    // The two blocks share the wall at x = 13.5 and both stand on the ground line at y = 20.5.
    QPainterPath path;
    path.addRoundedRect(QRectF(3.5, 3.5, 10, 17), 1.2, 1.2);
    path.addRoundedRect(QRectF(13.5, 9.5, 7, 11), 1.2, 1.2);
    painter.drawPath(path);
    painter.drawLine(QPointF(2, 20.5), QPointF(22, 20.5));
    for (int row = 0; row < 3; ++row) {
        // With the round-capped pen a point shows as a dot, here a window. The left block's rows
        // lie at y = 7.5, 11.1 and 14.7.
        for (int column = 0; column < 2; ++column)
            painter.drawPoint(QPointF(6.8 + column * 3.4, 7.5 + row * 3.6));
        // The right block's dots lie at 13, 15.6 and 17.4; the last is raised by 0.8, away from
        // the ground line.
        painter.drawPoint(QPointF(17, 13 + row * 2.6 - (row == 2 ? 0.8 : 0)));
    }
}

void drawLock(QPainter &painter)
{
    painter.drawRoundedRect(QRectF(5, 10.5, 14, 10.5), 2, 2);
    QPainterPath shackle;
    shackle.moveTo(8, 10.5);
    shackle.lineTo(8, 7.5);
    // Starts at the left end (180 degrees) and sweeps clockwise over the top to (16, 7.5). Qt
    // counts positive angles counter-clockwise, so a sweep of +180 would hang the bow downwards.
    shackle.arcTo(QRectF(8, 3.5, 8, 8), 180, -180);
    shackle.lineTo(16, 10.5);
    painter.drawPath(shackle);
    painter.drawPoint(QPointF(12, 15.5));
}

} // namespace

class UnavailablePanel::Symbol : public QWidget {
public:
    Symbol(const QString &name, QWidget *parent)
        : QWidget(parent)
        , m_name(name)
    {
        setFixedSize(symbolSide, symbolSide);
        connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // At 48 points one grid unit is 2 points, and the 1.5 pen is scaled with it to 3.
        painter.scale(width() / 24.0, height() / 24.0);
        painter.setPen(QPen(PBXTheme::muted.resolve(), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        // An unknown name paints nothing, but the widget keeps its square in the column.
        if (m_name == u"building.2")
            drawBuildings(painter);
        else if (m_name == u"lock")
            drawLock(painter);
    }

private:
    QString m_name;
};

UnavailablePanel::UnavailablePanel(
    const QString &symbol, const QString &title, const QString &description, QWidget *parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_title(new ThemedLabel(title, 20, QFont::Bold, PBXTheme::ink, this))
    , m_description(new ThemedLabel(description, 13, QFont::Normal, PBXTheme::muted, this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(10);
    // This stretch and the equal one at the end share the spare height, which centres the group
    // vertically.
    column->addStretch(1);
    column->addWidget(new Symbol(symbol, this), 0, Qt::AlignHCenter);
    column->addSpacing(6);
    m_title->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_title, 0, Qt::AlignHCenter);
    // A wrapped text needs a definite width to know its height; a row centres it (an aligned item of the
    // column would be measured at the column's full width).
    m_description->setAlignment(Qt::AlignHCenter);
    m_description->setWordWrap(true);
    // The fixed width makes the text's height definite; longer texts grow downwards.
    m_description->setFixedWidth(descriptionWidth);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_description);
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
}

QString UnavailablePanel::title() const
{
    return m_title->text();
}

QString UnavailablePanel::description() const
{
    return m_description->text();
}

} // namespace tarnel
