/*
 * Turns the back office's tabs, editor items and records into the Spanish texts shown for them,
 * and picks the tabs that go with a user's rights. A tab's title is also the text it is read back
 * from, so rewording a title changes what fromRawValue accepts. For an editor item, the variant's
 * active alternative selects both the id prefix and the sheet title. The list texts are built
 * afresh from the record passed in, with the catalogue supplying doctor names.
 */
#include "appointments/agendatypes.h"

#include "models/colombiatime.h"

namespace tarnel {

namespace {

const QString dot = QStringLiteral(" · ");

} // namespace

QList<AgendaTab> AgendaTab::allCases()
{
    // fromRawValue searches this list, so a tab left out of it could not be read back from its
    // title.
    return {agenda, bookings, patients, priority, doctors, schedules, blocks, catalog};
}

QString AgendaTab::rawValue() const
{
    switch (m_value) {
    case agenda:
        return QStringLiteral("Agenda");
    case bookings:
        return QStringLiteral("Citas");
    case patients:
        return QStringLiteral("Pacientes");
    case priority:
        return QStringLiteral("Prioritarias");
    case doctors:
        return QStringLiteral("Profesionales");
    case schedules:
        return QStringLiteral("Horarios");
    case blocks:
        return QStringLiteral("Bloqueos");
    case catalog:
        return QStringLiteral("Catálogos");
    }
    // Reached only with a value outside the enum.
    return {};
}

std::optional<AgendaTab> AgendaTab::fromRawValue(const QString &text)
{
    for (const AgendaTab tab : allCases()) {
        if (tab.rawValue() == text)
            return tab;
    }
    return std::nullopt;
}

QList<AgendaTab> AgendaTab::visible(bool bookAllowed, bool manageAllowed)
{
    // The two rights are independent: managing without booking gives the agenda and the four
    // lists, five tabs in all.
    QList<AgendaTab> tabs{agenda};
    if (bookAllowed)
        tabs << bookings << patients << priority;
    if (manageAllowed)
        tabs << doctors << schedules << blocks << catalog;
    return tabs;
}

QString AgendaEdit::id() const
{
    // The prefix keeps records of different kinds apart when their ids are equal. An alternative
    // added to the variant without an overload here does not compile.
    struct Visitor {
        QString operator()(const AppointmentSpecialty &s) const { return QStringLiteral("specialty-") + s.id; }
        QString operator()(const AppointmentSite &s) const { return QStringLiteral("site-") + s.id; }
        QString operator()(const AppointmentDoctor &d) const { return QStringLiteral("doctor-") + d.id; }
        QString operator()(const AppointmentTemplate &t) const { return QStringLiteral("schedule-") + t.id; }
        QString operator()(const NewBlock &) const { return QStringLiteral("block-new"); }
    };
    return std::visit(Visitor{}, item);
}

QString AgendaEdit::title() const
{
    // The numbers are positions in AgendaEditItem, so reordering the variant would change the
    // titles without a compile error. The default serves NewBlock, at position 4.
    switch (item.index()) {
    case 0:
        return QStringLiteral("Especialidad");
    case 1:
        return QStringLiteral("Sede");
    case 2:
        return QStringLiteral("Profesional");
    case 3:
        return QStringLiteral("Horario de atención");
    default:
        return QStringLiteral("Bloquear agenda");
    }
}

namespace agendatext {

const QStringList &weekdays()
{
    // The position is the weekday number, so Sunday must stay first. The list is built on the
    // first call and shared afterwards.
    static const QStringList names{QStringLiteral("Domingo"), QStringLiteral("Lunes"), QStringLiteral("Martes"),
        QStringLiteral("Miércoles"), QStringLiteral("Jueves"), QStringLiteral("Viernes"), QStringLiteral("Sábado")};
    return names;
}

QString weekdayName(int weekday)
{
    // The range is checked before at(), which must not get an index outside the list; 7 or -1
    // gives "Día".
    return weekday >= 0 && weekday <= 6 ? weekdays().at(weekday) : QStringLiteral("Día");
}

QString doctorName(const AppointmentCatalog &catalog, const QString &doctorId)
{
    for (const AppointmentDoctor &doctor : catalog.doctors) {
        if (doctor.id == doctorId)
            return doctor.name;
    }
    return QStringLiteral("Profesional");
}

QString doctorSubtitle(const AppointmentDoctor &doctor)
{
    return QStringLiteral("Registro: ") + doctor.license + dot
        + (doctor.active ? QStringLiteral("Activo") : QStringLiteral("Inactivo"));
}

QString scheduleTitle(const AppointmentCatalog &catalog, const AppointmentTemplate &schedule)
{
    return doctorName(catalog, schedule.doctorId) + dot + weekdayName(schedule.weekday);
}

QString scheduleSubtitle(const AppointmentTemplate &schedule)
{
    // For example, 08:00 to 12:00 with 20 minutes, valid from 2025-01-01, no end and active reads
    // "08:00–12:00 · 20 min · Desde 2025-01-01 · Sin fecha final · Activo". An empty validTo means
    // no end date.
    return schedule.startTime + QStringLiteral("–") + schedule.endTime + dot + QString::number(schedule.slotMinutes)
        + QStringLiteral(" min · Desde ") + schedule.validFrom + dot
        + (schedule.validTo.isEmpty() ? QStringLiteral("Sin fecha final") : QStringLiteral("Hasta ") + schedule.validTo)
        + dot + (schedule.active ? QStringLiteral("Activo") : QStringLiteral("Inactivo"));
}

QString specialtySubtitle(const AppointmentSpecialty &specialty)
{
    // The feminine form agrees with "especialidad" and "sede"; doctors and schedules take the
    // masculine.
    return QString::number(specialty.slotMinutes) + QStringLiteral(" minutos · ")
        + (specialty.active ? QStringLiteral("Activa") : QStringLiteral("Inactiva"));
}

QString siteSubtitle(const AppointmentSite &site)
{
    return site.address + dot + (site.active ? QStringLiteral("Activa") : QStringLiteral("Inactiva"));
}

QString blockPeriod(const AppointmentBlock &block)
{
    return ColombiaTime::display(block.startsAt) + QStringLiteral(" → ") + ColombiaTime::display(block.endsAt);
}

QString blockAffected(const AppointmentBlock &block)
{
    return QString::number(block.affectedSlots) + QStringLiteral(" horarios afectados");
}

} // namespace agendatext

} // namespace tarnel
