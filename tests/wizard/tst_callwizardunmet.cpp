// Unmet demand through the whole call wizard on the phone page: an answered call, the caller found by document,
// a specialty whose month has no free slot, the empty month's way out, the registration, the logged step, and
// what the platform recorded: one typification of the call, which then counts as typified.

#include "agendafixture.h"
#include "wizard/appointmentcallwizard.h"
#include "wizard/slotnomatch.h"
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

// Both patient routes of the test serve this one record, so its values must agree with the test
// body: "pa-1" is the id in the second route's path, "1020304050" the document typed into the
// search, and first plus last name the "Ana Gómez" of the final summary.
QJsonObject patientJson()
{
    return {{"id", "pa-1"}, {"documentType", "CC"}, {"documentNumber", "1020304050"}, {"firstName", "Ana"},
        {"lastName", "Gómez"}, {"sex", "F"}, {"birthDate", "1990-02-03"},
        {"phones", QJsonArray{QJsonObject{{"phone", callerNumber}, {"sms", true}}}}, {"dataConsent", true},
        {"smsConsent", true}, {"version", 2}};
}

// The visible buttons of `view` with `title`.
QList<QAbstractButton *> shownButtons(QWidget *view, const QString &title)
{
    QList<QAbstractButton *> found;
    for (QAbstractButton *button : view->findChildren<QAbstractButton *>()) {
        // isVisibleTo ignores whether the window itself is on screen, but drops a button hidden on
        // its own or through a parent below `view`.
        if (button->text() == title && button->isVisibleTo(view))
            found << button;
    }
    return found;
}

} // namespace

class TestCallWizardUnmet : public QObject {
    Q_OBJECT

private:
    // Declared before `phone`, which keeps a pointer to it: members are destroyed in reverse
    // order, so the pointer stays valid to the end.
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
    // Drops the phone before the next init() resets the environment it points to.
    void cleanup() { phone.reset(); }

    void emptyMonthToUnmetDemand()
    {
        TestPlatform &server = phone->server;
        Agenda agenda(server);
        // "asks" comes back at the end: its 2 is the "ha pedido 2 veces" of the logged step's
        // summary.
        phone->typifyAnswer = R"({"id":"t-7","asks":2})";
        server.route("GET", "/api/appointments/patients",
            Reply::json(200, QJsonObject{{"patients", QJsonArray{patientJson()}}}));
        server.route("GET", "/api/appointments/patients/pa-1",
            Reply::json(200, QJsonObject{{"patient", patientJson()}, {"bookings", QJsonArray()}}));
        AppointmentCatalog catalog;
        AppointmentSpecialty pediatrics;
        pediatrics.id = QStringLiteral("esp-ped");
        pediatrics.name = QStringLiteral("Pediatría");
        catalog.specialties << pediatrics;
        // The specialty has to be in the catalog before the slot step picks "esp-ped"; its name
        // reappears in the summary.
        phone->model->pbx().appointmentCatalog.set(catalog);

        QVERIFY(phone->answerCall());
        QTRY_COMPARE(phone->model->pbxCallID.get(), "p1");
        // A local, so it is destroyed on return, even when a failed check returns early, and thus
        // before cleanup() destroys the phone and the model it was built on.
        AppointmentCallWizard wizard(*phone->model, phone->model->pbx(), false);
        wizard.resize(1000, 900);
        // The isVisible() check on the unmet card holds only if the whole window is shown.
        wizard.show();

        QTRY_VERIFY(qobject_cast<PatientStepView *>(wizard.stepView()));
        auto *patientStep = qobject_cast<PatientStepView *>(wizard.stepView());
        patientStep->typeDocument("1020304050");
        // The first press searches for the document; the second, once the patient is found and the
        // notes are typed, moves on to the slot step.
        patientStep->press();
        QTRY_VERIFY(patientStep->searched());
        QTRY_VERIFY(patientStep->lookup()->found);
        // The spaces and the newline are deliberate: the record must carry the trimmed "control de
        // crecimiento".
        patientStep->typeNotes(QStringLiteral("  control de crecimiento\n"));
        patientStep->press();

        // The month has no free slot: its card offers the way out, which opens unmet demand ready to register.
        QTRY_VERIFY(qobject_cast<SlotStepView *>(wizard.stepView()));
        auto *slotStep = qobject_cast<SlotStepView *>(wizard.stepView());
        // Taken from the step's own inputs rather than the clock, and copied now because the
        // logged step later replaces this view; the record's dateFrom is compared with it.
        const QString today = slotStep->inputs().today;
        slotStep->pickSpecialty("esp-ped");
        QTRY_VERIFY(slotStep->index());
        QCoreApplication::processEvents();
        QVERIFY(slotStep->emptyMonth());
        // Waiting for exactly one button also makes first() below valid, as it must not be called
        // on an empty list.
        QTRY_COMPARE(shownButtons(slotStep, QStringLiteral("Registrar demanda insatisfecha")).size(), 1);
        const QList<QAbstractButton *> wayOut
            = shownButtons(slotStep, QStringLiteral("Registrar demanda insatisfecha"));
        wayOut.first()->click();
        QCoreApplication::processEvents();
        UnmetCard *card = slotStep->unmetCard();
        QVERIFY(card->isVisible());
        // The test chooses no reason: the card opens with this one, and the record sends it as
        // unmetReason.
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
        // No doctor was picked, so the key must be absent, not sent empty.
        QVERIFY(!typified.first().contains("doctorId"));
    }
};

QTEST_MAIN(TestCallWizardUnmet)
#include "tst_callwizardunmet.moc"
