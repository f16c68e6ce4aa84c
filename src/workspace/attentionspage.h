#pragma once

// The attentions page: the bookings the agent made in the chosen period, four metric tiles, the
// cancelled-and-rescheduled toggle, and the detail panel of the selected booking.

#include "app/picturetransition.h"
#include "models/appointmentbooking.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

class QGridLayout;
class QHBoxLayout;
class QVBoxLayout;

namespace tarnel {

class AgentWorkspace;
class BookingDetailPanel;
class CoalescedRefresh;
class PBXClient;
class SidePanelSlot;
class WebChip;
class WebKpi;
class WebSegmented;

namespace workspace {
class Surface;
}

class AttentionsPage : public QWidget {
    Q_OBJECT
public:
    AttentionsPage(PBXClient &pbx, AgentWorkspace &workspace, QWidget *parent = nullptr);
    ~AttentionsPage() override;

    // What is shown, for tests: the four tiles, the listed booking ids, the empty state's text.
    QList<WebKpi *> tiles() const { return m_tiles; }
    QStringList listedIds() const { return m_listed; }
    QString emptyText() const { return m_emptyText; }
    BookingDetailPanel *detail() const { return m_detail; }

    void setPeriod(int index);
    void toggleClosed();
    void pressRow(const QString &bookingId);

private:
    void render();
    // The rows of the bookings listed, made anew only when what they show changed.
    void renderRows(const QList<AppointmentBooking> &listed);

    PBXClient &m_pbx;
    AgentWorkspace &m_workspace;
    QList<WebKpi *> m_tiles;
    WebSegmented *m_periods;
    WebChip *m_closed;
    workspace::Surface *m_card;
    QVBoxLayout *m_rows;
    QHBoxLayout *m_body;
    SidePanelSlot *m_slot;
    BookingDetailPanel *m_detail = nullptr;
    QStringList m_listed;
    // The box of each listed row, in the same order.
    QList<QPointer<QWidget>> m_rowBoxes;
    // The bookings listed: the list moves when they change.
    QString m_emptyText;
    // What the rows showed when last made.
    QStringList m_rowsDrawn;
    CoalescedRefresh *m_refresh;
};

} // namespace tarnel
