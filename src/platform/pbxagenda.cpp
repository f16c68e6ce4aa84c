// The agenda slot cache: whole slot lists by requested day range, fresh for three minutes, filtered locally by
// specialty and doctor; the current and the next month are fetched ahead in the background.

#include "platform/pbxclient.h"

#include "common/keyedtask.h"
#include "common/percent.h"
#include "models/colombiatime.h"

namespace tarnel {

namespace {

// How long a fetched range is served without asking again.
constexpr qint64 agendaFreshMilliseconds = 180 * 1000;

QString agendaKey(const QString &from, const QString &to)
{
    return from + QLatin1Char('|') + to;
}

QList<WizSlot> matching(const QList<WizSlot> &slots, const QString &specialty, const QString &doctor)
{
    QList<WizSlot> kept;
    for (const WizSlot &slot : slots) {
        if ((specialty.isEmpty() || slot.specialtyId == specialty) && (doctor.isEmpty() || slot.doctorId == doctor))
            kept.append(slot);
    }
    return kept;
}

} // namespace

QDateTime PBXClient::currentTime() const
{
    return m_options.clock ? m_options.clock() : QDateTime::currentDateTime();
}

QCoro::Task<QList<WizSlot>> PBXClient::agendaSlots(
    QString from, QString to, QString specialty, QString doctor, bool force)
{
    // The days go into the query as they are, so they must be day texts and nothing else.
    if (!ColombiaTime::parseDay(from) || !ColombiaTime::parseDay(to))
        throw PhoneError(QStringLiteral("Las fechas de la agenda no son válidas."));

    const QString key = agendaKey(from, to);
    const auto fetched = m_agendaFetchedAt.constFind(key);
    if (!force && fetched != m_agendaFetchedAt.constEnd() && fetched->msecsTo(currentTime()) < agendaFreshMilliseconds
        && m_agendaCache.contains(key))
        co_return matching(m_agendaCache.value(key), specialty, doctor);

    const QString scope = sessionScope();
    const KeyGuard alive(this);
    const WizSlotPage page = co_await request<WizSlotPage>(QStringLiteral("/appointments/slots?from=")
        + percent::encodeQueryValue(from) + QStringLiteral("&to=") + percent::encodeQueryValue(to));
    alive.ensure();
    // Another session by now: its cache must not receive this one's slots.
    if (sessionScope() != scope)
        co_return QList<WizSlot>();
    m_agendaCache.insert(key, page.slots);
    m_agendaFetchedAt.insert(key, currentTime());
    co_return matching(page.slots, specialty, doctor);
}

QCoro::Task<> PBXClient::prefetchAgenda(bool force)
{
    if (!user.get() || !appointmentsBookAllowed())
        co_return;
    const KeyGuard alive(this);
    if (appointmentCatalog->specialties.isEmpty()) {
        co_await loadAppointments(AppointmentQuery::startingAt(currentTime()));
        if (!alive.ownerAlive())
            co_return;
    }

    const QDateTime now = currentTime();
    const ColombiaTime::Calendar calendar = ColombiaTime::calendar();
    const QDate today = calendar.date(now);
    const QDateTime monthStart = calendar.at(QDate(today.year(), today.month(), 1));
    const QDateTime nextMonthStart = calendar.addMonths(1, monthStart);
    const QList<std::pair<QString, QString>> ranges = {
        {ColombiaTime::day(now), ColombiaTime::day(calendar.addDays(-1, nextMonthStart))},
        {ColombiaTime::day(nextMonthStart), ColombiaTime::day(calendar.addDays(-1, calendar.addMonths(2, monthStart)))},
    };

    bool changed = false;
    for (const auto &[from, to] : ranges) {
        const QString key = agendaKey(from, to);
        if (m_agendaLoading.contains(key))
            continue;
        m_agendaLoading.insert(key);
        const std::optional<QDateTime> before
            = m_agendaFetchedAt.contains(key) ? std::optional<QDateTime>(m_agendaFetchedAt.value(key)) : std::nullopt;
        try {
            co_await agendaSlots(from, to, QString(), QString(), force);
        } catch (...) {
            // A background warm-up: the slot step asks again and shows its own error.
        }
        if (!alive.ownerAlive())
            co_return;
        const std::optional<QDateTime> after
            = m_agendaFetchedAt.contains(key) ? std::optional<QDateTime>(m_agendaFetchedAt.value(key)) : std::nullopt;
        if (before != after)
            changed = true;
        m_agendaLoading.remove(key);
    }
    if (changed)
        agendaVersion.set(QUuid::createUuid());
}

void PBXClient::invalidateAgenda()
{
    m_agendaFetchedAt.clear();
    agendaVersion.set(QUuid::createUuid());
}

} // namespace tarnel
