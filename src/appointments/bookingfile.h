#pragma once

// One booking's file as the platform answers it (the booking, its history, its scheduled SMS messages), the
// answer of the SMS request, and the texts and rules of the booking detail panel built from them. Only
// decoded, never sent or stored.

#include "common/json.h"
#include "models/appointmentbooking.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <utility>

namespace tarnel {

struct BookingEvent {
    QString at;
    QString actorName;
    QString action;
    QString detail;

    static BookingEvent fromJson(const QJsonObject &object);
    friend bool operator==(const BookingEvent &, const BookingEvent &) = default;
};

struct BookingReminder {
    QString kind;
    QString dueAt;
    QString status;
    std::optional<QString> detail;

    static BookingReminder fromJson(const QJsonObject &object);
    friend bool operator==(const BookingReminder &, const BookingReminder &) = default;
};

struct BookingFile {
    AppointmentBooking booking;
    QList<BookingEvent> events;
    QList<BookingReminder> reminders;

    static BookingFile fromJson(const QJsonObject &object);
    friend bool operator==(const BookingFile &, const BookingFile &) = default;
};

struct ReminderList {
    QList<BookingReminder> reminders;

    static ReminderList fromJson(const QJsonObject &object);
};

// Event code to its Spanish label (nine rows).
const QMap<QString, QString> &eventLabel();

namespace bookingtext {

// The detail the platform gives a confirmation the patient made from the SMS link.
inline const QString fromSMSLink = QStringLiteral("Desde el enlace del SMS");

// The event's title and its second line in the history.
QString eventTitle(const BookingEvent &event);
QString eventLine(const BookingEvent &event);
// The banner of a confirmed booking; nothing without one.
std::optional<QString> banner(const BookingFile &file);
// (label, value) of the facts card, in order.
QList<std::pair<QString, QString>> facts(const AppointmentBooking &booking);
// The two lines of a scheduled message.
QString reminderTitle(const BookingReminder &reminder);
QString reminderLine(const BookingReminder &reminder);
// The status pill's label.
QString statusLabel(const QString &status);

} // namespace bookingtext

// What may be done with a booking, and how a change is sent.
namespace bookingactions {

// A status-changing button of the actions area.
struct Action {
    QString title;
    // "confirm", "status" or "cancel"; empty for "Cancelar", which only opens the cancellation form.
    QString code;
    QMap<QString, QString> fields;
    QString notice;
};

// The booking's start has come (an unreadable start never comes).
bool started(const AppointmentBooking &booking, const QDateTime &now);
// The buttons offered, in order: "Confirmar", "Asistió", "No asistió", "Cancelar".
QList<Action> offered(const AppointmentBooking &booking, bool manageAllowed, const QDateTime &now);
// Scheduled or confirmed: the rescheduling hint and the SMS button are shown.
bool open(const AppointmentBooking &booking);
Action cancellation(const QString &reason);
// {"version": …} with each field set over it, compact.
QByteArray body(qint64 version, const QMap<QString, QString> &fields);
// The booking's path below "/api", its id percent-encoded, then `tail` ("/confirm", "/sms"; empty for the file).
QString path(const QString &bookingId, const QString &tail = QString());

inline const QString smsNotice
    = QStringLiteral("SMS en cola: sale en menos de un minuto, entre 7:00 a. m. y 8:00 p. m.");
// A change refused because the booking changed meanwhile.
inline const QString versionMoved
    = QStringLiteral("La cita cambió mientras la veías. Se recargó con lo que tiene ahora la plataforma; "
                     "revísala y vuelve a intentarlo.");

} // namespace bookingactions

} // namespace tarnel
