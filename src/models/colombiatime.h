#pragma once

// Bogota time. Every calendar day and clock time the application shows, sends to the platform or
// uses as a key is taken in America/Bogota, whatever zone the computer is set to.
//
// Day texts are "yyyy-MM-dd" and clock times "HH:mm", always with ASCII digits. Instants are
// QDateTime values; the ones returned here carry the Bogota zone so that date() and time() give
// Bogota wall time, and they compare as instants with values of any other zone.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QTimeZone>

#include <optional>

namespace tarnel {

class ColombiaTime {
public:
    ColombiaTime() = delete;

    // The Gregorian calendar of America/Bogota: calendar fields of instants and instants of wall times.
    class Calendar {
    public:
        // America/Bogota, or a fixed UTC-5 offset when the system does not know that zone.
        QTimeZone timeZone() const { return m_zone; }

        // The Bogota calendar day and clock time of an instant (invalid for an invalid instant).
        QDate date(const QDateTime &instant) const;
        QTime time(const QDateTime &instant) const;
        // 1 Sunday, 2 Monday ... 7 Saturday; 0 for an invalid instant.
        int weekday(const QDateTime &instant) const;

        // The instant of a Bogota wall time; invalid when `date` or `time` is.
        QDateTime at(const QDate &date, const QTime &time = QTime(0, 0)) const;
        // 00:00 in Bogota of the day that contains `instant`.
        QDateTime startOfDay(const QDateTime &instant) const;

        // Calendar arithmetic in Bogota; the clock time is kept. Adding months keeps the day of the
        // month where it exists and otherwise takes the month's last day (31 January + 1 = 29 February).
        QDateTime addDays(int days, const QDateTime &instant) const;
        QDateTime addMonths(int months, const QDateTime &instant) const;

        // Days in a month of the Gregorian calendar; 0 for a month outside 1 to 12.
        static int daysInMonth(int year, int month);

    private:
        friend class ColombiaTime;
        explicit Calendar(const QTimeZone &zone)
            : m_zone(zone)
        {
        }
        QTimeZone m_zone;
    };

    static Calendar calendar();
    static QTimeZone timeZone();

    // "yyyy-MM-dd" of the Bogota day containing `instant`; empty for an invalid instant.
    static QString day(const QDateTime &instant);
    // "HH:mm" (24-hour) in Bogota; empty for an invalid instant.
    static QString time(const QDateTime &instant);
    // `instant` moved by `days` calendar days in Bogota (negative goes back), same clock time.
    static QDateTime addDays(int days, const QDateTime &instant);
    // Bogota 00:00 of the day a whole "yyyy-MM-dd" text names; nothing for any other text or a day
    // that does not exist.
    static std::optional<QDateTime> parseDay(const QString &text);
    // Today's Bogota day at the "HH:mm" clock time the text gives; the current instant when the text
    // is not a clock time.
    static QDateTime timeDate(const QString &text);
    // ISO-8601 in UTC without fractional seconds, ending in "Z" (2024-05-06T13:00:00Z); empty for an
    // invalid instant.
    static QString instant(const QDateTime &instant);
    // An ISO-8601 internet date-time with or without fractional seconds; a zone designator ("Z" or
    // "+hh:mm") is required. Nothing for any other text.
    static std::optional<QDateTime> date(const QString &text);
    // A short Spanish date and time in Bogota ("lun 6 may · 08:00"), or "Fecha no disponible".
    static QString display(const QString &text);
    // The Julian day of the Bogota date of an internet date-time that `date` reads, found without building a
    // date-time (lists of thousands of slots are filed by day). Nothing for a text outside the plain form
    // ("2025-03-03T13:00:00Z", an optional fraction, "Z" or "+hh:mm") and for instants before 1994: those go
    // through `date`.
    static std::optional<qint64> quickJulianDay(QStringView text);
    // "yyyy-MM-dd" of a Julian day.
    static QString julianDayText(qint64 julianDay);
};

} // namespace tarnel
