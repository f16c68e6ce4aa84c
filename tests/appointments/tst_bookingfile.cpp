// The booking file records, the panel's texts built from them and the rules of the booking actions.

#include "appointmentsfixture.h"

#include <QTest>

using namespace tarnel;
using namespace appointmentstest;

// Checks how a booking answer is decoded and which texts, actions, request bodies and ids are
// derived from it, with no server or widget involved. Most checks come as a pair of slots: Qt Test
// runs the slot ending in _data first, and its partner then runs once per row and reads the
// columns by name. The column names and types must therefore stay the same on both sides of a
// pair. Inputs are mostly built by the fixture's JSON helpers, and expected texts are written out
// so that a change of wording shows up here.
class BookingFileTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decodes_data();
    void decodes();
    void eventLabels();
    void eventTitles_data();
    void eventTitles();
    void banner_data();
    void banner();
    void facts();
    void reminders_data();
    void reminders();
    void offeredActions_data();
    void offeredActions();
    void changeBodyAndPath();
    void agendaTabs();
    void listTexts();
};

void BookingFileTest::decodes_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("decodes");
    // The booking part is valid here, so a row built with the helper below can only fail because
    // of its lists.
    const QByteArray booking = bytes(bookingJson("b1"));
    // Splices raw JSON text instead of building objects, so a row controls exactly whether a key
    // is absent, null or empty.
    const auto file = [&](const QByteArray &events, const QByteArray &reminders) {
        return QByteArray("{\"booking\":") + booking + ",\"events\":" + events + ",\"reminders\":" + reminders + "}";
    };
    QTest::newRow("empty lists") << file("[]", "[]") << true;
    QTest::newRow("reminder without detail")
        << file("[]", R"([{"kind":"confirmation","dueAt":"x","status":"sent"}])") << true;
    // A reminder's detail is optional: a missing key and an explicit null both decode. Its status
    // is not, as the next row shows.
    QTest::newRow("reminder detail null")
        << file("[]", R"([{"kind":"k","dueAt":"x","status":"s","detail":null}])") << true;
    QTest::newRow("reminder without status") << file("[]", R"([{"kind":"k","dueAt":"x"}])") << false;
    // Unlike a reminder's, an event's detail is required. Missing and null are both refused, while
    // the empty string in the "extra keys" row is accepted.
    QTest::newRow("event detail missing") << file(R"([{"at":"x","actorName":"a","action":"booked"}])", "[]") << false;
    QTest::newRow("event detail null") << file(R"([{"at":"x","actorName":"a","action":"booked","detail":null}])", "[]")
                                       << false;
    // The unknown "id" key is ignored, so the platform can add fields without breaking the
    // decoding.
    QTest::newRow("extra keys") << file(R"([{"id":9,"at":"x","actorName":"a","action":"booked","detail":""}])", "[]")
                                << true;
    QTest::newRow("booking without version")
        << QByteArray(R"({"booking":{"id":"b1"},"events":[],"reminders":[]})") << false;
    // A missing list is an error and is not read as an empty one.
    QTest::newRow("events missing") << QByteArray("{\"booking\":") + booking + ",\"reminders\":[]}" << false;
}

void BookingFileTest::decodes()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, decodes);
    // Only DecodeError counts as a refusal; any other exception escapes the slot. The comparison
    // after the block covers both directions, so a bad answer that decodes also fails its row.
    bool ok = true;
    try {
        const BookingFile file = json::decode<BookingFile>(answer);
        QCOMPARE(file.booking.id, QStringLiteral("b1"));
    } catch (const json::DecodeError &) {
        ok = false;
    }
    QCOMPARE(ok, decodes);
}

void BookingFileTest::eventLabels()
{
    QCOMPARE(eventLabel().size(), 9);
    QCOMPARE(eventLabel().value("needs_relocation"), QStringLiteral("Quedó por reubicar"));
    QCOMPARE(eventLabel().value("sms_requested"), QStringLiteral("Pidió el SMS de confirmación"));
    // The "unknown code" row of eventTitles_data depends on "moved" having no label.
    QVERIFY(!eventLabel().contains("moved"));
    // The list also decodes from an object that holds nothing but "reminders", the shape the panel
    // test's SMS route answers with.
    const ReminderList list = json::decode<ReminderList>(QByteArray(R"({"reminders":[]})"));
    QVERIFY(list.reminders.isEmpty());
}

void BookingFileTest::eventTitles_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("actor");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("line");
    // Uses the same formatter as the code under test, so the rows check how the line is put
    // together and not the time format.
    const QString time = ColombiaTime::display("2025-03-01T13:00:00Z");
    // The SMS detail selects a special sentence as the title and is then left out of the line,
    // which holds the time alone.
    QTest::newRow("patient by SMS") << "confirmed"
                                    << "Paciente" << bookingtext::fromSMSLink << "El paciente confirmó por SMS" << time;
    // A system event shows its label without the actor in front, so the label keeps its capital
    // letter.
    QTest::newRow("system keeps capital") << "needs_relocation"
                                          << "Sistema"
                                          << ""
                                          << "Quedó por reubicar" << time;
    QTest::newRow("agent") << "booked"
                           << "Ana Pérez"
                           << ""
                           << "Ana Pérez agendó" << time;
    // A code without a label is shown as it came, after the actor's name. An ordinary detail goes
    // before the time.
    QTest::newRow("unknown code") << "moved"
                                  << "Ana Pérez"
                                  << "Llamada"
                                  << "Ana Pérez moved" << QStringLiteral("Llamada · ") + time;
}

void BookingFileTest::eventTitles()
{
    QFETCH(QString, action);
    QFETCH(QString, actor);
    QFETCH(QString, detail);
    // The aggregate is filled by position: time, actor, action, detail. The actor comes before the
    // action here, the reverse of the column order.
    const BookingEvent event{"2025-03-01T13:00:00Z", actor, action, detail};
    QTEST(bookingtext::eventTitle(event), "title");
    QTEST(bookingtext::eventLine(event), "line");
}

void BookingFileTest::banner_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QJsonArray>("events");
    QTest::addColumn<QString>("banner");
    const QJsonObject agent = eventJson("confirmed", "Ana Pérez");
    const QJsonObject sms = eventJson("confirmed", "Paciente", bookingtext::fromSMSLink);
    // This row and the next hold the same two confirmations in opposite order: the last one in the
    // list decides the banner.
    QTest::newRow("last by SMS") << "confirmed" << QJsonArray{agent, sms} << "Confirmada por el paciente por SMS";
    QTest::newRow("last by agent") << "confirmed" << QJsonArray{sms, agent} << "Confirmada por Ana Pérez";
    // The confirmed status is not enough; without a confirmation event there is no banner.
    QTest::newRow("no confirmation") << "confirmed" << QJsonArray{eventJson("booked")} << "";
    // A confirmation event is not enough either once the booking has moved on to another status.
    QTest::newRow("attended") << "attended" << QJsonArray{agent} << "";
}

void BookingFileTest::banner()
{
    QFETCH(QString, status);
    QFETCH(QJsonArray, events);
    QFETCH(QString, banner);
    const BookingFile file = BookingFile::fromJson(fileJson(bookingJson("b1", status), events));
    // A missing banner becomes an empty string here, which is how the rows write "no banner".
    QCOMPARE(bookingtext::banner(file).value_or(QString()), banner);
}

void BookingFileTest::facts()
{
    AppointmentBooking booking = AppointmentBooking::fromJson(bookingJson("b1"));
    QList<std::pair<QString, QString>> rows = bookingtext::facts(booking);
    // Six rows are present for the plain booking. The three optional fields set below bring the
    // count to 9, and the added rows start at index 6.
    QCOMPARE(rows.size(), 6);
    QCOMPARE(rows.last().first, QStringLiteral("Agendó"));
    booking.callerPhone = QStringLiteral("+57 300-123-4567");
    booking.reason = QStringLiteral("Control");
    booking.cancelReason = QStringLiteral("Viaje");
    rows = bookingtext::facts(booking);
    QCOMPARE(rows.size(), 9);
    // The number loses its +57 prefix and is regrouped as 3, 3 and 4 digits. The short number
    // tested last does not fit that form and is shown unchanged.
    QCOMPARE(rows.at(6), std::make_pair(QStringLiteral("Llamó desde"), QStringLiteral("300 123 4567")));
    QCOMPARE(rows.at(8).first, QStringLiteral("Motivo del cambio"));
    booking.callerPhone = QStringLiteral("12345");
    QCOMPARE(bookingtext::facts(booking).at(6).second, QStringLiteral("12345"));
}

void BookingFileTest::reminders_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("status");
    // Qt Test checks each value against its column's type, so the rows have to pass a
    // std::optional explicitly, even for no detail.
    QTest::addColumn<std::optional<QString>>("detail");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("line");
    const QString due = ColombiaTime::display("2025-03-19T14:00:00Z");
    QTest::newRow("confirmation delivered")
        << "confirmation"
        << "delivered" << std::optional<QString>() << "Confirmación: Entregado" << due;
    // An empty detail gives the same line as no detail: the time without a separator.
    QTest::newRow("reminder failed") << "reminder"
                                     << "failed" << std::optional<QString>(QString()) << "Recordatorio: Rechazado"
                                     << due;
    // An unknown status is shown as it came. In a reminder's line the detail follows the time,
    // whereas in an event's line it comes first.
    QTest::newRow("unknown status") << "reminder"
                                    << "queued" << std::optional<QString>("Operador") << "Recordatorio: queued"
                                    << due + QStringLiteral(" · Operador");
}

void BookingFileTest::reminders()
{
    QFETCH(QString, kind);
    QFETCH(QString, status);
    QFETCH(std::optional<QString>, detail);
    const BookingReminder reminder{kind, "2025-03-19T14:00:00Z", status, detail};
    QTEST(bookingtext::reminderTitle(reminder), "title");
    QTEST(bookingtext::reminderLine(reminder), "line");
}

void BookingFileTest::offeredActions_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("startsAt");
    QTest::addColumn<bool>("manage");
    QTest::addColumn<QStringList>("titles");
    // The partner slot asks as of 14 March 2025, 15:00 UTC, so the 10th has started and the 20th
    // has not.
    const QString past = QStringLiteral("2025-03-10T14:00:00Z");
    const QString future = QStringLiteral("2025-03-20T14:00:00Z");
    QTest::newRow("scheduled, to come") << "scheduled" << future << true << QStringList{"Confirmar", "Cancelar"};
    QTest::newRow("confirmed, started") << "confirmed" << past << true
                                        << QStringList{"Asistió", "No asistió", "Cancelar"};
    // Recording attendance needs the manage right, while cancelling does not.
    QTest::newRow("confirmed, no right") << "confirmed" << past << false << QStringList{"Cancelar"};
    // A recorded outcome can only be switched to the opposite one, here and in the next row;
    // cancelling is no longer offered.
    QTest::newRow("no show") << "no_show" << past << true << QStringList{"Asistió"};
    QTest::newRow("attended") << "attended" << past << true << QStringList{"No asistió"};
    QTest::newRow("cancelled") << "cancelled" << past << true << QStringList{};
    QTest::newRow("rescheduled") << "rescheduled" << past << true << QStringList{};
    // A start that cannot be read counts as not started for attendance, yet confirmed bookings can
    // still be cancelled.
    QTest::newRow("unreadable start") << "confirmed"
                                      << "ayer" << true << QStringList{"Cancelar"};
}

void BookingFileTest::offeredActions()
{
    QFETCH(QString, status);
    QFETCH(QString, startsAt);
    QFETCH(bool, manage);
    const AppointmentBooking booking = AppointmentBooking::fromJson(bookingJson("b1", status, startsAt));
    QStringList titles;
    // The current time is passed in, so the result does not depend on the machine's clock. The
    // titles are compared in order, which also fixes the order of the buttons.
    for (const bookingactions::Action &action :
        bookingactions::offered(booking, manage, QDateTime(QDate(2025, 3, 14), QTime(15, 0), Qt::UTC)))
        titles << action.title;
    QTEST(titles, "titles");
}

void BookingFileTest::changeBodyAndPath()
{
    QCOMPARE(bookingactions::body(7, {}), QByteArray(R"({"version":7})"));
    // An empty reason is still sent as a field and not dropped.
    QCOMPARE(bookingactions::body(7, {{"reason", ""}}), QByteArray(R"({"version":7,"reason":""})"));
    // A field named "version" replaces the version.
    QCOMPARE(bookingactions::body(7, {{"version", "x"}}), QByteArray(R"({"version":"x"})"));
    // Slashes and dots of the id are both escaped, so "/../" cannot act as path segments. The
    // action's suffix is appended as it is.
    QCOMPARE(bookingactions::path("b 1/../x", "/confirm"),
        QStringLiteral("/appointments/bookings/b%201%2F%2E%2E%2Fx/confirm"));
}

void BookingFileTest::agendaTabs()
{
    QCOMPARE(AgendaTab::allCases().size(), 8);
    QCOMPARE(AgendaTab::fromRawValue(QStringLiteral("Catálogos")), std::optional<AgendaTab>(AgendaTab::catalog));
    // Raw values match exactly: without its accent the name is not found.
    QVERIFY(!AgendaTab::fromRawValue(QStringLiteral("Catalogos")));
    QVERIFY(!AgendaTab::fromRawValue(QStringLiteral("agenda")));
    AppointmentSpecialty saved;
    saved.id = QStringLiteral("sp9");
    QCOMPARE(AgendaEdit{saved}.id(), QStringLiteral("specialty-sp9"));
    // The id is a type prefix plus the record's own id, so an unsaved site ends after the dash. A
    // new block has a fixed id instead.
    QCOMPARE(AgendaEdit{AppointmentSite()}.id(), QStringLiteral("site-"));
    QCOMPARE(AgendaEdit{NewBlock()}.id(), QStringLiteral("block-new"));
}

void BookingFileTest::listTexts()
{
    const AppointmentCatalog catalog = AppointmentCatalog::fromJson(catalogJson());
    AppointmentTemplate schedule = AppointmentTemplate::fromJson(templateJson("t1", 0, ""));
    QCOMPARE(agendatext::scheduleTitle(catalog, schedule), QStringLiteral("Dra. Ruiz · Domingo"));
    QCOMPARE(agendatext::scheduleSubtitle(schedule),
        QStringLiteral("08:00–12:00 · 20 min · Desde 2025-03-01 · Sin fecha final · Activo"));
    // Weekday 0 is Sunday, as the title above shows. 7 and -1 lie outside the week and fall back
    // to "Día", and a doctor missing from the catalog falls back to "Profesional".
    schedule.weekday = 7;
    schedule.doctorId = QStringLiteral("gone");
    schedule.validTo = QStringLiteral("2025-03-31");
    QCOMPARE(agendatext::scheduleTitle(catalog, schedule), QStringLiteral("Profesional · Día"));
    QVERIFY(agendatext::scheduleSubtitle(schedule).contains(QStringLiteral("Hasta 2025-03-31")));
    schedule.weekday = -1;
    QCOMPARE(agendatext::weekdayName(schedule.weekday), QStringLiteral("Día"));
    QCOMPARE(agendatext::specialtySubtitle(catalog.specialties.at(1)), QStringLiteral("5 minutos · Inactiva"));
    const AppointmentBlock block = AppointmentBlock::fromJson(blockJson("k1", "d1", 1));
    QCOMPARE(agendatext::blockAffected(block), QStringLiteral("1 horarios afectados"));
    AppointmentBlock bad = block;
    bad.startsAt = QStringLiteral("nunca");
    // Only the unreadable end of the period is replaced; the arrow still follows it.
    QVERIFY(agendatext::blockPeriod(bad).startsWith(QStringLiteral("Fecha no disponible → ")));
}

// The test class is declared in a source file, so its moc output has to be included after it.
QTEST_MAIN(BookingFileTest)
#include "tst_bookingfile.moc"
