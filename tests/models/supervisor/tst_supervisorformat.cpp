// The display formats of the supervisor pages, each with its edge values.

#include "models/supervisor/supervisorformat.h"

#include <QTest>
#include <QTimeZone>

#include <cmath>
#include <limits>
#include <optional>

using namespace tarnel;

// Qt Test carries column values through its meta-type system, so the optional types used as
// columns below are declared to it. The macro belongs at global scope, outside the namespaces, and
// ahead of the first table that names the type.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<QDateTime>)

namespace {

// Expected text where clock() and number() get no value. percent() has its own wording for that
// case, so this constant does not serve there.
const QString kDash = QStringLiteral("\u2014");

// Text without a zone is parsed as local time. Setting the zone afterwards keeps the date and the
// clock and changes only what they refer to, so "2026-01-05T15:00:10" becomes 15:00:10 UTC on
// every machine; a conversion with toUTC() would shift it by the local offset.
QDateTime utc(const char *text)
{
    QDateTime instant = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    instant.setTimeZone(QTimeZone::utc());
    return instant;
}

} // namespace

// Qt Test pairs a slot with the slot of the same name ending in _data and runs it once per row.
// The names and types in QFETCH must match those given to addColumn, or the run aborts instead of
// the comparison failing.
class TestSupervisorFormat : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void timestamp_data()
    {
        // The slot strips periods from the result before comparing, so the texts in "shown" must
        // be written without any.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // Bogota is five hours behind UTC, whatever the computer's zone.
        QTest::newRow("UTC morning") << "2026-01-05T15:04:09Z" << QStringLiteral("5 ene \u00B7 10:04:09");
        // 03:00 minus five hours is 22:00 of the day before, so the day has to be taken after the
        // shift to Bogota, not from the text.
        QTest::newRow("previous Bogota day") << "2026-01-05T03:00:00Z" << QStringLiteral("4 ene \u00B7 22:00:00");
        // The .750 is cut off, not rounded up to 10:00:01. The offset -05:00 is already Bogota's,
        // so the clock stays as written.
        QTest::newRow("fraction and offset")
            << "2026-08-15T10:00:00.750-05:00" << QStringLiteral("15 ago \u00B7 10:00:00");
        // Without a zone the instant is ambiguous. The format must refuse it rather than assume
        // the computer's zone or UTC.
        QTest::newRow("no zone designator") << "2026-01-05T10:00:00"
                                            << "Fecha no disponible";
        QTest::newRow("a day alone") << "2026-01-05"
                                     << "Fecha no disponible";
        QTest::newRow("empty") << ""
                               << "Fecha no disponible";
    }

    void timestamp()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        // Qt's es_CO month abbreviations may carry a period; the day, the dot and the clock are fixed.
        QCOMPARE(SupervisorFormat::timestamp(text).remove(QLatin1Char('.')), shown);
    }

    // Covers minutes and two-digit seconds, where the minutes grow without limit and are never
    // carried into hours.
    void clock_data()
    {
        QTest::addColumn<std::optional<double>>("seconds");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none") << std::optional<double>() << kDash;
        QTest::newRow("zero") << std::optional<double>(0) << "0:00";
        QTest::newRow("five") << std::optional<double>(5) << "0:05";
        QTest::newRow("65") << std::optional<double>(65) << "1:05";
        QTest::newRow("an hour stays in minutes") << std::optional<double>(3600) << "60:00";
        // Rounding has to come before the split into minutes and seconds: 59.5 becomes 60, then
        // 1:00. Splitting first would show 0:60.
        QTest::newRow("59.5 rounds up") << std::optional<double>(59.5) << "1:00";
        QTest::newRow("59.4 rounds down") << std::optional<double>(59.4) << "0:59";
        // Values below zero are held at zero, so a countdown that has run out shows no minus sign.
        QTest::newRow("negative") << std::optional<double>(-3) << "0:00";
        QTest::newRow("not a number") << std::optional<double>(std::nan("")) << "0:00";
        // Infinity is capped at the largest qint64, 9223372036854775807. Its remainder by 60 is 7,
        // which gives the ":07" after the whole minutes. Converting an infinite double straight to
        // an integer would be undefined behaviour.
        QTest::newRow("infinite") << std::optional<double>(std::numeric_limits<double>::infinity())
                                  << QString::number(std::numeric_limits<qint64>::max() / 60) + ":07";
    }

    void clock()
    {
        QFETCH(std::optional<double>, seconds);
        QFETCH(QString, shown);
        QCOMPARE(SupervisorFormat::clock(seconds), shown);
    }

    // Three forms are covered: seconds alone below a minute, minutes and seconds below an hour,
    // and from there hours with two-digit minutes and no seconds. The form is chosen from the
    // rounded value, which is why the rows cluster around 60 and 3600.
    void duration_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("shown");
        QTest::newRow("45") << 45.0 << "45 s";
        QTest::newRow("zero") << 0.0 << "0 s";
        // Rounding -0.4 can leave a negative zero in floating point; the text must still carry no
        // minus sign.
        QTest::newRow("just below zero rounds to zero") << -0.4 << "0 s";
        QTest::newRow("below zero") << -1.0 << "0 s";
        QTest::newRow("59.5") << 59.5 << "1 min 0 s";
        QTest::newRow("65") << 65.0 << "1 min 5 s";
        QTest::newRow("120") << 120.0 << "2 min 0 s";
        // 3599.4 rounds to 3599, which is 59 * 60 + 59 and stays in the minutes form. 3599.6 in
        // the next row rounds to 3600 and moves to the hours form.
        QTest::newRow("3599.4") << 3599.4 << "59 min 59 s";
        QTest::newRow("3599.6") << 3599.6 << "1 h 00 min";
        QTest::newRow("3600") << 3600.0 << "1 h 00 min";
        // 5460 seconds are 91 minutes, so 1 hour and 31 minutes.
        QTest::newRow("5460") << 5460.0 << "1 h 31 min";
        // Hours are not carried into days: 86400 / 3600 is shown as 24.
        QTest::newRow("a day") << 86400.0 << "24 h 00 min";
        QTest::newRow("not a number") << std::nan("") << "0 s";
    }

    void duration()
    {
        QFETCH(double, seconds);
        QFETCH(QString, shown);
        QCOMPARE(SupervisorFormat::duration(seconds), shown);
    }

    void number_data()
    {
        QTest::addColumn<std::optional<qint64>>("value");
        QTest::addColumn<QString>("shown");
        // A missing value and a real zero must stay distinguishable, hence the dash here and "0"
        // in the next row.
        QTest::newRow("none") << std::optional<qint64>() << kDash;
        QTest::newRow("zero") << std::optional<qint64>(0) << "0";
        // Digits are shown without thousands separators.
        QTest::newRow("no grouping") << std::optional<qint64>(1234567) << "1234567";
        QTest::newRow("negative") << std::optional<qint64>(-12) << "-12";
    }

    void number()
    {
        QFETCH(std::optional<qint64>, value);
        QFETCH(QString, shown);
        QCOMPARE(SupervisorFormat::number(value), shown);
    }

    void percent_data()
    {
        QTest::addColumn<std::optional<double>>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none") << std::optional<double>() << "Sin muestra";
        QTest::newRow("zero") << std::optional<double>(0) << "0.0 %";
        QTest::newRow("hundred") << std::optional<double>(100) << "100.0 %";
        // One decimal is kept, rounded: 85.26 gives 85.3.
        QTest::newRow("one decimal") << std::optional<double>(85.26) << "85.3 %";
        // The value is already a percentage. Treating it as a fraction would show 50.0 % here.
        QTest::newRow("not multiplied") << std::optional<double>(0.5) << "0.5 %";
    }

    void percent()
    {
        QFETCH(std::optional<double>, value);
        QFETCH(QString, shown);
        QCOMPARE(SupervisorFormat::percent(value), shown);
    }

    // es_CO writes a decimal comma, so formatting through the default locale would give "12,5 %".
    // The explicit switch makes the test meaningful on a computer with another locale.
    void percentIgnoresTheDesktopLocale()
    {
        const QLocale previous;
        QLocale::setDefault(QLocale(QStringLiteral("es_CO")));
        const QString shown = SupervisorFormat::percent(12.5);
        // Restored before the comparison because QCOMPARE leaves the function on failure, which
        // would keep es_CO as the default for the tests that follow.
        QLocale::setDefault(previous);
        QCOMPARE(shown, QStringLiteral("12.5 %"));
    }

    // One table serves both lookups: "direction" tells the slot whether to call direction() or
    // state(). A key without a label has to come back unchanged, so a new server value is still
    // visible on the page.
    void labels_data()
    {
        QTest::addColumn<bool>("direction");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("shown");
        const QList<std::pair<const char *, const char *>> states{{"available", "Disponible"}, {"active", "En llamada"},
            {"ringing", "Timbrando"}, {"connecting", "Conectando"}, {"paused", "En pausa"},
            {"wrapup", "Trabajo posterior"}, {"offline", "Desconectado"}, {"disabled", "Inactivo"},
            {"queued", "En cola"}, {"dialing", "Llamando"}, {"ended", "Finalizada"}};
        for (const auto &[key, label] : states)
            QTest::newRow(key) << false << key << QString::fromUtf8(label);
        // Keys match by exact letter case; "wrapup" has a label, "Wrapup" does not.
        QTest::newRow("state in capitals") << false << "Wrapup"
                                           << "Wrapup";
        QTest::newRow("unknown state") << false << "on_break"
                                       << "on_break";
        QTest::newRow("inbound") << true << "inbound"
                                 << "Entrante";
        QTest::newRow("outbound") << true << "outbound"
                                  << "Saliente";
        QTest::newRow("internal") << true << "internal"
                                  << "Interna";
        QTest::newRow("empty direction") << true << ""
                                         << "";
        // "active" has a label as a state, but direction() must not find it: the two sets of
        // labels stay separate.
        QTest::newRow("a state is no direction") << true << "active"
                                                 << "active";
    }

    void labels()
    {
        QFETCH(bool, direction);
        QFETCH(QString, key);
        QFETCH(QString, shown);
        QCOMPARE(direction ? SupervisorFormat::direction(key) : SupervisorFormat::state(key), shown);
    }

    // Only a full "HH:00" hour and a year with its week are shortened; other keys pass through as
    // they came.
    void bucket_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("shown");
        QTest::newRow("midnight") << "00:00"
                                  << "0h";
        QTest::newRow("eight") << "08:00"
                               << "8h";
        QTest::newRow("23") << "23:00"
                            << "23h";
        // The hour needs two digits in the key, although the label drops the leading zero.
        QTest::newRow("one hour digit") << "8:00"
                                        << "8:00";
        QTest::newRow("half hour") << "12:30"
                                   << "12:30";
        QTest::newRow("week") << "2026-W52"
                              << "S52";
        // The week keeps its leading zero, unlike the hour, where "08:00" becomes "8h".
        QTest::newRow("first week") << "2026-W05"
                                    << "S05";
        QTest::newRow("day") << "2026-01-05"
                             << "2026-01-05";
        QTest::newRow("month") << "2026-01"
                               << "2026-01";
        // In a regular expression a plain $ also matches before a final line feed. This row
        // requires the whole key to match, line feed included.
        QTest::newRow("hour with a trailing line") << "08:00\n"
                                                   << "08:00\n";
    }

    void bucket()
    {
        QFETCH(QString, key);
        QFETCH(QString, shown);
        QCOMPARE(SupervisorFormat::bucket(key), shown);
    }

    void fresh_data()
    {
        QTest::addColumn<std::optional<QDateTime>>("received");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("fresh");
        // Must be the same instant that fresh() passes as the current time, since the ages below
        // are counted from it.
        const QDateTime now = utc("2026-01-05T15:00:10");
        // The limit itself still counts as fresh.
        QTest::newRow("6 s ago") << std::optional<QDateTime>(now.addSecs(-6)) << true << true;
        // Milliseconds matter: an age cut to whole seconds would be 6 and pass.
        QTest::newRow("6.5 s ago") << std::optional<QDateTime>(now.addMSecs(-6500)) << true << false;
        QTest::newRow("just now") << std::optional<QDateTime>(now) << true << true;
        // A time ahead of the clock gives a negative age and counts as fresh, so a small clock
        // difference does not mark data as stale.
        QTest::newRow("in the future") << std::optional<QDateTime>(now.addSecs(30)) << true << true;
        // A lost connection outweighs the age, even for data received this very instant.
        QTest::newRow("disconnected") << std::optional<QDateTime>(now) << false << false;
        QTest::newRow("nothing received") << std::optional<QDateTime>() << true << false;
    }

    void fresh()
    {
        QFETCH(std::optional<QDateTime>, received);
        QFETCH(bool, connected);
        QFETCH(bool, fresh);
        QCOMPARE(SupervisorFormat::fresh(received, connected, utc("2026-01-05T15:00:10")), fresh);
    }
};

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included after it.
QTEST_MAIN(TestSupervisorFormat)
#include "tst_supervisorformat.moc"
