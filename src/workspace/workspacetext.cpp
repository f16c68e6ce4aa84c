/*
 * Computes the texts, colours, counts and filtered lists that the workspace pages show, as free
 * functions that keep no changing state between calls. Bookings go through allMine(), which picks
 * one agent's bookings of the period; mine() narrows and sorts that result for the list, while
 * metrics() counts over the list it is given. Callback tasks fall into the same three states in
 * taskStatus() and counts(). Creation times are text: some rules parse them through ColombiaTime,
 * others compare the text itself.
 */
#include "workspace/workspacetext.h"

#include "models/colombiatime.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace tarnel::workspace {

namespace {

bool present(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

bool sameName(const QString &a, const QString &b)
{
    // Canonical equivalence: the same text in either composition form.
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// A creation time that cannot be parsed counts as outside the period; one exactly at the start
// counts as inside.
bool createdSince(const AppointmentBooking &booking, const QDateTime &start)
{
    const std::optional<QDateTime> created = ColombiaTime::date(booking.createdAt);
    return created && *created >= start;
}

} // namespace

QString initials(const QString &name)
{
    const QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString letters;
    for (qsizetype i = 0; i < words.size() && i < 2; ++i) {
        // Works on code points, so a first letter that needs two UTF-16 units is not cut in half.
        // Skipping empty parts above leaves at least one code point in each word. "ana maría
        // lópez" gives "AM".
        const QList<uint> chars = words.at(i).toUcs4();
        letters += QString::fromUcs4(reinterpret_cast<const char32_t *>(chars.constData()), 1);
    }
    return letters.toUpper();
}

QString bookingStatus(const QString &status)
{
    static const QHash<QString, QString> labels{{"scheduled", "Agendada"}, {"confirmed", "Confirmada"},
        {"attended", "Asistió"}, {"no_show", "No asistió"}, {"cancelled", "Cancelada"},
        {"rescheduled", "Reprogramada"}};
    return labels.value(status, status);
}

ThemeColor statusColor(const QString &status)
{
    // The lists do not overlap, so the order of the tests does not matter. A status found in none
    // of them, such as "rescheduled", is muted.
    static const QStringList ok{"confirmed", "attended", "active"};
    static const QStringList warn{"scheduled", "queued", "ringing", "connecting", "no_show"};
    static const QStringList accent{"cancelled", "rejected"};
    if (ok.contains(status))
        return PBXTheme::ok;
    if (warn.contains(status))
        return PBXTheme::warn;
    if (accent.contains(status))
        return PBXTheme::accent;
    return PBXTheme::muted;
}

QList<AppointmentBooking> allMine(
    const QList<AppointmentBooking> &bookings, const QString &userName, const QDateTime &periodStart)
{
    QList<AppointmentBooking> kept;
    for (const AppointmentBooking &booking : bookings) {
        if (sameName(booking.createdByName, userName) && createdSince(booking, periodStart))
            kept.append(booking);
    }
    return kept;
}

QList<AppointmentBooking> mine(
    const QList<AppointmentBooking> &bookings, const QString &userName, const QDateTime &periodStart, bool showClosed)
{
    QList<AppointmentBooking> kept;
    for (const AppointmentBooking &booking : allMine(bookings, userName, periodStart)) {
        // One comparison serves both views: false keeps the open bookings, true the closed ones.
        if (booking.closed() == showClosed)
            kept.append(booking);
    }
    // Compares the stamps as text, which follows time only while they share one format and offset.
    // Bookings with equal stamps keep their list order, so rows do not trade places between calls.
    std::stable_sort(kept.begin(), kept.end(), [](const AppointmentBooking &a, const AppointmentBooking &b) {
        return QString::compare(a.createdAt, b.createdAt, Qt::CaseSensitive) > 0;
    });
    return kept;
}

QList<WorkspaceMetric> metrics(const QList<AppointmentBooking> &allMine, WorkspacePeriod period)
{
    int confirmed = 0;
    int unconfirmed = 0;
    int moved = 0;
    int relocate = 0;
    for (const AppointmentBooking &booking : allMine) {
        confirmed += booking.confirmed() ? 1 : 0;
        unconfirmed += booking.status == u"scheduled" ? 1 : 0;
        // A booking that is both closed and marked for relocation adds one here, not two. Two
        // closed bookings, one of them marked, and one open marked booking give moved = 3 and
        // relocate = 2, so the tile shows 3 with "2 por reubicar".
        moved += booking.closed() || booking.needsRelocation ? 1 : 0;
        relocate += booking.needsRelocation ? 1 : 0;
    }
    return {
        {QStringLiteral("Citas agendadas"), int(allMine.size()), period.rawValue().toLower(), std::nullopt},
        {QStringLiteral("Confirmadas"), confirmed, QStringLiteral("por SMS o en llamada"), PBXTheme::ok},
        {QStringLiteral("Sin confirmar"), unconfirmed, QStringLiteral("pendientes de confirmar"), std::nullopt},
        {QStringLiteral("Canceladas o movidas"), moved, QString::number(relocate) + QStringLiteral(" por reubicar"),
            relocate > 0 ? std::optional<ThemeColor>(PBXTheme::accent) : std::nullopt},
    };
}

ContactCardData contactCard(const AppointmentPatient &patient)
{
    // The first phone in the list stands for the patient; without phones the card's number is
    // empty.
    return {patient.id, patient.name(), patient.documentType + QLatin1Char(' ') + patient.documentNumber,
        patient.phones.isEmpty() ? QString() : patient.phones.first().phone};
}

ContactCardData contactCard(const WorkspaceContact &contact)
{
    // Collects only the filled fields, so the separator appears just between two of them and is
    // never left dangling.
    QStringList parts;
    if (!contact.company.isEmpty())
        parts << contact.company;
    if (!contact.email.isEmpty())
        parts << contact.email;
    return {contact.id, contact.name, parts.join(QStringLiteral(" · ")), contact.phone};
}

QString maskedPhone(const QString &phone)
{
    // With four digits or fewer the mask would hide nothing, as the last four are shown anyway.
    // "300 123 4567" becomes "•••• 4567".
    if (digitsOf(phone).toUcs4().size() < 5)
        return phone;
    return QStringLiteral("•••• ") + digitsOf(phone, 4);
}

bool searchEnabled(const QString &search, bool patients)
{
    // Trimmed here but not in showsPatientHint(): for patients, "a " already ends the hint with
    // its two characters, yet cannot be sent, as one is left after trimming.
    return !patients || search.trimmed().size() >= 2;
}

bool showsPatientHint(const QString &search, bool patients)
{
    return patients && search.toUcs4().size() <= 1;
}

QString digitsOf(const QString &text, int keep)
{
    return CallbackGroups::digits(text, keep);
}

QString dialText(const QString &phone)
{
    QString out;
    // Separators drop out and a plus sign is kept wherever it stands: "+57 (300) 123-4567" gives
    // "+573001234567".
    for (const uint c : phone.toUcs4()) {
        if (QChar::isNumber(c) || c == '+')
            out += QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1);
    }
    return out;
}

QString prettyPhone(const QString &text)
{
    // Keeping the last ten digits drops a country prefix: "+57 300 123 4567" gives "300 123 4567".
    // A text with fewer than ten digits is not regrouped but returned as written.
    const QList<uint> digits = digitsOf(text, 10).toUcs4();
    if (digits.size() == 10) {
        const auto part = [&](qsizetype from, qsizetype count) {
            return QString::fromUcs4(reinterpret_cast<const char32_t *>(digits.constData()) + from, count);
        };
        return part(0, 3) + QLatin1Char(' ') + part(3, 3) + QLatin1Char(' ') + part(6, 4);
    }
    if (text.isEmpty())
        return QStringLiteral("Número no disponible");
    return text;
}

QString originText(const WorkspaceCallbackCall &call)
{
    // The order decides: a known origin wins over the IVR route, and the route over an answered
    // call. An origin not listed here falls through to the later tests as if it were missing.
    const QString origin = call.callbackOrigin.value_or(QString());
    if (origin == u"appointment_unconfirmed")
        return QStringLiteral("Cita sin confirmar");
    if (origin == u"evaluation")
        return QStringLiteral("Evaluación a 8 días");
    if (origin == u"after_hours")
        return QStringLiteral("Fuera de horario");
    if (origin == u"unavailable")
        return QStringLiteral("Sin agentes disponibles");
    if (call.ivrRoute == u"callback")
        return present(call.callbackTopic) ? *call.callbackTopic : QStringLiteral("Devolución solicitada");
    if (call.answeredAt)
        return QStringLiteral("Seguimiento");
    return QStringLiteral("Llamada no atendida");
}

QString relative(const QString &timestamp, const QDateTime &now)
{
    const std::optional<QDateTime> when = ColombiaTime::date(timestamp);
    if (!when)
        return {};
    const qint64 seconds = when->secsTo(now);
    // The size comes from the absolute span; the sign only picks the wording at the end. Each unit
    // is a whole division that drops the rest: 90000 s is past 86400, and 90000 / 86400 = 1 gives
    // "1 día"; 45 days give 45 / 30 = 1, so "1 m.".
    const qint64 span = std::llabs(seconds);
    QString amount;
    if (span < 60)
        amount = QStringLiteral("%1 s").arg(span);
    else if (span < 3600)
        amount = QStringLiteral("%1 min").arg(span / 60);
    else if (span < 86400)
        amount = QStringLiteral("%1 h").arg(span / 3600);
    else if (span < 7 * 86400)
        amount = span / 86400 == 1 ? QStringLiteral("1 día") : QStringLiteral("%1 días").arg(span / 86400);
    else if (span < 30 * 86400)
        amount = QStringLiteral("%1 sem.").arg(span / (7 * 86400));
    else if (span < 365 * 86400)
        amount = QStringLiteral("%1 m.").arg(span / (30 * 86400));
    else
        amount = QStringLiteral("%1 a.").arg(span / (365 * 86400));
    // A span of zero counts as past and reads "hace 0 s".
    return seconds >= 0 ? QStringLiteral("hace ") + amount : QStringLiteral("dentro de ") + amount;
}

CallbackName callbackName(const CallbackTask &task, const QHash<QString, QString> &patientNames)
{
    // The first source that has a name wins: the transcription, even when the task's key also
    // finds a patient, then the patient's name, then the bare fact that audio exists. Only the
    // patient's name comes without a hint, apart from the final fallback.
    if (present(task.call.callbackName))
        return {*task.call.callbackName, QStringLiteral("transcripción por verificar")};
    if (const auto found = patientNames.constFind(task.key); found != patientNames.cend())
        return {*found, std::nullopt};
    if (present(task.call.callbackNameAudio))
        return {QStringLiteral("Nombre en audio"), QStringLiteral("escúchalo en el detalle")};
    return {QStringLiteral("Sin nombre registrado"), std::nullopt};
}

bool isNew(const CallbackTask &task, double seenAt)
{
    if (!task.pending)
        return false;
    const std::optional<QDateTime> created = ColombiaTime::date(task.call.createdAt);
    // An unreadable creation time becomes 0, so such a task is not new for a seenAt of 0 or more.
    // The comparison is strict: a task created exactly at seenAt is not new either.
    const double at = created ? double(created->toMSecsSinceEpoch()) / 1000.0 : 0.0;
    return at > seenAt;
}

QString taskStatus(const CallbackTask &task)
{
    if (!task.pending)
        return QStringLiteral("Gestionada");
    return task.attempts.isEmpty() ? QStringLiteral("Por contactar") : QStringLiteral("Contactar de nuevo");
}

CallbackCounts counts(const QList<CallbackTask> &tasks)
{
    // Uses the same tests as taskStatus(), so the numbers agree with the labels on the rows. Each
    // task lands in exactly one counter, and the three add up to the size of the list.
    CallbackCounts c;
    for (const CallbackTask &task : tasks) {
        if (!task.pending)
            ++c.done;
        else if (task.attempts.isEmpty())
            ++c.toContact;
        else
            ++c.again;
    }
    return c;
}

QList<CallbackTask> visibleTasks(const QList<CallbackTask> &tasks, const QString &filter)
{
    if (filter != u"pending" && filter != u"done")
        return tasks;
    const bool pending = filter == u"pending";
    QList<CallbackTask> kept;
    for (const CallbackTask &task : tasks) {
        if (task.pending == pending)
            kept.append(task);
    }
    return kept;
}

QString referenceTime(const WorkspaceCallbackCall &call)
{
    if (call.callbackDueAt)
        return *call.callbackDueAt;
    if (call.endedAt)
        return *call.endedAt;
    return call.createdAt;
}

QList<WorkspaceHistoryCall> linkableCalls(const QList<WorkspaceHistoryCall> &calls, const WorkspaceCallbackCall &call)
{
    const QString reference = referenceTime(call);
    QList<WorkspaceHistoryCall> kept;
    for (const WorkspaceHistoryCall &candidate : calls) {
        // A call without an end is left out. The creation stamp is compared as text, equal
        // included, so both stamps must be written in the same format and offset for this to
        // follow time.
        if (candidate.endedAt && QString::compare(candidate.createdAt, reference, Qt::CaseSensitive) >= 0)
            kept.append(candidate);
    }
    return kept;
}

QString dispositionLabel(const std::optional<QString> &disposition)
{
    // A missing disposition is read as empty text and so gets the same general label as an unknown
    // one.
    const QString value = disposition.value_or(QString());
    if (value == u"contacted")
        return QStringLiteral("Contactado");
    if (value == u"voicemail")
        return QStringLiteral("Correo de voz");
    if (value == u"no_answer")
        return QStringLiteral("Sin respuesta");
    return QStringLiteral("Gestión");
}

} // namespace tarnel::workspace
