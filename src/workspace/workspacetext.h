#pragma once

// The rules of the agent workspace pages that decide what they show, apart from the widgets: badge
// initials, booking status labels, the attentions of a period, contact cards, and the callback board's
// names, numbers, origins and new marks.

#include "app/pbxtheme.h"
#include "models/appointmentbooking.h"
#include "models/appointmentpatient.h"
#include "models/callbackgroups.h"
#include "models/workspacecontact.h"
#include "models/workspacehistory.h"
#include "models/workspacepage.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace tarnel::workspace {

// The first letters of the first two words (split at blanks only), upper-cased.
QString initials(const QString &name);

// ---- Attentions ----
QString bookingStatus(const QString &status);
ThemeColor statusColor(const QString &status);

// The agent's bookings created since the period's start, closed ones included, in list order.
QList<AppointmentBooking> allMine(
    const QList<AppointmentBooking> &bookings, const QString &userName, const QDateTime &periodStart);
// The listed ones: closed exactly when `showClosed`, newest creation text first (stable).
QList<AppointmentBooking> mine(
    const QList<AppointmentBooking> &bookings, const QString &userName, const QDateTime &periodStart, bool showClosed);

struct WorkspaceMetric {
    QString title;
    int value = 0;
    QString note;
    std::optional<ThemeColor> tone;
};
QList<WorkspaceMetric> metrics(const QList<AppointmentBooking> &allMine, WorkspacePeriod period);

// ---- Contacts ----
struct ContactCardData {
    QString id;
    QString name;
    QString detail;
    QString phone;
};
ContactCardData contactCard(const AppointmentPatient &patient);
ContactCardData contactCard(const WorkspaceContact &contact);
// "•••• " and the last four digits, or the text as written when it has fewer than five digits.
QString maskedPhone(const QString &phone);
// The search may be sent with "Buscar": always for contacts, two characters after trimming for patients.
bool searchEnabled(const QString &search, bool patients);
// The patient hint replaces the results' empty state while the text as typed is shorter than two.
bool showsPatientHint(const QString &search, bool patients);

// ---- Callbacks ----
// The numeric characters of the text, at most the last `keep` of them (all with keep < 0).
QString digitsOf(const QString &text, int keep = -1);
// The characters to dial: digits and "+", in order.
QString dialText(const QString &phone);
QString prettyPhone(const QString &text);
QString originText(const WorkspaceCallbackCall &call);
// Relative to `now` in Spanish; empty for an unparsable time.
QString relative(const QString &timestamp, const QDateTime &now = QDateTime::currentDateTimeUtc());

struct CallbackName {
    QString title;
    std::optional<QString> hint;
    friend bool operator==(const CallbackName &, const CallbackName &) = default;
};
CallbackName callbackName(const CallbackTask &task, const QHash<QString, QString> &patientNames);
// Pending and created after the previous visit (seconds since 1970).
bool isNew(const CallbackTask &task, double seenAt);
// "Contactar de nuevo", "Por contactar" or "Gestionada".
QString taskStatus(const CallbackTask &task);

struct CallbackCounts {
    int toContact = 0;
    int again = 0;
    int done = 0;
    int pending() const { return toContact + again; }
};
CallbackCounts counts(const QList<CallbackTask> &tasks);
// "pending", "done" or anything else for all.
QList<CallbackTask> visibleTasks(const QList<CallbackTask> &tasks, const QString &filter);

// The time a result must follow: the due time, else the end, else the creation of the newest request.
QString referenceTime(const WorkspaceCallbackCall &call);
// The ended outbound calls created at or after the reference time (text order), in the order received.
QList<WorkspaceHistoryCall> linkableCalls(const QList<WorkspaceHistoryCall> &calls, const WorkspaceCallbackCall &call);
QString dispositionLabel(const std::optional<QString> &disposition);

} // namespace tarnel::workspace
