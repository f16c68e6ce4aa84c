/*
 * Turns the figures and keys of the supervisor pages into short Spanish texts and tells whether
 * live data is recent. Clocks and durations pass through rounded() first, so the divisions that
 * follow work on whole seconds. Absent values get a text of their own and are not shown as zero.
 * Labels come from constant tables built on first use, and chart keys are recognised by their
 * shape. No call depends on an earlier one.
 */
#include "models/supervisor/supervisorformat.h"

#include "models/colombiatime.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace tarnel {

namespace {

const QString kDash = QStringLiteral("\u2014");

QString twoDigits(qint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Giving the key back keeps a state that the tables do not know visible on the page.
QString lookup(const QHash<QString, QString> &table, const QString &key)
{
    const auto found = table.constFind(key);
    return found == table.cend() ? key : *found;
}

} // namespace

qint64 SupervisorFormat::rounded(double value)
{
    // Comparisons with NaN are false, so without this test it would pass both limits below and
    // reach the cast, which is undefined for it.
    if (std::isnan(value))
        return 0;
    const double whole = std::round(value);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (whole >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    if (whole <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(whole);
}

QString SupervisorFormat::timestamp(const QString &text)
{
    const std::optional<QDateTime> instant = ColombiaTime::date(text);
    if (!instant)
        return QStringLiteral("Fecha no disponible");
    // The locale is named so that the month names stay Spanish whatever the desktop's language.
    const QLocale spanish(QStringLiteral("es_CO"));
    return spanish.toString(instant->toTimeZone(ColombiaTime::timeZone()), QStringLiteral("d MMM \u00B7 HH:mm:ss"));
}

QString SupervisorFormat::clock(std::optional<double> seconds)
{
    if (!seconds)
        return kDash;
    // Hours are not split off: 65.4 rounds to 65 and gives "1:05", while 3600 gives "60:00".
    const qint64 whole = std::max<qint64>(rounded(*seconds), 0);
    return QString::number(whole / 60) + QLatin1Char(':') + twoDigits(whole % 60);
}

QString SupervisorFormat::duration(double seconds)
{
    // Rounding comes before the choice of form, so 59.6 becomes 60 and reads "1 min 0 s", not "60
    // s".
    const qint64 whole = rounded(seconds);
    if (whole < 0)
        return QStringLiteral("0 s");
    // From an hour up the seconds are dropped: 3725 leaves 125 after the hour, which gives "1 h 02
    // min".
    if (whole >= 3600)
        return QString::number(whole / 3600) + QStringLiteral(" h ") + twoDigits(whole % 3600 / 60)
            + QStringLiteral(" min");
    if (whole < 60)
        return QString::number(whole) + QStringLiteral(" s");
    return QString::number(whole / 60) + QStringLiteral(" min ") + QString::number(whole % 60) + QStringLiteral(" s");
}

QString SupervisorFormat::number(std::optional<qint64> value)
{
    return value ? QString::number(*value) : kDash;
}

QString SupervisorFormat::percent(std::optional<double> value)
{
    if (!value)
        return QStringLiteral("Sin muestra");
    // The C locale's point, whatever the desktop's decimal separator.
    return QString::asprintf("%.1f %%", *value);
}

QString SupervisorFormat::state(const QString &key)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("available"), QStringLiteral("Disponible")},
        {QStringLiteral("active"), QStringLiteral("En llamada")},
        {QStringLiteral("ringing"), QStringLiteral("Timbrando")},
        {QStringLiteral("connecting"), QStringLiteral("Conectando")},
        {QStringLiteral("paused"), QStringLiteral("En pausa")},
        {QStringLiteral("wrapup"), QStringLiteral("Trabajo posterior")},
        {QStringLiteral("offline"), QStringLiteral("Desconectado")},
        {QStringLiteral("disabled"), QStringLiteral("Inactivo")},
        {QStringLiteral("queued"), QStringLiteral("En cola")},
        {QStringLiteral("dialing"), QStringLiteral("Llamando")},
        {QStringLiteral("ended"), QStringLiteral("Finalizada")},
    };
    return lookup(labels, key);
}

QString SupervisorFormat::direction(const QString &key)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("inbound"), QStringLiteral("Entrante")},
        {QStringLiteral("outbound"), QStringLiteral("Saliente")},
        {QStringLiteral("internal"), QStringLiteral("Interna")},
    };
    return lookup(labels, key);
}

QString SupervisorFormat::bucket(const QString &key)
{
    // ASCII digits only: \d would also take other scripts' digits.
    static const QRegularExpression hourKey(QStringLiteral("\\A[0-9]{2}:00\\z"));
    // Only full hours match, so "08:30" is kept as it is. The conversion to a number drops the
    // leading zero.
    if (hourKey.match(key).hasMatch())
        return QString::number(key.left(2).toInt()) + QLatin1Char('h');
    if (key.contains(QLatin1String("-W")))
        return QLatin1Char('S') + key.right(2);
    return key;
}

bool SupervisorFormat::fresh(const std::optional<QDateTime> &received, bool connected, const QDateTime &now)
{
    // The validity test matters because msecsTo() returns 0 for an invalid time, which would pass
    // below as just received.
    if (!connected || !received || !received->isValid())
        return false;
    // Exactly 6000 ms is still fresh, and a snapshot later than `now` gives a negative difference,
    // so clocks slightly apart do no harm.
    return received->msecsTo(now) <= 6000;
}

} // namespace tarnel
