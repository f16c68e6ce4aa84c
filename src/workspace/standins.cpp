/*
 * Shows a fixed-width placeholder in place of a booking's detail. It keeps the booking id and the
 * two callbacks, which close() and changed() call directly, so both must be set by then; the
 * client argument is not used.
 */
#include "workspace/standins.h"

#include "app/webempty.h"

#include <QVBoxLayout>

namespace tarnel {

BookingDetailPanelStandIn::BookingDetailPanelStandIn(
    PBXClient &, QString bookingId, std::function<void()> onClose, std::function<void()> onChanged, QWidget *parent)
    : QWidget(parent)
    , m_bookingId(std::move(bookingId))
    , m_onClose(std::move(onClose))
    , m_onChanged(std::move(onChanged))
{
    setFixedWidth(360);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new WebEmpty(QStringLiteral("Detalle de la cita"),
        QStringLiteral("El detalle de la cita aparecerá aquí."), QStringLiteral("calendar"), this));
}

} // namespace tarnel
