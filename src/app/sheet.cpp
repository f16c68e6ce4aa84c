/*
 * Lays the dialog out as one column of header, hairline and content, and paints its card and frame
 * by hand. The content layout starts empty, for whoever presents the sheet to fill through
 * content(). Colours are resolved while painting, so a change of appearance needs no more than a
 * repaint.
 */
#include "app/sheet.h"

#include "app/effects.h"
#include "app/focusring.h"
#include "app/hairline.h"
#include "app/pbxtheme.h"
#include "app/themedlabel.h"
#include "app/topbar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace tarnel {

Sheet::Sheet(const QString &title, int width, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(width);
    setObjectName(QStringLiteral("sheet"));

    auto *column = new QVBoxLayout(this);
    // One point stays free on each side for the frame from paintEvent(); with no margin the
    // children could cover it.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(26, 20, 20, 18);
    header->setSpacing(12);
    auto *heading = new ThemedLabel(title, 17, QFont::DemiBold, PBXTheme::ink, this);
    heading->setObjectName(QStringLiteral("sheetTitle"));
    header->addWidget(heading, 1, Qt::AlignVCenter);
    m_done = button(QStringLiteral("Listo"), true, this);
    m_done->setObjectName(QStringLiteral("done"));
    header->addWidget(m_done, 0, Qt::AlignVCenter);
    connect(m_done, &QAbstractButton::clicked, this, &QDialog::accept);
    column->addLayout(header);
    column->addWidget(new Hairline(Qt::Horizontal, 1.0, this));

    m_content = new QVBoxLayout;
    m_content->setContentsMargins(26, 22, 26, 26);
    m_content->setSpacing(18);
    column->addLayout(m_content, 1);

    new FocusRing(this);
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

QAbstractButton *Sheet::button(const QString &title, bool filled, QWidget *parent, const QString &symbol)
{
    auto *button = new TopButton(title, filled, parent);
    button->setSymbol(symbol);
    button->setAccessibleName(title);
    new PressScaleStyle(button);
    return button;
}

void Sheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), PBXTheme::card.resolve());
    // The frame: a hairline all round, so that the sheet stands apart from the window under it even where
    // the desktop draws no border or shadow of its own.
    painter.setPen(QPen(PBXTheme::line.resolve(), 1));
    painter.setBrush(Qt::NoBrush);
    // Half a point inwards, the centre of the 1-point pen runs through the middle of the outermost
    // points. On the rectangle itself, half of the line would fall outside the widget.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace tarnel
