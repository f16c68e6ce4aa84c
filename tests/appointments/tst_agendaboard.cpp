// The agenda board against the stand-in platform: the slot requests of each period and filter, the toolbar's
// navigation, overlapping loads, the week view with its day detail, the month's KPI tiles and grid, the
// distribution, and the board inside the workspace's Agenda tab. The process runs fourteen hours ahead of UTC
// with a Sunday-first locale: every day shown must still be a Bogota day with weeks from Monday.

#include "appointmentsfixture.h"

#include "app/donutchart.h"
#include "app/frametimer.h"
#include "app/picturetransition.h"
#include "app/plaintext.h"
#include "app/rollingdigits.h"
#include "app/themedlabel.h"
#include "app/webchip.h"
#include "app/webempty.h"
#include "app/webkpi.h"
#include "app/websegmented.h"
#include "appointments/agendaboard.h"
#include "appointments/agendaviews.h"
#include "appointments/appointmentsworkspace.h"
#include "appointments/boardkit.h"
#include "support/motioncount.h"
#include "support/tooltip.h"
#include "wizard/wiztext.h"

#include <QComboBox>
#include <QDateEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <ctime>

using namespace tarnel;
using namespace appointmentstest;

namespace {

// Runs while globals are initialised, so the zone is set before main builds the application. A
// process-wide default set later could leave times already converted with the machine's own zone.
const bool farZone = [] {
    qputenv("TZ", "Pacific/Kiritimati");
    return true;
}();

// Monday 3 March 2025, 10:00 in Bogota (already Tuesday in the test's own zone).
const QDateTime now(QDate(2025, 3, 3), QTime(15, 0), Qt::UTC);

// Builds one slot as the platform would send it, 20 minutes long. Open and booked slots both carry
// the status "active"; a booked one differs by the extra flag, a blocked one by its status. For
// example, "blocked" at 13:00 UTC gives an endsAt of 13:20 UTC, the status "blocked" and no booked
// key.
QJsonObject slotJson(const QString &id, const QString &startsAt, const QString &kind = QStringLiteral("open"),
    const QString &doctor = QStringLiteral("d1"), const QString &site = QStringLiteral("s1"),
    const QString &specialty = QStringLiteral("sp1"), const QString &reason = QString())
{
    static const QHash<QString, QString> doctors{{"d1", "Dra. Ruiz"}, {"d2", "Dr. Mora"}, {"d3", "Dr. Peña"}};
    static const QHash<QString, QString> sites{{"s1", "Sede Norte"}, {"s2", "Sede Sur"}};
    static const QHash<QString, QString> specialties{{"sp1", "Medicina general"}, {"sp2", "Pediatría"}};
    const QDateTime start = QDateTime::fromString(startsAt, Qt::ISODate);
    // An id missing from the tables above serves as its own name. platformTextIsPlain() relies on
    // this to put markup into a doctor's name.
    QJsonObject slot{{"id", id}, {"doctorId", doctor}, {"doctorName", doctors.value(doctor, doctor)},
        {"specialtyId", specialty}, {"specialty", specialties.value(specialty, specialty)}, {"siteId", site},
        {"site", sites.value(site, site)}, {"startsAt", startsAt},
        {"endsAt", start.addSecs(20 * 60).toUTC().toString(Qt::ISODate)},
        {"status", kind == u"blocked" ? QStringLiteral("blocked") : QStringLiteral("active")}};
    // An open slot has no booked key at all, and one without a reason has no blockReason key, so
    // the parser also meets the absent fields.
    if (kind == u"booked")
        slot.insert("booked", true);
    if (!reason.isEmpty())
        slot.insert("blockReason", reason);
    return slot;
}

// 08:00 Bogota on a day is 13:00 UTC.
QString at(const QString &day, const QString &bogotaTime)
{
    // The Bogota wall time is first read as if it were UTC and then moved on by five hours, so the
    // zone of the process plays no part. Times from 19:00 on fall on the next UTC date: 2025-03-03
    // at 19:00 becomes 2025-03-04T00:00:00Z.
    const QTime t = QTime::fromString(bogotaTime, QStringLiteral("HH:mm"));
    return QDateTime(QDate::fromString(day, Qt::ISODate), t, Qt::UTC).addSecs(5 * 3600).toString(Qt::ISODate);
}

// The catalogue behind the pickers and the count of active doctors. "Retirada" and "Dr. Ido" are
// in it to be left out: filters() expects neither in a list, and the month tile expects 3 active
// doctors out of these 4.
QJsonObject boardCatalog()
{
    QJsonArray specialties{specialtyJson("sp1", "Medicina general"), specialtyJson("sp2", "Pediatría"),
        specialtyJson("sp9", "Retirada", 20, false)};
    QJsonArray sites{siteJson("s1", "Sede Norte"), siteJson("s2", "Sede Sur")};
    QJsonObject gone = doctorJson("d9", "Dr. Ido", {"sp1"});
    gone.insert("active", false);
    // Dr. Mora has two specialties so that the doctor list can be checked under both of them.
    QJsonArray doctors{doctorJson("d1", "Dra. Ruiz", {"sp1"}), doctorJson("d2", "Dr. Mora", {"sp2", "sp1"}),
        doctorJson("d3", "Dr. Peña", {"sp2"}), gone};
    return {{"specialties", specialties}, {"sites", sites}, {"doctors", doctors}};
}

// Server and data for one test. The route reads slots and answer at the time of each request, so a
// test may change both between two loads. The route's lambda holds this, so an Agenda must not be
// copied or moved. Declare it before the board made from it: locals are destroyed in reverse
// order, and the board uses the client owned by the office.
struct Agenda {
    Office office;
    // A member of this name compiles only while Qt's lower-case keyword macros are switched off,
    // which is why the class below writes Q_SLOTS and Q_EMIT.
    QList<QJsonObject> slots;
    // Per request: a status other than 200 fails it; a delay holds its answer.
    std::function<std::pair<int, int>(const Request &)> answer = [](const Request &) { return std::pair{200, 0}; };

    Agenda()
    {
        office.publish(boardCatalog());
        office.server.route("GET", "/api/appointments/slots", [this](const Request &request) {
            // Asked afresh for each request, so the outcome can depend on the query, as
            // overlappingLoads() does with the first day asked for.
            const auto [status, delay] = answer(request);
            if (status != 200)
                return Reply::json(status, QByteArray(R"({"error":"Agenda fuera de servicio"})"))
                    .after(std::chrono::milliseconds(delay));
            // Only the dates narrow the answer. The doctor, specialty and site of the query are
            // ignored here, so tests of the filters must look at the request and not at the slots
            // that come back.
            const QString from = request.queryValue("from"), to = request.queryValue("to");
            QJsonArray shown;
            for (const QJsonObject &slot : std::as_const(slots)) {
                // Days are compared as ISO strings, whose alphabetical order is also their date
                // order. Both ends are inclusive: a range of 2025-03-03 to 2025-03-09 covers seven
                // days.
                const QString day = WizText::day(slot.value("startsAt").toString());
                if (day >= from && day <= to)
                    shown.append(slot);
            }
            return Reply::json(200, bytes(QJsonObject{{"slots", shown}})).after(std::chrono::milliseconds(delay));
        });
    }

    // The board gets the fixed instant above as its clock, so that "today" is 2025-03-03 on any
    // date the test runs. It is shown at once because a hidden board sends no requests. The caller
    // owns it.
    std::unique_ptr<AgendaBoard> board()
    {
        auto view = std::make_unique<AgendaBoard>(office.pbx(), nullptr, now);
        view->resize(1100, 900);
        view->show();
        return view;
    }

    QList<Request> requests() const { return office.server.requests("GET", "/api/appointments/slots"); }
    // Both ends in one string, so a failed comparison prints the whole period. At least one
    // request must have arrived, since last() on an empty list is not allowed.
    QString lastRange() const
    {
        const Request last = requests().last();
        return last.queryValue("from") + QLatin1Char('|') + last.queryValue("to");
    }
};

// Waits up to ten seconds for the load to end, then redraws at once so that the widgets can be
// read. The result says that loading ended, not that it succeeded: a 503 answer gives true as
// well, and tests of failures check showsError() themselves.
bool loaded(AgendaBoard &board)
{
    const bool done = QTest::qWaitFor([&] { return !board.isLoading(); }, 10000);
    appointmentstest::settle();
    board.redrawNow();
    return done;
}

QStringList comboTexts(const QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// Picks an entry as a user would. QComboBox emits activated only for user interaction, so
// setCurrentIndex() alone would not reach a slot connected to it and the signal is emitted by
// hand. A title that is not in the list fails the test, but QVERIFY2 returns from this helper
// alone and the caller goes on.
void choose(QComboBox *combo, const QString &title)
{
    const int index = combo->findText(title);
    QVERIFY2(index >= 0, qPrintable(title));
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
}

// Collects the labels at any depth, hidden ones included, in the order of the object tree; callers
// compare that order with the order on screen. Rich text comes back with its tags, and no match
// gives an empty list.
QStringList texts(const QWidget *root, const QString &name)
{
    QStringList found;
    for (const ThemedLabel *label : root->findChildren<ThemedLabel *>(name))
        found << label->text();
    return found;
}

// Whether the labels of that name are there and keep their digits in cells of one width.
bool steady(const QWidget *root, const QString &name)
{
    // The check for an empty list matters because all_of is true for an empty range, so a misspelt
    // object name would otherwise pass.
    const QList<ThemedLabel *> labels = root->findChildren<ThemedLabel *>(name);
    return !labels.isEmpty()
        && std::all_of(labels.begin(), labels.end(), [](const ThemedLabel *label) { return label->hasSteadyDigits(); });
}

} // namespace

// Qt Test runs the private slots in the order declared here and calls a function ending in _data
// first to supply the rows of its test. Each test builds its own board, but the time zone, the
// default locale and the reduced-motion setting belong to the process and carry over from one test
// to the next.
class AgendaBoardTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void bogotaDaysInAnyZone_data();
    void bogotaDaysInAnyZone();
    void firstLoad();
    void failedLoadThenSuccess();
    void navigation_data();
    void navigation();
    void todayButton();
    void startDayPicker();
    void filters();
    void reloadsOnlyForNewKeys();
    void overlappingLoads_data();
    void overlappingLoads();
    void weekView();
    void chipTimesInSteadyCells();
    void emptyWeek();
    void platformTextIsPlain();
    void currentDayRules();
    void monthKpisAndGrid();
    void kpisBeforeTheirMonth();
    void emptyMonth();
    void distribution();
    void dayDetailMoves();
    void modeChangesMove_data();
    void modeChangesMove();
    void pickedDayTitleDoesNotRoll();
    void inWorkspace();
};

// Qt Test calls this once before the other tests. With an English default locale, the Spanish
// names of days and months expected below cannot come from the default locale by chance.
void AgendaBoardTest::initTestCase()
{
    QVERIFY(farZone);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void AgendaBoardTest::bogotaDaysInAnyZone_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDateTime>("instant");
    QTest::addColumn<QString>("today");
    // The first cell of the month grid is the Monday on or before the 1st. 1 March 2025 is a
    // Saturday, which gives 24 February; 1 December 2024 is a Sunday, which gives 25 November.
    // Weeks starting on Sunday would give 23 February and 1 December instead.
    QTest::addColumn<QString>("gridStart");
    QTest::addColumn<QString>("title");
    // 00:30 on the 1st of March in Bogota: still February west of it, already later east of it.
    const QDateTime firstOfMarch(QDate(2025, 3, 1), QTime(5, 30), Qt::UTC);
    // 23:30 on the 31st of December in Bogota: already the new year almost everywhere else.
    const QDateTime newYearsEve(QDate(2025, 1, 1), QTime(4, 30), Qt::UTC);
    // Five zones with two instants each make ten rows. The expected values are the same in every
    // zone, since the result must depend on the instant alone.
    for (const QByteArray zone : {"Pacific/Kiritimati", "Pacific/Pago_Pago", "UTC", "Asia/Tokyo", "America/Bogota"}) {
        QTest::addRow("%s, 1 March", zone.constData()) << zone << firstOfMarch << "2025-03-01"
                                                       << "2025-02-24"
                                                       << "1 de marzo – 7 de marzo";
        QTest::addRow("%s, 31 December", zone.constData()) << zone << newYearsEve << "2024-12-31"
                                                           << "2024-11-25"
                                                           << "31 de diciembre – 6 de enero";
    }
}

// Builds a board under a foreign zone and reads everything that could depend on it before the old
// zone returns. The comparisons come last on purpose: a failing QCOMPARE leaves the function at
// once and would otherwise leave the changed zone to the tests that follow.
void AgendaBoardTest::bogotaDaysInAnyZone()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, instant);
    QFETCH(QString, today);
    QFETCH(QString, gridStart);
    QFETCH(QString, title);
    const QByteArray before = qgetenv("TZ");
    qputenv("TZ", zone);
    // Changing the variable is not enough by itself; tzset() makes the C library read it again.
    tzset();
    // Declared before the client, so the directory that holds its settings file is removed after
    // the client is gone.
    QTemporaryDir dir;
    PBXClientOptions options;
    options.settingsFile = dir.filePath(QStringLiteral("preferences.ini"));
    PBXClient client(options);
    AgendaBoard board(client, nullptr, instant);
    // The board is never shown here; the redraw brings its widgets up to date without a window or
    // a server.
    board.redrawNow();
    const QString shownTitle = board.titleLabel()->text();
    const QStringList cells = board.monthCells();
    const QString pickerDay = pickedDay(board.fromPicker()->date());
    // The values above belong to the week mode the board starts in. The mode changes only now
    // because the range depends on it: for 2024-12-31 the month runs from 2024-12-01 to
    // 2024-12-31.
    board.setMode(AgendaMode::month);
    const QString range = board.rangeFrom() + QLatin1Char('|') + board.rangeTo();
    qputenv("TZ", before);
    tzset();
    QCOMPARE(board.today(), today);
    QCOMPARE(board.from(), today);
    QCOMPARE(pickerDay, today);
    QCOMPARE(shownTitle, title);
    QCOMPARE(cells.first(), gridStart);
    QCOMPARE(range, agendaday::firstOfMonth(today) + QLatin1Char('|') + agendaday::monthEnd(today));
}

// The state before the first answer, the query that was sent, and the state after the answer.
void AgendaBoardTest::firstLoad()
{
    Agenda agenda;
    agenda.slots = {slotJson("a", at("2025-03-03", "08:00"))};
    // Holding the answer for 200 ms leaves time to see the board in its loading state.
    agenda.answer = [](const Request &) { return std::pair{200, 200}; };
    auto board = agenda.board();
    QCOMPARE(board->today(), QStringLiteral("2025-03-03"));
    QCOMPARE(board->from(), QStringLiteral("2025-03-03"));
    board->redrawNow();
    QVERIFY(board->showsProgress());
    QVERIFY(!board->showsError());
    QVERIFY(loaded(*board));
    QCOMPARE(agenda.requests().size(), 1);
    const Request request = agenda.requests().first();
    QCOMPARE(request.queryValue("from"), QStringLiteral("2025-03-03"));
    QCOMPARE(request.queryValue("to"), QStringLiteral("2025-03-09"));
    // A filter that is not set is left out of the query altogether, not sent with an empty value.
    QVERIFY(!request.query.hasQueryItem("doctor"));
    QVERIFY(!request.query.hasQueryItem("specialty"));
    QVERIFY(!request.query.hasQueryItem("site"));
    QVERIFY(!board->showsProgress());
    QCOMPARE(board->slots()->size(), 1);
    // The order inside Counts is open slots first, then booked ones; the same triple reads {0, 1,
    // 0} for a single booked slot in overlappingLoads().
    QCOMPARE(board->summary().counts, (Counts{1, 0, 0}));
    QCOMPARE(board->titleLabel()->text(), QStringLiteral("3 de marzo – 9 de marzo"));
}

// Three loads in a row: a failure with nothing to show yet, a success that clears the error, and a
// failure after data was shown.
void AgendaBoardTest::failedLoadThenSuccess()
{
    Agenda agenda;
    agenda.answer = [](const Request &) { return std::pair{503, 0}; };
    auto board = agenda.board();
    QVERIFY(loaded(*board));
    QVERIFY(board->showsError());
    // The text is the error field of the reply's body, passed on to the user as the server wrote
    // it.
    QCOMPARE(board->error(), QStringLiteral("Agenda fuera de servicio"));
    QVERIFY(!board->showsProgress());
    // slots() stays null until a load has succeeded, which keeps "nothing known yet" apart from
    // "no slots".
    QVERIFY(!board->slots());

    agenda.answer = [](const Request &) { return std::pair{200, 0}; };
    agenda.slots = {slotJson("a", at("2025-03-12", "08:00"))};
    // One step forward shows 10 to 16 March, the week that holds the new slot of the 12th.
    board->forwardButton()->click();
    QVERIFY(loaded(*board));
    QVERIFY(!board->showsError());
    QVERIFY(board->error().isEmpty());
    QCOMPARE(board->slots()->size(), 1);

    // A later failure keeps the data shown, under the error.
    agenda.answer = [](const Request &) { return std::pair{500, 0}; };
    // The period is now 17 to 23 March, yet slots and day counts are still those of the last load
    // that succeeded, including the 12th.
    board->forwardButton()->click();
    QVERIFY(loaded(*board));
    QVERIFY(board->showsError());
    QCOMPARE(board->slots()->size(), 1);
    QCOMPARE(board->byDay().value("2025-03-12"), (Counts{1, 0, 0}));
}

// Each row gives a start day for the picker, a mode and a list of steps (-1 back, 1 forward), then
// the first day, the requested range and the title that must result.
void AgendaBoardTest::navigation_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QList<int>>("steps");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("range");
    QTest::addColumn<QString>("title");
    const int week = int(AgendaMode::week), month = int(AgendaMode::month), dist = int(AgendaMode::dist);
    QTest::newRow("week back") << "2025-03-03" << week << QList<int>{-1} << "2025-02-24"
                               << "2025-02-24|2025-03-02"
                               << "24 de febrero – 2 de marzo";
    QTest::newRow("week forward") << "2025-03-03" << week << QList<int>{1} << "2025-03-10"
                                  << "2025-03-10|2025-03-16"
                                  << "10 de marzo – 16 de marzo";
    // A week step adds seven days to the start day: 27 December and 7 days is 3 January.
    QTest::newRow("week into next year") << "2024-12-27" << week << QList<int>{1} << "2025-01-03"
                                         << "2025-01-03|2025-01-09"
                                         << "3 de enero – 9 de enero";
    // The week begins on the chosen day itself, here a Friday, and is not pulled back to Monday.
    // Only the month grid is aligned to Mondays.
    QTest::newRow("week across a month") << "2025-01-31" << week << QList<int>{} << "2025-01-31"
                                         << "2025-01-31|2025-02-06"
                                         << "31 de enero – 6 de febrero";
    QTest::newRow("month forward") << "2025-03-17" << month << QList<int>{1} << "2025-04-01"
                                   << "2025-04-01|2025-04-30"
                                   << "Abril De 2025";
    // A month step lands on the 1st, so going forward and back does not return to the 17th.
    QTest::newRow("month forward and back") << "2025-03-17" << month << QList<int>{1, -1} << "2025-03-01"
                                            << "2025-03-01|2025-03-31"
                                            << "Marzo De 2025";
    // Landing on the 1st also avoids days the next month does not have: one month after 31 January
    // is 1 February, with no 31 February to correct.
    QTest::newRow("from the 31st") << "2025-01-31" << month << QList<int>{1} << "2025-02-01"
                                   << "2025-02-01|2025-02-28"
                                   << "Febrero De 2025";
    // The distribution pages by months just as the month view does.
    QTest::newRow("month back over a year") << "2025-01-15" << dist << QList<int>{-1} << "2024-12-01"
                                            << "2024-12-01|2024-12-31"
                                            << "Diciembre De 2024";
    // Without a step the chosen day stays the 10th while the request covers the whole month, here
    // up to the 29th.
    QTest::newRow("leap february") << "2024-02-10" << month << QList<int>{} << "2024-02-10"
                                   << "2024-02-01|2024-02-29"
                                   << "Febrero De 2024";
}

// Drives the toolbar as a user would. The start day goes in while the board is still in week mode,
// then the mode changes, then the steps follow; a step's size depends on the mode, so the mode has
// to be set before the clicks.
void AgendaBoardTest::navigation()
{
    QFETCH(QString, start);
    QFETCH(int, mode);
    QFETCH(QList<int>, steps);
    QFETCH(QString, from);
    QFETCH(QString, range);
    QFETCH(QString, title);
    Agenda agenda;
    auto board = agenda.board();
    QVERIFY(loaded(*board));
    board->fromPicker()->setDate(QDate::fromString(start, Qt::ISODate));
    // Emits what the segmented control sends when the user picks a segment.
    Q_EMIT board->modeSwitch()->selectionWritten(mode);
    for (const int step : steps)
        (step < 0 ? board->backButton() : board->forwardButton())->click();
    QVERIFY(loaded(*board));
    QCOMPARE(board->from(), from);
    QCOMPARE(agenda.lastRange(), range);
    QCOMPARE(board->titleLabel()->text(), title);
    // Paging changes the title's dates, not the place of the text around them.
    QVERIFY(board->titleLabel()->hasSteadyDigits());
    // The picker follows the steps, so it must not be left on the day set at the start.
    QCOMPARE(board->fromPicker()->date(), QDate::fromString(from, Qt::ISODate));
    const bool week = AgendaMode(mode) == AgendaMode::week;
    QCOMPARE(board->backButton()->accessibleName(), week ? "Semana anterior" : "Mes anterior");
    QCOMPARE(board->forwardButton()->accessibleName(), week ? "Semana siguiente" : "Mes siguiente");

    // Back to the week: the week starts on the day the month step left.
    Q_EMIT board->modeSwitch()->selectionWritten(int(AgendaMode::week));
    QVERIFY(loaded(*board));
    QCOMPARE(agenda.lastRange(), from + QLatin1Char('|') + board->week().last());
}

// The button is hidden exactly while the start day is today. The checks use isHidden(), which
// reports the button's own state and not whether its window can be seen.
void AgendaBoardTest::todayButton()
{
    Agenda agenda;
    auto board = agenda.board();
    QVERIFY(loaded(*board));
    QVERIFY(board->todayButton()->isHidden());
    board->forwardButton()->click();
    board->redrawNow();
    QVERIFY(!board->todayButton()->isHidden());
    board->todayButton()->click();
    board->redrawNow();
    QCOMPARE(board->from(), board->today());
    QVERIFY(board->todayButton()->isHidden());
    QCOMPARE(board->mode(), AgendaMode::week);

    // In month mode the step always lands on a first day, so the button shows unless that day is today.
    board->setMode(AgendaMode::month);
    // Changing the mode keeps the start day, still 3 March and therefore today. The step back then
    // goes to 1 February, and the button shows.
    board->redrawNow();
    QVERIFY(board->todayButton()->isHidden());
    board->backButton()->click();
    board->redrawNow();
    QVERIFY(!board->todayButton()->isHidden());
    board->todayButton()->click();
    board->redrawNow();
    // Going to today moves the day and leaves the mode alone, so the period becomes the whole of
    // March and not the week from the 3rd.
    QCOMPARE(board->mode(), AgendaMode::month);
    QCOMPARE(board->from(), QStringLiteral("2025-03-03"));
    QVERIFY(loaded(*board));
    QCOMPARE(agenda.lastRange(), QStringLiteral("2025-03-01|2025-03-31"));
}

void AgendaBoardTest::startDayPicker()
{
    Agenda agenda;
    auto board = agenda.board();
    QVERIFY(loaded(*board));
    QCOMPARE(board->fromPicker()->date(), QDate(2025, 3, 3));
    // 20 March 2025 is a Thursday. The week runs seven days from it, to the 26th.
    board->fromPicker()->setDate(QDate(2025, 3, 20));
    QVERIFY(loaded(*board));
    QCOMPARE(board->from(), QStringLiteral("2025-03-20"));
    QCOMPARE(agenda.lastRange(), QStringLiteral("2025-03-20|2025-03-26"));
    // In month mode the picked day is kept; the period is its month.
    board->setMode(AgendaMode::month);
    board->fromPicker()->setDate(QDate(2025, 5, 9));
    QVERIFY(loaded(*board));
    QCOMPARE(board->from(), QStringLiteral("2025-05-09"));
    QCOMPARE(agenda.lastRange(), QStringLiteral("2025-05-01|2025-05-31"));
}

// Follows the three pickers through the request and through each other's lists. The test has no
// slots at all, which shows that the entries come from the catalogue and not from the loaded
// agenda.
void AgendaBoardTest::filters()
{
    Agenda agenda;
    auto board = agenda.board();
    QVERIFY(loaded(*board));
    QCOMPARE(comboTexts(board->specialtyPicker()), (QStringList{"Todas", "Medicina general", "Pediatría"}));
    QCOMPARE(comboTexts(board->doctorPicker()), (QStringList{"Todos", "Dra. Ruiz", "Dr. Mora", "Dr. Peña"}));
    QCOMPARE(comboTexts(board->sitePicker()), (QStringList{"Todas", "Sede Norte", "Sede Sur"}));

    // A doctor is chosen first so that the change of specialty below has something to clear.
    choose(board->doctorPicker(), "Dr. Peña");
    QVERIFY(loaded(*board));
    QCOMPARE(agenda.requests().last().queryValue("doctor"), QStringLiteral("d3"));
    // A specialty clears the doctor and narrows the list; a doctor of two specialties is under each.
    choose(board->specialtyPicker(), "Medicina general");
    QVERIFY(loaded(*board));
    QVERIFY(board->doctor().isEmpty());
    QCOMPARE(board->doctorPicker()->currentText(), QStringLiteral("Todos"));
    QCOMPARE(comboTexts(board->doctorPicker()), (QStringList{"Todos", "Dra. Ruiz", "Dr. Mora"}));
    Request last = agenda.requests().last();
    QCOMPARE(last.queryValue("specialty"), QStringLiteral("sp1"));
    QVERIFY(!last.query.hasQueryItem("doctor"));
    choose(board->specialtyPicker(), "Pediatría");
    // A redraw is enough to read the new doctor list, since it does not wait for the slots of the
    // new period.
    board->redrawNow();
    QCOMPARE(comboTexts(board->doctorPicker()), (QStringList{"Todos", "Dr. Mora", "Dr. Peña"}));
    // Two choices follow each other without waiting for a load between them; the last request must
    // still carry all three filters.
    choose(board->doctorPicker(), "Dr. Mora");
    choose(board->sitePicker(), "Sede Sur");
    QVERIFY(loaded(*board));
    last = agenda.requests().last();
    QCOMPARE(last.queryValue("specialty"), QStringLiteral("sp2"));
    QCOMPARE(last.queryValue("doctor"), QStringLiteral("d2"));
    QCOMPARE(last.queryValue("site"), QStringLiteral("s2"));
    // "Todas" lists every active doctor again.
    choose(board->specialtyPicker(), "Todas");
    board->redrawNow();
    QCOMPARE(comboTexts(board->doctorPicker()), (QStringList{"Todos", "Dra. Ruiz", "Dr. Mora", "Dr. Peña"}));
    QVERIFY(board->doctor().isEmpty());
    // A change of specialty resets the doctor but leaves the site as it was.
    QCOMPARE(board->site(), QStringLiteral("s2"));
}

// Counts requests to show which changes ask the server again: those that alter the dates or a
// filter do, and those that alter only the presentation do not.
void AgendaBoardTest::reloadsOnlyForNewKeys()
{
    Agenda agenda;
    auto board = agenda.board();
    QVERIFY(loaded(*board));
    QCOMPARE(agenda.requests().size(), 1);
    // The week was request 1; the month has another range and makes request 2.
    board->setMode(AgendaMode::month);
    QVERIFY(loaded(*board));
    QCOMPARE(agenda.requests().size(), 2);
    // The distribution covers the same month with the same filters, and the grouping and the
    // picked day are not part of the query, so the count stays at 2.
    board->setMode(AgendaMode::dist);
    board->setDistKey(AgendaDistKey::site);
    board->pick(QStringLiteral("2025-03-05"));
    QVERIFY(loaded(*board));
    QCOMPARE(agenda.requests().size(), 2);
    board->setDoctor(QStringLiteral("d1"));
    QVERIFY(loaded(*board));
    QCOMPARE(agenda.requests().size(), 3);
    // Off screen the board asks nothing; on screen again it loads its period once more.
    board->hide();
    board->setSite(QStringLiteral("s1"));
    // Gives a request the chance to go out before the count is checked; without it the test could
    // pass simply by looking too early.
    appointmentstest::settle();
    QCOMPARE(agenda.requests().size(), 3);
    board->show();
    QVERIFY(loaded(*board));
    QCOMPARE(agenda.requests().size(), 4);
    QCOMPARE(agenda.requests().last().queryValue("site"), QStringLiteral("s1"));
}

void AgendaBoardTest::overlappingLoads_data()
{
    QTest::addColumn<int>("staleStatus");
    QTest::newRow("late answer") << 200;
    QTest::newRow("late failure") << 500;
}

// The first week's answer is held for 400 ms while the second week's comes at once, so the older
// request ends after the newer one. Whether it ends with data or with an error, it must not
// replace what is shown.
void AgendaBoardTest::overlappingLoads()
{
    QFETCH(int, staleStatus);
    Agenda agenda;
    agenda.slots = {slotJson("old", at("2025-03-04", "08:00")), slotJson("new", at("2025-03-11", "08:00"), "booked")};
    // The first week's answer comes last.
    agenda.answer = [staleStatus](const Request &request) {
        return request.queryValue("from") == u"2025-03-03" ? std::pair{staleStatus, 400} : std::pair{200, 0};
    };
    auto board = agenda.board();
    // The first request must have reached the server before the step; otherwise there might be no
    // overlap to test.
    QVERIFY(agenda.office.server.waitForRequests(1));
    board->forwardButton()->click();
    QVERIFY(loaded(*board));
    // Only "new" on 11 March lies in the week of 10 to 16 March; "old" belongs to the superseded
    // week.
    QCOMPARE(board->slots()->size(), 1);
    QCOMPARE(board->slots()->first().id, QStringLiteral("new"));
    // Once the superseded run has ended too, the newest answer is still the one shown.
    QVERIFY(QTest::qWaitFor([&] { return board->endedRuns() == 2; }, 10000));
    appointmentstest::settle();
    board->redrawNow();
    QCOMPARE(board->slots()->first().id, QStringLiteral("new"));
    QCOMPARE(board->summary().counts, (Counts{0, 1, 0}));
    QVERIFY(board->error().isEmpty());
    QVERIFY(!board->showsError());
}

// A slot chip draws its time in cells of one width: every time makes a chip of the same width.
void AgendaBoardTest::chipTimesInSteadyCells()
{
    // In many fonts a 1 is narrower than an 8, so these two times would differ in width if the
    // digits kept their natural widths.
    const AgendaSlotChip narrow(AppointmentSlot::fromJson(slotJson("a", at("2025-03-03", "11:11"))));
    const AgendaSlotChip wide(AppointmentSlot::fromJson(slotJson("b", at("2025-03-03", "08:08"))));
    QCOMPARE(narrow.text(), QStringLiteral("11:11"));
    QCOMPARE(wide.text(), QStringLiteral("08:08"));
    QCOMPARE(narrow.sizeHint(), wide.sizeHint());
}

// One week with three doctors at two sites, checked from the summary through the day cards to the
// detail of a day. Open slots are r0, r3, m1 and p1, booked ones r1 and m2, blocked ones r2 and
// m3: 4, 2 and 2 of 8.
void AgendaBoardTest::weekView()
{
    Agenda agenda;
    const QString monday = QStringLiteral("2025-03-03");
    // The 08:20 slot comes before the 08:00 one on purpose, so the sorted chips below cannot
    // simply repeat the order of the answer.
    agenda.slots = {
        slotJson("r1", at(monday, "08:20"), "booked", "d1", "s1"),
        slotJson("r0", at(monday, "08:00"), "open", "d1", "s1"),
        slotJson("r2", at(monday, "08:40"), "blocked", "d1", "s1", "sp1", "Congreso"),
        slotJson("r3", at(monday, "14:00"), "open", "d1", "s2"),
        slotJson("m1", at(monday, "09:00"), "open", "d2", "s1", "sp2"),
        slotJson("m2", at("2025-03-04", "09:00"), "booked", "d2", "s1", "sp2"),
        slotJson("m3", at("2025-03-04", "09:20"), "blocked", "d2", "s1", "sp2"),
        slotJson("p1", at("2025-03-05", "07:00"), "open", "d3", "s1", "sp2"),
    };
    auto board = agenda.board();
    QVERIFY(loaded(*board));

    // The summary card.
    QCOMPARE(board->donut()->segments().size(), 3);
    QCOMPARE(board->donut()->segments()[0].amount, 4.0);
    QCOMPARE(texts(board.get(), "donutTotal"), QStringList{"8"});
    QCOMPARE(texts(board.get(), "legendCount"), (QStringList{"4", "2", "2"}));
    QVERIFY(steady(board.get(), "donutTotal"));
    QVERIFY(steady(board.get(), "legendCount"));
    // Blocked slots count in the total: 2 booked of 8 is 25 %, not 2 of the 6 that are not
    // blocked.
    QCOMPARE(texts(board.get(), "occupancyLine"), QStringList{"<b>25 %</b> de ocupación"});
    QCOMPARE(texts(board.get(), "peopleLine"), QStringList{"<b>3</b> médicos · <b>2</b> sedes"});

    // The day cards: today is current (it has open slots), so it is inverted and has no today border.
    const QList<AgendaDayCard *> cards = board->dayCards();
    QCOMPARE(cards.size(), 7);
    QCOMPARE(cards[0]->weekdayText(), QStringLiteral("Lun"));
    QCOMPARE(cards[0]->dayNumberText(), QStringLiteral("3"));
    // Monday's open slots are r0, r3 and m1, counted across doctors and sites.
    QCOMPARE(cards[0]->statusText(), QStringLiteral("3 libres"));
    QVERIFY(cards[0]->isCurrent());
    QVERIFY(!cards[0]->showsTodayBorder());
    QCOMPARE(cards[0]->accessibleName(), QStringLiteral("lunes, 3 de marzo: 3 cupos libres"));
    // A day with slots but none open reads "lleno", here one booked and one blocked. A day with no
    // slots at all reads "sin agenda", as on the 6th.
    QCOMPARE(cards[1]->statusText(), QStringLiteral("lleno"));
    QCOMPARE(cards[1]->statusColor(), PBXTheme::muted);
    QCOMPARE(cards[2]->statusText(), QStringLiteral("1 libre"));
    QCOMPARE(cards[2]->statusColor(), PBXTheme::ok);
    QCOMPARE(cards[3]->statusText(), QStringLiteral("sin agenda"));
    QCOMPARE(cards[6]->weekdayText(), QStringLiteral("Dom"));
    QCOMPARE(cards[6]->day(), QStringLiteral("2025-03-09"));

    // The detail of Monday: groups by doctor, specialty and site, by doctor name.
    QWidget *detail = board->detailView();
    QVERIFY(detail);
    QCOMPARE(texts(detail, "detailTitle"), QStringList{"Lunes, 3 De Marzo"});
    QCOMPARE(texts(detail, "detailSummary"), QStringList{"3 cupos libres · 1 agendado · 1 bloqueado"});
    // Dra. Ruiz appears twice because her slots at the two sites form separate groups. "Dr. Mora"
    // sorts before "Dra. Ruiz", since the full stop comes before the letter a.
    QCOMPARE(texts(detail, "groupName"), (QStringList{"Dr. Mora", "Dra. Ruiz", "Dra. Ruiz"}));
    QCOMPARE(texts(detail, "groupPlace"),
        (QStringList{"Pediatría · Sede Norte", "Medicina general · Sede Norte", "Medicina general · Sede Sur"}));
    // The span runs from the first start to the last end of the group, whatever the state of the
    // slots. Dra. Ruiz at Sede Norte has one open slot but spans 08:00 to 09:00, as the blocked
    // 08:40 slot ends at 09:00.
    QCOMPARE(texts(detail, "groupSpan"),
        (QStringList{"1 libre · 09:00–09:20", "1 libre · 08:00–09:00", "1 libre · 14:00–14:20"}));
    QStringList chips, tips;
    for (const AgendaSlotChip *chip : detail->findChildren<AgendaSlotChip *>()) {
        chips << chip->text();
        tips << chip->toolTip();
    }
    QCOMPARE(chips, (QStringList{"09:00", "08:00", "08:20", "08:40", "14:00"}));
    // A booked slot adds "agendado" to the doctor and time; a blocked slot with a reason shows the
    // reason in their place.
    QCOMPARE(tips,
        (QStringList{
            "Dr. Mora · 09:00", "Dra. Ruiz · 08:00", "Dra. Ruiz · 08:20 · agendado", "Congreso", "Dra. Ruiz · 14:00"}));

    // Picking Tuesday: its card is current, today's card keeps the accent border.
    QTest::mouseClick(cards[1], Qt::LeftButton);
    QCOMPARE(board->picked(), QStringLiteral("2025-03-04"));
    board->redrawNow();
    QVERIFY(cards[1]->isCurrent());
    QVERIFY(!cards[0]->isCurrent());
    QVERIFY(cards[0]->showsTodayBorder());
    QCOMPARE(texts(board->detailView(), "detailSummary"), QStringList{"0 cupos libres · 1 agendado · 1 bloqueado"});
    // The group is still listed with no open slot: 09:00 booked and 09:20 blocked give a span that
    // ends at 09:40.
    QCOMPARE(texts(board->detailView(), "groupSpan"), QStringList{"0 libres · 09:00–09:40"});

    // A day without agenda.
    board->pick(QStringLiteral("2025-03-08"));
    board->redrawNow();
    QCOMPARE(texts(board->detailView(), "detailSummary"), QStringList{"sin agenda este día"});
    auto *empty = board->detailView()->findChild<WebEmpty *>("dayEmpty");
    QVERIFY(empty);
    QCOMPARE(empty->title(), QStringLiteral("Ningún médico atiende este día"));
    QCOMPARE(empty->text(), QStringLiteral("Elige otro día de la semana."));

    // A card reached with the keyboard picks its day with the space bar.
    board->activateWindow();
    cards[2]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(cards[2], Qt::Key_Space);
    QCOMPARE(board->picked(), QStringLiteral("2025-03-05"));
    // The empty Saturday is picked again because no fallback would choose it: without a pick,
    // Monday with its open slots would be current. If the 8th is current after the two steps, the
    // pick itself has survived.
    board->pick(QStringLiteral("2025-03-08"));

    // The pick survives a step away and back.
    board->forwardButton()->click();
    board->backButton()->click();
    QVERIFY(loaded(*board));
    QCOMPARE(board->currentDay(), QStringLiteral("2025-03-08"));
}

// The same empty counts before and after the first answer, where only the answered week may say
// that there is nothing.
void AgendaBoardTest::emptyWeek()
{
    Agenda agenda;
    auto board = agenda.board();
    board->redrawNow();
    // Before the first answer: zero cards and no detail.
    QVERIFY(!board->detailView());
    QCOMPARE(board->dayCards()[0]->statusText(), QStringLiteral("sin agenda"));
    QVERIFY(loaded(*board));
    QCOMPARE(texts(board.get(), "donutTotal"), QStringList{"0"});
    // No slots at all gives 0 %, so the share must be guarded against dividing by a total of zero.
    QCOMPARE(texts(board.get(), "occupancyLine"), QStringList{"<b>0 %</b> de ocupación"});
    QCOMPARE(texts(board.get(), "peopleLine"), QStringList{"<b>0</b> médicos · <b>0</b> sedes"});
    for (const AgendaDayCard *card : board->dayCards())
        QCOMPARE(card->statusText(), QStringLiteral("sin agenda"));
    // For a week without slots the detail is itself the empty state. For an empty day in a week
    // that has slots, the empty state is a child named "dayEmpty" inside the detail.
    auto *empty = qobject_cast<WebEmpty *>(board->detailView());
    QVERIFY(empty);
    QCOMPARE(empty->title(), QStringLiteral("Sin cupos en esta semana"));
    QCOMPARE(empty->text(), QStringLiteral("Prueba otra semana o quita los filtros."));

    // One doctor at one site: the singular words.
    agenda.slots = {slotJson("a", at("2025-03-12", "08:00"), "booked")};
    board->forwardButton()->click();
    QVERIFY(loaded(*board));
    QCOMPARE(texts(board.get(), "peopleLine"), QStringList{"<b>1</b> médico · <b>1</b> sede"});
    QCOMPARE(texts(board.get(), "occupancyLine"), QStringList{"<b>100 %</b> de ocupación"});
}

// Names and reasons come from the platform and must appear character by character. The doctor's id
// holds markup, and slotJson() uses an unknown id as the name too.
void AgendaBoardTest::platformTextIsPlain()
{
    Agenda agenda;
    QJsonObject slot = slotJson("a", at("2025-03-03", "08:00"), "blocked", "<b>Ana</b>", "s1", "sp1", "<img src=x>");
    agenda.slots = {slot};
    auto board = agenda.board();
    QVERIFY(loaded(*board));
    const auto names = board->detailView()->findChildren<ThemedLabel *>("groupName");
    QCOMPARE(names.size(), 1);
    QCOMPARE(names.first()->text(), QStringLiteral("<b>Ana</b>"));
    QCOMPARE(names.first()->textFormat(), Qt::PlainText);
    // The tooltip shows the reason's characters, not an image.
    installPlainToolTips();
    auto *chip = board->detailView()->findChild<AgendaSlotChip *>();
    board->show();
    QVERIFY(QTest::qWaitForWindowExposed(board.get()));
    QVERIFY(tarnel::testing::shownToolTip(chip).contains("<img src=x>"));
    // The distribution writes the same name in labels of its own, so their format is checked
    // separately.
    board->setMode(AgendaMode::dist);
    QVERIFY(loaded(*board));
    const auto rows = board->distView()->findChildren<ThemedLabel *>("distName");
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first()->textFormat(), Qt::PlainText);
}

// Goes through the fallbacks for the current day, in order: a pick inside the shown week, a day
// with an open slot, the first day with any slot, and last the first day of the week.
void AgendaBoardTest::currentDayRules()
{
    Agenda agenda;
    // The 3rd has only a booked slot and the 5th only a blocked one, so the 6th is the first day
    // with an open slot. The slot of the 13th belongs to the next week.
    agenda.slots
        = {slotJson("a", at("2025-03-03", "08:00"), "booked"), slotJson("b", at("2025-03-05", "08:00"), "blocked"),
            slotJson("c", at("2025-03-06", "08:00"), "open"), slotJson("d", at("2025-03-13", "08:00"), "booked")};
    auto board = agenda.board();
    QVERIFY(loaded(*board));
    // Today has no open slot: the first day with one.
    QCOMPARE(board->currentDay(), QStringLiteral("2025-03-06"));
    // A pick of another week does not count.
    board->pick(QStringLiteral("2025-02-01"));
    QCOMPARE(board->currentDay(), QStringLiteral("2025-03-06"));
    // The 4th has no slots, yet it wins: a pick inside the week comes before the rules that look
    // at slots.
    board->pick(QStringLiteral("2025-03-04"));
    QCOMPARE(board->currentDay(), QStringLiteral("2025-03-04"));
    // A week of booked slots only: its first day with any slot.
    board->forwardButton()->click();
    // The pick of the 4th lies outside 10 to 16 March and no longer counts. No slot is open there,
    // so the booked one on the 13th decides.
    QVERIFY(loaded(*board));
    QCOMPARE(board->currentDay(), QStringLiteral("2025-03-13"));
    // Nothing at all: the week's first day.
    board->forwardButton()->click();
    QVERIFY(loaded(*board));
    QCOMPARE(board->currentDay(), QStringLiteral("2025-03-17"));
}

// March has five slots: a and e open, b and c booked, d blocked. The sixth, x, falls on 1 April, a
// day the grid shows but the request does not cover, so no figure may include it.
void AgendaBoardTest::monthKpisAndGrid()
{
    Agenda agenda;
    agenda.slots = {
        slotJson("a", at("2025-03-03", "08:00"), "open", "d1", "s1"),
        slotJson("b", at("2025-03-03", "08:20"), "booked", "d1", "s1"),
        slotJson("c", at("2025-03-10", "08:00"), "booked", "d2", "s1"),
        slotJson("d", at("2025-03-10", "08:20"), "blocked", "d2", "s1"),
        slotJson("e", at("2025-03-31", "08:00"), "open", "d2", "s1"),
        slotJson("x", at("2025-04-01", "08:00"), "open", "d3", "s2"),
    };
    auto board = agenda.board();
    QVERIFY(loaded(*board));
    Q_EMIT board->modeSwitch()->selectionWritten(int(AgendaMode::month));
    QVERIFY(loaded(*board));
    QVERIFY(!board->kpiRow()->isHidden());
    QVERIFY(!board->monthView()->isHidden());
    QVERIFY(board->weekView()->isHidden());

    const QList<WebKpi *> tiles = board->kpiTiles();
    QCOMPARE(tiles[0]->label(), QStringLiteral("Cupos libres"));
    QCOMPARE(tiles[0]->value(), QStringLiteral("2"));
    QCOMPARE(tiles[0]->tag(), QStringLiteral("en el mes"));
    QCOMPARE(tiles[0]->tone(), PBXTheme::ok);
    QCOMPARE(tiles[1]->value(), QStringLiteral("2"));
    // Two booked of five slots is 40 %; the blocked slot counts in the total.
    QCOMPARE(tiles[1]->tag(), QStringLiteral("40 % de ocupación"));
    QCOMPARE(tiles[2]->value(), QStringLiteral("1"));
    QCOMPARE(tiles[2]->tone(), PBXTheme::accent);
    QCOMPARE(tiles[2]->tag(), QStringLiteral("vacaciones, incapacidades o congresos"));
    QCOMPARE(tiles[3]->label(), QStringLiteral("Médicos con agenda"));
    QCOMPARE(tiles[3]->value(), QStringLiteral("2"));
    // Three active doctors in the catalogue, one site in the answer.
    QCOMPARE(tiles[3]->tag(), QStringLiteral("de 3 activos · 1 sede"));

    const QList<AgendaMonthCell *> cells = board->monthCellViews();
    // The grid has six rows of seven days from Monday 24 February. Index 5 is therefore 1 March, 7
    // the 3rd, 14 the 10th, 35 the 31st and 36 is 1 April.
    QCOMPARE(cells.size(), 42);
    QCOMPARE(cells[0]->cell().day, QStringLiteral("2025-02-24"));
    // Days of a neighbouring month show a single space, while days of the month itself without
    // slots show a dash.
    QCOMPARE(cells[0]->openText(), QStringLiteral(" "));
    QCOMPARE(cells[5]->openText(), QStringLiteral("—"));
    QCOMPARE(cells[7]->cell().day, QStringLiteral("2025-03-03"));
    QVERIFY(cells[7]->cell().isToday);
    QCOMPARE(cells[7]->openText(), QStringLiteral("1 libres"));
    QCOMPARE(cells[7]->openColor(), PBXTheme::ok);
    // 10 March has one booked and one blocked slot and so nothing open. It reads "completo" and
    // still draws its bar, because the bar stands for slots of any state.
    QCOMPARE(cells[14]->openText(), QStringLiteral("completo"));
    QCOMPARE(cells[14]->openColor(), PBXTheme::muted);
    QVERIFY(cells[14]->hasBar());
    // April's first day lies in the grid but outside the query.
    QCOMPARE(cells[36]->cell().day, QStringLiteral("2025-04-01"));
    QVERIFY(cells[36]->cell().otherMonth);
    QVERIFY(!cells[36]->hasBar());
    QStringList header;
    for (const ThemedLabel *label : board->monthView()->findChildren<ThemedLabel *>("weekdayHeader"))
        header << label->text();
    // Monday comes first although the default locale starts its weeks on Sunday.
    QCOMPARE(header, (QStringList{"lun", "mar", "mié", "jue", "vie", "sáb", "dom"}));

    // A tap on the 31st opens its week with the 31st picked.
    QTest::mouseClick(cells[35], Qt::LeftButton);
    QCOMPARE(board->mode(), AgendaMode::week);
    QCOMPARE(board->from(), QStringLiteral("2025-03-31"));
    QCOMPARE(board->picked(), QStringLiteral("2025-03-31"));
    QVERIFY(loaded(*board));
    QCOMPARE(agenda.lastRange(), QStringLiteral("2025-03-31|2025-04-06"));
    QCOMPARE(board->currentDay(), QStringLiteral("2025-03-31"));
    QVERIFY(board->dayCards()[0]->isCurrent());

    // Another month: today's cell is not in it.
    board->setMode(AgendaMode::month);
    board->forwardButton()->click();
    QVERIFY(loaded(*board));
    for (const AgendaMonthCell *cell : board->monthCellViews())
        QVERIFY(!cell->cell().isToday || cell->cell().otherMonth);
}

// Before the month's slots arrive, the tiles count zeros (the catalogue is not loaded either).
void AgendaBoardTest::kpisBeforeTheirMonth()
{
    // No server is set up and the board is never shown, so neither slots nor a catalogue can
    // arrive.
    QTemporaryDir dir;
    PBXClientOptions options;
    options.settingsFile = dir.filePath(QStringLiteral("preferences.ini"));
    PBXClient client(options);
    AgendaBoard board(client, nullptr, QDateTime(QDate(2025, 3, 12), QTime(15, 0), Qt::UTC));
    board.setMode(AgendaMode::month);
    board.redrawNow();
    QVERIFY(!board.slots());
    QStringList values, tags;
    for (const WebKpi *tile : board.kpiTiles()) {
        values << tile->value();
        tags << tile->tag();
    }
    // The tiles must show zeros while slots() is still null, and not fail on the missing data.
    // "sin cupos" takes the place of a percentage that cannot be worked out.
    QCOMPARE(values, (QStringList{"0", "0", "0", "0"}));
    QCOMPARE(tags,
        (QStringList{"en el mes", "sin cupos", "vacaciones, incapacidades o congresos", "de 0 activos · 0 sedes"}));
    QCOMPARE(board.kpiTiles().at(0)->tone(), PBXTheme::ink);
}

// An answered month without slots differs from the unanswered one in the previous test only
// through the catalogue: the last tile now knows 3 active doctors.
void AgendaBoardTest::emptyMonth()
{
    Agenda agenda;
    auto board = agenda.board();
    board->setMode(AgendaMode::month);
    QVERIFY(loaded(*board));
    const QList<WebKpi *> tiles = board->kpiTiles();
    QStringList values, tags;
    for (const WebKpi *tile : tiles) {
        values << tile->value();
        tags << tile->tag();
    }
    QCOMPARE(values, (QStringList{"0", "0", "0", "0"}));
    QCOMPARE(tags,
        (QStringList{"en el mes", "sin cupos", "vacaciones, incapacidades o congresos", "de 3 activos · 0 sedes"}));
    // At zero the tiles take the neutral ink tone; the ok and accent tones are for figures above
    // zero.
    QCOMPARE(tiles[0]->tone(), PBXTheme::ink);
    QCOMPARE(tiles[2]->tone(), PBXTheme::ink);
    for (const AgendaMonthCell *cell : board->monthCellViews())
        QCOMPARE(cell->openText(), cell->cell().otherMonth ? QStringLiteral(" ") : QStringLiteral("—"));

    // The distribution shares the month's data, so a redraw is enough and no load has to be
    // awaited.
    board->setMode(AgendaMode::dist);
    board->redrawNow();
    auto *empty = board->distView()->findChild<WebEmpty *>("distEmpty");
    // The empty state exists in the view before it is needed, so finding it proves nothing; what
    // counts is that it is not hidden.
    QVERIFY(empty && !empty->isHidden());
    QCOMPARE(empty->title(), QStringLiteral("Sin cupos en este mes"));
    QCOMPARE(empty->text(), QStringLiteral("Prueba otro mes o quita los filtros."));
}

// The same nine slots grouped by doctor, by site and by specialty. The rows are ordered by their
// number of slots of any state: Sede Norte has 6 and Sede Sur 3, Pediatría has 5 and Medicina
// general 4.
void AgendaBoardTest::distribution()
{
    Agenda agenda;
    agenda.slots = {
        slotJson("1", at("2025-03-03", "08:00"), "open", "d1", "s1"),
        slotJson("2", at("2025-03-04", "08:00"), "open", "d1", "s1"),
        slotJson("3", at("2025-03-05", "08:00"), "open", "d1", "s2"),
        slotJson("4", at("2025-03-06", "08:00"), "booked", "d1", "s2"),
        slotJson("5", at("2025-03-07", "08:00"), "blocked", "d2", "s1", "sp2"),
        slotJson("6", at("2025-03-07", "08:20"), "blocked", "d2", "s1", "sp2"),
        slotJson("7", at("2025-03-07", "08:40"), "blocked", "d2", "s1", "sp2"),
        slotJson("8", at("2025-03-07", "09:00"), "blocked", "d2", "s1", "sp2"),
        slotJson("9", at("2025-03-20", "09:00"), "booked", "d3", "s2", "sp2"),
    };
    // The answer is held for 150 ms so that the view can be checked before any data is there.
    agenda.answer = [](const Request &) { return std::pair{200, 150}; };
    auto board = agenda.board();
    board->setMode(AgendaMode::dist);
    board->redrawNow();
    // Before the first answer: neither rows nor the empty state.
    QVERIFY(board->distView()->findChild<WebEmpty *>("distEmpty")->isHidden());
    QVERIFY(texts(board->distView(), "distName").isEmpty());
    QVERIFY(loaded(*board));
    // Dra. Ruiz and Dr. Mora both have 4 slots and Dr. Peña has 1. The tie is not settled by name,
    // as "Dr. Mora" would then come first.
    QCOMPARE(texts(board->distView(), "distName"), (QStringList{"Dra. Ruiz", "Dr. Mora", "Dr. Peña"}));
    QCOMPARE(texts(board->distView(), "distSub"), (QStringList{"Medicina general", "Pediatría", "Pediatría"}));
    // Occupancy is booked over all slots of the row: 1 of 4 is 25 %, 0 of 4 blocked ones is 0 %,
    // and 1 of 1 is 100 %.
    QCOMPARE(texts(board->distView(), "distFigures"),
        (QStringList{"3 libres · 1 agendados · 0 bloq. · 25 % ocupación",
            "0 libres · 0 agendados · 4 bloq. · 0 % ocupación", "0 libres · 1 agendados · 0 bloq. · 100 % ocupación"}));
    QVERIFY(steady(board->distView(), "distFigures"));
    QStringList chips;
    // An asterisk marks the pressed chip, so one comparison covers both the captions and the
    // choice.
    for (const WebChip *chip : board->distChips())
        chips << chip->text() + (chip->isPressed() ? "*" : "");
    QCOMPARE(chips, (QStringList{"Por médico*", "Por sede", "Por especialidad"}));

    // Taken before the grouping changes, to show afterwards that the new grouping neither asks the
    // server nor touches the tiles.
    const int requests = int(agenda.requests().size());
    const QString kpi = board->kpiTiles()[0]->value();
    QTest::mouseClick(board->distChips()[1], Qt::LeftButton);
    appointmentstest::settle();
    QCOMPARE(board->distKey(), AgendaDistKey::site);
    QCOMPARE(texts(board->distView(), "distName"), (QStringList{"Sede Norte", "Sede Sur"}));
    // Only the rows of doctors were given a second line, their specialty; rows of sites have none.
    QVERIFY(texts(board->distView(), "distSub").isEmpty());
    QVERIFY(board->distChips()[1]->isPressed());
    QCOMPARE(int(agenda.requests().size()), requests);
    QCOMPARE(board->kpiTiles()[0]->value(), kpi);
    board->setDistKey(AgendaDistKey::specialty);
    board->redrawNow();
    QCOMPARE(texts(board->distView(), "distName"), (QStringList{"Pediatría", "Medicina general"}));

    // The grouping survives a change of month.
    board->forwardButton()->click();
    QVERIFY(loaded(*board));
    QCOMPARE(board->distKey(), AgendaDistKey::specialty);
}

// Another day's detail replaces the shown one with a fade and a rise, and the picked card takes its inverted colours
// (the last one giving them back) on the same spring; the same day drawn again does not move.
void AgendaBoardTest::dayDetailMoves()
{
    // Motion is switched on explicitly, since with reduced motion there would be no transitions to
    // look at. The setting is shared by the whole process.
    PBXTheme::setReduceMotion(false);
    Agenda agenda;
    agenda.slots = {slotJson("a", at("2025-03-03", "08:00"), "open", "d1", "s1"),
        slotJson("b", at("2025-03-04", "09:00"), "open", "d2", "s1", "sp2")};
    auto board = agenda.board();
    QVERIFY(QTest::qWaitForWindowExposed(board.get()));
    QVERIFY(loaded(*board));
    // Waits out the motion of the first answer, so that whatever runs later was started by the
    // click.
    QTRY_COMPARE(PictureTransition::running(), 0);
    // A QPointer turns null when its widget is destroyed, which lets the test tell a replaced
    // detail view from one that was reused.
    const QPointer<QWidget> monday = board->detailView();
    QVERIFY(monday);

    // Drawing the same day again must keep the very same widget and start no transition, or every
    // refresh would make the view flicker.
    board->redrawNow();
    QVERIFY(!PictureTransition::of(board->detailArea()));
    QVERIFY(!PictureTransition::of(board->dayRow()));
    QCOMPARE(board->detailView(), monday.data());

    QTest::mouseClick(board->dayCards()[1], Qt::LeftButton);
    board->redrawNow();
    // The two areas move differently: the detail is lifted in, while the row of cards fades
    // between its old and new colours.
    PictureTransition *moving = PictureTransition::of(board->detailArea());
    QVERIFY(moving);
    QCOMPARE(moving->kind(), PictureTransition::Kind::lift);
    PictureTransition *turning = PictureTransition::of(board->dayRow());
    QVERIFY(turning);
    QCOMPARE(turning->kind(), PictureTransition::Kind::fade);
    // The old detail is already destroyed while the transition is still running, so the motion
    // cannot depend on the old widget.
    QVERIFY(!monday);
    QCOMPARE(texts(board->detailView(), "detailTitle"), QStringList{"Martes, 4 De Marzo"});

    QTRY_COMPARE(PictureTransition::running(), 0);
    QVERIFY(!board->dayCards()[0]->isCurrent());
    QVERIFY(board->dayCards()[1]->isCurrent());
    // A finished transition must take its graphics effect away and stop its timer; either one left
    // behind would go on costing work at each repaint or tick.
    QCOMPARE(board->dayRow()->graphicsEffect(), nullptr);
    QCOMPARE(board->detailArea()->graphicsEffect(), nullptr);
    QCOMPARE(board->detailView()->graphicsEffect(), nullptr);
    QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
    QVERIFY(board->detailView()->isVisible());
}

void AgendaBoardTest::modeChangesMove_data()
{
    QTest::addColumn<int>("from");
    // What the test does to the board: "switch" uses the mode control, "cell" clicks a day of the
    // month, "step" and "step back" use the arrows, and "reload" asks for the same period again.
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("moves");
    QTest::addColumn<bool>("loads");
    // The period title's digits roll with the motion when the title changes.
    QTest::addColumn<bool>("titleRolls");
    const int week = int(AgendaMode::week), month = int(AgendaMode::month), dist = int(AgendaMode::dist);
    QTest::newRow("week to month") << week << "switch" << month << true << true << true;
    // Month and distribution have the same range and the same title, so the view moves but nothing
    // loads and no digits roll.
    QTest::newRow("month to distribution") << month << "switch" << dist << true << false << false;
    QTest::newRow("same mode") << week << "switch" << week << false << false << false;
    QTest::newRow("a month day opens its week") << month << "cell" << week << true << true << true;
    QTest::newRow("a week forward") << week << "step" << week << true << true << true;
    QTest::newRow("a month back") << month << "step back" << month << true << true << true;
    // The period stays the same, so only the answer's fade is seen.
    QTest::newRow("a new answer") << week << "reload" << week << false << true << false;
}

// The views change under a spring as the mode or the period does, and take each answer with a short fade; once
// there nothing of the motion is left.
void AgendaBoardTest::modeChangesMove()
{
    QFETCH(int, from);
    QFETCH(QString, action);
    QFETCH(int, to);
    QFETCH(bool, moves);
    QFETCH(bool, loads);
    QFETCH(bool, titleRolls);
    PBXTheme::setReduceMotion(false);
    Agenda agenda;
    auto board = agenda.board();
    QVERIFY(QTest::qWaitForWindowExposed(board.get()));
    const RollingDigits *title = board->titleLabel()->findChild<RollingDigits *>();
    QVERIFY(title);
    Q_EMIT board->modeSwitch()->selectionWritten(from);
    QVERIFY(loaded(*board));
    // The change to the starting mode may itself move and roll; both have to be over before the
    // action is measured.
    QTRY_COMPARE(PictureTransition::running(), 0);
    QTRY_VERIFY(!title->isRolling());
    // Starts counting only after everything is at rest, so the count holds the motions of the
    // action alone.
    tarnel::testing::MotionCount motions;
    motions.watch(board.get());
    if (action == "cell")
        QTest::mouseClick(board->monthCellViews().at(10), Qt::LeftButton);
    else if (action == "step")
        board->forwardButton()->click();
    else if (action == "step back")
        board->backButton()->click();
    else if (action == "reload")
        board->reload();
    else
        Q_EMIT board->modeSwitch()->selectionWritten(to);
    QCOMPARE(board->mode(), AgendaMode(to));
    // Checked straight after the action: the transition, the rolling digits and the new view must
    // be in place at once, not when the answer arrives.
    QCOMPARE(PictureTransition::of(board->stage()) != nullptr, moves);
    QCOMPARE(title->isRolling(), titleRolls);
    QCOMPARE(title->text(), board->navLabel());
    // What the motion goes to is the new mode's view.
    QCOMPARE(board->weekView()->isVisible(), AgendaMode(to) == AgendaMode::week);
    QCOMPARE(board->monthView()->isVisible(), AgendaMode(to) == AgendaMode::month);
    QCOMPARE(board->distView()->isVisible(), AgendaMode(to) == AgendaMode::dist);

    // The first wait covers the change of view, the second one below the fade that may follow when
    // the answer is drawn.
    QTRY_COMPARE(PictureTransition::running(), 0);
    QTRY_VERIFY(!title->isRolling());
    QCOMPARE(board->stage()->graphicsEffect(), nullptr);
    QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
    QVERIFY(loaded(*board));
    QCOMPARE(board->mode(), AgendaMode(to));
    // One motion for the change of view and one for the answer: week to month makes 2, month to
    // distribution 1, the same mode 0 and a reload 1.
    QCOMPARE(motions.count(), int(moves) + int(loads));
    QTRY_COMPARE(PictureTransition::running(), 0);
    QTRY_VERIFY(!title->isRolling());
    QCOMPARE(board->stage()->graphicsEffect(), nullptr);
    QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
}

// Choosing a date changes the title as a step does, but its digits must switch without rolling.
void AgendaBoardTest::pickedDayTitleDoesNotRoll()
{
    PBXTheme::setReduceMotion(false);
    Agenda agenda;
    auto board = agenda.board();
    QVERIFY(QTest::qWaitForWindowExposed(board.get()));
    QVERIFY(loaded(*board));
    const QString before = board->titleLabel()->text();
    // A day chosen in the "Desde" picker changes the period without motion.
    board->setFrom(QDate::fromString(board->from(), Qt::ISODate).addDays(14).toString(Qt::ISODate));
    appointmentstest::settle();
    // Fourteen days on, the week starts on 17 March, so the title must differ. This rules out that
    // the digits stand still merely because nothing changed.
    QVERIFY(board->titleLabel()->text() != before);
    QVERIFY(!board->titleLabel()->findChild<RollingDigits *>()->isRolling());
    // The answer for the new period may still fade in, so the test waits for that before it looks
    // for leftover timers.
    QTRY_COMPARE(PictureTransition::running(), 0);
    QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
}

// The board as the workspace creates it. No instant is handed over here, so the test compares with
// the board's own today() and not with fixed dates.
void AgendaBoardTest::inWorkspace()
{
    Agenda agenda;
    AppointmentsWorkspace workspace(agenda.office.model(), agenda.office.pbx());
    workspace.resize(1280, 720);
    workspace.show();
    appointmentstest::settle();
    // The workspace loads its catalogue first; the tab's content is read once that is done.
    QTRY_VERIFY(!agenda.office.pbx().appointmentsBusy());
    workspace.redrawNow();
    auto *board = qobject_cast<AgendaBoard *>(workspace.tabContent());
    QVERIFY(board);
    QVERIFY(loaded(*board));
    board->forwardButton()->click();
    QVERIFY(loaded(*board));
    const QString moved = board->from();
    // Makes sure that the step had an effect, as the comparisons below would otherwise hold for a
    // board that was never moved.
    QVERIFY(moved != board->today());

    // A new publication of the catalogue keeps the board and its state.
    workspace.refresh();
    QTRY_VERIFY(!agenda.office.pbx().appointmentsBusy());
    appointmentstest::settle();
    workspace.redrawNow();
    // The same pointer means that the refresh did not rebuild the tab, which would have thrown
    // away the period the user had reached.
    QCOMPARE(workspace.tabContent(), board);
    QCOMPARE(board->from(), moved);

    // Leaving the tab and coming back makes a fresh board.
    workspace.setTab(AgendaTab::bookings);
    workspace.redrawNow();
    workspace.setTab(AgendaTab::agenda);
    workspace.redrawNow();
    // The earlier pointer is not used from here on, as its board may be gone. A new object could
    // also get the same address, so the start day, back at today, is what shows that the board is
    // new.
    auto *fresh = qobject_cast<AgendaBoard *>(workspace.tabContent());
    QVERIFY(fresh);
    QVERIFY(fresh->from() == fresh->today());
}

// Supplies main() with a QApplication and runs the class. The include after it is needed because a
// class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(AgendaBoardTest)
#include "tst_agendaboard.moc"
