/*
 * Pairs typification keys with their Spanish texts in fixed tables and answers two questions about
 * a key: its label and whether it needs a patient. The label lookup reads the full table only; the
 * shorter wordings of the kind picker stay in a table of their own. Each table is built on first
 * use and then shared, unchanged, by its callers.
 */
#include "wizard/wiztyp.h"

namespace tarnel {

const QString WizTyp::appointmentRequest = QStringLiteral("appointment_request");
const QString WizTyp::noAvailability = QStringLiteral("no_availability");
const QString WizTyp::dropped = QStringLiteral("dropped_call");
const QString WizTyp::cancellation = QStringLiteral("cancellation");

const QList<WizTyp::Entry> &WizTyp::all()
{
    // The keys are spelled out again instead of taken from the constants above, so a changed
    // spelling has to change in both places, or needsPatient() no longer matches the entry.
    static const QList<Entry> entries = {
        {QStringLiteral("appointment_request"), QStringLiteral("Solicitud asignación de cita")},
        {QStringLiteral("general_info"), QStringLiteral("Información general")},
        {QStringLiteral("no_availability"), QStringLiteral("Falta disponibilidad de agenda")},
        {QStringLiteral("cancellation"), QStringLiteral("Cancelación de cita")},
        {QStringLiteral("dropped_call"), QStringLiteral("Llamada caída")},
        {QStringLiteral("scheduled_info"), QStringLiteral("Información cita programada")},
        {QStringLiteral("system_failure"), QStringLiteral("Fallo del sistema")},
    };
    return entries;
}

const QList<WizTyp::Entry> &WizTyp::kinds()
{
    // no_availability is in all() but has no entry here.
    static const QList<Entry> entries = {
        {QStringLiteral("appointment_request"), QStringLiteral("Agendar cita")},
        {QStringLiteral("cancellation"), QStringLiteral("Cancelar cita")},
        {QStringLiteral("scheduled_info"), QStringLiteral("Información de su cita")},
        {QStringLiteral("general_info"), QStringLiteral("Información general")},
        {QStringLiteral("dropped_call"), QStringLiteral("Llamada caída")},
        {QStringLiteral("system_failure"), QStringLiteral("Fallo del sistema")},
    };
    return entries;
}

const QList<WizTyp::Entry> &WizTyp::unmetReasons()
{
    static const QList<Entry> entries = {
        {QStringLiteral("no_agenda"), QStringLiteral("Sin cupos en la agenda abierta")},
        {QStringLiteral("agenda_closed"), QStringLiteral("La agenda aún no está abierta")},
        {QStringLiteral("dates_declined"), QStringLiteral("Las fechas disponibles no le sirven")},
    };
    return entries;
}

// Searches all() in order, so "appointment_request" gives "Solicitud asignación de cita", not the
// shorter "Agendar cita" of kinds().
QString WizTyp::label(const QString &key)
{
    // This key is in neither table; without the check it would come back as its raw text.
    if (key == u"abandoned_call")
        return QStringLiteral("Llamada abandonada");
    for (const Entry &entry : all()) {
        if (entry.first == key)
            return entry.second;
    }
    return key;
}

bool WizTyp::needsPatient(const QString &key)
{
    return key == appointmentRequest || key == noAvailability;
}

} // namespace tarnel
