// The back office after the platform fails: "Actualizar" brings a failed board back with its filters, a save
// refused because the record changed meanwhile catches up with the platform's version and keeps what was typed,
// a refused check names, marks and focuses its field, and a refusal by permission is told in Spanish.

#include "appointmentsfixture.h"

#include "appointments/agendaboard.h"
#include "appointments/appointmenteditor.h"
#include "appointments/appointmentsworkspace.h"
#include "appointments/bookingsboard.h"
#include "appointments/priorityboard.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace tarnel;
using namespace appointmentstest;

namespace {

// The body of the 500 answers that make a board fail on its first load.
const QByteArray failure = R"({"error":"La agenda no responde."})";

// Gives one kind of answer for both board types: empty text means that no error shows. A list
// board hands over its text, while the agenda only tells whether it shows one, hence the fixed
// "shown". Other content, or none, gives "no board", so a wait for empty text cannot pass on it.
QString boardError(QWidget *board)
{
    if (auto *list = qobject_cast<ListBoard *>(board))
        return list->shownError();
    if (auto *agenda = qobject_cast<AgendaBoard *>(board))
        return agenda->showsError() ? QStringLiteral("shown") : QString();
    return QStringLiteral("no board");
}

// Counts the GET requests received so far. Compare two counts to see whether an action asked the
// platform again.
int requestsTo(const TestPlatform &server, const QString &path)
{
    return int(server.requests("GET", path).size());
}

// Builds doctor d1 with a chosen licence and version on top of the fixture's fields, as the
// platform would send it after someone else's save.
QJsonObject doctorVersion(const QString &name, const QString &license, qint64 version)
{
    QJsonObject doctor = doctorJson("d1", name, {"sp1"});
    doctor.insert("license", license);
    doctor.insert("version", version);
    return doctor;
}

// The catalogue as another user left it: Dra. Ruiz (d1) at version 4 with the given name and licence.
QJsonObject changedCatalog(const QString &name, const QString &license)
{
    QJsonObject catalog = catalogJson();
    // toArray() gives a copy, so the changed array has to be inserted into the catalogue again.
    // The first entry is the one replaced.
    QJsonArray doctors = catalog.value("doctors").toArray();
    doctors[0] = doctorVersion(name, license, 4);
    catalog.insert("doctors", doctors);
    return catalog;
}

} // namespace

// Each test builds its own Office, whose stub server answers by route. The tests change a route
// midway to play the platform recovering or another user saving, then check the form, the error
// text and the requests that were sent.
class RecoveryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void refreshReloadsTheBoard_data();
    void refreshReloadsTheBoard();
    void conflictCatchesUp_data();
    void conflictCatchesUp();
    void conflictReloadsTheLists();
    void conflictOnASchedule();
    void conflictWithTheRecordGone();
    void refusalWithoutAMovedVersion_data();
    void refusalWithoutAMovedVersion();
    void refusedCheckFocusesItsField_data();
    void refusedCheckFocusesItsField();
    void oneDigitHourIsKeptAsTyped();
    void forbiddenShowsThePlatformText_data();
    void forbiddenShowsThePlatformText();
};

// Each board reads its own path and its own JSON shape, so every row carries a valid empty answer
// for the second load. The tab travels as an int and is turned back into an AgendaTab in the test.
void RecoveryTest::refreshReloadsTheBoard_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("bookings") << int(AgendaTab::bookings) << "/api/appointments/bookings"
                              << QByteArray(R"({"bookings":[]})");
    QTest::newRow("priority") << int(AgendaTab::priority) << "/api/appointments/priority"
                              << QByteArray(R"({"enabled":true,"requests":[]})");
    QTest::newRow("agenda") << int(AgendaTab::agenda) << "/api/appointments/slots" << QByteArray(R"({"slots":[]})");
}

// Lets the first load fail, repairs the route and presses the refresh button. The board must
// recover through that press alone, as the same widget on the same tab.
void RecoveryTest::refreshReloadsTheBoard()
{
    QFETCH(int, tab);
    QFETCH(QString, path);
    QFETCH(QByteArray, answer);
    Office office;
    // Routed before the workspace exists, so that the board's first load already fails.
    office.server.route("GET", path, Reply::json(500, failure));
    AppointmentsWorkspace workspace(office.model(), office.pbx());
    workspace.show();
    workspace.setTab(AgendaTab(AgendaTab::Value(tab)));
    workspace.redrawNow();
    auto *bookings = qobject_cast<BookingsBoard *>(workspace.tabContent());
    QTRY_VERIFY(!boardError(workspace.tabContent()).isEmpty());
    if (bookings) {
        // A filter chosen before the failure stays as it was.
        bookings->setStatus(QStringLiteral("confirmed"));
        // Choosing a status starts a load of its own. It has to end here, or its request could be
        // counted after the click and taken for the refresh.
        QTRY_COMPARE(bookings->pendingLoads(), 0);
    }
    // click() does nothing on a disabled button, so the test waits until it can be pressed.
    QTRY_VERIFY(workspace.refreshButton()->isEnabled());
    // Kept to prove later that the refresh reuses the board and does not build another.
    QWidget *failed = workspace.tabContent();

    office.server.route("GET", path, Reply::json(200, answer));
    // Counted just before the click, so a higher number afterwards means that a new request went
    // out.
    const int before = requestsTo(office.server, path);
    workspace.refreshButton()->click();
    QTRY_VERIFY(requestsTo(office.server, path) > before);
    QTRY_VERIFY(boardError(workspace.tabContent()).isEmpty());
    // The same board, asked again: nothing else had to change to bring it back.
    QCOMPARE(workspace.tabContent(), failed);
    QCOMPARE(workspace.tab(), AgendaTab(AgendaTab::Value(tab)));
    if (bookings) {
        // The newest request must still carry the filter that was set while the board was failing.
        QCOMPARE(office.server.requests("GET", path).constLast().queryValue("status"), QStringLiteral("confirmed"));
        // An empty list is a loaded result: the optional holds a value with no bookings in it,
        // which differs from having no list.
        QVERIFY(bookings->list().has_value());
    }
}

// Both rows expect the same opening text. Only the clash adds a warning, which names the field by
// its caption and quotes the platform's value.
void RecoveryTest::conflictCatchesUp_data()
{
    QTest::addColumn<QString>("serverName");
    QTest::addColumn<QString>("message");
    const QString caughtUp
        = QStringLiteral("Otra persona cambió este registro mientras lo editabas. Se cargó la versión "
                         "actual con tus cambios encima; pulsa «Guardar» para guardarla.");
    // The user changed the licence only: a name changed on the platform is taken as it is now.
    QTest::newRow("other fields changed") << "Dra. Ruiz Paz" << caughtUp;
    // Both changed the licence: the user's edit stays, and the platform's value is named beside it.
    QTest::newRow("same field changed") << "Dra. Ruiz"
                                        << caughtUp
            + QStringLiteral(" Revisa antes estos campos, que también cambiaron en el servidor: Registro profesional "
                             "(«RM-999»).");
}

// Plays a full conflict in two saves: the first is refused and merged, the second is accepted. In
// the clash row the user typed RM-555 and the platform holds RM-999; the form keeps RM-555, names
// RM-999 in the message and takes over version 4.
void RecoveryTest::conflictCatchesUp()
{
    QFETCH(QString, serverName);
    QFETCH(QString, message);
    // The row's name selects the case, so renaming the "same field changed" row means changing it
    // here too.
    const bool clash = QString::fromLatin1(QTest::currentDataTag()) == QLatin1String("same field changed");
    Office office;
    office.publish();
    const QString path = QStringLiteral("/api/appointments/doctors/d1");
    // Any version but 4 gets a 409, so the second save can pass only if the editor took over the
    // platform's version. An accepted save answers with the record that was sent.
    office.server.route("PUT", path, [](const Request &request) {
        // Only the platform's current version is accepted.
        return request.json().value("version").toInteger() == 4
            ? Reply::json(200, request.body)
            : Reply::json(409, QByteArray(R"({"error":"El registro cambió en el servidor, recargue."})"));
    });
    // This is where the editor finds the platform's current doctor after the 409. RM-123 is the
    // case without a clash, RM-999 the one where the licence also moved.
    office.server.route("GET", "/api/appointments/catalog",
        Reply::json(
            200, bytes(changedCatalog(serverName, clash ? QStringLiteral("RM-999") : QStringLiteral("RM-123")))));

    int refreshes = 0;
    bool saved = false;
    // Created with new because WA_DeleteOnClose makes Qt delete the editor when it closes; an
    // editor on the stack would be destroyed twice.
    auto *editor = new AppointmentEditor({AppointmentDoctor::fromJson(doctorJson("d1", "Dra. Ruiz", {"sp1"}))},
        office.pbx(), office.pbx().sessionScope(), [&] { saved = true; });
    // The QPointer turns null once the editor is deleted, which lets the end of the test see that
    // it closed.
    QPointer<AppointmentEditor> guard(editor);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    // Counts how often the editor reports that the platform holds something newer. One conflict
    // must report it once.
    editor->setServerChanged([&] { ++refreshes; });
    editor->show();
    // Edits go through a copy that is handed back with setDoctor(), which stands in for typing in
    // the form.
    AppointmentDoctor typed = editor->doctor();
    typed.license = QStringLiteral("RM-555");
    editor->setDoctor(typed);

    editor->save();
    QTRY_VERIFY(!editor->isBusy());
    QCOMPARE(editor->error(), message);
    QVERIFY(!saved);
    QCOMPARE(refreshes, 1);
    // The platform's version with the user's edit on top, shown in the form.
    QCOMPARE(editor->doctor().version, 4);
    // The user never touched the name, so the platform's name wins in both rows.
    QCOMPARE(editor->doctor().name, serverName);
    QCOMPARE(editor->doctor().license, QStringLiteral("RM-555"));
    QVERIFY(editor->isVisible());
    QVERIFY(editor->saveButton()->isEnabled());

    // The next save goes through without typing anything again.
    editor->save();
    QTRY_VERIFY(saved);
    // Deletion may come a little after the saved callback, so it is waited for separately. From
    // here on the editor pointer must not be used.
    QTRY_VERIFY(!guard);
    // The last PUT is the second save. It must carry the merged record: version 4, the typed
    // licence and the platform's name.
    const QJsonObject sent = office.server.requests("PUT", path).constLast().json();
    QCOMPARE(sent.value("version").toInteger(), 4);
    QCOMPARE(sent.value("license").toString(), QStringLiteral("RM-555"));
    QCOMPARE(sent.value("name").toString(), serverName);
}

void RecoveryTest::conflictReloadsTheLists()
{
    // Closing the editor after a conflict and opening the item again from the list gives the platform's version.
    Office office;
    office.publish();
    // Every save is refused here, so version 4 can reach the second editor only through the
    // reloaded catalogue.
    office.server.route("PUT", "/api/appointments/doctors/d1",
        Reply::json(409, QByteArray(R"({"error":"El registro cambió en el servidor, recargue."})")));
    AppointmentsWorkspace workspace(office.model(), office.pbx());
    workspace.show();
    // The first load must be over before the catalogue route changes below. Otherwise it could
    // already bring version 4, and the conflict would start from the wrong record.
    QTRY_VERIFY(office.loads() == 1 && !office.pbx().appointmentsBusy());
    workspace.openEditor({office.pbx().appointmentCatalog->doctors.constFirst()});
    QCOMPARE(workspace.editor()->doctor().version, 3);
    // Meanwhile someone else saved the doctor.
    office.server.route("GET", "/api/appointments/catalog",
        Reply::json(200, bytes(changedCatalog(QStringLiteral("Dra. Ruiz Paz"), QStringLiteral("RM-123")))));
    // Nothing was typed: the 409 alone must set off the reload.
    workspace.editor()->save();
    QTRY_VERIFY(!workspace.editor()->isBusy());
    // The editor's save and the reload of the shared catalogue end separately, so each has its own
    // wait before the catalogue is read.
    QTRY_VERIFY(!office.pbx().appointmentsBusy());
    QCOMPARE(office.pbx().appointmentCatalog->doctors.constFirst().version, 4);
    workspace.editor()->dismiss();
    // The workspace must have let go of the first editor before the second is opened, or the
    // checks below could read the old one.
    QTRY_VERIFY(!workspace.editor());
    workspace.openEditor({office.pbx().appointmentCatalog->doctors.constFirst()});
    QCOMPARE(workspace.editor()->doctor().version, 4);
    QCOMPARE(workspace.editor()->doctor().name, QStringLiteral("Dra. Ruiz Paz"));
}

// Shows the merge on a schedule. The user moves the end time to 11:00 while the platform moves the
// site to s2 and the version to 5; the form ends with all three.
void RecoveryTest::conflictOnASchedule()
{
    Office office;
    QJsonObject mine = templateJson("t1");
    office.publish(catalogJson(), QJsonArray{mine});
    // A QJsonObject is a value, so the inserts change the other user's copy and leave the one the
    // editor opens as it was.
    QJsonObject theirs = mine;
    theirs.insert("siteId", "s2");
    theirs.insert("version", 5);
    office.server.route(
        "GET", "/api/appointments/templates", Reply::json(200, bytes(QJsonObject{{"templates", QJsonArray{theirs}}})));
    office.server.route("PUT", "/api/appointments/templates/t1",
        Reply::json(409, QByteArray(R"({"error":"El registro cambió en el servidor, recargue."})")));
    AppointmentEditor editor({AppointmentTemplate::fromJson(mine)}, office.pbx(), office.pbx().sessionScope(), [] {});
    editor.show();
    AppointmentTemplate typed = editor.schedule();
    typed.endTime = QStringLiteral("11:00");
    editor.setSchedule(typed);
    editor.save();
    QTRY_VERIFY(!editor.isBusy());
    QCOMPARE(editor.schedule().version, 5);
    QCOMPARE(editor.schedule().siteId, QStringLiteral("s2"));
    QCOMPARE(editor.schedule().endTime, QStringLiteral("11:00"));
    // The form shows the copy that the next save sends.
    bool shown = false;
    // Looks at the visible line edits, because schedule() alone would not prove that the form was
    // filled again after the merge.
    for (const QLineEdit *field : editor.findChildren<QLineEdit *>())
        shown = shown || field->text() == QStringLiteral("11:00");
    QVERIFY(shown);
}

// The refused site is missing from the catalogue that is read afterwards, so there is no version
// to merge with. The editor must say so and keep the typed name.
void RecoveryTest::conflictWithTheRecordGone()
{
    Office office;
    office.publish();
    QJsonObject catalog = catalogJson();
    catalog.insert("sites", QJsonArray());
    office.server.route("GET", "/api/appointments/catalog", Reply::json(200, bytes(catalog)));
    // The refusal text is a mere "x", so the message checked below can only be the editor's own.
    office.server.route("PUT", "/api/appointments/sites/s1", Reply::json(409, QByteArray(R"({"error":"x"})")));
    AppointmentEditor editor(
        {AppointmentSite::fromJson(siteJson("s1", "Sede Norte"))}, office.pbx(), office.pbx().sessionScope(), [] {});
    AppointmentSite typed = editor.site();
    typed.name = QStringLiteral("Sede Norte 2");
    editor.setSite(typed);
    editor.save();
    QTRY_VERIFY(!editor.isBusy());
    QVERIFY(editor.error().startsWith(QStringLiteral("Este registro ya no existe en el servidor")));
    // What was typed is still there.
    QCOMPARE(editor.site().name, QStringLiteral("Sede Norte 2"));
}

// Covers a new and a saved record, each refused once with a real text and once with an empty or
// blank one. Where the platform says nothing readable, the shown text falls back to the HTTP
// status.
void RecoveryTest::refusalWithoutAMovedVersion_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("shown");
    QTest::newRow("new specialty, duplicate name") << false << "Ya existe una especialidad con ese nombre."
                                                   << "Ya existe una especialidad con ese nombre.";
    QTest::newRow("saved specialty, same version") << true << "La especialidad tiene citas futuras."
                                                   << "La especialidad tiene citas futuras.";
    // "Guardar" refused in blank words still says that the save failed.
    QTest::newRow("new specialty, empty refusal") << false << ""
                                                  << "PBX respondió HTTP 409.";
    QTest::newRow("saved specialty, blank refusal") << true << "   "
                                                    << "PBX respondió HTTP 409.";
}

void RecoveryTest::refusalWithoutAMovedVersion()
{
    // A 409 that is no version conflict reads as the platform wrote it, and leaves the form as typed.
    QFETCH(bool, existing);
    QFETCH(QString, refusal);
    QFETCH(QString, shown);
    Office office;
    office.publish();
    const QByteArray answer = bytes(QJsonObject{{"error", refusal}});
    // A new specialty is sent with POST and a saved one with PUT to its id. Both get the same
    // refusal, so the row alone decides which path runs.
    office.server.route("POST", "/api/appointments/specialties", Reply::json(409, answer));
    office.server.route("PUT", "/api/appointments/specialties/sp1", Reply::json(409, answer));
    AppointmentSpecialty record;
    // Left as constructed, the record counts as new.
    if (existing)
        record = AppointmentSpecialty::fromJson(specialtyJson("sp1", QStringLiteral("Medicina general")));
    AppointmentEditor editor({record}, office.pbx(), office.pbx().sessionScope(), [] {});
    editor.show();
    AppointmentSpecialty typed = editor.specialty();
    typed.name = QStringLiteral("Medicina interna");
    editor.setSpecialty(typed);
    // The second attempt proves that a refusal leaves the form ready to save again, with the same
    // message, name and version.
    for (int attempt = 0; attempt < 2; ++attempt) {
        editor.save();
        QTRY_VERIFY(!editor.isBusy());
        QCOMPARE(editor.error(), shown);
        QCOMPARE(editor.specialty().name, QStringLiteral("Medicina interna"));
        QCOMPARE(editor.specialty().version, record.version);
    }
    // A new record is never looked up on the platform; a saved one is, to see whether it moved.
    QCOMPARE(office.server.requests("GET", "/api/appointments/catalog").isEmpty(), !existing);
}

// The kind numbers are read only by the test below: 0 opens a new specialty, 3 a schedule with a
// bad start time, and 4 keeps the new block. The caption is the label expected beside the refused
// field.
void RecoveryTest::refusedCheckFocusesItsField_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("message");
    QTest::newRow("blank name") << 0 << "Nombre"
                                << "Completa los campos requeridos.";
    QTest::newRow("start time") << 3 << "Hora inicial (HH:mm)"
                                << "Revisa profesional, especialidad, sede, horas e intervalo de fechas.";
    QTest::newRow("block reason") << 4 << "Motivo"
                                  << "Completa los campos requeridos.";
}

void RecoveryTest::refusedCheckFocusesItsField()
{
    QFETCH(int, kind);
    QFETCH(QString, caption);
    QFETCH(QString, message);
    Office office;
    office.publish();
    // The starting value serves kind 4; the two branches below replace it for the others.
    AgendaEdit edit{NewBlock()};
    if (kind == 0)
        edit = {AppointmentSpecialty()};
    if (kind == 3) {
        AppointmentTemplate schedule = AppointmentTemplate::fromJson(templateJson("t1"));
        // A dot in place of the colon does not fit HH:mm, while the rest of the schedule stays as
        // the fixture gives it.
        schedule.startTime = QStringLiteral("7.00");
        edit = {schedule};
    }
    AppointmentEditor editor(edit, office.pbx(), office.pbx().sessionScope(), [] {});
    editor.show();
    // A widget has keyboard focus only in the active window, so hasFocus() below would stay false
    // without this step and the wait.
    QApplication::setActiveWindow(&editor);
    QVERIFY(QTest::qWaitForWindowActive(&editor));
    // Puts the focus elsewhere first. If the field has it afterwards, the refused save moved it
    // there.
    editor.saveButton()->setFocus();
    editor.save();
    QTRY_VERIFY(!editor.isBusy());
    QWidget *field = editor.invalidField();
    QVERIFY(field);
    QCOMPARE(editor.error(), message);
    QTRY_VERIFY(field->hasFocus());
    // The mark is a dynamic property on the field itself, read by name.
    QVERIFY(field->property("invalid").toBool());
    // The form layout links each field to its label. If the refused field were not a row of this
    // form, no label would come back and the next check would fail.
    auto *form = qobject_cast<QFormLayout *>(editor.form()->layout());
    auto *label = qobject_cast<QLabel *>(form->labelForField(field));
    QVERIFY(label);
    QCOMPARE(label->text(), caption);
    // The label must stand out from the sheet's normal text colour; which colour it takes is not
    // fixed here.
    QVERIFY(label->palette().color(QPalette::WindowText) != editor.palette().color(QPalette::WindowText));
    // The check happens before anything is sent, so the server has received no request of any
    // kind.
    QCOMPARE(office.server.requests().size(), 0);
}

// "7:00" can be read as a time, yet the form asks for HH:mm. The save must refuse it and not
// quietly turn it into "07:00".
void RecoveryTest::oneDigitHourIsKeptAsTyped()
{
    Office office;
    office.publish();
    AppointmentEditor editor(
        {AppointmentTemplate::fromJson(templateJson("t1"))}, office.pbx(), office.pbx().sessionScope(), [] {});
    editor.show();
    AppointmentTemplate typed = editor.schedule();
    typed.startTime = QStringLiteral("7:00");
    editor.setSchedule(typed);
    editor.save();
    QTRY_VERIFY(!editor.isBusy());
    // Refused, not rewritten: the field and the copy still hold what was typed, and nothing was sent.
    QCOMPARE(editor.error(), QStringLiteral("Revisa profesional, especialidad, sede, horas e intervalo de fechas."));
    QCOMPARE(editor.schedule().startTime, QStringLiteral("7:00"));
    // Reads the text from the refused widget, which shows that the mark landed on the start time
    // and that its content was left alone.
    QCOMPARE(qobject_cast<QLineEdit *>(editor.invalidField())->text(), QStringLiteral("7:00"));
    QCOMPARE(office.server.requests().size(), 0);
}

// Each row pairs an answer with the text the board must show. A readable "error" is shown as sent;
// a missing or blank one gives way to a sentence with the status number, here for 403, 409 and
// 500.
void RecoveryTest::forbiddenShowsThePlatformText_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("message");
    QTest::newRow("with a text") << Reply::json(403, QByteArray(R"({"error":"Permiso requerido: appointments.book"})"))
                                 << "Permiso requerido: appointments.book";
    // This body is not JSON, so it holds no "error" text to show, and "denied" itself must not
    // appear.
    QTest::newRow("without") << Reply::raw(403, "denied") << "PBX respondió HTTP 403.";
    // A blank text says nothing: the refusal is still told.
    QTest::newRow("empty text") << Reply::json(403, QByteArray(R"({"error":""})")) << "PBX respondió HTTP 403.";
    QTest::newRow("blank text, conflict")
        << Reply::json(409, QByteArray(R"({"error":"   "})")) << "PBX respondió HTTP 409.";
    // In the raw string \n stays a JSON escape, so the parsed text is a space, a line break and a
    // space, which counts as blank.
    QTest::newRow("blank text, failure") << Reply::json(500, QByteArray(R"({"error":" \n "})"))
                                         << "PBX respondió HTTP 500.";
    // Blanks matter only when deciding whether there is a text at all. One with words keeps its
    // outer spaces.
    QTest::newRow("text between blanks") << Reply::json(403, QByteArray(R"({"error":" Sin permiso. "})"))
                                         << " Sin permiso. ";
}

// Uses the board alone, without the workspace. The route is set first, so the board's own first
// load meets the refusal.
void RecoveryTest::forbiddenShowsThePlatformText()
{
    QFETCH(Reply, reply);
    QFETCH(QString, message);
    Office office;
    office.server.route("GET", "/api/appointments/bookings", reply);
    BookingsBoard board(office.pbx());
    board.show();
    // The load answers later, so the test waits for some error to show before comparing its exact
    // text.
    QTRY_VERIFY(!board.error().isEmpty());
    QCOMPARE(board.error(), message);
}

QTEST_MAIN(RecoveryTest)
#include "tst_recovery.moc"
