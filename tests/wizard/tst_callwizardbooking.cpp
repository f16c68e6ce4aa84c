// A booking through the whole call wizard on the phone page: an answered call, the caller found by document,
// a specialty and a day of the month, an hour booked, the done step, and what the platform recorded: the
// booking linked to the call and the call's typification for it, also when the caller hung up with the hour
// picked. And the way out when the month has nothing: unmet demand registered, the logged step, and the call's
// one typification.

#include "agendafixture.h"
#include "app/frametimer.h"
#include "app/picturetransition.h"
#include "wizard/appointmentcallwizard.h"
#include "wizard/slotcalendar.h"
#include "wizard/slotnomatch.h"
#include "wizard/wizardsteps.h"
#include "wizardfixture.h"

#include <QGraphicsOpacityEffect>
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

// The agenda's one slot, late tonight in Bogota so that it lies in the month on screen whatever the hour; its
// Bogota day.
QString offerTonight(Agenda &agenda)
{
    const ColombiaTime::Calendar calendar = ColombiaTime::calendar();
    const QDateTime tonight = calendar.at(calendar.date(QDateTime::currentDateTimeUtc()), QTime(23, 0));
    agenda.slots = {slotJson("s-1", ColombiaTime::instant(tonight))};
    return ColombiaTime::day(tonight);
}

// The visible buttons of `view` with `title`.
QList<QAbstractButton *> shownButtons(QWidget *view, const QString &title)
{
    QList<QAbstractButton *> found;
    for (QAbstractButton *button : view->findChildren<QAbstractButton *>()) {
        if (button->text() == title && button->isVisibleTo(view))
            found << button;
    }
    return found;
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

    // The call answered and linked, the caller found by document (with the request `notes`), the slot step.
    void reachSlotStep(AppointmentCallWizard &wizard, const QString &notes = QString())
    {
        TestPlatform &server = phone->server;
        server.route("GET", "/api/appointments/patients",
            Reply::json(200, QJsonObject{{"patients", QJsonArray{patientJson()}}}));
        server.route("GET", "/api/appointments/patients/pa-1",
            Reply::json(200, QJsonObject{{"patient", patientJson()}, {"bookings", QJsonArray()}}));
        phone->model->pbx().appointmentCatalog.set(
            AppointmentCatalog::fromJson(QJsonDocument::fromJson(catalogJson()).object()));

        QVERIFY(phone->answerCall());
        QTRY_COMPARE(phone->model->pbxCallID.get(), "p1");
        wizard.resize(1000, 800);
        wizard.show();

        QTRY_VERIFY(qobject_cast<PatientStepView *>(wizard.stepView()));
        auto *patientStep = qobject_cast<PatientStepView *>(wizard.stepView());
        patientStep->typeDocument("1020304050");
        patientStep->press();
        QTRY_VERIFY(patientStep->searched());
        QTRY_VERIFY(patientStep->lookup()->found);
        if (!notes.isEmpty())
            patientStep->typeNotes(notes);
        patientStep->press();
        QTRY_VERIFY(qobject_cast<SlotStepView *>(wizard.stepView()));
    }

    void callToBooking()
    {
        Agenda agenda(phone->server);
        const QString today = offerTonight(agenda);
        AppointmentCallWizard wizard(*phone->model, phone->model->pbx(), false);
        reachSlotStep(wizard);
        if (QTest::currentTestFailed())
            return;

        auto *slotStep = qobject_cast<SlotStepView *>(wizard.stepView());
        QCOMPARE(slotStep->inputs().callId, "p1");
        pickTonight(slotStep, today);
        if (QTest::currentTestFailed())
            return;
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

        // Each step change moved and came to rest: no picture left over the wizard, no veil left on it, and
        // nothing ticking for it.
        QTRY_COMPARE(PictureTransition::running(), 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(wizard.findChildren<PictureTransition *>().size(), 0);
        QCOMPARE(wizard.findChildren<QGraphicsOpacityEffect *>().size(), 0);
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
    }

    // The caller hangs up while the agent has picked an hour: the ended-call panel waits and says so, and the
    // booking made afterwards is registered for the call that ended.
    void aPickedHourOutlivesTheCall()
    {
        Agenda agenda(phone->server);
        const QString today = offerTonight(agenda);
        AppointmentCallWizard wizard(*phone->model, phone->model->pbx(), false);
        reachSlotStep(wizard);
        if (QTest::currentTestFailed())
            return;
        auto *slotStep = qobject_cast<SlotStepView *>(wizard.stepView());
        pickTonight(slotStep, today);
        if (QTest::currentTestFailed())
            return;

        phone->endCall();
        QTRY_VERIFY(wizard.endedPanel());
        auto *panel = qobject_cast<EndedPanelView *>(wizard.endedPanel());
        int seconds = 0;
        panel->setClock(testing::countingClock(seconds));
        panel->hide();
        panel->show();
        QTRY_VERIFY(seconds > 30);
        QCOMPARE(wizard.endedPanel(), panel);
        QVERIFY(panel->secondsLeft() > 0);
        QCOMPARE(panel->holdText(), "En pausa mientras el asistente tenga datos sin enviar.");
        QVERIFY(phone->typifications().isEmpty());

        QCOMPARE(wizard.stepView(), slotStep);
        slotStep->dayPanel()->primaryButton()->click();
        QTRY_VERIFY(qobject_cast<DoneStepView *>(wizard.stepView()));
        QCOMPARE(agenda.bookingRequests().first().json().value("callId").toString(), "p1");
        QTRY_COMPARE(phone->typifications().size(), 1);
        const QJsonObject typified = phone->typifications().first();
        QCOMPARE(typified["appointmentId"].toString(), "bk-1");
        QCOMPARE(typified["callId"].toString(), "p1");
        QCOMPARE(typified["callerPhone"].toString(), callerNumber);
    }

    // A specialty, today's cell, the hour at 23:00: picked, not booked.
    void pickTonight(SlotStepView *slotStep, const QString &today)
    {
        QCOMPARE(slotStep->inputs().today, today);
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
        QVERIFY(slotStep->pickedSlot().has_value());
        QVERIFY(slotStep->dayPanel()->primaryButton()->isEnabled());
    }

    void emptyMonthToUnmetDemand()
    {
        Agenda agenda(phone->server);
        phone->typifyAnswer = R"({"id":"t-7","asks":2})";
        AppointmentCallWizard wizard(*phone->model, phone->model->pbx(), false);
        reachSlotStep(wizard, QStringLiteral("  control de crecimiento\n"));
        if (QTest::currentTestFailed())
            return;

        // The month has no free slot: its card offers the way out, which opens unmet demand ready to register.
        auto *slotStep = qobject_cast<SlotStepView *>(wizard.stepView());
        const QString today = slotStep->inputs().today;
        slotStep->pickSpecialty("esp-ped");
        QTRY_VERIFY(slotStep->index());
        QCoreApplication::processEvents();
        QVERIFY(slotStep->emptyMonth());
        QTRY_COMPARE(shownButtons(slotStep, QStringLiteral("Registrar demanda insatisfecha")).size(), 1);
        const QList<QAbstractButton *> wayOut
            = shownButtons(slotStep, QStringLiteral("Registrar demanda insatisfecha"));
        wayOut.first()->click();
        QCoreApplication::processEvents();
        UnmetCard *card = slotStep->unmetCard();
        QVERIFY(card->isVisible());
        QCOMPARE(card->reason(), "no_agenda");
        QVERIFY(!card->warning());
        QVERIFY(card->registerButton()->isEnabled());
        card->registerButton()->click();

        // The logged step, and what the platform holds.
        QTRY_VERIFY(qobject_cast<LoggedStepView *>(wizard.stepView()));
        auto *loggedStep = qobject_cast<LoggedStepView *>(wizard.stepView());
        QCOMPARE(loggedStep->summary(),
            (QStringList{
                "Ana Gómez", "Falta disponibilidad de agenda", "Pediatría · en lista de espera · ha pedido 2 veces"}));
        CallWizardState &state = *wizard.state();
        QCOMPARE(state.step.get(), Step::logged);
        QVERIFY(state.attentionTypified());
        QVERIFY(!state.gateShown());
        const QList<QJsonObject> typified = phone->typifications();
        QCOMPARE(typified.size(), 1);
        QCOMPARE(typified.first()["typification"].toString(), "no_availability");
        QCOMPARE(typified.first()["callId"].toString(), "p1");
        QCOMPARE(typified.first()["patientId"].toString(), "pa-1");
        QCOMPARE(typified.first()["specialtyId"].toString(), "esp-ped");
        QCOMPARE(typified.first()["unmetReason"].toString(), "no_agenda");
        QCOMPARE(typified.first()["dateFrom"].toString(), today);
        QCOMPARE(typified.first()["notes"].toString(), "control de crecimiento");
        QVERIFY(!typified.first().contains("doctorId"));
    }
};

QTEST_MAIN(TestCallWizardBooking)
#include "tst_callwizardbooking.moc"
