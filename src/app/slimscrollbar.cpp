/*
 * Gives both scroll bars of an area a thin, arrowless style in the theme's colors. A style sheet
 * holds colors as fixed text, so it is built again whenever the appearance changes.
 */
#include "app/slimscrollbar.h"

#include "app/pbxtheme.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QScrollBar>

namespace tarnel {

namespace {

void restyle(QAbstractScrollArea *area)
{
    const QString handle = PBXTheme::dim.resolve().name();
    const QString pressed = PBXTheme::muted.resolve().name();
    // The 8px bar less its 1px side margins leaves a 6px handle, which the 3px radius rounds fully
    // at the ends. The 32px minimum keeps the handle easy to grab in long content.
    const QString sheet = QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 1px 2px 1px; border: none; }"
        "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 32px; }"
        "QScrollBar::handle:vertical:hover, QScrollBar::handle:vertical:pressed { background: %2; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; background: none; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"
        "QScrollBar:horizontal { background: transparent; height: 8px; margin: 1px 2px 1px 2px; border: none; }"
        "QScrollBar::handle:horizontal { background: %1; border-radius: 3px; min-width: 32px; }"
        "QScrollBar::handle:horizontal:hover, QScrollBar::handle:horizontal:pressed { background: %2; }"
        "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; border: none; background: none; }"
        "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: none; }")
                              .arg(handle, pressed);
    area->verticalScrollBar()->setStyleSheet(sheet);
    area->horizontalScrollBar()->setStyleSheet(sheet);
}

} // namespace

// `area` must not be null. Each call adds another connection, so one call per area is enough. The
// area is also the connection's context, so its destruction ends the updates.
void useSlimScrollBars(QAbstractScrollArea *area)
{
    restyle(area);
    QObject::connect(
        PBXTheme::instance(), &PBXTheme::appearanceChanged, area, [guard = QPointer<QAbstractScrollArea>(area)] {
            if (guard)
                restyle(guard);
        });
}

} // namespace tarnel
