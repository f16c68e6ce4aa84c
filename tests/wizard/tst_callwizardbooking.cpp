// A booking through the whole call wizard on the phone page: an answered call, the caller found by document,
// a specialty and a day of the month, an hour booked, the done step, and what the platform recorded: the
// booking linked to the call and the call's typification for it.

#include "agendafixture.h"
#include "wizard/appointmentcallwizard.h"
#include "wizard/slotcalendar.h"
#include "wizard/wizardsteps.h"
#include "wizardfixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <memory>

using namespace wizardtest;
using namespace agendatest;
using Step = CallWizardState::Step;

namespace {

QByteArray catalogJson()
{
    return R"({"specialties":[
        {"id":"esp-ped","name":"Pediatría","slotMinutes":20,"active":true,"version":1}],
      "sites":[{"id":"site-1","name":"Sede Norte","address":"Calle 1","active":true,"version":1}],
      "doctors":[
        {"id":"d-1","name":"Dra. Rojas","license":"1","specialtyIds":["esp-ped"],"active":true,"version":1}]})";
}

QJsonObject patientJson()
{
    return {{"id", "pa-1"}, {"documentType", "CC"}, {"documentNumber", "1020304050"}, {"firstName", "Ana"},
        {"lastName", "Gómez"}, {"sex", "F"}, {"birthDate", "1990-02-03"},
        {"phones", QJsonArray{QJsonObject{{"phone", callerNumber}, {"sms", true}}}}, {"dataConsent", true},
        {"smsConsent", true}, {"version", 2}};
}

} // namespace

class TestCallWizardBooking : public QObject {
    Q_OBJECT

private:
    Environment env;
    std::unique_ptr<WizardPhone> phone;

private Q_SLOTS:
    void init()
    {
        env.reset();
        phone = std::make_unique<WizardPhone>();
        phone->env = &env;
        QVERIFY(phone->setUpWizard(env));
    }
    void cleanup() { phone.reset(); }

    void callToBooking()
    {
        TestPlatform &server = phone->server;
        Agenda agenda(server);
        // Late tonight in Bogota, so that the slot lies in the month on screen whatever the hour.
        const ColombiaTime::Calendar calendar = ColombiaTime::calendar();
        const QDateTime tonight = calendar.at(calendar.date(QDateTime::currentDateTimeUtc()), QTime(23, 0));
        const QString today = ColombiaTime::day(tonight);
        agenda.slots = {slotJson("s-1", ColombiaTime::instant(tonight))};
        server.route("GET", "/api/appointments/patients",
            Reply::json(200, QJsonObject{{"patients", QJsonArray{patientJson()}}}));
        server.route("GET", "/api/appointments/patients/pa-1",
            Reply::json(200, QJsonObject{{"patient", patientJson()}, {"bookings", QJsonArray()}}));
        phone->model->pbx().appointmentCatalog.set(
            AppointmentCatalog::fromJson(QJsonDocument::fromJson(catalogJson()).object()));

        QVERIFY(phone->answerCall());
        QTRY_COMPARE(phone->model->pbxCallID.get(), "p1");
        AppointmentCallWizard wizard(*phone->model, phone->model->pbx(), false);
        wizard.resize(1000, 800);
        wizard.show();

        // The caller, found by document.
        QTRY_VERIFY(qobject_cast<PatientStepView *>(wizard.stepView()));
        auto *patientStep = qobject_cast<PatientStepView *>(wizard.stepView());
        patientStep->typeDocument("1020304050");
        patientStep->press();
        QTRY_VERIFY(patientStep->searched());
        QTRY_VERIFY(patientStep->lookup()->found);
        patientStep->press();

        // A specialty, today's cell, the hour.
        QTRY_VERIFY(qobject_cast<SlotStepView *>(wizard.stepView()));
        auto *slotStep = qobject_cast<SlotStepView *>(wizard.stepView());
        QCOMPARE(slotStep->inputs().today, today);
        QCOMPARE(slotStep->inputs().callId, "p1");
        slotStep->pickSpecialty("esp-ped");
        QTRY_VERIFY(slotStep->index());
        QCoreApplication::processEvents();
        SlotDayCell *todayCell = nullptr;
        for (SlotDayCell *cell : slotStep->calendar()->dayCells()) {
            if (cell->cell().day == today)
                todayCell = cell;
        }
        QVERIFY(todayCell);
        QVERIFY(todayCell->isEnabled());
        todayCell->click();
        QTRY_VERIFY(slotStep->dayPanel());
        QCOMPARE(slotStep->dayPanel()->chips().size(), 1);
        QCOMPARE(slotStep->dayPanel()->chips().first()->text(), "23:00");
        slotStep->dayPanel()->chips().first()->click();
        QCoreApplication::processEvents();
        QVERIFY(slotStep->dayPanel()->primaryButton()->isEnabled());
        slotStep->dayPanel()->primaryButton()->click();

        // The done step, and what the platform holds.
        QTRY_VERIFY(qobject_cast<DoneStepView *>(wizard.stepView()));
        CallWizardState &state = *wizard.state();
        QCOMPARE(state.step.get(), Step::done);
        QCOMPARE(state.booking.get()->id, "bk-1");
        QCOMPARE(agenda.bookingRequests().size(), 1);
        QCOMPARE(agenda.bookingRequests().first().json(),
            QJsonObject({{"patientId", "pa-1"}, {"slotId", "s-1"}, {"reason", ""}, {"callId", "p1"},
                {"callerPhone", callerNumber}}));
        QTRY_COMPARE(phone->typifications().size(), 1);
        const QJsonObject typified = phone->typifications().first();
        QCOMPARE(typified["typification"].toString(), "appointment_request");
        QCOMPARE(typified["appointmentId"].toString(), "bk-1");
        QCOMPARE(typified["patientId"].toString(), "pa-1");
        QCOMPARE(typified["callId"].toString(), "p1");
        QCOMPARE(state.bookings->first().id, "bk-1");
    }
};

QTEST_MAIN(TestCallWizardBooking)
#include "tst_callwizardbooking.moc"
