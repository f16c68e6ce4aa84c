#pragma once

// The Spanish labels of the appointment service's codes (identity documents, booking statuses, SMS reminder
// statuses), the colour of each booking status, the national display form of a phone number, and every date
// text of the call wizard, written in Spanish (Colombia) in Bogota time.

#include "app/pbxtheme.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QMap>
#include <QString>

#include <optional>
#include <utility>

namespace tarnel {

// A date pattern in the Unicode (LDML) notation, applied in es_CO to the Bogota wall time of an instant.
class WizDateFormatter {
public:
    explicit WizDateFormatter(const QString &pattern);

    const QString &pattern() const { return m_pattern; }
    QString format(const QDateTime &instant) const;

private:
    QString m_pattern;
    // The same pattern in Qt's notation.
    QString m_qtFormat;
    QLocale m_locale;
};

class WizText {
public:
    WizText() = delete;

    using Entry = std::pair<QString, QString>;

    // (code, name) of the identity documents, in the order of the patient step's menu.
    static const QList<Entry> &documentTypes();
    // Booking status key to label.
    static const QMap<QString, QString> &status();
    // SMS reminder status key to label.
    static const QMap<QString, QString> &reminder();

    // The name of a document code; an unknown code is its own name.
    static QString docName(const QString &code);
    // The colour of a booking status; unknown statuses are muted.
    static const ThemeColor &tone(const QString &status);
    // "300 123 4567" for a number with at least ten digits (the last ten kept); anything else unchanged.
    static QString local(const QString &phone);

    // ISO-8601 texts: the instant, its Bogota day "yyyy-MM-dd" and clock "HH:mm" (empty when unreadable).
    static std::optional<QDateTime> date(const QString &text);
    static QString day(const QString &text);
    static QString time(const QString &text);
    // "miércoles, 5 de junio".
    static QString longDay(const QDateTime &instant);
    static QString longDayISO(const QString &text);
    // "mié 5 jun" (without the abbreviation points).
    static QString shortDay(const QDateTime &instant);
    static QString shortDayISO(const QString &text);
    // "Mié" for a day text; empty when it is not one.
    static QString shortWeekday(const QString &day);
    // "5 de junio" for a day text; the text unchanged when it is not one.
    static QString dayMonth(const QString &day);
    // "junio de 2024".
    static QString month(const QDateTime &instant);

    // The shared formatter of a pattern, made once per process.
    static const WizDateFormatter &es(const QString &pattern);
};

} // namespace tarnel
