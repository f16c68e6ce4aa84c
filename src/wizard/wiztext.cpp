/*
 * Turns codes, phone numbers and dates into the Spanish text the wizard shows. Codes go through
 * fixed tables, and a status also selects a theme colour. Date text is parsed by ColombiaTime into
 * an optional instant; the longer forms then go through `es`, which keeps one formatter per
 * pattern behind a mutex shared by all threads. The variants that take text return an empty string
 * when parsing fails, except `dayMonth`, which returns its input.
 */
#include "wizard/wiztext.h"

#include "models/callmatching.h"
#include "models/colombiatime.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <memory>

namespace tarnel {

namespace {

// LDML to Qt: only the weekday letters differ among the patterns in use ("EEEE" full, "EEE" short).
QString qtFormat(const QString &pattern)
{
    // Quotes are copied through because Qt also uses them for literal text, and letters inside
    // them stay untouched. So "EEEE, d 'de' MMMM" becomes "dddd, d 'de' MMMM".
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == u'\'') {
            quoted = !quoted;
            out += c;
            continue;
        }
        if (!quoted && c == u'E') {
            qsizetype run = 1;
            while (i + run < pattern.size() && pattern.at(i + run) == u'E')
                ++run;
            // Four or more letters give the full weekday name, one to three the short one.
            out += run >= 4 ? QStringLiteral("dddd") : QStringLiteral("ddd");
            // The loop adds one more itself, so this lands on the last E of the run.
            i += run - 1;
            continue;
        }
        out += c;
    }
    return out;
}

QString withoutPoints(QString text)
{
    // Short Spanish names can carry points: "lun. 3 mar." becomes "lun 3 mar".
    return text.remove(u'.');
}

} // namespace

WizDateFormatter::WizDateFormatter(const QString &pattern)
    : m_pattern(pattern)
    , m_qtFormat(qtFormat(pattern))
    , m_locale(QStringLiteral("es_CO"))
{
}

// The instant is moved to the Colombian zone before formatting, otherwise the day could be wrong:
// 02:00 UTC is still 21:00 of the previous day at UTC-5.
QString WizDateFormatter::format(const QDateTime &instant) const
{
    return m_locale.toString(instant.toTimeZone(ColombiaTime::calendar().timeZone()), m_qtFormat);
}

// A list rather than a map, so the entries keep the order written here instead of being sorted by
// code.
const QList<WizText::Entry> &WizText::documentTypes()
{
    static const QList<Entry> entries = {
        {QStringLiteral("CC"), QStringLiteral("Cédula de ciudadanía")},
        {QStringLiteral("TI"), QStringLiteral("Tarjeta de identidad")},
        {QStringLiteral("RC"), QStringLiteral("Registro civil")},
        {QStringLiteral("CE"), QStringLiteral("Cédula de extranjería")},
        {QStringLiteral("PA"), QStringLiteral("Pasaporte")},
        {QStringLiteral("PPT"), QStringLiteral("Permiso por protección temporal")},
    };
    return entries;
}

const QMap<QString, QString> &WizText::status()
{
    static const QMap<QString, QString> labels = {
        {QStringLiteral("scheduled"), QStringLiteral("Agendada")},
        {QStringLiteral("confirmed"), QStringLiteral("Confirmada")},
        {QStringLiteral("attended"), QStringLiteral("Asistió")},
        {QStringLiteral("no_show"), QStringLiteral("No asistió")},
        {QStringLiteral("cancelled"), QStringLiteral("Cancelada")},
        {QStringLiteral("rescheduled"), QStringLiteral("Reprogramada")},
    };
    return labels;
}

// Kept apart from `status()` because the two share a key with different wording: "cancelled" is
// "Anulado" here and "Cancelada" there.
const QMap<QString, QString> &WizText::reminder()
{
    static const QMap<QString, QString> labels = {
        {QStringLiteral("pending"), QStringLiteral("Programado")},
        {QStringLiteral("processing"), QStringLiteral("Enviando")},
        {QStringLiteral("accepted"), QStringLiteral("Aceptado")},
        {QStringLiteral("delivered"), QStringLiteral("Entregado")},
        {QStringLiteral("undelivered"), QStringLiteral("No entregado")},
        {QStringLiteral("failed"), QStringLiteral("Rechazado")},
        {QStringLiteral("unknown"), QStringLiteral("Resultado incierto")},
        {QStringLiteral("blocked"), QStringLiteral("No enviado")},
        {QStringLiteral("cancelled"), QStringLiteral("Anulado")},
    };
    return labels;
}

QString WizText::docName(const QString &code)
{
    for (const Entry &entry : documentTypes()) {
        if (entry.first == code)
            return entry.second;
    }
    // An unknown code is shown as it came rather than as a blank.
    return code;
}

const ThemeColor &WizText::tone(const QString &status)
{
    if (status == u"attended" || status == u"confirmed")
        return PBXTheme::ok;
    if (status == u"cancelled")
        return PBXTheme::accent;
    if (status == u"no_show")
        return PBXTheme::warn;
    if (status == u"scheduled")
        return PBXTheme::info;
    // "rescheduled" and any status not listed above end here.
    return PBXTheme::muted;
}

QString WizText::local(const QString &phone)
{
    // Whole code points are collected, so a character outside the 16-bit range counts as one
    // number, not two.
    QList<char32_t> numbers;
    for (const uint code : phone.toUcs4()) {
        if (hasNumericType(char32_t(code)))
            numbers.append(char32_t(code));
    }
    // Only the last ten numbers count; a number of another length is shown as it was given.
    if (numbers.size() > 10)
        numbers = numbers.mid(numbers.size() - 10);
    if (numbers.size() != 10)
        return phone;
    const auto part
        = [&numbers](qsizetype from, qsizetype count) { return QString::fromUcs4(numbers.constData() + from, count); };
    // With twelve numbers, 570001112222 first loses its leading 57 and then reads "000 111 2222".
    return part(0, 3) + u' ' + part(3, 3) + u' ' + part(6, 4);
}

std::optional<QDateTime> WizText::date(const QString &text)
{
    return ColombiaTime::date(text);
}

QString WizText::day(const QString &text)
{
    const auto instant = date(text);
    return instant ? ColombiaTime::day(*instant) : QString();
}

QString WizText::time(const QString &text)
{
    const auto instant = date(text);
    return instant ? ColombiaTime::time(*instant) : QString();
}

QString WizText::longDay(const QDateTime &instant)
{
    return es(QStringLiteral("EEEE, d 'de' MMMM")).format(instant);
}

QString WizText::longDayISO(const QString &text)
{
    const auto instant = date(text);
    return instant ? longDay(*instant) : QString();
}

QString WizText::shortDay(const QDateTime &instant)
{
    return withoutPoints(es(QStringLiteral("EEE d MMM")).format(instant));
}

QString WizText::shortDayISO(const QString &text)
{
    const auto instant = date(text);
    return instant ? shortDay(*instant) : QString();
}

QString WizText::shortWeekday(const QString &day)
{
    const auto instant = ColombiaTime::parseDay(day);
    if (!instant)
        return QString();
    const QString text = withoutPoints(es(QStringLiteral("EEE")).format(*instant));
    QString out;
    bool wordStart = true;
    for (const QChar c : text) {
        // Each word gets a capital first letter and lower case after it, so "lun" becomes "Lun".
        out += wordStart ? c.toUpper() : c.toLower();
        wordStart = c.isSpace();
    }
    return out;
}

QString WizText::dayMonth(const QString &day)
{
    const auto instant = ColombiaTime::parseDay(day);
    return instant ? es(QStringLiteral("d 'de' MMMM")).format(*instant) : day;
}

QString WizText::month(const QDateTime &instant)
{
    return es(QStringLiteral("MMMM 'de' yyyy")).format(instant);
}

// The returned reference outlives the lock: entries are never removed or replaced, and the hash
// holds pointers, so its growth does not move a formatter.
const WizDateFormatter &WizText::es(const QString &pattern)
{
    static QMutex lock;
    static QHash<QString, std::shared_ptr<const WizDateFormatter>> cache;
    const QMutexLocker locker(&lock);
    auto it = cache.find(pattern);
    if (it == cache.end())
        it = cache.insert(pattern, std::make_shared<const WizDateFormatter>(pattern));
    return **it;
}

} // namespace tarnel
