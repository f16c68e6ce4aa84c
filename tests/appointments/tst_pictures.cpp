// The back office's lists and list boards, the editor sheet and a booking's detail panel drawn in the light and the
// dark appearance: each must draw in both, with no button clipped and no text cut. With TARNEL_PAGE_PICTURES set to a
// folder, the pictures are also saved there (how the documentation's pictures of these views are made).

#include "appointmentsfixture.h"

#include "app/pbxtheme.h"
#include "appointments/appointmenteditor.h"
#include "appointments/appointmentsworkspace.h"
#include "appointments/bookingdetailpanel.h"
#include "appointments/bookingsboard.h"
#include "appointments/patientsboard.h"
#include "support/fitcheck.h"
#include "support/pictures.h"

#include <QApplication>
#include <QDir>
#include <QTest>

using namespace tarnel;
using namespace appointmentstest;

// Runs pictures() once for each row of pictures_data(). take() is the shared step that draws,
// checks and saves one view; it sits outside the slots section so that QtTest does not run it as a
// test.
class PicturesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { PBXTheme::registerFont(); }
    // QtTest calls this after each row, also after a failed one, so the appearance forced by a row
    // does not reach the next. The override goes first because the palette is built from
    // PBXTheme::scheme().
    void cleanup()
    {
        PBXTheme::setColorScheme(std::nullopt);
        QApplication::setPalette(PBXTheme::palette(PBXTheme::scheme()));
    }
    void pictures_data();
    void pictures();

private:
    // A failed check returns from take() only. The row counts as failed, but pictures() goes on to
    // the next view unless QtTest is set to throw on failure.
    void take(QWidget *view, const QString &name, QSize size);
};

void PicturesTest::pictures_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void PicturesTest::take(QWidget *view, const QString &name, QSize size)
{
    // Starts from the view's own palette so that only the Window colour changes. The colour is
    // resolved here, after pictures() has chosen the scheme.
    QPalette p = view->palette();
    p.setColor(QPalette::Window, PBXTheme::background.resolve());
    view->setAutoFillBackground(true);
    view->setPalette(p);
    view->resize(size);
    view->show();
    // Runs the event loop for 300 ms, so that layout, show events and repaints are handled before
    // the grab.
    QTest::qWait(300);
    const QPixmap picture = view->grab();
    QVERIFY(!picture.isNull());
    // Checked before saving, so a view with clipped buttons or cut text fails without writing a
    // new picture. The message starts with the view's name, which tells the views of one row
    // apart.
    const QStringList faults = tarnel::testing::fitFaults(view);
    QVERIFY2(faults.isEmpty(), qPrintable(name + u'\n' + faults.join(u'\n')));
    const QString folder = tarnel::testing::picturesFolder();
    if (!folder.isEmpty()) {
        // The name already ends in "-light" or "-dark", so the rows do not overwrite each other:
        // the editor gives appointments-editor-dark.png. A folder that cannot be written to fails
        // the test.
        QVERIFY(picture.save(QDir(folder).filePath(name + ".png")));
    }
}

void PicturesTest::pictures()
{
    QFETCH(bool, dark);
    // The scheme and then the application palette are set before a view is built, so that each
    // view starts in the row's appearance.
    PBXTheme::setColorScheme(dark ? ColorScheme::dark : ColorScheme::light);
    QApplication::setPalette(PBXTheme::palette(PBXTheme::scheme()));
    const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");

    Office office;
    QJsonObject second = blockJson("k2", "d2", 3);
    second.insert("reason", QStringLiteral("Vacaciones"));
    // publish() and routeBackOffice() get the same catalogue, schedules and blocks, so the views
    // show the same records from either source.
    office.publish(catalogJson(), {templateJson("t1"), templateJson("t2", 3, "")}, {blockJson("k1"), second});
    office.routeBackOffice(catalogJson(), {templateJson("t1"), templateJson("t2", 3, "")}, {blockJson("k1"), second});

    AppointmentsWorkspace workspace(office.model(), office.pbx());
    // The other list boards need answers that are routed further down, so they are drawn in a
    // second loop.
    for (const AgendaTab tab : {AgendaTab::blocks, AgendaTab::schedules, AgendaTab::catalog}) {
        workspace.setTab(tab);
        workspace.redrawNow();
        // The tab's text becomes part of the file name, in lower case and with "á" written as "a".
        take(&workspace,
            QStringLiteral("appointments-") + tab.rawValue().toLower().replace(QStringLiteral("á"), "a") + suffix,
            QSize(1000, 640));
    }

    // Refuses the save below, so the editor is pictured with an error showing, which takes more
    // room than a clean form.
    office.server.route("PUT", "/api/appointments/templates/t1",
        Reply::json(422, QByteArray(R"({"error":"El horario se cruza con otro de la misma sede."})")));
    AppointmentEditor editor(
        {AppointmentTemplate::fromJson(templateJson("t1"))}, office.pbx(), office.pbx().sessionScope(), [] {});
    editor.save();
    // Without this wait the picture could catch the sheet while the save is still running.
    QTRY_VERIFY(!editor.isBusy());
    take(&editor, QStringLiteral("appointments-editor") + suffix, editor.size());

    QJsonObject booking = bookingJson("b1", "confirmed", "2025-03-20T14:00:00Z");
    booking.insert("callerPhone", "+57 300 123 4567");
    booking.insert("reason", "Control de tensión");
    const QJsonArray events{eventJson("booked"), eventJson("sms_requested", "Sistema"),
        eventJson("confirmed", "Paciente", bookingtext::fromSMSLink)};
    const QJsonArray reminders{
        QJsonObject{{"kind", "confirmation"}, {"dueAt", "2025-03-18T14:00:00Z"}, {"status", "delivered"}},
        QJsonObject{{"kind", "reminder"}, {"dueAt", "2025-03-19T14:00:00Z"}, {"status", "pending"},
            {"detail", "Un día antes"}}};
    office.server.route(
        "GET", "/api/appointments/bookings/b1", Reply::json(200, bytes(fileJson(booking, events, reminders))));
    BookingDetailPanel panel(
        office.pbx(), QStringLiteral("b1"), [] {}, [] {});
    // The fixed clock reads 21 March 15:00 UTC, 25 hours after the booking's start on 20 March
    // 14:00, so the booking is past on whatever day the test runs.
    panel.setClock([] { return QDateTime(QDate(2025, 3, 21), QTime(15, 0), Qt::UTC); });
    panel.show();
    QTRY_VERIFY(panel.file());
    take(&panel, QStringLiteral("appointments-booking") + suffix, QSize(420, 720));

    // The list boards, in the workspace's tabs.
    QJsonObject moved = bookingJson("b2", "scheduled", "2025-03-21T15:20:00Z");
    // A long name is a demanding case for the fit check.
    moved.insert("patientName", QStringLiteral("Andrés Felipe Castaño Restrepo"));
    moved.insert("needsRelocation", true);
    const QJsonArray bookings{bookingJson("b1", "confirmed", "2025-03-20T14:00:00Z"), moved,
        bookingJson("b3", "cancelled", "2025-03-22T13:40:00Z")};
    office.server.route(
        "GET", "/api/appointments/bookings", Reply::json(200, bytes(QJsonObject{{"bookings", bookings}})));
    // Rows differ on purpose by id: r2 has no doctor and only r1 has a note, so both filled and
    // empty cells are drawn.
    const auto request = [](const QString &id, const QString &name, const QString &status, const QJsonValue &slot) {
        return QJsonObject{{"id", id}, {"patientName", name}, {"document", "CC 52.123.456"}, {"phone", "3001234567"},
            {"specialty", "Pediatría"}, {"doctorName", id == u"r2" ? "" : "Dr. Mora"}, {"site", "Sede Norte"},
            {"dateFrom", "2025-03-03"}, {"dateTo", "2025-03-09"}, {"note", id == u"r1" ? "Prefiere tardes" : ""},
            {"status", status}, {"slotStartsAt", slot}, {"slotDoctor", "Dra. Ruiz"}, {"createdByName", "Ana"},
            {"createdAt", "2025-03-01T13:00:00Z"}};
    };
    const QJsonArray waiting{request("r1", "Pedro Díaz", "offered", "2025-03-05T14:30:00Z"),
        request("r2", "Marta Gil", "waiting", QJsonValue::Null), request("r3", "Luis Paz", "closed", QJsonValue::Null)};
    office.server.route("GET", "/api/appointments/priority",
        Reply::json(200, bytes(QJsonObject{{"enabled", true}, {"requests", waiting}})));
    const QJsonObject patient{{"id", "p1"}, {"documentType", "CC"}, {"documentNumber", "1020304050"},
        {"firstName", "Lucía"}, {"lastName", "Gómez"}, {"sex", "F"}, {"birthDate", "1990-07-04"},
        {"phones", QJsonArray{QJsonObject{{"phone", "3001234567"}, {"sms", true}}}}, {"dataConsent", true},
        {"smsConsent", true}, {"version", 1}};
    office.server.route(
        "GET", "/api/appointments/patients", Reply::json(200, bytes(QJsonObject{{"patients", QJsonArray{patient}}})));
    office.server.route("GET", "/api/appointments/patients/p1",
        Reply::json(200, bytes(QJsonObject{{"patient", patient}, {"bookings", bookings}})));
    for (const AgendaTab tab : {AgendaTab::bookings, AgendaTab::priority, AgendaTab::patients}) {
        workspace.setTab(tab);
        workspace.redrawNow();
        // The patients tab gives two pictures, the search results and one opened file, and then
        // skips the shared take() below.
        if (auto *patients = qobject_cast<PatientsBoard *>(workspace.tabContent())) {
            patients->setQuery(QStringLiteral("lucia"));
            patients->search();
            QTRY_VERIFY(patients->results());
            take(&workspace, QStringLiteral("appointments-patients") + suffix, QSize(1000, 640));
            // constFirst() needs at least one result. The routed answer holds Lucía whatever the
            // query is.
            patients->open(patients->results()->constFirst());
            QTRY_VERIFY(patients->opened());
            take(&workspace, QStringLiteral("appointments-patient-file") + suffix, QSize(1000, 640));
            continue;
        }
        // Starts the list three days before the first booking, 20 March, so the picture does not
        // hang on the current date.
        if (auto *bookingsBoard = qobject_cast<BookingsBoard *>(workspace.tabContent()))
            bookingsBoard->setFrom(QStringLiteral("2025-03-17"));
        take(&workspace,
            QStringLiteral("appointments-") + tab.rawValue().toLower().replace(QStringLiteral("í"), "i") + suffix,
            QSize(1000, 640));
    }
}

QTEST_MAIN(PicturesTest)
#include "tst_pictures.moc"
