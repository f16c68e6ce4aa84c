#pragma once

// Puts the test process in a zone far from Bogota, so that anything read in the computer's own zone instead of
// Bogota's shows: Tokyo is 14 hours ahead, a day ahead from 10:00 in Bogota on. Call it first, in initTestCase.

#include <QDateTime>
#include <QTimeZone>

#include <ctime>

namespace tarnel::testing {

// True when the computer's zone is Tokyo's from now on.
inline bool useFarZone()
{
    qputenv("TZ", "Asia/Tokyo");
    tzset();
    return QDateTime(QDate(2026, 3, 11), QTime(9, 0)).toUTC().time() == QTime(0, 0);
}

} // namespace tarnel::testing
