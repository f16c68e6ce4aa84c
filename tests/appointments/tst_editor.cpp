// The editor sheet: its checks before anything is sent, the requests of each kind, a refused save that keeps
// every edit, the schedule's doctor and open-end rules, the doctor's specialty toggles and the discard alert.

#include "appointmentsfixture.h"

#include "appointments/appointmenteditor.h"

#include "app/pbxtheme.h"
#include "app/themedlabel.h"
#include "common/detach.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <functional>

#include <ctime>

using namespace tarnel;
using namespace appointmentstest;

namespace {

// These texts are compared word for word with validationError() and error(), so a new wording in
// the editor has to be repeated here.
const QString nameText = QStringLiteral("Completa los campos requeridos.");
const QString scheduleText = QStringLiteral("Revisa profesional, especialidad, sede, horas e intervalo de fechas.");
const QString blockText = QStringLiteral("Selecciona un profesional y un intervalo válido.");

// Sets both days over the fixture's template, so that a case can spoil one field and know the
// others pass. The "schedule" row of validation() checks that the unchanged copy gives no message.
AppointmentTemplate validSchedule()
{
    AppointmentTemplate s = AppointmentTemplate::fromJson(templateJson("t1"));
    s.validFrom = QStringLiteral("2025-03-01");
    s.validTo = QStringLiteral("2025-03-31");
    return s;
}

// Gives the instant of a Bogota wall-clock time on 20 March 2025, whatever the computer's zone.
// Bogota is five hours behind UTC, so bogota(8) is sent as 13:00Z, as the block row of
// savesEachKind() expects.
QDateTime bogota(int hour, int minute = 0)
{
    return ColombiaTime::calendar().at(QDate(2025, 3, 20), QTime(hour, minute));
}

// One row of the validation table: the edit chooses the kind of sheet, fill() enters values once
// the editor exists, and an empty message means that the input must pass.
struct Check {
    const char *name;
    AgendaEdit edit;
    std::function<void(AppointmentEditor &)> fill;
    QString message;
};

// Compares the whole caption and returns null when no button has it. discard() clicks the result
// directly, so the captions given there must be the dialog's own.
QAbstractButton *alertButton(QMessageBox *box, const QString &title)
{
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

} // namespace

// Each test builds its own Office, so routes, session and logged requests do not carry over. Two
// tests also change process-wide state, the application's style sheet and the TZ variable, and put
// the earlier value back at their end.
class EditorTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void validation();
    void savesEachKind_data();
    void savesEachKind();
    void refusedSaveKeepsEdits();
    void saveLooksDisabledWhileBusy();
    void changedScopeRefused();
    void scheduleDoctorRule();
    void doctorToggles();
    void choicesFollowTheCatalogue_data();
    void choicesFollowTheCatalogue();
    void openEnd();
    void storedEndIsSentAsStored_data();
    void storedEndIsSentAsStored();
    void steppers();
    void discard();
    void subtitle();
    void blockPickersInBogota();
};

// Checks each row on a fresh editor that is never shown, first through validationError() and then,
// for a failing row, through save(). Rows that pass stop before save(), because they would send a
// request.
void EditorTest::validation()
{
    // Wraps a change to a valid schedule into a fill function. The change is captured by value
    // because it runs later, in the loop, when the argument of this call is gone.
    const auto schedule = [](std::function<void(AppointmentTemplate &)> change) {
        return [change](AppointmentEditor &e) {
            AppointmentTemplate s = validSchedule();
            change(s);
            e.setSchedule(s);
        };
    };
    // Copies both arguments into the returned function, which runs after the temporaries passed in
    // the table have been destroyed.
    const auto named = [](const QString &name, const QStringList &specialties) {
        return [=](AppointmentEditor &e) {
            AppointmentDoctor d;
            d.name = name;
            d.specialtyIds = specialties;
            e.setDoctor(d);
        };
    };
    // Rows with several faults fix the order of the checks. A doctor with neither name nor
    // specialty gets the name message, and a block without reason, doctor or length gets the
    // required-fields message, not the one about the doctor and interval.
    const QList<Check> checks{
        {"blank specialty", {AppointmentSpecialty()},
            [](AppointmentEditor &e) {
                // Blanks and a line break alone count as no name, so testing for an empty string
                // would not be enough.
                AppointmentSpecialty s;
                s.name = QStringLiteral(" \n ");
                e.setSpecialty(s);
            },
            nameText},
        {"padded specialty", {AppointmentSpecialty()},
            [](AppointmentEditor &e) {
                // Blanks around a real name are accepted here, and savesEachKind() shows that they
                // are sent along untrimmed.
                AppointmentSpecialty s;
                s.name = QStringLiteral(" Cardiología ");
                e.setSpecialty(s);
            },
            {}},
        {"blank site", {AppointmentSite()}, [](AppointmentEditor &) {}, nameText},
        {"doctor without anything", {AppointmentDoctor()}, named({}, {}), nameText},
        {"doctor without specialty", {AppointmentDoctor()}, named("Dra. Paz", {}),
            QStringLiteral("Selecciona al menos una especialidad.")},
        {"doctor", {AppointmentDoctor()}, named("Dra. Paz", {"sp1"}), {}},
        {"schedule", {AppointmentTemplate()}, schedule([](AppointmentTemplate &) {}), {}},
        {"one-digit hour", {AppointmentTemplate()}, schedule([](AppointmentTemplate &s) { s.startTime = "8:00"; }),
            scheduleText},
        {"leading blank", {AppointmentTemplate()}, schedule([](AppointmentTemplate &s) { s.startTime = " 08:00"; }),
            scheduleText},
        {"line break after the minutes", {AppointmentTemplate()},
            schedule([](AppointmentTemplate &s) { s.endTime = "12:00\n"; }), scheduleText},
        {"three-digit hour", {AppointmentTemplate()}, schedule([](AppointmentTemplate &s) { s.endTime = "012:00"; }),
            scheduleText},
        {"hour 24", {AppointmentTemplate()}, schedule([](AppointmentTemplate &s) { s.endTime = "24:00"; }),
            scheduleText},
        {"minute 60", {AppointmentTemplate()}, schedule([](AppointmentTemplate &s) { s.endTime = "12:60"; }),
            scheduleText},
        {"trailing blank", {AppointmentTemplate()}, schedule([](AppointmentTemplate &s) { s.endTime = "12:00 "; }),
            scheduleText},
        {"equal times", {AppointmentTemplate()}, schedule([](AppointmentTemplate &s) {
             // The end must be later than the start: 09:00 to 09:00 is refused although both are
             // proper times.
             s.startTime = "09:00";
             s.endTime = "09:00";
         }),
            scheduleText},
        {"late times", {AppointmentTemplate()}, schedule([](AppointmentTemplate &s) {
             // 23:59 is accepted as an end while the "hour 24" row refuses 24:00, so a schedule
             // can reach the last minute of the day but not midnight.
             s.startTime = "23:00";
             s.endTime = "23:59";
         }),
            {}},
        {"same day", {AppointmentTemplate()}, schedule([](AppointmentTemplate &s) { s.validTo = s.validFrom; }), {}},
        {"end a day earlier", {AppointmentTemplate()},
            schedule([](AppointmentTemplate &s) { s.validTo = "2025-02-28"; }), scheduleText},
        {"no end", {AppointmentTemplate()}, schedule([](AppointmentTemplate &s) { s.validTo.clear(); }), {}},
        {"no specialty", {AppointmentTemplate()}, schedule([](AppointmentTemplate &s) { s.specialtyId.clear(); }),
            scheduleText},
        {"no site", {AppointmentTemplate()}, schedule([](AppointmentTemplate &s) { s.siteId.clear(); }), scheduleText},
        {"no doctor", {AppointmentTemplate()}, schedule([](AppointmentTemplate &s) { s.doctorId.clear(); }),
            scheduleText},
        {"block without reason", {NewBlock()}, [](AppointmentEditor &e) { e.setBlock({}, bogota(8), bogota(8), {}); },
            nameText},
        {"block of no length", {NewBlock()},
            [](AppointmentEditor &e) { e.setBlock("d1", bogota(8), bogota(8), "Congreso"); }, blockText},
        {"block ending before it starts", {NewBlock()},
            [](AppointmentEditor &e) { e.setBlock("d1", bogota(10), bogota(8), "Congreso"); }, blockText},
        {"block without doctor", {NewBlock()},
            [](AppointmentEditor &e) { e.setBlock({}, bogota(8), bogota(10), "Congreso"); }, blockText},
        {"block", {NewBlock()}, [](AppointmentEditor &e) { e.setBlock("d1", bogota(8), bogota(10), "Congreso"); }, {}},
    };
    // All rows share this server, so the request count after the loop covers the whole table.
    Office office;
    office.publish();
    for (const Check &check : checks) {
        AppointmentEditor editor(check.edit, office.pbx(), office.pbx().sessionScope(), [] {});
        check.fill(editor);
        // The rows run inside one test function, so the row's name is passed along to tell which
        // one failed.
        QVERIFY2(editor.validationError() == check.message, check.name);
        if (check.message.isEmpty())
            continue;
        // A failing check is shown and nothing is sent.
        editor.save();
        // save() repeats the check and puts its message into error(). Reading it at once, with no
        // wait, shows that the refusal happens within the call.
        QVERIFY2(editor.error() == check.message, check.name);
        // The message's field is the one marked.
        QVERIFY2(editor.invalidField() && editor.invalidField()->property("invalid").toBool(), check.name);
        QVERIFY(!editor.isBusy());
        // isVisibleTo() asks whether the label would show if the editor did. The editor is never
        // shown here, so isVisible() would be false in any case.
        QVERIFY(editor.errorLabel()->isVisibleTo(&editor));
    }
    // Gives a request sent by mistake time to arrive; without the wait the count could be zero
    // merely because the event loop had not run.
    QTest::qWait(20);
    QCOMPARE(office.server.requests().size(), 0);
}

// The kind numbers are read by both switches in savesEachKind() and must stay in step with them.
// The site's id holds a blank, so that row also covers an id that needs encoding in the URL, while
// the route is registered with the plain text.
void EditorTest::savesEachKind_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::newRow("new specialty") << 0 << QByteArray("POST") << "/api/appointments/specialties";
    QTest::newRow("site") << 1 << QByteArray("PUT") << "/api/appointments/sites/s 1";
    QTest::newRow("doctor") << 2 << QByteArray("PUT") << "/api/appointments/doctors/d1";
    QTest::newRow("new schedule") << 3 << QByteArray("POST") << "/api/appointments/templates";
    QTest::newRow("block") << 4 << QByteArray("POST") << "/api/appointments/blocks";
}

// Follows a successful save from start to end: the sheet locks, the callback runs, the refresh
// begins, the sheet closes, and one request with the right body has reached the server.
void EditorTest::savesEachKind()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    Office office;
    office.publish();
    QJsonObject answer;
    // Kind 4 keeps this block; the other kinds replace it in the switch.
    AgendaEdit edit{NewBlock()};
    switch (kind) {
    case 0: {
        // The sheet opens on a blank specialty. Its name is entered after open(), so the body has
        // to come from the edited fields and not from the value passed in.
        AppointmentSpecialty s;
        edit = {s};
        answer = specialtyJson("sp9", " Cardiología ");
        break;
    }
    case 1: {
        AppointmentSite s = AppointmentSite::fromJson(siteJson("s 1", "Sede Sur"));
        edit = {s};
        answer = siteJson("s 1", "Sede Sur");
        break;
    }
    case 2:
        edit = {AppointmentDoctor::fromJson(doctorJson("d1", "Dra. Ruiz", {"sp1"}))};
        answer = doctorJson("d1", "Dra. Ruiz", {"sp1"});
        break;
    case 3: {
        // Without an id the schedule is a new one and goes out as a POST to the collection. With
        // the id t1 that validSchedule() brings, it would be a PUT to that schedule, as in
        // refusedSaveKeepsEdits().
        AppointmentTemplate s = validSchedule();
        s.id.clear();
        s.version = 0;
        edit = {s};
        answer = templateJson("t9");
        break;
    }
    default:
        answer = blockJson("k9");
        break;
    }
    office.server.route(method, path, Reply::json(200, bytes(answer)));
    QStringList order;
    // Notes the moments at which the flag reads true, so the end of a load adds no entry to the
    // order.
    office.pbx().appointmentsBusy.subscribe(&office.pbx(), [&] {
        if (office.pbx().appointmentsBusy())
            order << "refresh";
    });
    // The callback starts the reload itself, which lets the order list show that the sheet is
    // still open when the refresh begins.
    auto *editor = new AppointmentEditor(edit, office.pbx(), office.pbx().sessionScope(), [&] {
        order << "saved";
        detach(office.pbx().loadAppointments(AppointmentQuery()));
    });
    // The sheet deletes itself on closing. The guarded pointer turns null then, so the wait below
    // can ask about the sheet without touching freed memory.
    QPointer<AppointmentEditor> guard(editor);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    connect(editor, &QDialog::finished, editor, [&] { order << "closed"; });
    editor->open();
    if (kind == 0) {
        AppointmentSpecialty s;
        s.name = QStringLiteral(" Cardiología ");
        editor->setSpecialty(s);
    }
    if (kind == 4)
        editor->setBlock("d1", bogota(8), bogota(10), "Congreso");
    editor->save();
    // Read straight after save(), before events are processed: the form must be locked within the
    // call, or a quick second click could change or resend the data.
    QVERIFY(editor->isBusy());
    QVERIFY(!editor->form()->isEnabled());
    // Either state means closed, since the deletion may come a little after the sheet is hidden.
    QTRY_VERIFY(!guard || !guard->isVisible());
    // Compares the first three entries, so whatever the flag does later does not matter here.
    QCOMPARE(order.mid(0, 3), (QStringList{"saved", "refresh", "closed"}));
    const QList<Request> sent = office.server.requests(method, path);
    QCOMPARE(sent.size(), 1);
    const QJsonObject body = sent.first().json();
    switch (kind) {
    case 0:
        QCOMPARE(body.value("name").toString(), QStringLiteral(" Cardiología "));
        // toString() gives an empty text for a missing key as well as for an empty one, so the
        // check accepts a new record with either form.
        QCOMPARE(body.value("id").toString(), QString());
        break;
    case 2:
        // The version that was read with the doctor goes back in the body. Nothing in this test
        // sets it: the 3 comes from doctorJson().
        QCOMPARE(body.value("version").toInteger(), 3);
        break;
    case 4:
        // Compares the whole object, so an extra key fails as well. The Bogota times 08:00 and
        // 10:00 are sent as 13:00Z and 15:00Z.
        QCOMPARE(body,
            (QJsonObject{{"doctorId", "d1"}, {"startsAt", "2025-03-20T13:00:00Z"}, {"endsAt", "2025-03-20T15:00:00Z"},
                {"reason", "Congreso"}}));
        break;
    default:
        break;
    }
}

// The platform answers 422, and the sheet must stay open with the typed values, show the answer's
// own text and become usable again without running the saved callback.
void EditorTest::refusedSaveKeepsEdits()
{
    Office office;
    office.publish();
    office.server.route("PUT", "/api/appointments/templates/t1",
        Reply::json(422, QByteArray(R"({"error":"El horario se cruza con otro."})")));
    bool saved = false;
    AppointmentEditor editor({validSchedule()}, office.pbx(), office.pbx().sessionScope(), [&] { saved = true; });
    editor.show();
    // Takes the whole schedule from the fields, changes its start and lays it back. The same value
    // is compared with the fields after the refusal, so a loss in any field shows.
    AppointmentTemplate typed = editor.schedule();
    typed.startTime = QStringLiteral("07:00");
    editor.setSchedule(typed);
    editor.save();
    QTRY_VERIFY(!editor.isBusy());
    QCOMPARE(editor.error(), QStringLiteral("El horario se cruza con otro."));
    QVERIFY(editor.isVisible());
    QVERIFY(!saved);
    QCOMPARE(editor.schedule(), typed);
    QVERIFY(editor.form()->isEnabled());
    QVERIFY(editor.saveButton()->isEnabled());
    // Looks at the body that was sent, to show that the refused request carried the edited start
    // and not the one the sheet opened with.
    QCOMPARE(
        office.server.requests("PUT", "/api/appointments/templates/t1").first().json().value("startTime").toString(),
        QStringLiteral("07:00"));
}

// "Guardar" is the sheet's default button: while a save runs it must look as disabled as it is (as "Cancelar" does
// then), not keep the default button's filled look.
void EditorTest::saveLooksDisabledWhileBusy()
{
    // The style sheet belongs to the whole application, so the earlier one is kept to be put back
    // at the end.
    const QString styleBefore = qApp->styleSheet();
    qApp->setStyleSheet(PBXTheme::controlStyleSheet(PBXTheme::scheme()));
    Office office;
    office.publish();
    // Holds the platform's answer back, so that the busy state lasts long enough to be looked at.
    tarnel::testing::ReplyGate gate;
    office.server.route("PUT", "/api/appointments/sites/s1",
        Reply::json(422, QByteArray(R"({"error":"Ya existe una sede con ese nombre."})")).heldBy(&gate));
    AppointmentEditor editor(
        {AppointmentSite::fromJson(siteJson("s1", "Sede Norte"))}, office.pbx(), office.pbx().sessionScope(), [] {});
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QPushButton *save = editor.saveButton();
    QVERIFY(save->isDefault());
    // The button's fill, beside its text.
    const auto fill = [](QPushButton *button) {
        // Takes a pixel six in from the left edge at half height, clear of the border and the
        // caption.
        return button->grab().toImage().pixelColor(QPoint(6, button->height() / 2)).name();
    };
    const QString idle = fill(save);
    editor.save();
    QVERIFY(editor.isBusy());
    // An upper bound only, for a loaded machine.
    QVERIFY(office.server.waitForRequests(1, 30000));
    QVERIFY(!save->isEnabled());
    QVERIFY(!editor.cancelButton()->isEnabled());
    QVERIFY(fill(save) != idle);
    // The busy colour is compared with that of the other disabled button and not with a fixed
    // value, so the test holds when the theme's colours change.
    QCOMPARE(fill(save), fill(editor.cancelButton()));
    // The held answer is a refusal, so the sheet stays open and the button can be compared with
    // its idle look.
    gate.open();
    QTRY_VERIFY_WITH_TIMEOUT(!editor.isBusy(), 30000);
    QVERIFY(save->isEnabled());
    QCOMPARE(fill(save), idle);
    qApp->setStyleSheet(styleBefore);
}

// The sheet gets a scope that differs from the current session's. Besides the disabled button,
// save() called directly must refuse too and send nothing.
void EditorTest::changedScopeRefused()
{
    Office office;
    office.publish();
    AppointmentEditor editor({AppointmentSpecialty::fromJson(specialtyJson("sp1", "Medicina"))}, office.pbx(),
        QStringLiteral("otra|acme|u1"), [] {});
    QVERIFY(!editor.saveButton()->isEnabled());
    editor.save();
    QTRY_VERIFY(!editor.isBusy());
    QCOMPARE(editor.error(), QStringLiteral("Tu sesión no permite administrar estas agendas."));
    QCOMPARE(office.server.requests().size(), 0);
}

void EditorTest::scheduleDoctorRule()
{
    Office office;
    office.publish();
    // d1 offers only sp1: an existing schedule of d1 with sp2 opens without a specialty.
    AppointmentTemplate existing = validSchedule();
    existing.specialtyId = QStringLiteral("sp2");
    AppointmentEditor editor({existing}, office.pbx(), office.pbx().sessionScope(), [] {});
    QCOMPARE(editor.schedule().specialtyId, QString());
    // The count includes the "Selecciona" entry, so 2 means that sp1 is the one specialty on
    // offer.
    QCOMPARE(editor.specialtyPicker()->count(), 2);

    // Dr. Mora (d2) offers sp2 and sp1, in catalogue order.
    editor.doctorPicker()->setCurrentIndex(editor.doctorPicker()->findData("d2"));
    QCOMPARE(editor.specialtyPicker()->count(), 3);
    QCOMPARE(editor.specialtyPicker()->itemText(1), QStringLiteral("Medicina general"));
    editor.specialtyPicker()->setCurrentIndex(editor.specialtyPicker()->findData("sp2"));
    QCOMPARE(editor.schedule().specialtyId, QStringLiteral("sp2"));
    // A doctor who does not offer it empties it; one who does keeps it.
    editor.doctorPicker()->setCurrentIndex(editor.doctorPicker()->findData("d1"));
    QCOMPARE(editor.schedule().specialtyId, QString());
    editor.specialtyPicker()->setCurrentIndex(editor.specialtyPicker()->findData("sp1"));
    editor.doctorPicker()->setCurrentIndex(editor.doctorPicker()->findData("d2"));
    QCOMPARE(editor.schedule().specialtyId, QStringLiteral("sp1"));
    // "Selecciona" leaves only "Selecciona".
    editor.doctorPicker()->setCurrentIndex(0);
    QCOMPARE(editor.schedule().doctorId, QString());
    QCOMPARE(editor.schedule().specialtyId, QString());
    QCOMPARE(editor.specialtyPicker()->count(), 1);
    QCOMPARE(editor.specialtyPicker()->itemText(0), QStringLiteral("Selecciona"));
}

// The sheet changes the doctor's own list of ids and does not rebuild it from the toggles. An id
// missing from the catalogue, "gone", therefore has no toggle but survives the edit.
void EditorTest::doctorToggles()
{
    Office office;
    office.publish();
    AppointmentEditor editor({AppointmentDoctor::fromJson(doctorJson("d2", "Dr. Mora", {"sp2", "gone", "sp1"}))},
        office.pbx(), office.pbx().sessionScope(), [] {});
    const QList<QCheckBox *> toggles = editor.specialtyToggles();
    QCOMPARE(toggles.size(), 2);
    QCOMPARE(toggles.at(1)->text(), QStringLiteral("Pediatría"));
    QVERIFY(toggles.at(0)->isChecked());
    toggles.at(1)->setChecked(false);
    toggles.at(1)->setChecked(true);
    // Switching off removes the id and switching on appends it: sp2, gone, sp1 becomes gone, sp1
    // and then gone, sp1, sp2.
    QCOMPARE(editor.doctor().specialtyIds, (QList<QString>{"gone", "sp1", "sp2"}));
}

// The numbers mean the same kinds as in savesEachKind().
void EditorTest::choicesFollowTheCatalogue_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("doctor's specialties") << 2;
    QTest::newRow("schedule's doctor and site") << 3;
    QTest::newRow("block's doctor") << 4;
}

void EditorTest::choicesFollowTheCatalogue()
{
    // The catalogue is published again while the sheet is open, in another order and with new records: the
    // choices follow it, and what the user picked stays picked.
    QFETCH(int, kind);
    Office office;
    office.publish();
    std::optional<AgendaEdit> edit;
    if (kind == 2)
        edit = AgendaEdit{AppointmentDoctor::fromJson(doctorJson("d2", "Dr. Mora", {"sp2", "sp1"}))};
    else if (kind == 3)
        edit = AgendaEdit{validSchedule()};
    else
        edit = AgendaEdit{NewBlock()};
    AppointmentEditor editor(*edit, office.pbx(), office.pbx().sessionScope(), [] {});
    const auto texts = [](const QComboBox *picker) {
        QStringList list;
        for (int i = 0; i < picker->count(); ++i)
            list << picker->itemText(i);
        return list;
    };
    // The user's picks: Medicina general off; doctor Dr. Mora.
    if (kind == 2)
        editor.specialtyToggles().at(0)->setChecked(false);
    else
        editor.doctorPicker()->setCurrentIndex(editor.doctorPicker()->findData("d2"));
    // Taken after the pick and before the catalogue changes, so the comparison further down covers
    // the schedule's other fields as well.
    const AppointmentTemplate schedule = editor.schedule();

    QJsonObject catalog = catalogJson();
    catalog.insert("specialties",
        QJsonArray{specialtyJson("sp3", QStringLiteral("Dermatología")),
            specialtyJson("sp2", QStringLiteral("Pediatría")),
            specialtyJson("sp1", QStringLiteral("Medicina general"))});
    catalog.insert(
        "sites", QJsonArray{siteJson("s2", QStringLiteral("Sede Sur")), siteJson("s1", QStringLiteral("Sede Norte"))});
    catalog.insert("doctors",
        QJsonArray{doctorJson("d3", QStringLiteral("Dr. Peña"), {"sp3"}),
            doctorJson("d2", QStringLiteral("Dr. Mora"), {"sp2", "sp1"}),
            doctorJson("d1", QStringLiteral("Dra. Ruiz"), {"sp1"})});
    // The checks follow with no wait, so the open sheet has to rebuild its choices while the
    // catalogue is being published.
    office.publish(catalog);

    if (kind == 2) {
        QStringList names;
        QList<bool> on;
        for (const QCheckBox *toggle : editor.specialtyToggles()) {
            names << toggle->text();
            on << toggle->isChecked();
        }
        QCOMPARE(names, (QStringList{"Dermatología", "Pediatría", "Medicina general"}));
        // The new sp3 starts off because the doctor does not have it. The toggle that was switched
        // off moved from first to third place with its specialty, so states follow ids and not
        // positions.
        QCOMPARE(on, (QList<bool>{false, true, false}));
        QCOMPARE(editor.doctor().specialtyIds, QList<QString>{"sp2"});
        // A copy laid over the sheet reaches each specialty's own toggle.
        AppointmentDoctor copy = editor.doctor();
        copy.specialtyIds = {QStringLiteral("sp1")};
        editor.setDoctor(copy);
        on.clear();
        for (const QCheckBox *toggle : editor.specialtyToggles())
            on << toggle->isChecked();
        QCOMPARE(on, (QList<bool>{false, false, true}));
        return;
    }
    QCOMPARE(texts(editor.doctorPicker()), (QStringList{"Selecciona", "Dr. Peña", "Dr. Mora", "Dra. Ruiz"}));
    QCOMPARE(editor.doctorPicker()->currentData().toString(), QStringLiteral("d2"));
    if (kind == 3) {
        QCOMPARE(texts(editor.sitePicker()), (QStringList{"Selecciona", "Sede Sur", "Sede Norte"}));
        QCOMPARE(editor.sitePicker()->currentData().toString(), QStringLiteral("s1"));
        QCOMPARE(editor.schedule(), schedule);
        QCOMPARE(editor.schedule().doctorId, QStringLiteral("d2"));
        // Dr. Mora does not offer the new Dermatología, so it stays out of this picker although
        // the catalogue now has it.
        QCOMPARE(texts(editor.specialtyPicker()), (QStringList{"Selecciona", "Pediatría", "Medicina general"}));
    } else {
        QCOMPARE(editor.blockDoctor(), QStringLiteral("d2"));
    }
}

// The open-end toggle stands for an empty end day. Switching it off again does not bring back the
// earlier 31 March but proposes a day counted from the start.
void EditorTest::openEnd()
{
    Office office;
    office.publish();
    AppointmentTemplate schedule = validSchedule();
    schedule.validFrom = QStringLiteral("2025-01-31");
    AppointmentEditor editor({schedule}, office.pbx(), office.pbx().sessionScope(), [] {});
    editor.show();
    QVERIFY(!editor.openEndToggle()->isChecked());
    QVERIFY(editor.validToPicker()->isVisible());
    editor.openEndToggle()->setChecked(true);
    QCOMPARE(editor.schedule().validTo, QString());
    QVERIFY(!editor.validToPicker()->isVisible());
    editor.openEndToggle()->setChecked(false);
    // Thirty days after 31 January 2025: 28 of them reach 28 February and two more give 2 March.
    QCOMPARE(editor.schedule().validTo, QStringLiteral("2025-03-02"));
    QVERIFY(editor.validToPicker()->isVisible());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Without a start day the count begins at the given instant. The same instant is used on both
    // sides, so midnight passing during the test cannot part them.
    QCOMPARE(AppointmentEditor::openEndDay(QString(), now), ColombiaTime::day(ColombiaTime::addDays(30, now)));
    // A malformed start day is kept until a date is picked.
    schedule.validFrom = QStringLiteral("ayer");
    AppointmentEditor malformed({schedule}, office.pbx(), office.pbx().sessionScope(), [] {});
    QCOMPARE(malformed.schedule().validFrom, QStringLiteral("ayer"));
}

// Three stored texts, each on opening and after a catch-up, make six rows. The first two are forms
// that a date picker would rewrite if its value were read back.
void EditorTest::storedEndIsSentAsStored_data()
{
    QTest::addColumn<QString>("validTo");
    QTest::addColumn<bool>("caughtUp");
    for (const bool caughtUp : {false, true}) {
        const char *when = caughtUp ? "after a catch-up" : "on opening";
        QTest::addRow("instant, %s", when) << "2025-03-31T00:00:00Z" << caughtUp;
        QTest::addRow("day first, %s", when) << "31/03/2025" << caughtUp;
        QTest::addRow("no end, %s", when) << "" << caughtUp;
    }
}

// Showing a stored end day that is not written "yyyy-MM-dd" changes nothing: "Guardar" sends it as it was read.
void EditorTest::storedEndIsSentAsStored()
{
    QFETCH(QString, validTo);
    QFETCH(bool, caughtUp);
    Office office;
    office.publish();
    const QString path = QStringLiteral("/api/appointments/templates/t1");
    office.server.route("PUT", path, Reply::json(200, bytes(templateJson("t1", 1, validTo))));
    const AppointmentTemplate stored = AppointmentTemplate::fromJson(templateJson("t1", 1, validTo));
    // A catch-up lays the stored copy over a sheet that showed another end day.
    const AppointmentTemplate opened
        = caughtUp ? AppointmentTemplate::fromJson(templateJson("t1", 1, QStringLiteral("2025-04-30"))) : stored;
    auto *editor = new AppointmentEditor({opened}, office.pbx(), office.pbx().sessionScope(), [] {});
    QPointer<AppointmentEditor> guard(editor);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->open();
    if (caughtUp)
        editor->setSchedule(stored);
    // The field's text is checked before saving, so a failure here tells a change made on display
    // from one made while sending.
    QCOMPARE(editor->schedule().validTo, validTo);
    editor->save();
    QTRY_VERIFY(!guard || !guard->isVisible());
    const QList<Request> sent = office.server.requests("PUT", path);
    QCOMPARE(sent.size(), 1);
    // A missing key also reads as an empty text, so the row without an end accepts an absent value
    // as well as an empty one.
    QCOMPARE(sent.first().json().value("validTo").toString(), validTo);
    QCOMPARE(sent.first().json().value("validFrom").toString(), QStringLiteral("2025-03-01"));
}

// A spin box pulls a value outside its range to the nearest limit: 1 becomes 5 and 500 becomes
// 240, and the specialty carries the limited value.
void EditorTest::steppers()
{
    Office office;
    AppointmentEditor editor({AppointmentSpecialty()}, office.pbx(), office.pbx().sessionScope(), [] {});
    editor.minutesStepper()->setValue(1);
    QCOMPARE(editor.specialty().slotMinutes, 5);
    editor.minutesStepper()->setValue(500);
    QCOMPARE(editor.specialty().slotMinutes, 240);
}

// Cancelling asks first even though nothing was typed. Carrying on keeps the sheet, while
// discarding closes it without the saved callback or a request.
void EditorTest::discard()
{
    Office office;
    bool saved = false;
    auto *editor
        = new AppointmentEditor({AppointmentSite()}, office.pbx(), office.pbx().sessionScope(), [&] { saved = true; });
    QPointer<AppointmentEditor> guard(editor);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->show();
    editor->cancelButton()->click();
    QVERIFY(editor->discardDialog());
    QCOMPARE(editor->discardDialog()->text(), QStringLiteral("¿Descartar los cambios?"));
    alertButton(editor->discardDialog(), "Seguir editando")->click();
    appointmentstest::settle();
    QVERIFY(editor->isVisible());
    // Escape asks too.
    editor->reject();
    QVERIFY(editor->discardDialog());
    alertButton(editor->discardDialog(), "Descartar")->click();
    // Waits for the sheet to be deleted, not merely hidden, which shows that discarding really
    // closes it.
    QTRY_VERIFY(!guard);
    QVERIFY(!saved);
    QCOMPARE(office.server.requests().size(), 0);
}

void EditorTest::subtitle()
{
    Office office;
    AppointmentEditor editor({NewBlock()}, office.pbx(), office.pbx().sessionScope(), [] {});
    QCOMPARE(editor.subtitle(), QStringLiteral("Acme S.A.S. · Hora de Colombia"));
    // The subtitle is read again at once, so it has to follow the user's data. Without a company
    // it falls back to a fixed name.
    office.pbx().user.modify([](std::optional<PBXUser> &user) { user->company.reset(); });
    QCOMPARE(editor.subtitle(), QStringLiteral("Tarnel · Hora de Colombia"));
}

void EditorTest::blockPickersInBogota()
{
    // A computer in another zone, with daylight saving.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Europe/Madrid");
    // Makes the C library read TZ again; changing the variable alone need not reach code that has
    // already loaded a zone.
    tzset();
    // Noon in January is one hour ahead of UTC in Madrid. This confirms that the zone change took
    // effect, without which the rest would prove nothing.
    QCOMPARE(QDateTime(QDate(2025, 1, 1), QTime(12, 0)).offsetFromUtc(), 3600);
    Office office;
    // The last argument is the moment the sheet opens at, given in Bogota time, and the start
    // picker must show the same 09:00 on this computer.
    AppointmentEditor editor(
        {NewBlock()}, office.pbx(), office.pbx().sessionScope(), [] {}, nullptr, bogota(9));
    QCOMPARE(editor.startPicker()->dateTime().time(), QTime(9, 0));
    // 02:30 does not exist in Madrid on 30 March 2025; it does in Bogota.
    editor.startPicker()->setDateTime(QDateTime(QDate(2025, 3, 30), QTime(2, 30), Qt::UTC));
    // The digits 02:30 are taken as Bogota time, and five hours more give 07:30Z. Reading them in
    // the computer's zone would hit the hour that Madrid skips that night.
    QCOMPARE(ColombiaTime::instant(editor.blockStart()), QStringLiteral("2025-03-30T07:30:00Z"));
    qputenv("TZ", zone);
    tzset();
}

// The class is declared in this source file, so the generated moc code has to be included after it
// for its slots to be found and run.
QTEST_MAIN(EditorTest)
#include "tst_editor.moc"
