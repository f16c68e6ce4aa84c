/*
 * Converts a recent call to and from its stored JSON, refusing a damaged entry with
 * json::DecodeError instead of repairing it. Both directions count from storedDateOrigin(), so
 * moving that origin would shift the dates already stored.
 */
#include "phone/callrecords.h"

#include <QTimeZone>

#include <cmath>

namespace tarnel {

namespace {

const QString zeroUuid = QStringLiteral("00000000-0000-0000-0000-000000000000");

// Beyond this a date no longer fits QDateTime's milliseconds; such a value is not a date we wrote.
constexpr double maxSeconds = 1.0e13;

} // namespace

QDateTime storedDateOrigin()
{
    static const QDateTime origin(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return origin;
}

RecentCall RecentCall::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    RecentCall call;
    const QString id = r.required<QString>("id");
    call.id = QUuid::fromString(id);
    // A null UUID is also what QUuid returns for unreadable text, so null is accepted only for
    // zeroUuid itself. The length check refuses the 38-character form with braces.
    if (id.size() != 36 || (call.id.isNull() && id != zeroUuid))
        throw json::DecodeError(QStringLiteral("id"), QStringLiteral("no es un UUID"));
    call.peer = r.required<QString>("peer");
    call.inbound = r.required<bool>("inbound");
    call.answered = r.required<bool>("answered");
    const double seconds = r.required<double>("date");
    if (!std::isfinite(seconds) || std::fabs(seconds) > maxSeconds)
        throw json::DecodeError(QStringLiteral("date"), QStringLiteral("está fuera de rango"));
    // Rounded, not truncated: 1.005 * 1000.0 comes out just under 1005 and would lose a
    // millisecond.
    call.date = storedDateOrigin().addMSecs(qint64(std::llround(seconds * 1000.0)));
    return call;
}

json::Value RecentCall::toJson() const
{
    const double seconds = double(storedDateOrigin().msecsTo(date)) / 1000.0;
    return json::Writer()
        .add("id", id.toString(QUuid::WithoutBraces).toUpper())
        .add("peer", peer)
        .add("inbound", inbound)
        .add("answered", answered)
        .add("date", seconds);
}

} // namespace tarnel
