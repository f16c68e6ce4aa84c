// The agenda slot cache: freshness by the client's clock, local filtering, ranges as keys, late answers of
// another session, and the background prefetch of the current and the next month.

#include "appointmentdata.h"

#include <QTest>

#include <chrono>

using namespace appointmentdata;
using namespace std::chrono_literals;

// Drives a signed-in client against a test server and judges the cache from outside: by the slots
// a read returns, by the requests the server recorded, and by whether `agendaVersion` changed. A
// test builds its own Rig, routes an answer for the slots endpoint, moves `rig.now` where age
// matters, then reads through `slotsOf` or runs `prefetchAgenda`. A request count that does not
// grow between two reads is the proof of a cache hit. A route must be set before the call it
// answers, and a version captured before the step that may renew it.
Q_DECLARE_METATYPE(tarnel::testing::Reply)

namespace {

// The arguments are id, specialty and doctor. The pairs A/X, A/Y and B/X overlap: specialty A
// gives a and b, doctor X gives a and c, and both together leave a, so a filter that ignored one
// criterion would show.
const QList<QJsonObject> threeSlots = {slot(QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("X")),
    slot(QStringLiteral("b"), QStringLiteral("A"), QStringLiteral("Y")),
    slot(QStringLiteral("c"), QStringLiteral("B"), QStringLiteral("X"))};

QStringList ids(const QList<WizSlot> &slots)
{
    QStringList out;
    for (const WizSlot &s : slots)
        out.append(s.id);
    return out;
}

// Keeps the order and the repeats of the requests. Comparing the whole list therefore checks which
// ranges were asked, how often and in what sequence.
QStringList ranges(const QList<Request> &requests)
{
    QStringList out;
    for (const Request &r : requests)
        out.append(r.queryValue(QStringLiteral("from")) + QLatin1Char('|') + r.queryValue(QStringLiteral("to")));
    return out;
}

// Waits for the read to end. A failed read prints a warning and comes back as an empty list, the
// same as a range without slots, so tests about failures await `agendaSlots` themselves and look
// at the outcome.
QList<WizSlot> slotsOf(PBXClient &client, const QString &from, const QString &to, const QString &specialty = {},
    const QString &doctor = {}, bool force = false)
{
    const auto outcome = awaitTask(client.agendaSlots(from, to, specialty, doctor, force));
    if (!outcome.succeeded())
        qWarning("agendaSlots failed: %s", qPrintable(outcome.message()));
    return outcome.value.value_or(QList<WizSlot>());
}

} // namespace

// QTest runs the private slots as tests and calls a slot's `_data` companion first to fill the
// rows that QFETCH reads. Each test creates a new Rig, so no cache entry, clock change or recorded
// request passes from one row to the next.
class TestAgendaCache : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // `requests` counts both reads of the test, so 1 means the second came from the cache and 2
    // means it went to the server. The age limit is 180 s and excludes its end: 179,900 ms is
    // served, 180,000 ms is fetched again.
    void freshness_data()
    {
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("invalidate");
        QTest::addColumn<int>("requests");
        QTest::newRow("179.9 s old is served") << qint64(179'900) << false << false << 1;
        QTest::newRow("180 s old is fetched again") << qint64(180'000) << false << false << 2;
        // Moving the clock back one hour gives the entry an age of -3,600,000 ms. That still
        // counts as below the limit, so a corrected clock causes no refetch.
        QTest::newRow("clock set back counts as fresh") << qint64(-3'600'000) << false << false << 1;
        QTest::newRow("force always asks") << qint64(0) << true << false << 2;
        QTest::newRow("invalidated asks again") << qint64(1'000) << false << true << 2;
    }

    void freshness()
    {
        QFETCH(qint64, ageMs);
        QFETCH(bool, force);
        QFETCH(bool, invalidate);
        QFETCH(int, requests);
        Rig rig;
        QVERIFY(rig.signedIn);
        rig.server.route("GET", "/api/appointments/slots", Reply::json(200, slotPage(threeSlots)));

        // The inner parentheses are needed: the preprocessor does not treat braces as grouping and
        // would split the list at its commas into extra macro arguments.
        QCOMPARE(ids(slotsOf(*rig.client, "2025-03-14", "2025-03-31")), (QStringList{"a", "b", "c"}));
        // Taken after the first read, so the comparison at the end covers the second read and the
        // invalidation, not the initial fill.
        const QUuid version = rig.client->agendaVersion.get();
        if (invalidate)
            rig.client->invalidateAgenda();
        rig.now = rig.now.addMSecs(ageMs);
        QCOMPARE(ids(slotsOf(*rig.client, "2025-03-14", "2025-03-31", {}, {}, force)), (QStringList{"a", "b", "c"}));
        QCOMPARE(rig.slotRequests().size(), requests);
        // Reading never renews the version; invalidating does.
        QCOMPARE(rig.client->agendaVersion.get() != version, invalidate);
        QCOMPARE(
            rig.slotRequests().first().target, QByteArray("/api/appointments/slots?from=2025-03-14&to=2025-03-31"));
    }

    void filters_data()
    {
        QTest::addColumn<QString>("specialty");
        QTest::addColumn<QString>("doctor");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("any") << ""
                             << "" << QStringList{"a", "b", "c"};
        QTest::newRow("specialty") << "A"
                                   << "" << QStringList{"a", "b"};
        QTest::newRow("doctor") << ""
                                << "X" << QStringList{"a", "c"};
        QTest::newRow("both") << "A"
                              << "X" << QStringList{"a"};
        QTest::newRow("specialty without slots") << "C"
                                                 << "" << QStringList{};
    }

    void filters()
    {
        QFETCH(QString, specialty);
        QFETCH(QString, doctor);
        QFETCH(QStringList, expected);
        Rig rig;
        QVERIFY(rig.signedIn);
        rig.server.route("GET", "/api/appointments/slots", Reply::json(200, slotPage(threeSlots)));
        QCOMPARE(ids(slotsOf(*rig.client, "2025-03-01", "2025-03-31", specialty, doctor)), expected);
        // Another filter on a fresh range costs no request.
        QCOMPARE(ids(slotsOf(*rig.client, "2025-03-01", "2025-03-31", specialty, doctor)), expected);
        // The filtered read above filled the cache. Getting a, b and c here without a second
        // request proves that the whole range was stored; a stored filter result would give just a
        // in the row with both filters.
        QCOMPARE(ids(slotsOf(*rig.client, "2025-03-01", "2025-03-31")), (QStringList{"a", "b", "c"}));
        QCOMPARE(rig.slotRequests().size(), 1);
    }

    // The second range lies wholly inside the first, yet it is requested: entries are found by the
    // exact pair of days, not by coverage. The third read repeats the first pair and is served, so
    // three reads make two requests.
    void rangesAreKeysAsGiven()
    {
        Rig rig;
        QVERIFY(rig.signedIn);
        rig.server.route("GET", "/api/appointments/slots", Reply::json(200, slotPage(threeSlots)));
        slotsOf(*rig.client, "2025-03-01", "2025-03-31");
        slotsOf(*rig.client, "2025-03-14", "2025-03-31");
        slotsOf(*rig.client, "2025-03-01", "2025-03-31");
        QCOMPARE(ranges(rig.slotRequests()), (QStringList{"2025-03-01|2025-03-31", "2025-03-14|2025-03-31"}));
    }

    void daysAreCheckedBeforeSending_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("not a day") << "mañana"
                                   << "2025-03-31";
        // Put into the URL unchecked, this value would add a `doctor` item to the query. The check
        // has to cover the whole string, not just its first ten characters.
        QTest::newRow("day with more query") << "2025-03-01&doctor=x"
                                             << "2025-03-31";
        QTest::newRow("short month") << "2025-3-01"
                                     << "2025-03-31";
        // The shape of the date is right, so a pattern alone would let it through; February 2025
        // ends on the 28th.
        QTest::newRow("day that does not exist") << "2025-02-30"
                                                 << "2025-03-31";
        QTest::newRow("empty end") << "2025-03-01"
                                   << "";
    }

    void daysAreCheckedBeforeSending()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        Rig rig;
        QVERIFY(rig.signedIn);
        // A working route is in place, so a request sent by mistake would be answered with slots
        // and the read would succeed instead of failing.
        rig.server.route("GET", "/api/appointments/slots", Reply::json(200, slotPage(threeSlots)));
        const auto outcome = awaitTask(rig.client->agendaSlots(from, to, {}, {}, false));
        QVERIFY(outcome.failedWith<PhoneError>());
        QCOMPARE(outcome.message(), QStringLiteral("Las fechas de la agenda no son válidas."));
        QTest::qWait(20);
        QVERIFY(rig.server.requests().isEmpty());
    }

    void answerOfAnotherSessionIsDropped()
    {
        Rig rig;
        QVERIFY(rig.signedIn);
        rig.server.route("GET", "/api/appointments/slots", Reply::json(200, slotPage(threeSlots)).after(100ms));
        auto pending = startTask(rig.client->agendaSlots("2025-03-01", "2025-03-31", {}, {}, false));
        // The fetch must have begun under the old company before `companySlug` changes. The 100 ms
        // delay of the answer leaves the time for that change.
        QVERIFY(rig.server.waitForRequests(1));
        rig.client->companySlug.set(QStringLiteral("otra"));
        QVERIFY(pending.wait());
        QVERIFY(pending.outcome().succeeded());
        QVERIFY(pending.outcome().value->isEmpty());
        QCOMPARE(rig.client->error.get(), QString());
        // Nothing was stored: the next read asks again.
        rig.server.route("GET", "/api/appointments/slots", Reply::json(200, slotPage(threeSlots)));
        QCOMPARE(slotsOf(*rig.client, "2025-03-01", "2025-03-31").size(), 3);
        QCOMPARE(rig.slotRequests().size(), 2);
    }

    void failedFetchKeepsTheEntry()
    {
        Rig rig;
        QVERIFY(rig.signedIn);
        rig.server.route("GET", "/api/appointments/slots", Reply::json(200, slotPage(threeSlots)));
        slotsOf(*rig.client, "2025-03-01", "2025-03-31");
        rig.server.route("GET", "/api/appointments/slots", Reply::json(500, QByteArray("{\"error\":\"Falla.\"}")));
        const auto forced = awaitTask(rig.client->agendaSlots("2025-03-01", "2025-03-31", {}, {}, true));
        QVERIFY(forced.failedWith<PhoneError>());
        QCOMPARE(forced.message(), QStringLiteral("Falla."));
        // 60 s is under the 180 s limit. The route still answers 500, so the three slots can only
        // come from the kept entry, and the count stays at two: the first read and the forced one.
        rig.now = rig.now.addSecs(60);
        QCOMPARE(slotsOf(*rig.client, "2025-03-01", "2025-03-31").size(), 3);
        QCOMPARE(rig.slotRequests().size(), 2);
    }

    // The first range runs from today, not from the first of the month, to the month's end; the
    // second is the whole following month. On the last day the first range shrinks to a single
    // day.
    void prefetchRanges_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("middle of a month") << QDateTime(QDate(2025, 3, 14), QTime(15, 0), Qt::UTC)
                                           << QStringList{"2025-03-14|2025-03-31", "2025-04-01|2025-04-30"};
        QTest::newRow("last day of a month") << QDateTime(QDate(2025, 3, 31), QTime(15, 0), Qt::UTC)
                                             << QStringList{"2025-03-31|2025-03-31", "2025-04-01|2025-04-30"};
        // Bogota is five hours behind UTC, so 03:00 UTC on 1 April is 22:00 on 31 March there.
        // Taking the day in UTC would give April and May.
        QTest::newRow("still the last day in Bogota") << QDateTime(QDate(2025, 4, 1), QTime(3, 0), Qt::UTC)
                                                      << QStringList{"2025-03-31|2025-03-31", "2025-04-01|2025-04-30"};
        QTest::newRow("December") << QDateTime(QDate(2025, 12, 20), QTime(15, 0), Qt::UTC)
                                  << QStringList{"2025-12-20|2025-12-31", "2026-01-01|2026-01-31"};
        // 31 January has no matching day in February. The second range must still start on the
        // 1st, and it ends on the 29th because 2028 is a leap year.
        QTest::newRow("January into a leap February") << QDateTime(QDate(2028, 1, 31), QTime(15, 0), Qt::UTC)
                                                      << QStringList{"2028-01-31|2028-01-31", "2028-02-01|2028-02-29"};
    }

    void prefetchRanges()
    {
        QFETCH(QDateTime, now);
        QFETCH(QStringList, expected);
        Rig rig;
        QVERIFY(rig.signedIn);
        rig.now = now;
        rig.server.route("GET", "/api/appointments/slots", Reply::json(200, slotPage(threeSlots)));
        // With a catalogue already present the prefetch skips loading it. Otherwise the
        // back-office load would add its own slot request and the list would hold three ranges
        // instead of two.
        rig.client->appointmentCatalog.set(AppointmentCatalog::fromJson(QJsonDocument::fromJson(catalog()).object()));
        const QUuid version = rig.client->agendaVersion.get();

        QVERIFY(awaitTask(rig.client->prefetchAgenda(false)).succeeded());
        QCOMPARE(ranges(rig.slotRequests()), expected);
        QVERIFY(rig.client->agendaVersion.get() != version);
        QVERIFY(rig.server.requests("GET", "/api/appointments/catalog").isEmpty());
        // Both months are now at hand.
        QCOMPARE(slotsOf(*rig.client, expected[1].section('|', 0, 0), expected[1].section('|', 1, 1)).size(), 3);
        QCOMPARE(rig.slotRequests().size(), 2);
    }

    void prefetchLoadsTheCatalogueFirst()
    {
        Rig rig;
        QVERIFY(rig.signedIn);
        rig.server.route("GET", "/api/appointments/slots", Reply::json(200, slotPage(threeSlots)));
        rig.server.route("GET", "/api/appointments/catalog", Reply::json(200, catalog()));
        QVERIFY(awaitTask(rig.client->prefetchAgenda(false)).succeeded());
        QCOMPARE(rig.client->appointmentCatalog->specialties.size(), 1);
        // The back-office load asks for the default week first, then the two months follow.
        QCOMPARE(ranges(rig.slotRequests()),
            (QStringList{"2025-03-14|2025-03-20", "2025-03-14|2025-03-31", "2025-04-01|2025-04-30"}));

        rig.server.clearRequests();
        QVERIFY(awaitTask(rig.client->prefetchAgenda(false)).succeeded());
        QVERIFY(rig.server.requests().isEmpty());
    }

    // `requests` counts what follows the priming. The version moves when the fetches delivered
    // slots and stays when both months were fresh or both fetches failed. The failing rows still
    // expect two requests, so a failure in the first month does not stop the second.
    void prefetchVersion_data()
    {
        QTest::addColumn<Reply>("answer");
        QTest::addColumn<bool>("primed");
        QTest::addColumn<bool>("force");
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("renewed");
        QTest::newRow("first prefetch") << Reply::json(200, slotPage(threeSlots)) << false << false << 2 << true;
        QTest::newRow("fresh months cost nothing")
            << Reply::json(200, slotPage(threeSlots)) << true << false << 0 << false;
        QTest::newRow("forced prefetch refetches")
            << Reply::json(200, slotPage(threeSlots)) << true << true << 2 << true;
        QTest::newRow("both fetches fail") << Reply::json(500, QByteArray("{}")) << false << false << 2 << false;
        QTest::newRow("forced fetches fail") << Reply::json(500, QByteArray("{}")) << true << true << 2 << false;
    }

    void prefetchVersion()
    {
        QFETCH(Reply, answer);
        QFETCH(bool, primed);
        QFETCH(bool, force);
        QFETCH(int, requests);
        QFETCH(bool, renewed);
        Rig rig;
        QVERIFY(rig.signedIn);
        rig.client->appointmentCatalog.set(AppointmentCatalog::fromJson(QJsonDocument::fromJson(catalog()).object()));
        if (primed) {
            rig.server.route("GET", "/api/appointments/slots", Reply::json(200, slotPage(threeSlots)));
            QVERIFY(awaitTask(rig.client->prefetchAgenda(false)).succeeded());
            rig.server.clearRequests();
            rig.now = rig.now.addSecs(10);
        }
        rig.server.route("GET", "/api/appointments/slots", answer);
        // Read after the priming, which renews the version itself; an earlier copy would make the
        // primed rows look renewed.
        const QUuid version = rig.client->agendaVersion.get();
        QVERIFY(awaitTask(rig.client->prefetchAgenda(force)).succeeded());
        QCOMPARE(rig.slotRequests().size(), requests);
        QCOMPARE(rig.client->agendaVersion.get() != version, renewed);
    }

    void prefetchNeedsTheBookingRight_data()
    {
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<bool>("module");
        QTest::newRow("without appointments.book") << QStringList{"appointments.read"} << true;
        QTest::newRow("without the module") << booker << false;
    }

    void prefetchNeedsTheBookingRight()
    {
        QFETCH(QStringList, permissions);
        QFETCH(bool, module);
        Rig rig(permissions, module);
        QVERIFY(rig.signedIn);
        rig.server.route("GET", "/api/appointments/catalog", Reply::json(200, catalog()));
        rig.server.route("GET", "/api/appointments/slots", Reply::json(200, slotPage(threeSlots)));
        const QUuid version = rig.client->agendaVersion.get();
        // Forced, so a fresh cache cannot be the reason for the silence. The routes above would
        // answer if a request were sent.
        QVERIFY(awaitTask(rig.client->prefetchAgenda(true)).succeeded());
        QTest::qWait(20);
        QVERIFY(rig.server.requests().isEmpty());
        QCOMPARE(rig.client->agendaVersion.get(), version);
    }

    void overlappingPrefetchesShareTheWork()
    {
        Rig rig;
        QVERIFY(rig.signedIn);
        rig.client->appointmentCatalog.set(AppointmentCatalog::fromJson(QJsonDocument::fromJson(catalog()).object()));
        // The delay keeps the first fetch open while the second prefetch starts. Both are forced,
        // so without sharing they would send four requests.
        rig.server.route("GET", "/api/appointments/slots", Reply::json(200, slotPage(threeSlots)).after(100ms));
        auto first = startTask(rig.client->prefetchAgenda(true));
        QVERIFY(rig.server.waitForRequests(1));
        // The first range is being fetched: the second prefetch leaves it to the first and takes the next one,
        // which the first then finds taken.
        auto second = startTask(rig.client->prefetchAgenda(true));
        QVERIFY(first.wait());
        QVERIFY(second.wait());
        QCOMPARE(ranges(rig.slotRequests()), (QStringList{"2025-03-14|2025-03-31", "2025-04-01|2025-04-30"}));
    }

    void resetDuringPrefetchRenewsTheVersion()
    {
        Rig rig;
        QVERIFY(rig.signedIn);
        rig.client->appointmentCatalog.set(AppointmentCatalog::fromJson(QJsonDocument::fromJson(catalog()).object()));
        rig.server.route("GET", "/api/appointments/slots", Reply::json(200, slotPage(threeSlots)));
        QVERIFY(awaitTask(rig.client->prefetchAgenda(false)).succeeded());
        rig.server.route("GET", "/api/appointments/slots", Reply::json(200, slotPage(threeSlots)).after(100ms));
        const QUuid version = rig.client->agendaVersion.get();

        auto prefetch = startTask(rig.client->prefetchAgenda(true));
        // Two requests came from the first prefetch and two from the forced one. The months are
        // fetched one after the other, so at the fourth request the first month has been answered
        // and the second is still open when the sign-out comes.
        QVERIFY(rig.server.waitForRequests(4));
        QVERIFY(awaitTask(rig.client->logout()).succeeded());
        QVERIFY(prefetch.wait());
        QVERIFY(rig.client->agendaVersion.get() != version);
        // The reset emptied the cache: nothing of the old session is served.
        rig.server.route("GET", "/api/appointments/slots", Reply::json(200, slotPage({})));
        // The clock has not moved, so an entry that survived the reset would still be fresh and
        // give three slots.
        QVERIFY(slotsOf(*rig.client, "2025-03-14", "2025-03-31").isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAgendaCache)
#include "tst_agendacache.moc"
