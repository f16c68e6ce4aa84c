#pragma once

// The short Spanish texts of the supervisor pages: timestamps, call clocks, durations, counts, percentages,
// state and direction labels, chart bucket labels, and the freshness test of the live data. Every page uses
// these, so one value reads the same everywhere. Pure: nothing here reads a clock or a setting.

#include <QDateTime>
#include <QString>

#include <optional>

namespace tarnel {

class SupervisorFormat {
public:
    SupervisorFormat() = delete;

    // "d MMM · HH:mm:ss" in Bogota with Spanish month names; "Fecha no disponible" when unreadable.
    static QString timestamp(const QString &text);
    // Minutes and two-digit seconds ("1:05"; "60:00" for an hour); "—" for none; never negative.
    static QString clock(std::optional<double> seconds);
    // "45 s", "1 min 5 s", "1 h 00 min"; "0 s" below zero.
    static QString duration(double seconds);
    // Plain decimal digits; "—" for none.
    static QString number(std::optional<qint64> value);
    // "85.3 %"; "Sin muestra" for none. The value is already a percentage.
    static QString percent(std::optional<double> value);
    // Agent and call states, and call directions, in Spanish; unknown keys come back unchanged.
    static QString state(const QString &key);
    static QString direction(const QString &key);
    // Chart labels: an hour key "08:00" gives "8h", a week key "…-W05" gives "S05", anything else is kept.
    static QString bucket(const QString &key);
    // The stream is connected and its last snapshot arrived at most 6 seconds before `now` (or after it).
    static bool fresh(const std::optional<QDateTime> &received, bool connected, const QDateTime &now);

    // Halves away from zero, saturated to the 64-bit range; 0 for a value that is not a number.
    static qint64 rounded(double value);
};

} // namespace tarnel
