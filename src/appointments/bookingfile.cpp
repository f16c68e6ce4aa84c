/*
 * Decodes what the platform answers about one booking and turns it into the Spanish texts, buttons
 * and request parts of the detail panel. The functions keep no state beyond a constant label
 * table, and where time matters the caller passes it in as `now`. The decoded events, reminders
 * and booking go to the text helpers, while offered() and cancellation() build actions whose
 * fields have the form body() takes. A code without a label is shown as the code itself, so an
 * unknown value from the platform still gives a text.
 */
#include "appointments/bookingfile.h"

#include "common/percent.h"
#include "models/colombiatime.h"
#include "wizard/wiztext.h"

namespace tarnel {

BookingEvent BookingEvent::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    // The braces fill the members by position, so this order must follow the declaration order in
    // the struct; two swapped texts would still compile.
    return {r.required<QString>("at"), r.required<QString>("actorName"), r.required<QString>("action"),
        r.required<QString>("detail")};
}

BookingReminder BookingReminder::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    // The detail alone may be absent. It stays an optional in the struct, and reminderLine()
    // treats absent and empty alike.
    return {r.required<QString>("kind"), r.required<QString>("dueAt"), r.required<QString>("status"),
        r.optional<QString>("detail")};
}

BookingFile BookingFile::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    BookingFile file;
    file.booking = r.required<AppointmentBooking>("booking");
    file.events = r.required<QList<BookingEvent>>("events");
    file.reminders = r.required<QList<BookingReminder>>("reminders");
    return file;
}

ReminderList ReminderList::fromJson(const QJsonObject &object)
{
    return {json::Reader(object).required<QList<BookingReminder>>("reminders")};
}

const QMap<QString, QString> &eventLabel()
{
    // Built on the first call and then shared by reference. eventTitle() puts the labels after a
    // name with a small first letter, so each has to read as a verb phrase: "Agendó" becomes "Ana
    // agendó".
    static const QMap<QString, QString> labels{
        {QStringLiteral("booked"), QStringLiteral("Agendó")},
        {QStringLiteral("sms_requested"), QStringLiteral("Pidió el SMS de confirmación")},
        {QStringLiteral("rescheduled"), QStringLiteral("Reprogramó")},
        {QStringLiteral("cancelled"), QStringLiteral("Canceló")},
        {QStringLiteral("confirmed"), QStringLiteral("Confirmó")},
        {QStringLiteral("attended"), QStringLiteral("Marcó asistencia")},
        {QStringLiteral("no_show"), QStringLiteral("Marcó inasistencia")},
        {QStringLiteral("needs_relocation"), QStringLiteral("Quedó por reubicar")},
        {QStringLiteral("relocation_cleared"), QStringLiteral("Volvió a su cupo")},
    };
    return labels;
}

namespace bookingtext {

QString eventTitle(const BookingEvent &event)
{
    const QString label = eventLabel().value(event.action, event.action);
    QString lowered = label;
    // An empty action has no label and falls back to itself, so the text can be empty here, and
    // index 0 would then be out of range.
    if (!lowered.isEmpty())
        lowered[0] = lowered[0].toLower();
    // Tested before the actor's name, so that a confirmation from the link reads "El paciente
    // confirmó por SMS" whoever is named as actor.
    if (event.detail == fromSMSLink)
        return QStringLiteral("El paciente ") + lowered + QStringLiteral(" por SMS");
    // Without a person in front, the label starts the sentence and keeps its capital.
    if (event.actorName == u"Sistema")
        return label;
    return event.actorName + QLatin1Char(' ') + lowered;
}

QString eventLine(const BookingEvent &event)
{
    QString line;
    // The link's detail is left out because eventTitle() already says "por SMS". Another detail
    // goes before the time, as in "detail · time".
    if (!event.detail.isEmpty() && event.detail != fromSMSLink)
        line = event.detail + QStringLiteral(" · ");
    return line + ColombiaTime::display(event.at);
}

std::optional<QString> banner(const BookingFile &file)
{
    // The status decides first: a booking confirmed once and cancelled later still has the event
    // in its history but gets no banner.
    if (file.booking.status != u"confirmed")
        return std::nullopt;
    // Walks from the back, so with two confirmations the one later in the list names the
    // confirmer. This relies on the history being listed oldest first.
    for (auto it = file.events.crbegin(); it != file.events.crend(); ++it) {
        if (it->action != u"confirmed")
            continue;
        if (it->detail == fromSMSLink)
            return QStringLiteral("Confirmada por el paciente por SMS");
        return QStringLiteral("Confirmada por ") + it->actorName;
    }
    return std::nullopt;
}

QList<std::pair<QString, QString>> facts(const AppointmentBooking &booking)
{
    // These six rows are present even when a value is empty; the three below are appended only
    // when they have one, so the count runs from six to nine.
    QList<std::pair<QString, QString>> rows{
        {QStringLiteral("Fecha"), ColombiaTime::display(booking.startsAt)},
        {QStringLiteral("Médico"), booking.doctorName},
        {QStringLiteral("Especialidad"), booking.specialty},
        {QStringLiteral("Sede"), booking.site},
        {QStringLiteral("Documento"), booking.document},
        {QStringLiteral("Agendó"), booking.createdByName},
    };
    if (!booking.callerPhone.isEmpty())
        rows.append({QStringLiteral("Llamó desde"), WizText::local(booking.callerPhone)});
    if (!booking.reason.isEmpty())
        rows.append({QStringLiteral("Motivo"), booking.reason});
    if (!booking.cancelReason.isEmpty())
        rows.append({QStringLiteral("Motivo del cambio"), booking.cancelReason});
    return rows;
}

QString reminderTitle(const BookingReminder &reminder)
{
    // Any kind other than "confirmation" is titled as a reminder.
    return (reminder.kind == u"confirmation" ? QStringLiteral("Confirmación") : QStringLiteral("Recordatorio"))
        + QStringLiteral(": ") + WizText::reminder().value(reminder.status, reminder.status);
}

QString reminderLine(const BookingReminder &reminder)
{
    QString line = ColombiaTime::display(reminder.dueAt);
    if (reminder.detail && !reminder.detail->isEmpty())
        line += QStringLiteral(" · ") + *reminder.detail;
    return line;
}

QString statusLabel(const QString &status)
{
    return WizText::status().value(status, status);
}

} // namespace bookingtext

namespace bookingactions {

bool started(const AppointmentBooking &booking, const QDateTime &now)
{
    const std::optional<QDateTime> start = ColombiaTime::date(booking.startsAt);
    // The null check must come first, as an unreadable start gives no value to compare. A booking
    // that starts exactly at `now` counts as started.
    return start && *start <= now;
}

bool open(const AppointmentBooking &booking)
{
    // Also decides whether offered() includes "Cancelar".
    return booking.status == u"scheduled" || booking.status == u"confirmed";
}

QList<Action> offered(const AppointmentBooking &booking, bool manageAllowed, const QDateTime &now)
{
    const QString &status = booking.status;
    // Attendance needs both the permission and a start that has come. A confirmed booking already
    // begun gives "Asistió", "No asistió" and "Cancelar"; a scheduled one still ahead gives
    // "Confirmar" and "Cancelar", with or without the permission.
    const bool attendance = manageAllowed && started(booking, now);
    QList<Action> actions;
    if (status == u"scheduled")
        actions.append(
            {QStringLiteral("Confirmar"), QStringLiteral("confirm"), {}, QStringLiteral("Cita confirmada.")});
    // "no_show" is accepted here and "attended" in the next condition, so a mark can be switched
    // to its opposite but not set twice.
    if (attendance && (status == u"scheduled" || status == u"confirmed" || status == u"no_show"))
        actions.append({QStringLiteral("Asistió"), QStringLiteral("status"),
            {{QStringLiteral("status"), QStringLiteral("attended")}}, QStringLiteral("Marcada como asistida.")});
    if (attendance && (status == u"scheduled" || status == u"confirmed" || status == u"attended"))
        actions.append({QStringLiteral("No asistió"), QStringLiteral("status"),
            {{QStringLiteral("status"), QStringLiteral("no_show")}}, QStringLiteral("Marcada como inasistencia.")});
    // No code, fields or notice: the action that carries the request comes from cancellation()
    // once there is a reason.
    if (open(booking))
        actions.append({QStringLiteral("Cancelar"), QString(), {}, QString()});
    return actions;
}

Action cancellation(const QString &reason)
{
    return {QStringLiteral("Cancelar la cita"), QStringLiteral("cancel"), {{QStringLiteral("reason"), reason}},
        QStringLiteral("Cita cancelada, cupo liberado.")};
}

QByteArray body(qint64 version, const QMap<QString, QString> &fields)
{
    json::Value object = json::Value::object();
    // The version travels with every change, next to the action's own fields: version 3 with
    // status "attended" gives an object of two members.
    object.insert(QStringLiteral("version"), version);
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        object.insert(it.key(), it.value());
    return object.serialize();
}

QString path(const QString &bookingId, const QString &tail)
{
    // Encoding keeps the id one path segment even if it holds a slash. The tail is appended as it
    // is and must bring its own slash: id "42" with "/confirm" ends in "bookings/42/confirm".
    return QStringLiteral("/appointments/bookings/") + percent::encodePathSegment(bookingId) + tail;
}

} // namespace bookingactions

} // namespace tarnel
