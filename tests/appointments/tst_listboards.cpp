// The back office's list boards against the stand-in platform: the bookings board's two-week window and status
// filter, the priority board's waiting list and suggested slots, the patients board's search and file, and
// answers that overlap (the newest request wins, whatever order the answers come in). The computer's zone is
// set far from Bogota for the whole file: every day must still be a Bogota day.

#include "appointmentsfixture.h"

#include "app/frametimer.h"
#include "app/pbxtheme.h"
#include "app/picturetransition.h"
#include "app/themedlabel.h"
#include "app/webempty.h"
#include "appointments/appointmentsworkspace.h"
#include "appointments/bookingsboard.h"
#include "appointments/patientsboard.h"
#include "appointments/priorityboard.h"
#include "models/colombiatime.h"
#include "support/farzone.h"
#include "support/motioncount.h"
#include "wizard/wizkit.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace tarnel;
using namespace appointmentstest;
using tarnel::testing::ReplyGate;

namespace {

// Lays the name and the relocation mark over the fixture's booking. The start is passed on as
// plain text, so a test can also give one that is no instant.
QJsonObject booking(const QString &id, const QString &startsAt, const QString &status = QStringLiteral("scheduled"),
    const QString &patient = QStringLiteral("Lucía Gómez"), bool relocate = false)
{
    QJsonObject object = bookingJson(id, status, startsAt);
    object.insert("patientName", patient);
    object.insert("needsRelocation", relocate);
    return object;
}

QByteArray bookingList(const QJsonArray &bookings)
{
    return bytes(QJsonObject{{"bookings", bookings}});
}

// An absent slot is written as an explicit null; a test that needs the key missing removes it
// afterwards. The phone carries a country code and punctuation so that the contact line has
// something to tidy up.
QJsonObject priorityJson(const QString &id, const QString &status, const QJsonValue &slot = QJsonValue::Null,
    const QString &doctor = QStringLiteral("Dr. Mora"), const QString &note = QString())
{
    return {{"id", id}, {"patientName", "Pedro Díaz"}, {"document", "CC 77"}, {"phone", "+57 (300) 123-4567"},
        {"specialty", "Pediatría"}, {"doctorName", doctor}, {"site", "Sede Norte"}, {"dateFrom", "2025-03-03"},
        {"dateTo", "2025-03-09"}, {"note", note}, {"status", status}, {"slotStartsAt", slot}, {"slotDoctor", "Ana"},
        {"createdByName", "Ana Pérez"}, {"createdAt", "2025-03-01T13:00:00Z"}};
}

// The switch and the list are independent, so an answer can be turned off and still hold requests.
QByteArray priorityAnswer(bool enabled, const QJsonArray &requests)
{
    return bytes(QJsonObject{{"enabled", enabled}, {"requests", requests}});
}

// The last argument is the patient's own consent to SMS. Each phone has a separate flag, which
// stays true here, so a test can tell which of the two the file's pill reads.
QJsonObject patientJson(const QString &id, const QString &first, const QString &last,
    const QStringList &phones = {QStringLiteral("3001234567")}, const QString &birthDate = QString(), bool sms = true)
{
    QJsonArray list;
    for (const QString &phone : phones)
        list.append(QJsonObject{{"phone", phone}, {"sms", true}});
    return {{"id", id}, {"documentType", "CC"}, {"documentNumber", "1020"}, {"firstName", first}, {"lastName", last},
        {"sex", "F"}, {"birthDate", birthDate}, {"phones", list}, {"dataConsent", true}, {"smsConsent", sms},
        {"version", 1}};
}

QByteArray patientList(const QJsonArray &patients)
{
    return bytes(QJsonObject{{"patients", patients}});
}

// Takes the first label of that name in each row and an empty text where there is none, so the
// result has one entry per row and its positions match the rows.
QStringList texts(const QList<QWidget *> &rows, const QString &name)
{
    QStringList shown;
    for (const QWidget *row : rows)
        shown << labelTexts(row, name).value(0);
    return shown;
}

// Whether every row's day and time keep their digits in cells of one width.
bool steadyDayAndTime(const QList<QWidget *> &rows)
{
    for (const QWidget *row : rows) {
        for (const QString &name : {QStringLiteral("rowDay"), QStringLiteral("rowTime")}) {
            const auto *label = row->findChild<ThemedLabel *>(name);
            if (!label || !label->hasSteadyDigits())
                return false;
        }
    }
    // An empty list counts as a failure; otherwise a board that lost its rows would pass.
    return !rows.isEmpty();
}

// Gives the pills in the order they are found within the row, which bookingsRows() uses to check
// that the relocation pill stands before the status.
QStringList pills(const QWidget *row)
{
    QStringList shown;
    for (const WizPill *pill : row->findChildren<WizPill *>())
        shown << pill->text();
    return shown;
}

// A list of button pointers does not convert to a list of widget pointers, so the range is copied
// for the helpers that take widgets.
QList<QWidget *> widgets(const QList<QAbstractButton *> &buttons)
{
    return QList<QWidget *>(buttons.begin(), buttons.end());
}

// The current day in Bogota, which can differ from the computer's own day in the far zone this
// program runs in.
QString today()
{
    return ColombiaTime::day(QDateTime::currentDateTimeUtc());
}

} // namespace

// Each test builds its own Office and board. Functions ending in _data supply the rows for the
// test of the same name.
class ListBoardsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void bookingsFirstLoad();
    void bookingsWindow_data();
    void bookingsWindow();
    void bookingsStatusFilter_data();
    void bookingsStatusFilter();
    void bookingsRows();
    void bookingsFailures();
    void bookingsOverlap_data();
    void bookingsOverlap();

    void prioritySuggestedSlots_data();
    void prioritySuggestedSlots();
    void priorityPage_data();
    void priorityPage();
    void priorityAnswers_data();
    void priorityAnswers();
    void priorityNewScope();

    void patientsSearchText_data();
    void patientsSearchText();
    void patientsResults();
    void patientsFile();
    void patientsFileFailures();
    void patientsFileMoves();
    void patientsOverlap_data();
    void patientsOverlap();
    void patientsBusy();

    void workspaceBoards();
};

// Runs once before the tests. If the zone cannot be set, the failure here keeps Qt Test from
// running them, since their checks on Bogota days would mean little.
void ListBoardsTest::initTestCase()
{
    QVERIFY(tarnel::testing::useFarZone());
    PBXTheme::registerFont();
}

// ---- Bookings board ----

void ListBoardsTest::bookingsFirstLoad()
{
    Office office;
    // With the answer held back, the progress text can be read before the empty list replaces it.
    tarnel::testing::ReplyGate gate;
    office.server.route("GET", "/api/appointments/bookings", Reply::json(200, bookingList({})).heldBy(&gate));
    BookingsBoard board(office.pbx());
    // Lets pending events run, so a request sent by the constructor would show up in the count
    // below.
    appointmentstest::settle();
    // Nothing is asked before the board is on screen.
    QCOMPARE(office.server.requests().size(), 0);
    board.show();
    QVERIFY(office.server.waitForRequests(1));
    const Request request = office.server.requests().constFirst();
    QCOMPARE(request.path, QStringLiteral("/api/appointments/bookings"));
    QCOMPARE(request.queryValue("from"), today());
    // Both ends belong to the window, so two weeks are today and the thirteen days after it.
    QCOMPARE(request.queryValue("to"), ColombiaTime::day(ColombiaTime::addDays(13, QDateTime::currentDateTimeUtc())));
    // With no filter the key is left out altogether, not sent with an empty value.
    QVERIFY(!request.query.hasQueryItem("status"));
    QCOMPARE(board.from(), today());
    QCOMPARE(board.dayPicker()->date().toString(Qt::ISODate), today());
    appointmentstest::settle();
    QCOMPARE(board.placeholderText(), QStringLiteral("Consultando citas…"));
    gate.open();
    QTRY_VERIFY(board.list());
    appointmentstest::settle();
    QCOMPARE(board.placeholderText(), QStringLiteral("Sin citas en estas dos semanas"));
}

// The last day is the picked one plus 13: 25 January gives 7 February, and 20 February 2024 gives
// 4 March because that February has 29 days.
void ListBoardsTest::bookingsWindow_data()
{
    QTest::addColumn<QDate>("picked");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::newRow("inside a month") << QDate(2025, 3, 3) << "2025-03-03"
                                    << "2025-03-16";
    QTest::newRow("across a month") << QDate(2025, 1, 25) << "2025-01-25"
                                    << "2025-02-07";
    QTest::newRow("leap February") << QDate(2024, 2, 20) << "2024-02-20"
                                   << "2024-03-04";
    QTest::newRow("across a year") << QDate(2025, 12, 25) << "2025-12-25"
                                   << "2026-01-07";
    // Europe changes its clocks on 30 March 2025; Bogota does not, and neither do its days.
    QTest::newRow("over a clock change elsewhere") << QDate(2025, 3, 24) << "2025-03-24"
                                                   << "2025-04-06";
}

// Picking a day moves the whole window and loads it once; the first load, for today, is cleared
// from the log so that the counts concern the pick alone.
void ListBoardsTest::bookingsWindow()
{
    QFETCH(QDate, picked);
    QFETCH(QString, from);
    QFETCH(QString, to);
    Office office;
    office.server.route("GET", "/api/appointments/bookings", Reply::json(200, bookingList({})));
    BookingsBoard board(office.pbx());
    board.show();
    QVERIFY(office.server.waitForRequests(1));
    office.server.clearRequests();

    board.dayPicker()->setDate(picked);
    QVERIFY(office.server.waitForRequests(1));
    const Request request = office.server.requests().constFirst();
    QCOMPARE(board.from(), from);
    QCOMPARE(board.to(), to);
    // Compares the raw target, which also fixes the order of the parameters and rules out any
    // further one.
    QCOMPARE(request.target, QByteArray("/api/appointments/bookings?from=") + from.toLatin1() + "&to=" + to.toLatin1());
    // The same day again asks nothing.
    board.dayPicker()->setDate(picked);
    appointmentstest::settle();
    // The wait before this gives a second request time to show, and the count still stands at one.
    QCOMPARE(office.server.requests().size(), 1);
}

void ListBoardsTest::bookingsStatusFilter_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("status");
    QTest::newRow("all") << "Todos"
                         << "";
    QTest::newRow("scheduled") << "Agendada"
                               << "scheduled";
    QTest::newRow("confirmed") << "Confirmada"
                               << "confirmed";
    QTest::newRow("attended") << "Asistió"
                              << "attended";
    QTest::newRow("no show") << "No asistió"
                             << "no_show";
    QTest::newRow("cancelled") << "Cancelada"
                               << "cancelled";
    QTest::newRow("rescheduled") << "Reprogramada"
                                 << "rescheduled";
}

// Chooses a status as a user would and checks the request, the board's state and the caption
// shown.
void ListBoardsTest::bookingsStatusFilter()
{
    QFETCH(QString, label);
    QFETCH(QString, status);
    Office office;
    office.server.route("GET", "/api/appointments/bookings", Reply::json(200, bookingList({})));
    BookingsBoard board(office.pbx());
    board.show();
    QVERIFY(office.server.waitForRequests(1));
    QComboBox *picker = board.statusPicker();
    QStringList labels;
    for (int i = 0; i < picker->count(); ++i)
        labels << picker->itemText(i);
    QCOMPARE(
        labels, (QStringList{"Todos", "Agendada", "Confirmada", "Asistió", "No asistió", "Cancelada", "Reprogramada"}));

    // Another status first, so that every row (also "Todos") is a change.
    const int other
        = picker->findText(status == u"cancelled" ? QStringLiteral("Asistió") : QStringLiteral("Cancelada"));
    // Sends the signal by hand, because changing a combo box's index from code does not emit
    // activated().
    Q_EMIT picker->activated(other);
    // The log still holds the first load, so two requests mean that the change of status has been
    // asked for.
    QVERIFY(office.server.waitForRequests(2));
    office.server.clearRequests();

    const int index = picker->findText(label);
    QVERIFY(index >= 0);
    Q_EMIT picker->activated(index);
    QVERIFY(office.server.waitForRequests(1));
    const Request request = office.server.requests().constFirst();
    QCOMPARE(board.status(), status);
    QCOMPARE(request.query.hasQueryItem("status"), !status.isEmpty());
    QCOMPARE(request.queryValue("status"), status);
    QCOMPARE(request.queryValue("from"), today());
    appointmentstest::settle();
    // Emitting the signal does not move the selection by itself, so the caption must have been set
    // from the board's status.
    QCOMPARE(picker->currentText(), label);
}

// One answer covers sorting, Bogota times, pills and odd values: a start that is no instant, an
// unknown status and a name with markup in it.
void ListBoardsTest::bookingsRows()
{
    Office office;
    QJsonObject odd = booking("b5", "2025-03-21T15:00:00Z", "expired", "<b>Sara</b> Ríos");
    const QJsonArray answer{booking("b1", "2025-03-21T14:00:00Z", "confirmed", "Ana Uno"),
        booking("b2", "2025-03-20T14:00:00Z", "scheduled", "Beto Dos", true),
        booking("b3", "2025-03-21T14:00:00Z", "cancelled", "Caro Tres"), odd,
        booking("b4", "mañana", "no_show", "Dani Cuatro")};
    office.server.route("GET", "/api/appointments/bookings", Reply::json(200, bookingList(answer)));
    BookingsBoard board(office.pbx());
    board.show();
    QTRY_VERIFY(board.list());
    appointmentstest::settle();

    const QList<QWidget *> rows = board.rows();
    // Ascending by the start's text; equal starts keep the answer's order; an unreadable start sorts as text.
    QCOMPARE(
        texts(rows, "rowName"), (QStringList{"Beto Dos", "Ana Uno", "Caro Tres", "<b>Sara</b> Ríos", "Dani Cuatro"}));
    // Bogota times, whatever the computer's zone.
    QCOMPARE(texts(rows, "rowTime"), (QStringList{"09:00", "09:00", "09:00", "10:00", ""}));
    QVERIFY(steadyDayAndTime(rows));
    // The row with the unreadable start is still listed, with its day and time left empty.
    QCOMPARE(texts(rows, "rowDay").constLast(), QString());
    QVERIFY(texts(rows, "rowDay").constFirst().startsWith(QStringLiteral("jue 20 ")));
    QCOMPARE(
        texts(rows, "rowDetail").constFirst(), QStringLiteral("CC 123 · Medicina general · Dra. Ruiz · Sede Norte"));
    // The relocation mark is a pill of its own and stands before the status pill.
    QCOMPARE(pills(rows.at(0)), (QStringList{"Por reubicar", "Agendada"}));
    QCOMPARE(pills(rows.at(1)), QStringList{"Confirmada"});
    // A status the board does not know is shown by its code, in the muted colour checked below, so
    // the booking stays visible.
    QCOMPARE(pills(rows.at(3)), QStringList{"expired"});
    QCOMPARE(rows.at(0)->findChildren<WizPill *>().constFirst()->color(), PBXTheme::warn);
    QCOMPARE(rows.at(3)->findChildren<WizPill *>().constFirst()->color(), PBXTheme::muted);
    QCOMPARE(board.placeholderText(), QString());
    // Texts from the platform are never read as markup.
    for (const QLabel *label : board.findChildren<QLabel *>("rowName"))
        QCOMPARE(label->textFormat(), Qt::PlainText);
}

// Three steps on one board: a failure with nothing to show, a success that clears it, and a
// failure that must leave the loaded row in place.
void ListBoardsTest::bookingsFailures()
{
    Office office;
    office.server.route(
        "GET", "/api/appointments/bookings", Reply::json(500, QByteArray(R"({"error":"La agenda no responde."})")));
    BookingsBoard board(office.pbx());
    board.show();
    QTRY_COMPARE(board.error(), QStringLiteral("La agenda no responde."));
    appointmentstest::settle();
    // A first failure shows only its message.
    QCOMPARE(board.shownError(), QStringLiteral("La agenda no responde."));
    QCOMPARE(board.placeholderText(), QString());
    QVERIFY(board.rows().isEmpty());

    office.server.route(
        "GET", "/api/appointments/bookings", Reply::json(200, bookingList({booking("b1", "2025-03-20T14:00:00Z")})));
    // Changing the status starts a new load, which here serves as the retry after the failure.
    board.setStatus(QStringLiteral("confirmed"));
    QTRY_VERIFY(board.list());
    appointmentstest::settle();
    QCOMPARE(board.shownError(), QString());
    QCOMPARE(board.rows().size(), 1);

    // A failure after a success: the message over the rows it had.
    office.server.route(
        "GET", "/api/appointments/bookings", Reply::json(200, QByteArray(R"({"bookings":[{"id":"b9"}]})")));
    board.setStatus(QString());
    // The answer has status 200, but its booking holds nothing except an id, so it cannot be read
    // and counts as a failure.
    QTRY_VERIFY(!board.error().isEmpty());
    appointmentstest::settle();
    // The unreadable answer replaces nothing: the one row is still that of the earlier success.
    QCOMPARE(board.rows().size(), 1);
    QVERIFY(!board.shownError().isEmpty());
}

// The overtaken request once ends with a list and once with an error, since either could disturb
// what the board shows.
void ListBoardsTest::bookingsOverlap_data()
{
    QTest::addColumn<int>("lateStatus");
    QTest::newRow("late answer") << 200;
    QTest::newRow("late failure") << 500;
}

// Two requests are under way and their answers come back in reverse order. The board must show the
// one asked for last.
void ListBoardsTest::bookingsOverlap()
{
    QFETCH(int, lateStatus);
    Office office;
    ReplyGate gate;
    const QByteArray stale = lateStatus == 200
        ? bookingList({booking("old", "2025-03-20T14:00:00Z", "scheduled", "Vieja Respuesta")})
        : QByteArray(R"({"error":"Se agotó la espera."})");
    // Tells the two requests apart by the filter: the first load has no status and is held at the
    // gate, the filtered one is answered at once.
    office.server.route("GET", "/api/appointments/bookings", [&](const Request &request) {
        if (request.queryValue("status").isEmpty())
            return Reply::json(lateStatus, stale).heldBy(&gate);
        return Reply::json(200, bookingList({booking("new", "2025-03-21T14:00:00Z", "confirmed", "Nueva Respuesta")}));
    });
    BookingsBoard board(office.pbx());
    board.show();
    QVERIFY(office.server.waitForRequests(1));
    // The user filters before the first answer came: the filtered answer arrives first...
    board.setStatus(QStringLiteral("confirmed"));
    QTRY_VERIFY(board.list());
    appointmentstest::settle();
    QCOMPARE(texts(board.rows(), "rowName"), QStringList{"Nueva Respuesta"});
    // ...and the answer for the earlier choice, arriving last, changes nothing.
    gate.open();
    // The overtaken request still counts as pending until its answer has come, so zero proves that
    // the late answer was received before the checks below.
    QTRY_COMPARE(board.pendingLoads(), 0);
    appointmentstest::settle();
    QCOMPARE(texts(board.rows(), "rowName"), QStringList{"Nueva Respuesta"});
    // In the row with the late failure its message must not appear over the newer list.
    QCOMPARE(board.error(), QString());
    QCOMPARE(board.status(), QStringLiteral("confirmed"));
}

// ---- Priority board ----

void ListBoardsTest::prioritySuggestedSlots_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QJsonValue>("slot");
    QTest::addColumn<QString>("suggestion");
    QTest::addColumn<QString>("pill");
    QTest::addColumn<bool>("okColour");
    QTest::newRow("offered with a slot") << "offered" << QJsonValue("2025-03-05T14:30:00Z")
                                         << "Cupo sugerido: mié 5 mar 09:30 · Ana"
                                         << "Cupo sugerido" << true;
    // 22:30 in Bogota is already the next day in UTC and much later in the computer's zone.
    QTest::newRow("offered late at night")
        << "offered" << QJsonValue("2025-03-06T03:30:00Z") << "Cupo sugerido: mié 5 mar 22:30 · Ana"
        << "Cupo sugerido" << true;
    QTest::newRow("offered without a slot") << "offered" << QJsonValue() << ""
                                            << "Cupo sugerido" << true;
    QTest::newRow("waiting with a slot") << "waiting" << QJsonValue("2025-03-05T14:30:00Z") << ""
                                         << "En espera" << false;
    QTest::newRow("booked with a slot") << "booked" << QJsonValue("2025-03-05T14:30:00Z") << ""
                                        << "Agendada" << false;
    QTest::newRow("closed") << "closed" << QJsonValue() << ""
                            << "Cerrada" << false;
    QTest::newRow("unknown status") << "expired" << QJsonValue("2025-03-05T14:30:00Z") << ""
                                    << "expired" << false;
}

// Loads a single request and compares its suggestion line, its pill and the pill's colour.
void ListBoardsTest::prioritySuggestedSlots()
{
    QFETCH(QString, status);
    QFETCH(QJsonValue, slot);
    QFETCH(QString, suggestion);
    QFETCH(QString, pill);
    QFETCH(bool, okColour);
    Office office;
    QJsonObject request = priorityJson("r1", status, slot);
    if (slot.isUndefined())
        request.remove("slotStartsAt");
    office.server.route("GET", "/api/appointments/priority", Reply::json(200, priorityAnswer(true, {request})));
    PriorityBoard board(office.pbx());
    board.show();
    QTRY_VERIFY(board.page());
    appointmentstest::settle();
    QCOMPARE(board.rows().size(), 1);
    const QWidget *row = board.rows().constFirst();
    // A row without that label also yields an empty text, so the rows expecting no suggestion
    // accept a missing label as well as an empty one.
    QCOMPARE(labelTexts(row, "rowSuggestion").value(0), suggestion);
    QCOMPARE(pills(row), QStringList{pill});
    const ThemeColor &colour = row->findChildren<WizPill *>().constFirst()->color();
    // An offered slot has the ok colour and a waiting request the warning colour; booked, closed
    // and unknown statuses are muted.
    QCOMPARE(colour, okColour ? PBXTheme::ok : (status == u"waiting" ? PBXTheme::warn : PBXTheme::muted));
}

// Being switched off decides the placeholder even when requests exist, while an empty list has a
// text of its own when the feature is on.
void ListBoardsTest::priorityPage_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("placeholder");
    QTest::addColumn<QString>("symbol");
    QTest::newRow("off, nobody") << false << 0 << "Las citas prioritarias están apagadas"
                                 << "bolt.slash";
    QTest::newRow("off, with requests") << false << 3 << "Las citas prioritarias están apagadas"
                                        << "bolt.slash";
    QTest::newRow("on, nobody") << true << 0 << "Nadie en espera"
                                << "list.number";
    QTest::newRow("on, with requests") << true << 3 << ""
                                       << "";
}

// Checks the placeholder, its symbol and the rows together. With the feature off and three
// requests sent, both the notice and the three rows are on the page.
void ListBoardsTest::priorityPage()
{
    QFETCH(bool, enabled);
    QFETCH(int, requests);
    QFETCH(QString, placeholder);
    QFETCH(QString, symbol);
    Office office;
    // The first entries are sent, as many as the row asks for. The second one has a note and no
    // doctor, to show how the lines cope with a missing part.
    const QJsonArray list = QJsonArray{priorityJson("r1", "booked"),
        priorityJson("r2", "waiting", QJsonValue::Null, QString(), QStringLiteral("Prefiere tardes")),
        priorityJson("r3", "offered", "2025-03-05T14:30:00Z")};
    QJsonArray sent;
    for (int i = 0; i < requests; ++i)
        sent.append(list.at(i));
    office.server.route("GET", "/api/appointments/priority", Reply::json(200, priorityAnswer(enabled, sent)));
    PriorityBoard board(office.pbx());
    board.show();
    appointmentstest::settle();
    QCOMPARE(board.placeholderText(), QStringLiteral("Consultando lista…"));
    QTRY_VERIFY(board.page());
    appointmentstest::settle();
    QCOMPARE(board.placeholderText(), placeholder);
    const QList<WebEmpty *> empties = board.findChildren<WebEmpty *>();
    // The notice widget exists only while there is something to say; with requests and the feature
    // on there must be none, not an empty one.
    QCOMPARE(empties.size(), symbol.isEmpty() ? 0 : 1);
    if (!symbol.isEmpty())
        QCOMPARE(empties.constFirst()->icon(), symbol);
    const QList<QWidget *> rows = board.rows();
    QCOMPARE(rows.size(), requests);
    if (requests == 0)
        return;
    QStringList turns;
    for (const QWidget *row : rows)
        turns << row->findChild<QWidget *>("turn")->accessibleName();
    // The turn is the place in the answer, whatever the status: the first request keeps number 1
    // although it is already booked.
    QCOMPARE(turns, (QStringList{"1", "2", "3"}));
    // The phone +57 (300) 123-4567 is shown as 300 123 4567. Where there is no doctor the part is
    // dropped together with its separator.
    QCOMPARE(texts(rows, "rowContact"),
        (QStringList{"CC 77 · 300 123 4567 · Pediatría · Dr. Mora", "CC 77 · 300 123 4567 · Pediatría",
            "CC 77 · 300 123 4567 · Pediatría · Dr. Mora"}));
    // The note follows the period when there is one, and otherwise no separator is left behind.
    QCOMPARE(texts(rows, "rowPeriod"),
        (QStringList{"Del 2025-03-03 al 2025-03-09", "Del 2025-03-03 al 2025-03-09 · Prefiere tardes",
            "Del 2025-03-03 al 2025-03-09"}));
}

// The creation time is required and the phone must be a text, while the slot may be null or
// missing. A bare JSON null is neither an error nor a page.
void ListBoardsTest::priorityAnswers_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<bool>("page");
    QJsonObject noCreatedAt = priorityJson("r1", "waiting");
    noCreatedAt.remove("createdAt");
    QJsonObject noSlot = priorityJson("r1", "waiting");
    noSlot.remove("slotStartsAt");
    QJsonObject numberPhone = priorityJson("r1", "waiting");
    numberPhone.insert("phone", 3001234567.0);
    QTest::newRow("without createdAt") << priorityAnswer(true, {noCreatedAt}) << true << false;
    QTest::newRow("phone not a text") << priorityAnswer(true, {numberPhone}) << true << false;
    QTest::newRow("without slotStartsAt") << priorityAnswer(true, {noSlot}) << false << true;
    QTest::newRow("null slotStartsAt") << priorityAnswer(true, {priorityJson("r1", "waiting")}) << false << true;
    QTest::newRow("JSON null") << QByteArray("null") << false << false;
}

void ListBoardsTest::priorityAnswers()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, fails);
    QFETCH(bool, page);
    Office office;
    office.server.route("GET", "/api/appointments/priority", Reply::json(200, body));
    PriorityBoard board(office.pbx());
    board.show();
    QVERIFY(office.server.waitForRequests(1));
    // For the null answer neither an error nor a page ever appears, so the end of the load is what
    // can be waited for.
    QTRY_COMPARE(board.pendingLoads(), 0);
    appointmentstest::settle();
    QCOMPARE(!board.error().isEmpty(), fails);
    QCOMPARE(board.page().has_value(), page);
    appointmentstest::settle();
    // No partial list; a null answer keeps the progress line.
    QCOMPARE(board.rows().size(), page ? 1 : 0);
    if (!fails && !page)
        QCOMPARE(board.placeholderText(), QStringLiteral("Consultando lista…"));
    if (fails)
        QCOMPARE(board.placeholderText(), QString());
}

// The board has loaded an empty list for one user when another signs in, and it must ask again by
// itself, with no call from the test.
void ListBoardsTest::priorityNewScope()
{
    Office office;
    office.server.route("GET", "/api/appointments/priority", Reply::json(200, priorityAnswer(true, {})));
    PriorityBoard board(office.pbx());
    appointmentstest::settle();
    QCOMPARE(office.server.requests().size(), 0);
    board.show();
    QTRY_VERIFY(board.page());
    QCOMPARE(office.server.requests("GET", "/api/appointments/priority").size(), 1);

    // Another user on the same platform: the list is asked for again and replaces the other session's.
    office.server.route(
        "GET", "/api/appointments/priority", Reply::json(200, priorityAnswer(true, {priorityJson("r1", "waiting")})));
    office.signInAs(QStringLiteral("u2"));
    QTRY_COMPARE(board.rows().size(), 1);
    // A lower bound: at least one new request must follow the sign-in, but the exact number is
    // left open.
    QVERIFY(office.server.requests("GET", "/api/appointments/priority").size() >= 2);
}

// ---- Patients board ----

void ListBoardsTest::patientsSearchText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QByteArray>("query");
    QTest::newRow("one letter in blanks") << " a " << false << QByteArray();
    QTest::newRow("one accented letter, decomposed") << QString::fromUtf8("e\u0301") << false << QByteArray();
    QTest::newRow("two letters") << "ab" << true << QByteArray("ab");
    QTest::newRow("a letter and a digit") << "a1" << true << QByteArray("a1");
    QTest::newRow("a tab before") << "\tab" << true << QByteArray("ab");
    QTest::newRow("no-break blanks around") << QString::fromUtf8("\u00a0ab\u2003") << true << QByteArray("ab");
    QTest::newRow("a line break counts") << "a\n" << true << QByteArray("a%0A");
    QTest::newRow("accents and a blank") << QStringLiteral(" José Pérez ") << true
                                         << QByteArray("Jos%C3%A9%20P%C3%A9rez");
    // Encoded as %2D; the network layer writes the unreserved hyphen back as itself, which means the same.
    QTest::newRow("hyphen") << "ana-maria" << true << QByteArray("ana-maria");
    QTest::newRow("plus and ampersand") << "+57&x=1" << true << QByteArray("%2B57%26x%3D1");
}

// Searches with the Return key, because it reaches the board without going through the button and
// so has to respect the minimum length on its own.
void ListBoardsTest::patientsSearchText()
{
    QFETCH(QString, typed);
    QFETCH(bool, enabled);
    QFETCH(QByteArray, query);
    Office office;
    office.server.route("GET", "/api/appointments/patients", Reply::json(200, patientList({})));
    PatientsBoard board(office.pbx());
    board.show();
    appointmentstest::settle();
    QCOMPARE(board.placeholderText(), QStringLiteral("Busca un paciente"));
    QCOMPARE(office.server.requests().size(), 0);

    board.setQuery(typed);
    appointmentstest::settle();
    // The field keeps the text as typed; trimming affects what is counted and sent, not what is
    // shown.
    QCOMPARE(board.searchField()->text(), typed);
    QCOMPARE(board.searchButton()->isEnabled(), enabled);
    QTest::keyClick(board.searchField(), Qt::Key_Return);
    if (!enabled) {
        appointmentstest::settle();
        // Time for a wrongly sent request to arrive before the log is found empty.
        QTest::qWait(50);
        QCOMPARE(office.server.requests().size(), 0);
        QVERIFY(!board.isBusy());
        return;
    }
    QVERIFY(office.server.waitForRequests(1));
    const Request request = office.server.requests().constFirst();
    // Compares the encoded target, since the decoded value alone would not show whether plus and
    // ampersand were escaped.
    QCOMPARE(request.target, QByteArray("/api/appointments/patients?q=") + query);
    QCOMPARE(request.queryValue("q"), QUrl::fromPercentEncoding(query));
    QCOMPARE(
        PatientsBoard::searchPath(QStringLiteral("ana-maria")), QStringLiteral("/appointments/patients?q=ana%2Dmaria"));
    QTRY_VERIFY(board.results());
    appointmentstest::settle();
    QCOMPARE(board.placeholderText(), QStringLiteral("Sin resultados"));
}

// Checks how names and phones are put together in a result, then what remains on screen through a
// failed search and the one after it.
void ListBoardsTest::patientsResults()
{
    Office office;
    office.server.route("GET", "/api/appointments/patients",
        Reply::json(200,
            patientList({patientJson("p1", "Lucía", "Gómez", {"+57 300 123 4567", "6015550000"}),
                patientJson("p2", "", "Sin Teléfono", {}), patientJson("p3", "Siete", "", {"5550000"})})));
    PatientsBoard board(office.pbx());
    board.show();
    board.setQuery(QStringLiteral("go"));
    board.search();
    QTRY_VERIFY(board.results());
    appointmentstest::settle();
    const QList<QWidget *> rows = widgets(board.resultRows());
    QCOMPARE(texts(rows, "rowName"), (QStringList{"Lucía Gómez", "Sin Teléfono", "Siete"}));
    // The first phone is the one shown, without its country code. A patient with no phone has just
    // the document, and a seven-digit number is left ungrouped.
    QCOMPARE(texts(rows, "rowDetail"), (QStringList{"CC 1020 · 300 123 4567", "CC 1020", "CC 1020 · 5550000"}));
    QCOMPARE(rows.constFirst()->findChild<WizAvatar *>()->initials(), QStringLiteral("LG"));
    QCOMPARE(board.placeholderText(), QString());

    // A failed search after a successful one: the message over the old list, cleared by the next search.
    office.server.route(
        "GET", "/api/appointments/patients", Reply::json(503, QByteArray(R"({"error":"Servicio en pausa."})")));
    board.search();
    QTRY_VERIFY(!board.error().isEmpty());
    appointmentstest::settle();
    QCOMPARE(board.shownError(), QStringLiteral("Servicio en pausa."));
    QCOMPARE(board.resultRows().size(), 3);
    // Holds the new search, so the state between sending and answering can be seen: the message is
    // already gone while the old rows stay.
    tarnel::testing::ReplyGate gate;
    office.server.route("GET", "/api/appointments/patients", Reply::json(200, patientList({})).heldBy(&gate));
    board.search();
    appointmentstest::settle();
    QCOMPARE(board.shownError(), QString());
    QCOMPARE(board.resultRows().size(), 3);
    // Lets the held answer through and waits for it, so that no search is still under way when the
    // board is destroyed.
    gate.open();
    QTRY_VERIFY(!board.isBusy());
}

// Goes from a typed search to a patient's file and back. The id contains a slash and a blank,
// which have to travel as part of one path segment.
void ListBoardsTest::patientsFile()
{
    Office office;
    office.server.route(
        "GET", "/api/appointments/patients", Reply::json(200, patientList({patientJson("p/1 x", "Lucía", "Gómez")})));
    // The file's patient differs from the row's copy: the file shows the platform's file.
    const QJsonObject patient = patientJson("p/1 x", "Lucía María", "Gómez", {"300-123-4567"}, "1990-07-04", false);
    // The file lists the newest first, the reverse of the bookings board: b2 of March, b4 of
    // February, then b1 and b3, which start at the same moment in January.
    const QJsonArray bookings{booking("b1", "2025-01-10T14:00:00Z", "attended"),
        booking("b2", "2025-03-20T14:00:00Z", "scheduled"), booking("b3", "2025-01-10T14:00:00Z", "unknown_code"),
        booking("b4", "2025-02-01T20:30:00Z", "cancelled")};
    office.server.route("GET", "/api/appointments/patients/p/1 x",
        Reply::json(200, bytes(QJsonObject{{"patient", patient}, {"bookings", bookings}})));
    PatientsBoard board(office.pbx());
    board.show();
    // Typed into the field and sent with Return.
    QTest::keyClicks(board.searchField(), QStringLiteral("lucia"));
    QCOMPARE(board.query(), QStringLiteral("lucia"));
    QTest::keyClick(board.searchField(), Qt::Key_Return);
    QTRY_VERIFY(board.results());
    appointmentstest::settle();
    office.server.clearRequests();

    QTest::mouseClick(board.resultRows().constFirst(), Qt::LeftButton);
    QTRY_VERIFY(board.opened());
    appointmentstest::settle();
    // The slash is sent as %2F; left as it is, it would split the id into two segments and ask for
    // a different path.
    QCOMPARE(office.server.requests().constFirst().target, QByteArray("/api/appointments/patients/p%2F1%20x"));
    QVERIFY(board.showsFile());
    QCOMPARE(labelTexts(&board, "fileName"), QStringList{"Lucía María Gómez"});
    // The phone and the birth date come from the file's answer. Neither was in the row's copy in
    // this form, so the text cannot have been built from the search result.
    QCOMPARE(labelTexts(&board, "fileIdentity"), QStringList{"CC 1020 · nació el 1990-07-04 · 300 123 4567"});
    // The patient's own consent decides the pill: it says no SMS although the phone's flag is
    // true.
    QCOMPARE(pills(board.findChild<QWidget *>("fileHeader")), QStringList{"Sin SMS"});
    // Every booking, newest first; equal starts keep the answer's order.
    const QList<QWidget *> rows = board.fileRows();
    QCOMPARE(rows.size(), 4);
    QStringList statuses;
    for (const QWidget *row : rows)
        statuses << pills(row).value(0);
    QCOMPARE(statuses, (QStringList{"Agendada", "Cancelada", "Asistió", "unknown_code"}));
    // 20:30Z on 1 February is 15:30 in Bogota; the other three bookings start at 14:00Z.
    QCOMPARE(texts(rows, "rowTime"), (QStringList{"09:00", "15:30", "09:00", "09:00"}));
    QVERIFY(steadyDayAndTime(rows));
    // Unlike on the bookings board, the line leaves out the document, which the file's header
    // already shows.
    QCOMPARE(texts(rows, "rowDetail").constFirst(), QStringLiteral("Medicina general · Dra. Ruiz · Sede Norte"));

    // Back: the search as it was.
    board.backButton()->click();
    appointmentstest::settle();
    QVERIFY(!board.showsFile());
    QCOMPARE(board.query(), QStringLiteral("lucia"));
    QCOMPARE(board.searchField()->text(), QStringLiteral("lucia"));
    QCOMPARE(board.resultRows().size(), 1);
}

// Opening a file and going back fade from one view to the other; a new search in place does not, and nothing of
// a motion is left at rest.
void ListBoardsTest::patientsFileMoves()
{
    // Asks for motion explicitly, because the counts below expect each change of view to be
    // animated.
    PBXTheme::setReduceMotion(false);
    Office office;
    office.server.route(
        "GET", "/api/appointments/patients", Reply::json(200, patientList({patientJson("p1", "Lucía", "Gómez")})));
    office.server.route("GET", "/api/appointments/patients/p1",
        Reply::json(
            200, bytes(QJsonObject{{"patient", patientJson("p1", "Lucía", "Gómez")}, {"bookings", QJsonArray{}}})));
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *board = new PatientsBoard(office.pbx(), &window);
    column->addWidget(board);
    window.resize(900, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    tarnel::testing::MotionCount motions;
    motions.watch(&window);
    // Three signs together mean rest: no picture transition under way, no graphics effect left on
    // the board and no smooth frame timer running.
    const auto atRest = [&] {
        QTRY_COMPARE(PictureTransition::running(), 0);
        QCOMPARE(board->graphicsEffect(), nullptr);
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
    };

    board->setQuery(QStringLiteral("lucia"));
    board->search();
    QTRY_VERIFY(board->results());
    appointmentstest::settle();
    atRest();
    // The results replaced the empty page within the same view, so no motion may have been
    // started.
    QCOMPARE(motions.count(), 0);

    QTest::mouseClick(board->resultRows().constFirst(), Qt::LeftButton);
    QTRY_VERIFY(board->showsFile());
    // The count runs over the whole test: one after opening the file and two after coming back.
    QCOMPARE(motions.count(), 1);
    atRest();
    QVERIFY(board->showsFile());

    board->backButton()->click();
    QTRY_VERIFY(!board->showsFile());
    QCOMPARE(motions.count(), 2);
    atRest();
    QCOMPARE(board->resultRows().size(), 1);
}

void ListBoardsTest::patientsFileFailures()
{
    Office office;
    office.server.route(
        "GET", "/api/appointments/patients", Reply::json(200, patientList({patientJson("p1", "Lucía", "Gómez")})));
    const QJsonObject patient = patientJson("p1", "Lucía", "Gómez", {}, QString(), true);
    // This answer lacks the bookings key altogether. That is an error, unlike the empty list used
    // further down, which opens a file without appointments.
    office.server.route(
        "GET", "/api/appointments/patients/p1", Reply::json(200, bytes(QJsonObject{{"patient", patient}})));
    PatientsBoard board(office.pbx());
    board.show();
    board.setQuery(QStringLiteral("lucia"));
    board.search();
    QTRY_VERIFY(board.results());
    appointmentstest::settle();

    // A file without its bookings fails and the search stays.
    board.resultRows().constFirst()->click();
    QTRY_VERIFY(!board.error().isEmpty());
    appointmentstest::settle();
    // Neither the data nor the view may have changed: a file that cannot be read leaves the search
    // results on screen.
    QVERIFY(!board.opened());
    QVERIFY(!board.showsFile());
    QCOMPARE(board.shownError(), board.error());
    const QString message = board.error();

    // An empty list of bookings opens the file; the earlier message is still there on the way back.
    office.server.route("GET", "/api/appointments/patients/p1",
        Reply::json(200, bytes(QJsonObject{{"patient", patient}, {"bookings", QJsonArray()}})));
    board.resultRows().constFirst()->click();
    QTRY_VERIFY(board.opened());
    appointmentstest::settle();
    QCOMPARE(board.placeholderText(), QStringLiteral("Sin citas"));
    QVERIFY(board.fileRows().isEmpty());
    // Without a phone or a birth date only the document remains, with no stray separators.
    QCOMPARE(labelTexts(&board, "fileIdentity"), QStringList{"CC 1020"});
    QCOMPARE(pills(board.findChild<QWidget *>("fileHeader")), QStringList{"Autoriza SMS"});
    board.closeFile();
    appointmentstest::settle();
    // Opening a file does not clear the message of the search view, so it is shown again once the
    // file is closed.
    QCOMPARE(board.shownError(), message);
}

// The first action is held by the platform and the second overtakes it. Files and searches are
// also crossed, because a late file must not open over a newer search.
void ListBoardsTest::patientsOverlap_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("lateStatus");
    QTest::newRow("search overtaken by a search") << "search"
                                                  << "search" << 200;
    QTest::newRow("search overtaken, failing late") << "search"
                                                    << "search" << 500;
    QTest::newRow("file overtaken by a file") << "open"
                                              << "open" << 200;
    QTest::newRow("file overtaken, failing late") << "open"
                                                  << "open" << 500;
    QTest::newRow("file overtaken by a search") << "open"
                                                << "search" << 200;
}

// A first search, answered at once, provides two rows. The older action is then sent and held, the
// newer one completes, and the held answer is let through last.
void ListBoardsTest::patientsOverlap()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, lateStatus);
    Office office;
    ReplyGate gate;
    const QByteArray failure(R"({"error":"Respuesta tardía."})");
    // Only the search for "vieja" waits at the gate; the other searches get the two patients whose
    // rows are clicked below.
    office.server.route("GET", "/api/appointments/patients", [&](const Request &request) {
        if (request.queryValue("q") == u"vieja")
            return Reply::json(
                lateStatus, lateStatus == 200 ? patientList({patientJson("old", "Vieja", "Lista")}) : failure)
                .heldBy(&gate);
        return Reply::json(200, patientList({patientJson("p1", "Ana", "Nueva"), patientJson("p2", "Beto", "Nuevo")}));
    });
    const auto file = [](const QString &id, const QString &name) {
        return bytes(QJsonObject{{"patient", patientJson(id, name, "Archivo")}, {"bookings", QJsonArray()}});
    };
    // Opening the first patient is the slow request and opening the second the quick one, so the
    // order of the clicks decides which answer comes late.
    office.server.route("GET", "/api/appointments/patients/p1",
        Reply::json(lateStatus, lateStatus == 200 ? file("p1", "Viejo") : failure).heldBy(&gate));
    office.server.route("GET", "/api/appointments/patients/p2", Reply::json(200, file("p2", "Nuevo")));

    PatientsBoard board(office.pbx());
    board.show();
    board.setQuery(QStringLiteral("nueva"));
    board.search();
    QTRY_COMPARE(board.resultRows().size(), 2);
    QVERIFY(!board.isBusy());

    // The older request, held by the platform.
    if (first == u"search") {
        board.setQuery(QStringLiteral("vieja"));
        board.search();
    } else {
        board.resultRows().at(0)->click();
    }
    // The log was not cleared, so the second request is the held one. Waiting for it makes sure it
    // was really sent before the newer action starts.
    QVERIFY(office.server.waitForRequests(2));
    // The newer one, answered at once: it is what the board shows.
    if (second == u"search") {
        board.setQuery(QStringLiteral("nueva otra vez"));
        board.search();
        QVERIFY(office.server.waitForRequests(3));
        QTRY_VERIFY(!board.isBusy());
        appointmentstest::settle();
        QCOMPARE(texts(widgets(board.resultRows()), "rowName"), (QStringList{"Ana Nueva", "Beto Nuevo"}));
    } else {
        board.resultRows().at(1)->click();
        QTRY_VERIFY(board.opened());
        QCOMPARE(board.opened()->patient.id, QStringLiteral("p2"));
    }
    // The overtaken request is still pending, yet the board is not busy: the busy state follows
    // the newest request and would otherwise block the search button for an answer nobody needs.
    QCOMPARE(board.pendingRequests(), 1);
    QVERIFY(!board.isBusy());

    // The older answer arrives last and changes nothing.
    gate.open();
    // Once nothing is pending the late answer has been dealt with, so the checks that follow see
    // its effect if it had any.
    QTRY_COMPARE(board.pendingRequests(), 0);
    appointmentstest::settle();
    QCOMPARE(board.error(), QString());
    QVERIFY(!board.isBusy());
    if (second == u"search") {
        QCOMPARE(texts(widgets(board.resultRows()), "rowName"), (QStringList{"Ana Nueva", "Beto Nuevo"}));
        // In the crossed row the held answer is a file; arriving after the newer search, it must
        // not take over the view.
        QCOMPARE(board.showsFile(), false);
    } else {
        QVERIFY(board.showsFile());
        QCOMPARE(board.opened()->patient.firstName, QStringLiteral("Nuevo"));
        QCOMPARE(labelTexts(&board, "fileName"), QStringList{"Nuevo Archivo"});
    }
    if (first == u"search" && second == u"open") {
        QCOMPARE(board.results()->constFirst().name(),
            lateStatus == 200 ? QStringLiteral("Vieja Lista") : QStringLiteral("Ana Nueva"));
    }
}

// The search and the file each have their own gate, so the busy state can be examined for one and
// then for the other.
void ListBoardsTest::patientsBusy()
{
    Office office;
    ReplyGate searchGate;
    ReplyGate fileGate;
    office.server.route("GET", "/api/appointments/patients",
        Reply::json(200, patientList({patientJson("p1", "Lucía", "Gómez")})).heldBy(&searchGate));
    office.server.route("GET", "/api/appointments/patients/p1",
        Reply::json(
            200, bytes(QJsonObject{{"patient", patientJson("p1", "Lucía", "Gómez")}, {"bookings", QJsonArray()}}))
            .heldBy(&fileGate));
    PatientsBoard board(office.pbx());
    board.show();
    board.setQuery(QStringLiteral("lucia"));
    board.search();
    appointmentstest::settle();
    QVERIFY(board.isBusy());
    QCOMPARE(board.searchButton()->text(), QStringLiteral("Buscando…"));
    QVERIFY(!board.searchButton()->isEnabled());
    searchGate.open();
    QTRY_VERIFY(!board.isBusy());
    appointmentstest::settle();
    QCOMPARE(board.searchButton()->text(), QStringLiteral("Buscar"));
    QVERIFY(board.searchButton()->isEnabled());

    board.resultRows().constFirst()->click();
    appointmentstest::settle();
    QVERIFY(board.isBusy());
    // Opening a file also counts as busy, so the search button shows the same caption and is
    // disabled, although no search is running.
    QCOMPARE(board.searchButton()->text(), QStringLiteral("Buscando…"));
    QVERIFY(!board.searchButton()->isEnabled());
    // Rows stay pressable meanwhile.
    QVERIFY(board.resultRows().constFirst()->isEnabled());
    fileGate.open();
    QTRY_VERIFY(board.opened());
    QVERIFY(!board.isBusy());
}

// ---- In the workspace ----

void ListBoardsTest::workspaceBoards()
{
    Office office;
    office.server.route("GET", "/api/appointments/bookings", Reply::json(200, bookingList({})));
    office.server.route("GET", "/api/appointments/priority", Reply::json(200, priorityAnswer(true, {})));
    AppointmentsWorkspace workspace(office.model(), office.pbx());
    workspace.resize(1000, 640);
    workspace.show();
    appointmentstest::settle();
    QTRY_VERIFY(!office.pbx().appointmentsBusy());

    workspace.setTab(AgendaTab::patients);
    appointmentstest::settle();
    // The cast gives null for another type, so this checks which board the tab has created.
    QVERIFY(qobject_cast<PatientsBoard *>(workspace.tabContent()));
    workspace.setTab(AgendaTab::priority);
    appointmentstest::settle();
    QVERIFY(qobject_cast<PriorityBoard *>(workspace.tabContent()));
    // The line above has already confirmed the type, so the static cast is sound here.
    QTRY_VERIFY(static_cast<PriorityBoard *>(workspace.tabContent())->page());

    workspace.setTab(AgendaTab::bookings);
    appointmentstest::settle();
    auto *board = qobject_cast<BookingsBoard *>(workspace.tabContent());
    QVERIFY(board);
    QTRY_VERIFY(board->list());
    // A filter other than the default is needed to tell a board that was kept from one that was
    // made anew.
    board->setStatus(QStringLiteral("confirmed"));
    QTRY_COMPARE(board->pendingLoads(), 0);
    office.server.clearRequests();

    // "Actualizar" loads the back office and the board on screen again, keeping the board and its choices.
    workspace.refreshButton()->click();
    QTRY_VERIFY(office.loads() == 1 && !office.pbx().appointmentsBusy());
    QTRY_COMPARE(board->pendingLoads(), 0);
    appointmentstest::settle();
    // The same pointer: refreshing reloads the board in place and does not build another, which is
    // why its filter survives.
    QCOMPARE(workspace.tabContent(), board);
    QCOMPARE(board->status(), QStringLiteral("confirmed"));
    const QList<Request> reloaded = office.server.requests("GET", "/api/appointments/bookings");
    // One request, not two: the back office's reload and the board's own must not both ask for the
    // bookings.
    QCOMPARE(reloaded.size(), 1);
    QCOMPARE(reloaded.constFirst().queryValue("status"), QStringLiteral("confirmed"));

    // Another tab and back: a fresh board with today and every status, which loads again.
    workspace.setTab(AgendaTab::patients);
    appointmentstest::settle();
    workspace.setTab(AgendaTab::bookings);
    appointmentstest::settle();
    auto *fresh = qobject_cast<BookingsBoard *>(workspace.tabContent());
    QVERIFY(fresh);
    // The earlier filter was "confirmed", so an empty status shows that the tab did not bring back
    // the old board or its choices.
    QCOMPARE(fresh->status(), QString());
    QCOMPARE(fresh->from(), today());
    QVERIFY(office.server.waitForRequests(2));
    // The log was not cleared after the refresh, so the two requests are the reload and the first
    // load of the fresh board.
    QTRY_COMPARE(office.server.requests("GET", "/api/appointments/bookings").size(), 2);
}

QTEST_MAIN(ListBoardsTest)
#include "tst_listboards.moc"
