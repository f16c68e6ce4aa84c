#pragma once

// The back office's own small values: its tabs, the item open in the editor sheet, and the texts the
// managing lists show for the catalogue, schedule and block records.

#include "models/appointmentcatalog.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace tarnel {

class AgendaTab {
public:
    enum Value { agenda, bookings, patients, priority, doctors, schedules, blocks, catalog };

    constexpr AgendaTab(Value value = agenda)
        : m_value(value)
    {
    }
    constexpr Value value() const { return m_value; }
    constexpr operator Value() const { return m_value; }

    // The eight tabs in declaration order.
    static QList<AgendaTab> allCases();
    // The tab's title, which is also its identity.
    QString rawValue() const;
    QString id() const { return rawValue(); }
    // Exactly one of the eight titles (case and accents as written); nothing for any other text.
    static std::optional<AgendaTab> fromRawValue(const QString &text);
    // The tabs a user sees: the agenda always, the boards with the booking right, the lists with the
    // managing right.
    static QList<AgendaTab> visible(bool bookAllowed, bool manageAllowed);
    // One of the four lists that only managers see.
    bool isManaging() const { return m_value >= doctors; }

private:
    Value m_value;
};

// The editor's item: a catalogue record or template to create or change, or a new agenda block.
struct NewBlock {
    friend bool operator==(const NewBlock &, const NewBlock &) = default;
};
using AgendaEditItem
    = std::variant<AppointmentSpecialty, AppointmentSite, AppointmentDoctor, AppointmentTemplate, NewBlock>;

struct AgendaEdit {
    AgendaEditItem item;

    // "specialty-", "site-", "doctor-", "schedule-" and the record's id; "block-new" for a block.
    QString id() const;
    // The sheet's title for the kind.
    QString title() const;

    friend bool operator==(const AgendaEdit &, const AgendaEdit &) = default;
};

namespace agendatext {

// Spanish day names indexed by AppointmentTemplate::weekday (0 Sunday ... 6 Saturday).
const QStringList &weekdays();
// The day's name, or "Día" outside 0...6.
QString weekdayName(int weekday);
// The first catalogue doctor with that id, else "Profesional".
QString doctorName(const AppointmentCatalog &catalog, const QString &doctorId);

QString doctorSubtitle(const AppointmentDoctor &doctor);
QString scheduleTitle(const AppointmentCatalog &catalog, const AppointmentTemplate &schedule);
QString scheduleSubtitle(const AppointmentTemplate &schedule);
QString specialtySubtitle(const AppointmentSpecialty &specialty);
QString siteSubtitle(const AppointmentSite &site);
// "<start> → <end>" in Bogota time.
QString blockPeriod(const AppointmentBlock &block);
QString blockAffected(const AppointmentBlock &block);

} // namespace agendatext

} // namespace tarnel
