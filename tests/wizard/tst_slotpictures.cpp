// The call wizard's slot step with sample data and platform names longer than any row, light and dark, at the small
// desktop sizes and beside the softphone's column: the month with a picked day and its hours, and the month without
// a free slot. The step fits its view (no sideways scroll, no button out of view, names end in "…"). With
// TARNEL_PAGE_PICTURES naming a folder, the pictures are also saved there.

#include "agendafixture.h"
#include "support/fitcheck.h"
#include "support/pictures.h"
#include "wizard/appointmentcallwizard.h"
#include "wizard/patientstep.h"
#include "wizard/slotcalendar.h"
#include "wizard/wizardsteps.h"
#include "wizardfixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPalette>
#include <QTest>

#include <functional>

using namespace wizardtest;
using namespace agendatest;

namespace {

QByteArray catalogJson()
{
    return R"({"specialties":[
        {"id":"esp-ped","name":"Pediatría","slotMinutes":20,"active":true,"version":1},
        {"id":"esp-car","name":"Cardiología","slotMinutes":30,"active":true,"version":1},
        {"id":"esp-gen","name":"Medicina general","slotMinutes":20,"active":true,"version":1},
        {"id":"esp-der","name":"Dermatología","slotMinutes":20,"active":true,"version":1},
        {"id":"esp-cir","name":"Cirugía plástica, estética y reconstructiva de cabeza y cuello","slotMinutes":20,
         "active":true,"version":1}],
      "sites":[{"id":"site-1","name":"Sede Norte","address":"Calle 1","active":true,"version":1}],
      "doctors":[
        {"id":"d-1","name":"Dra. Camila Rojas","license":"1","specialtyIds":["esp-ped"],"active":true,"version":1},
        {"id":"d-2","name":"Dr. Andrés Acosta Bermúdez de Castro y Villalobos Santamaría Restrepo Uribe","license":"2",
         "specialtyIds":["esp-ped"],"active":true,"version":1},
        {"id":"d-3","name":"Dr. Felipe Peña","license":"3","specialtyIds":["esp-car"],"active":true,"version":1}]})";
}

// Free mornings with two doctors on most days from today to the end of next month, a few full and blocked days.
QList<QJsonObject> sampleSlots()
{
    const ColombiaTime::Calendar calendar = ColombiaTime::calendar();
    const QDate today = calendar.date(QDateTime::currentDateTimeUtc());
    QList<QJsonObject> slots;
    int n = 0;
    for (int d = 0; d < 60; ++d) {
        const QDate day = today.addDays(d);
        if (day.dayOfWeek() == 7)
            continue;
        const int kind = d % 7;
        for (int h = 0; h < 6; ++h) {
            const bool second = h % 2 == 1;
            const QDateTime at = calendar.at(day, QTime(8 + h / 2, second ? 40 : 0 + (h % 3) * 10));
            const QString status = kind == 3 ? QStringLiteral("blocked") : QStringLiteral("available");
            std::optional<bool> booked;
            if (kind == 5 || (kind != 3 && h == 0))
                booked = true;
            slots << slotJson(QStringLiteral("s%1").arg(++n), ColombiaTime::instant(at), second ? "d-2" : "d-1",
                second ? "Dr. Andrés Acosta Bermúdez de Castro y Villalobos Santamaría Restrepo Uribe"
                       : "Dra. Camila Rojas",
                "esp-ped", status, booked);
        }
    }
    return slots;
}

WizPatient longPatient()
{
    WizPatient p = patient();
    p.firstName = tarnel::testing::longName;
    p.documentNumber = QStringLiteral("1020304050");
    p.phones = {WizPhone{QStringLiteral("3001234567"), true}};
    return p;
}

WizBooking heldBooking()
{
    WizBooking held = booking(QStringLiteral("b-1"));
    held.startsAt = QStringLiteral("2030-06-05T14:00:00Z");
    held.specialtyId = QStringLiteral("esp-car");
    held.specialty = QStringLiteral("Cardiología");
    held.doctorName = QStringLiteral("Dr. Felipe Peña");
    held.site = QStringLiteral("Sede Norte");
    return held;
}

} // namespace

class TestSlotPictures : public QObject {
    Q_OBJECT

    QString m_dir;
    Environment env;

    // The wizard, its patient found (with the long name) and `prepare` done, at each size: it fits.
    void take(const QString &name, const QList<QJsonObject> &slots, const std::function<void(SlotStepView &)> &prepare)
    {
        check(
            name, slots,
            [&prepare](WizardPhone &, AppointmentCallWizard &view) {
                QVERIFY(QTest::qWaitFor([&view] { return qobject_cast<SlotStepView *>(view.stepView()); }, 5000));
                auto *step = qobject_cast<SlotStepView *>(view.stepView());
                step->pickSpecialty(QStringLiteral("esp-ped"));
                QVERIFY(QTest::qWaitFor([step] { return step->index().has_value(); }, 5000));
                prepare(*step);
            },
            true);
    }

    // The wizard after `open` at each size and scheme, with the patient step passed or not: no fit fault.
    void check(const QString &name, const QList<QJsonObject> &slots,
        const std::function<void(WizardPhone &, AppointmentCallWizard &)> &open, bool patientReady)
    {
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            PBXTheme::setColorScheme(scheme);
            QApplication::setPalette(PBXTheme::palette(scheme));
            for (const tarnel::testing::FitWindow &window : tarnel::testing::fitWindows) {
                // The whole page, and beside the softphone's column after a call.
                for (const bool wide : {true, false}) {
                    const QSize size = tarnel::testing::pageRoom(window.size, !wide);
                    env.reset();
                    WizardPhone phone;
                    phone.env = &env;
                    QVERIFY(phone.setUpWizard(env));
                    Agenda agenda(phone.server);
                    agenda.slots = slots;
                    phone.model->pbx().appointmentCatalog.set(
                        AppointmentCatalog::fromJson(QJsonDocument::fromJson(catalogJson()).object()));
                    if (patientReady)
                        phone.state().patientReady(longPatient(), {heldBooking()}, QString());

                    AppointmentCallWizard view(*phone.model, phone.model->pbx(), wide);
                    view.setAutoFillBackground(true);
                    QPalette palette = view.palette();
                    palette.setColor(QPalette::Window, PBXTheme::background.resolve());
                    view.setPalette(palette);
                    view.resize(size);
                    view.show();
                    open(phone, view);
                    if (QTest::currentTestFailed())
                        return;
                    QTest::qWait(700);
                    const QString shot = wide ? name : name + QStringLiteral("-beside-softphone");
                    // The picture first: it shows what a fault is about.
                    if (!m_dir.isEmpty())
                        QVERIFY(view.grab().save(
                            tarnel::testing::picturePath(m_dir, shot, scheme == ColorScheme::dark, window.size)));
                    const QStringList faults = tarnel::testing::fitFaults(&view);
                    QVERIFY2(faults.isEmpty(),
                        qPrintable(shot + u' ' + QString::fromLatin1(window.name) + u'\n' + faults.join(u'\n')));
                }
            }
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_dir = tarnel::testing::picturesFolder();
        PBXTheme::registerFont();
    }

    void monthWithDay()
    {
        take("wizard-slots", sampleSlots(), [](SlotStepView &step) {
            QString day;
            for (const SlotMonth::Cell &cell : step.grid()) {
                if (day.isEmpty() && cell.free >= 3 && !cell.outside)
                    day = cell.day;
            }
            step.pickDay(day);
            QCoreApplication::processEvents();
            if (!step.dayOpen().isEmpty())
                step.pickHour(step.dayOpen().at(1).id);
        });
    }

    // The specialty chooser: a catalogue name of any length takes two lines at most and ends in "…".
    void specialtyChooser()
    {
        check(
            "wizard-specialties", {},
            [](WizardPhone &phone, AppointmentCallWizard &view) {
                AppointmentCatalog catalog = phone.model->pbx().appointmentCatalog.get();
                AppointmentSpecialty hostile = catalog.specialties.first();
                hostile.id = QStringLiteral("esp-long");
                hostile.name = tarnel::testing::longWord + u' ' + tarnel::testing::longName;
                catalog.specialties.append(hostile);
                phone.model->pbx().appointmentCatalog.set(catalog);
                QVERIFY(QTest::qWaitFor([&view] { return qobject_cast<SlotStepView *>(view.stepView()); }, 5000));
            },
            true);
    }

    void emptyMonth()
    {
        take("wizard-slots-empty", {}, [](SlotStepView &) {});
    }

    // The patient step with the found patient and a booking whose doctor, specialty and site are long, for a new
    // appointment and for a cancellation.
    void foundPatient_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("new appointment") << "appointment_request";
        QTest::newRow("cancellation") << "cancellation";
    }
    void foundPatient()
    {
        QFETCH(QString, kind);
        check(
            "wizard-patient-" + kind, {},
            [&kind](WizardPhone &phone, AppointmentCallWizard &view) {
                QJsonArray phones{QJsonObject{{"phone", "3001234567"}, {"sms", true}}};
                const QJsonObject patient{{"id", "p-1"}, {"documentType", "CC"}, {"documentNumber", "1020304050"},
                    {"firstName", tarnel::testing::longName}, {"lastName", "Gómez"}, {"sex", "F"},
                    {"birthDate", "1990-02-03"}, {"phones", phones}, {"dataConsent", true}, {"smsConsent", true},
                    {"version", 2}};
                const QJsonObject held{{"id", "b-1"}, {"patientId", "p-1"}, {"doctorName", tarnel::testing::longName},
                    {"specialty", "Cirugía plástica, estética y reconstructiva de cabeza y cuello"},
                    {"site", "Sede Principal Avenida Carrera Séptima con Calle Ciento Cuarenta"},
                    {"startsAt", "2030-07-01T14:00:00Z"}, {"status", "scheduled"}, {"version", 3}};
                phone.server.route("GET", "/api/appointments/patients",
                    Reply::json(200, QJsonObject{{"patients", QJsonArray{patient}}}));
                phone.server.route("GET", "/api/appointments/patients/p-1",
                    Reply::json(200, QJsonObject{{"patient", patient}, {"bookings", QJsonArray{held}}}));
                auto *step = qobject_cast<PatientStepView *>(view.stepView());
                QVERIFY(step);
                step->typeDocument(QStringLiteral("1020304050"));
                step->press();
                QVERIFY(QTest::qWaitFor([step] { return step->lookup() && step->lookup()->found; }, 5000));
                step->chooseKind(kind);
            },
            false);
    }

    // The done step of a booking whose patient and place came from the platform at any length, the call over: the
    // ended-call panel above it, its countdown and the caller strip's "Editar paciente" in view.
    void doneStep_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("long name") << tarnel::testing::longName;
        QTest::newRow("a 140-character word") << tarnel::testing::longWord;
    }
    void doneStep()
    {
        QFETCH(QString, text);
        check(
            "wizard-done", {},
            [&text](WizardPhone &phone, AppointmentCallWizard &view) {
                QVERIFY(phone.answerCall());
                WizPatient found = longPatient();
                found.firstName = text;
                found.lastName = text;
                phone.state().patientReady(found, {heldBooking()}, QString());
                WizBooking made = heldBooking();
                made.id = QStringLiteral("b-2");
                made.doctorName = text;
                made.specialty = text;
                made.site = text;
                phone.state().slotBooked(made);
                QVERIFY(QTest::qWaitFor([&view] { return qobject_cast<DoneStepView *>(view.stepView()); }, 5000));
                phone.endCall();
                QVERIFY(QTest::qWaitFor([&view] { return view.endedPanel() != nullptr; }, 5000));
            },
            false);
    }

    // The ended-call panel counts down a second at a time: its last sleep ends before the test does, so no
    // coroutine is left suspended (and reported as a leak) at exit.
    void cleanupTestCase() { QTest::qWait(1500); }
};

QTEST_MAIN(TestSlotPictures)
#include "tst_slotpictures.moc"
