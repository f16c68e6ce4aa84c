#pragma once

// The "Citas" board: the tenant's bookings of two weeks from a chosen Bogota day, optionally of one status, in
// the order of their start. Read-only: the rows are not clickable. It loads when it comes on screen and again
// whenever the first day or the status changes; only the newest load's answer is shown, so a slower answer of
// an earlier choice never replaces the rows of the current one.

#include "appointments/boardkit.h"
#include "common/coalescedrefresh.h"
#include "models/appointmentbooking.h"

#include <QDateTime>

#include <QCoroTask>

#include <optional>

class QComboBox;
class QDateEdit;

namespace tarnel {

class PBXClient;

class BookingsBoard : public ListBoard, public ReloadableBoard {
    Q_OBJECT
public:
    explicit BookingsBoard(PBXClient &pbx, QWidget *parent = nullptr);
    ~BookingsBoard() override;

    // ---- State ----
    // The first day of the two weeks ("yyyy-MM-dd", Bogota): today when the board is made.
    const QString &from() const { return m_from; }
    // The status code shown; empty for every status.
    const QString &status() const { return m_status; }
    // The last of the fourteen days.
    QString to() const;
    // The bookings of the last successful answer, sorted; none before the first one.
    const std::optional<QList<AppointmentBooking>> &list() const { return m_list; }
    const QString &error() const { return m_error; }
    // Loads still on their way, the overtaken ones included.
    int pendingLoads() const { return m_pending; }

    // As the pickers do: a new first day (a day text) or status starts a new load.
    void setFrom(const QString &day);
    void setStatus(const QString &status);
    // The same two weeks and status again (once the board has been on screen).
    void reload() override;

    // ---- Rules ----
    // The status codes of the filter, in the picker's order.
    static const QStringList &statusChoices();
    // Thirteen Bogota days after `from`, or after `now` when `from` is not a day.
    static QString twoWeeksEnd(const QString &from, const QDateTime &now);
    // The request of the bookings from `from` to `to`, of `status` when not empty.
    static QString path(const QString &from, const QString &to, const QString &status);
    // Ascending by the start text; equal starts keep the answer's order.
    static QList<AppointmentBooking> sorted(QList<AppointmentBooking> bookings);

    // ---- Widgets, for the tests ----
    QDateEdit *dayPicker() const { return m_dayPicker; }
    QComboBox *statusPicker() const { return m_statusPicker; }
    // The rows are cards named "bookingRow" (rows(), placeholderText() and shownError() of ListBoard).
    // Runs a pending redraw now.
    void redrawNow();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QCoro::Task<> load();
    void redraw();
    QWidget *bookingRow(const AppointmentBooking &booking);

    PBXClient &m_pbx;
    QString m_from;
    QString m_status;
    std::optional<QList<AppointmentBooking>> m_list;
    QString m_error;
    bool m_started = false;
    // Every load takes the next ticket; only the newest ticket's answer is applied.
    quint64 m_ticket = 0;
    int m_pending = 0;

    CoalescedRefresh m_refresh{this, [this] { redraw(); }};

    QDateEdit *m_dayPicker = nullptr;
    QComboBox *m_statusPicker = nullptr;
};

} // namespace tarnel
