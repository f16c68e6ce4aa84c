// The call wizard on the phone page: what it shows around the step, the hang-up gate and the ended-call panel
// driving the typification flows, and the attention kept across a rebuild of the view but not across sessions.

#include "wizard/appointmentcallwizard.h"
#include "wizard/wizardsteps.h"
#include "wizardfixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTest>

#include <memory>

using namespace wizardtest;
using Step = CallWizardState::Step;

Q_DECLARE_METATYPE(QJsonObject)

class TestCallWizardView : public QObject {
    Q_OBJECT

private:
    Environment env;
    std::unique_ptr<WizardPhone> phone;
    std::unique_ptr<AppointmentCallWizard> view;

    void build() { view = std::make_unique<AppointmentCallWizard>(*phone->model, phone->model->pbx(), false); }
    template <typename T> T *shown() const { return qobject_cast<T *>(view->stepView()); }

private Q_SLOTS:
    void init()
    {
        env.reset();
        phone = std::make_unique<WizardPhone>();
        phone->env = &env;
        QVERIFY(phone->setUpWizard(env));
        build();
    }
    void cleanup()
    {
        view.reset();
        phone.reset();
    }

    void stepViewsFollowTheSteps()
    {
        CallWizardState &s = *view->state();
        QVERIFY(shown<PatientStepView>());
        QVERIFY(!shown<PatientStepView>()->initial());

        s.patientReady(patient(), {booking("b-1")}, QStringLiteral("control"));
        QTRY_VERIFY(shown<SlotStepView>());
        QCOMPARE(shown<SlotStepView>()->inputs().notes, "control");
        QVERIFY(!shown<SlotStepView>()->inputs().moving);

        // Back by the header: a fresh patient step that starts from the attention's patient.
        s.selectTab(0);
        QTRY_VERIFY(shown<PatientStepView>());
        QCOMPARE(shown<PatientStepView>()->initial()->first, patient());

        shown<PatientStepView>()->callbacks().onLogged(WizLogged{"general_info", std::nullopt, std::nullopt});
        QTRY_VERIFY(qobject_cast<LoggedStepView *>(view->stepView()));
        s.startOver(true);
        QTRY_VERIFY(shown<PatientStepView>());
        QVERIFY(!shown<PatientStepView>()->initial());
    }

    // A restart gives a new patient step even when the patient step was already shown.
    void restartRenewsThePatientStep()
    {
        QPointer<QWidget> before = view->stepView();
        view->state()->startOver(false);
        QTRY_VERIFY(before.isNull());
        QVERIFY(shown<PatientStepView>());
    }

    // The window rebuilds its content (text size, another page and back): the attention is the same.
    void rebuildKeepsTheAttention()
    {
        CallWizardState *s = view->state();
        s->patientReady(patient(), {}, QString());
        build();
        QCOMPARE(view->state(), s);
        QVERIFY(shown<SlotStepView>());
        QCOMPARE(shown<SlotStepView>()->inputs().patient, patient());
    }

    // Signing out and in again, even as the same user: a fresh attention, and the old view lets go.
    void newSessionDiscardsTheAttention()
    {
        QPointer<CallWizardState> old = view->state();
        old->patientReady(patient(), {}, QString());
        QVERIFY(testing::awaitTask(phone->model->pbx().logout()).finished);
        QVERIFY(fixture::signIn(phone->model->pbx(), phone->server));
        QVERIFY(old->retired());
        auto fresh = std::make_unique<AppointmentCallWizard>(*phone->model, phone->model->pbx(), true);
        QVERIFY(fresh->state() != old.data());
        QCOMPARE(fresh->state()->step.get(), Step::patient);
        QTRY_VERIFY(old.isNull());
        QVERIFY(!view->state());
        QVERIFY(!view->stepView());
    }

    // The gate appears when the agent hangs up an untypified call; its registration logs the call and hangs up.
    void gateRegistersAndHangsUp()
    {
        QVERIFY(phone->answerCall());
        QTRY_COMPARE(phone->model->pbxCallID.get(), "p1");
        QVERIFY(!view->gateView());
        phone->model->requestHangup();
        QTRY_VERIFY(view->gateView());
        auto *gate = qobject_cast<HangupGateView *>(view->gateView());
        QVERIFY(gate);
        // The draft of the patient step is not among the gate's kinds: nothing is chosen yet.
        QCOMPARE(gate->chosenKind(), QString());
        gate->setChosenKind("scheduled_info");
        gate->setNotes(" confirma hora ");
        gate->registerCall();
        QTRY_VERIFY(!view->gateView());
        const QJsonObject registered{{"typification", "scheduled_info"}, {"notes", "confirma hora"}, {"callId", "p1"},
            {"callerPhone", "3001234567"}};
        QCOMPARE(phone->typifications(), QList<QJsonObject>{registered});
        QVERIFY(qobject_cast<LoggedStepView *>(view->stepView()));
        QCOMPARE(phone->hangups(), 1);
    }

    void gateShowsTheFailure()
    {
        QVERIFY(phone->answerCall());
        QTRY_COMPARE(phone->model->pbxCallID.get(), "p1");
        view->state()->patientDraft(WizDraft{"cancellation", "ya no puede"});
        phone->model->requestHangup();
        QTRY_VERIFY(view->gateView());
        auto *gate = qobject_cast<HangupGateView *>(view->gateView());
        QCOMPARE(gate->chosenKind(), "cancellation");
        phone->typifyStatus = 409;
        phone->typifyAnswer = R"({"error":"La llamada ya fue tipificada."})";
        gate->registerCall();
        QTRY_COMPARE(gate->errorText(), "La llamada ya fue tipificada.");
        QVERIFY(!gate->busy());
        QCOMPARE(view->gateView(), gate);
        QCOMPARE(phone->hangups(), 0);
    }

    // The ended-call panel of an untyped call registers it and goes away.
    void endedPanelRegisters()
    {
        QVERIFY(phone->answerCall());
        QTRY_COMPARE(phone->model->pbxCallID.get(), "p1");
        phone->endCall();
        QTRY_VERIFY(view->endedPanel());
        auto *panel = qobject_cast<EndedPanelView *>(view->endedPanel());
        QCOMPARE(panel->ended().callID, "p1");
        panel->registerCall();
        QTRY_VERIFY(!view->endedPanel());
        QVERIFY(!phone->model->lastEnded->has_value());
        const QJsonObject dropped{{"typification", "dropped_call"}, {"callId", "p1"}, {"callerPhone", "3001234567"}};
        QCOMPARE(phone->typifications(), QList<QJsonObject>{dropped});
    }

    // The caller hangs up while the gate is open: what the agent chose and typed there is what the ended-call
    // panel shows and what its countdown registers; "Llamada caída" only when nothing was chosen.
    void gateChoiceCarriesIntoTheEndedPanel_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<bool>("backFirst");
        QTest::addColumn<QString>("registered");
        QTest::addColumn<QString>("registeredNotes");
        QTest::newRow("chosen and typed") << "general_info"
                                          << " pide horarios " << false << "general_info"
                                          << "pide horarios";
        QTest::newRow("typed only") << ""
                                    << "colgó al saludar" << false << "dropped_call"
                                    << "colgó al saludar";
        QTest::newRow("back to the call first") << "general_info"
                                                << "pide horarios" << true << "dropped_call"
                                                << "";
    }
    void gateChoiceCarriesIntoTheEndedPanel()
    {
        QFETCH(QString, kind);
        QFETCH(QString, notes);
        QFETCH(bool, backFirst);
        QFETCH(QString, registered);
        QFETCH(QString, registeredNotes);
        QVERIFY(phone->answerCall());
        QTRY_COMPARE(phone->model->pbxCallID.get(), "p1");
        phone->model->requestHangup();
        QTRY_VERIFY(view->gateView());
        auto *gate = qobject_cast<HangupGateView *>(view->gateView());
        gate->setChosenKind(kind);
        gate->setNotes(notes);
        if (backFirst) {
            gate->back();
            QTRY_VERIFY(!view->gateView());
        }
        phone->endCall();
        QTRY_VERIFY(view->endedPanel());
        auto *panel = qobject_cast<EndedPanelView *>(view->endedPanel());
        QCOMPARE(panel->typification(), registered);
        panel->setClock([]() -> QCoro::Task<> { co_return; });
        view->show();
        QTRY_VERIFY(!view->endedPanel());
        QJsonObject body{{"typification", registered}, {"callId", "p1"}, {"callerPhone", "3001234567"}};
        if (!registeredNotes.isEmpty())
            body.insert("notes", registeredNotes);
        QCOMPARE(phone->typifications(), QList<QJsonObject>{body});
    }

    // The done step shown takes the typification's id and the call's end as they come, without starting over.
    void doneStepTakesItsUpdatesInPlace()
    {
        QVERIFY(phone->answerCall());
        QTRY_COMPARE(phone->model->pbxCallID.get(), "p1");
        view->state()->patientReady(patient(), {}, QStringLiteral("control"));
        view->state()->slotBooked(booking("b-1"));
        QTRY_VERIFY(qobject_cast<DoneStepView *>(view->stepView()));
        const QPointer<DoneStepView> done = qobject_cast<DoneStepView *>(view->stepView());
        QCOMPARE(done->finishTitle(), "Terminar y colgar");
        QTRY_COMPARE(view->state()->typificationID.get(), "t-1");
        QTRY_VERIFY(done && done->notesView());
        QCOMPARE(done->notesView()->notes(), "control");
        phone->endCall();
        QTRY_COMPARE(done->finishTitle(), "Terminar");
        QCOMPARE(view->stepView(), done.data());
        // The ended call of a booking: its panel says so and offers no registration.
        QTRY_VERIFY(view->endedPanel());
        auto *panel = qobject_cast<EndedPanelView *>(view->endedPanel());
        QCOMPARE(panel->titleText(), "Llamada terminada · cita agendada");
    }

    // The booking's typification is refused after the call ended: the panel asks for the call's typification
    // starting from the booking's, and registering it names the booking; never "Llamada caída" by itself.
    void refusedBookingTypificationAfterTheCall_data()
    {
        QTest::addColumn<bool>("reschedule");
        QTest::addColumn<QString>("code");
        QTest::newRow("new booking") << false << "appointment_request";
        QTest::newRow("reschedule") << true << "scheduled_info";
    }
    void refusedBookingTypificationAfterTheCall()
    {
        QFETCH(bool, reschedule);
        QFETCH(QString, code);
        QVERIFY(phone->answerCall());
        QTRY_COMPARE(phone->model->pbxCallID.get(), "p1");
        phone->typifyStatus = 500;
        phone->typifyAnswer = "{}";
        phone->typifyDelay = std::chrono::milliseconds(300);
        CallWizardState &s = *view->state();
        if (reschedule) {
            s.patientReschedule(patient(), {booking("b-old")}, booking("b-old"), code);
        } else {
            s.patientReady(patient(), {}, QString());
        }
        s.slotBooked(booking("b-1"));
        phone->endCall();
        QTRY_VERIFY(view->endedPanel());
        auto *panel = qobject_cast<EndedPanelView *>(view->endedPanel());
        QCOMPARE(panel->titleText(), "Llamada terminada · cita agendada");
        // Refused, the record is to be registered: the panel offers it, still a call that booked.
        QTRY_VERIFY(panel->primaryButton()->isVisibleTo(panel));
        QCOMPARE(panel->titleText(), "Llamada terminada · cita agendada");
        QCOMPARE(panel->typification(), code);
        QCOMPARE(panel->secondsLeft(), 30);
        phone->typifyStatus = 201;
        phone->typifyAnswer = R"({"id":"t-2"})";
        phone->typifyDelay = std::chrono::milliseconds(0);
        phone->server.clearRequests();
        panel->registerCall();
        QTRY_COMPARE(phone->typifications().size(), 1);
        const QJsonObject sent = phone->typifications().constFirst();
        QCOMPARE(sent.value("typification").toString(), code);
        QCOMPARE(sent.value("appointmentId").toString(), "b-1");
        QCOMPARE(sent.value("patientId").toString(), "pa-1");
        QCOMPARE(sent.value("callId").toString(), "p1");
    }

    // A call that ended in the forms workspace is not the wizard's: after the company switched to appointments
    // and the agent signed in again, no panel offers it and the next caller posts nothing for it.
    void endedCallOfTheFormsWorkspace()
    {
        view.reset();
        const QStringList permissions{"phone.use", "crm.read", "appointments.read", "appointments.book"};
        const auto signInWith = [&](const QString &module) {
            fixture::routeSignIn(phone->server, fixture::user(QStringLiteral("u1"), permissions),
                fixture::bytes(fixture::capabilities({module}, {module})));
            return fixture::signIn(phone->model->pbx(), phone->server);
        };
        QVERIFY(signInWith(QStringLiteral("forms")));
        QCOMPARE(phone->model->pbx().workspaceModule(), WorkspaceModule::forms);
        QVERIFY(phone->answerCall());
        QTRY_COMPARE(phone->model->pbxCallID.get(), "p1");
        phone->endCall();
        QVERIFY(phone->model->lastEnded->has_value());

        QVERIFY(signInWith(QStringLiteral("appointments")));
        build();
        view->show();
        QVERIFY(view->state()->serving());
        QVERIFY(!view->state()->endedCall());
        QCoreApplication::processEvents();
        QVERIFY(!view->endedPanel());
        phone->server.clearRequests();
        phone->ring();
        QTRY_VERIFY(!phone->model->lastEnded->has_value());
        QTest::qWait(200);
        QVERIFY(phone->typifications().isEmpty());
    }

    // The record of the call names the patient the agent works with when it is sent and the call it belongs to,
    // whatever the steps held before: the step built before the platform linked the call, a patient found by
    // document, another one opened after "‹ Paciente", a booking cancelled while the kind was still a request.
    void recordNamesThePatientAndTheCall_data()
    {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<QJsonObject>("body");
        const QJsonObject call{{"callId", "p1"}, {"callerPhone", "3001234567"}};
        const auto with = [&call](QJsonObject body) {
            for (auto it = call.begin(); it != call.end(); ++it)
                body.insert(it.key(), it.value());
            return body;
        };
        const QJsonObject cancelled
            = with({{"typification", "cancellation"}, {"patientId", "pa-2"}, {"appointmentId", "bk-2"}});
        QTest::newRow("without document, linked after the step was built")
            << "anonymous" << with({{"typification", "general_info"}});
        QTest::newRow("found by document, gate")
            << "found,gate" << with({{"typification", "general_info"}, {"patientId", "pa-2"}});
        QTest::newRow("another patient after ‹ Paciente, booking cancelled, gate")
            << "ready,back,found,cancel,gate" << cancelled;
        QTest::newRow("booking cancelled, the caller hangs up, countdown")
            << "found,cancel,hangup,countdown" << cancelled;
        QTest::newRow("the caller hangs up, booking cancelled, countdown")
            << "found,hangup,cancel,countdown" << cancelled;
        QTest::newRow("booking cancelled, the caller hangs up, next caller") << "found,cancel,next" << cancelled;
        QTest::newRow("«Sí, cancelar» under «Cancelar cita»") << "found,cancellation,cancel" << cancelled;
    }
    void recordNamesThePatientAndTheCall()
    {
        QFETCH(QString, flow);
        QFETCH(QJsonObject, body);
        const QJsonObject other{{"id", "pa-2"}, {"documentType", "CC"}, {"documentNumber", "2030405060"},
            {"firstName", "Beatriz"}, {"lastName", "Lozano"}, {"sex", "F"}, {"birthDate", "1985-04-03"},
            {"phones", QJsonArray{QJsonObject{{"phone", "3205550000"}, {"sms", true}}}}, {"dataConsent", true},
            {"smsConsent", true}, {"version", 1}};
        const QJsonObject booked{{"id", "bk-2"}, {"patientId", "pa-2"}, {"doctorName", "Dr. Ruiz"},
            {"specialty", "Pediatría"}, {"site", "Norte"}, {"startsAt", "2030-05-06T13:00:00Z"},
            {"status", "scheduled"}, {"version", 3}};
        TestPlatform &server = phone->server;
        server.route("GET", "/api/appointments/patients",
            Reply::json(200, QJsonDocument(QJsonObject{{"patients", QJsonArray{other}}}).toJson()));
        server.route("GET", "/api/appointments/patients/pa-2",
            Reply::json(
                200, QJsonDocument(QJsonObject{{"patient", other}, {"bookings", QJsonArray{booked}}}).toJson()));
        server.route(
            "POST", "/api/appointments/bookings/bk-2/cancel", Reply::json(200, QJsonDocument(booked).toJson()));

        QVERIFY(phone->answerCall());
        QTRY_COMPARE(phone->model->pbxCallID.get(), "p1");
        CallWizardState &s = *view->state();
        for (const QString &action : flow.split(u',')) {
            if (action == u"ready") {
                s.patientReady(patient(), {}, QString());
                QTRY_VERIFY(shown<SlotStepView>());
            } else if (action == u"back") {
                s.slotBack();
                QTRY_VERIFY(shown<PatientStepView>());
                QVERIFY(shown<PatientStepView>()->initial());
            } else if (action == u"anonymous") {
                PatientStepView *step = shown<PatientStepView>();
                step->openAnonymous();
                step->chooseKind(QStringLiteral("general_info"));
                step->registerAnonymous();
            } else if (action == u"found") {
                PatientStepView *step = shown<PatientStepView>();
                step->typeDocument(QStringLiteral("2030405060"));
                step->press();
                QTRY_VERIFY(step->searched() && step->lookup()->found && !step->busy());
            } else if (action == u"cancellation") {
                shown<PatientStepView>()->chooseKind(QStringLiteral("cancellation"));
            } else if (action == u"cancel") {
                PatientStepView *step = shown<PatientStepView>();
                const QString kind = step->typification();
                step->askCancel(QStringLiteral("bk-2"));
                step->confirmCancel(step->bookings().constFirst());
                if (kind == u"appointment_request")
                    QTRY_COMPARE(shown<PatientStepView>()->typification(), QStringLiteral("cancellation"));
            } else if (action == u"gate") {
                phone->model->requestHangup();
                QTRY_VERIFY(view->gateView());
                auto *gate = qobject_cast<HangupGateView *>(view->gateView());
                // The gate starts from the step's kind when it offers it.
                if (gate->chosenKind().isEmpty())
                    gate->setChosenKind(QStringLiteral("general_info"));
                gate->registerCall();
                QTRY_VERIFY(!view->gateView());
                // The logged step shows the patient the record named.
                QTRY_VERIFY(s.logged->has_value());
                QCOMPARE(s.logged.get()->patient ? s.logged.get()->patient->id : QString(),
                    body.value("patientId").toString());
            } else if (action == u"hangup") {
                phone->endCall();
                QTRY_VERIFY(view->endedPanel());
            } else if (action == u"countdown") {
                auto *panel = qobject_cast<EndedPanelView *>(view->endedPanel());
                QTRY_COMPARE(panel->typification(), body.value("typification").toString());
                panel->setClock([]() -> QCoro::Task<> { co_return; });
                view->show();
                QTRY_VERIFY(!view->endedPanel());
            } else if (action == u"next") {
                phone->endCall();
                QTRY_VERIFY(view->endedPanel());
                phone->ring();
                QTRY_VERIFY(!phone->model->lastEnded->has_value());
            }
        }
        QTRY_VERIFY(!phone->typifications().isEmpty());
        QTest::qWait(50);
        QCOMPARE(phone->typifications(), QList<QJsonObject>{body});
    }

    // The platform refused the booking's record during the call. Ctrl+Shift+H (the phone model's hang-up request)
    // opens no gate, which offers no booking kind: the call goes down, and its ended-call panel registers the
    // booking's own record with its appointment, by a button or by its countdown; the refusal's line goes then.
    void refusedBookingRecordHangsUpWithoutTheGate_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("«Seguir con este paciente»") << "keep";
        QTest::newRow("«Registrar y limpiar»") << "register";
        QTest::newRow("the countdown") << "countdown";
    }
    void refusedBookingRecordHangsUpWithoutTheGate()
    {
        QFETCH(QString, how);
        QVERIFY(phone->answerCall());
        QTRY_COMPARE(phone->model->pbxCallID.get(), "p1");
        phone->typifyStatus = 500;
        phone->typifyAnswer = R"({"error":"Servicio de citas no disponible."})";
        CallWizardState &s = *view->state();
        s.patientReady(patient(), {}, QString());
        s.slotBooked(booking("b-1"));
        const QString refusal
            = QStringLiteral("La cita quedó, pero no la tipificación: Servicio de citas no disponible.");
        QTRY_COMPARE(view->errorText(), refusal);
        QVERIFY(qobject_cast<DoneStepView *>(view->stepView()));

        phone->model->requestHangup();
        QCoreApplication::processEvents();
        QVERIFY(!phone->model->hangupGateOpen.get());
        QVERIFY(!view->gateView());
        QCOMPARE(phone->hangups(), 1);
        phone->typifyStatus = 201;
        phone->typifyAnswer = R"({"id":"t-2"})";
        phone->server.clearRequests();
        phone->endCall();
        QTRY_VERIFY(view->endedPanel());
        auto *panel = qobject_cast<EndedPanelView *>(view->endedPanel());
        QCOMPARE(panel->titleText(), "Llamada terminada · cita agendada");
        QCOMPARE(panel->typification(), "appointment_request");
        QVERIFY(panel->primaryButton()->isVisibleTo(panel));
        QCOMPARE(view->errorText(), refusal);
        if (how == u"keep") {
            panel->keepButton()->click();
        } else if (how == u"register") {
            panel->primaryButton()->click();
        } else {
            panel->setClock([]() -> QCoro::Task<> { co_return; });
            view->show();
        }
        QTRY_VERIFY(!view->endedPanel());
        const QJsonObject record{{"typification", "appointment_request"}, {"patientId", "pa-1"},
            {"appointmentId", "b-1"}, {"callId", "p1"}, {"callerPhone", "3001234567"}};
        QCOMPARE(phone->typifications(), QList<QJsonObject>{record});
        QCOMPARE(view->errorText(), QString());
        // Kept, the attention still shows its booking, now with its record.
        if (how == u"keep") {
            QVERIFY(qobject_cast<DoneStepView *>(view->stepView()));
            QVERIFY(s.attentionTypified());
        }
    }

    void errorLineShowsTheRefusedBookingTypification()
    {
        phone->typifyStatus = 500;
        phone->typifyAnswer = "{}";
        view->state()->patientReady(patient(), {}, QString());
        view->state()->slotBooked(booking("b-1"));
        QTRY_COMPARE(view->errorText(), "La cita quedó, pero no la tipificación: PBX respondió HTTP 500.");
        QVERIFY(qobject_cast<DoneStepView *>(view->stepView()));
    }
};

QTEST_MAIN(TestCallWizardView)
#include "tst_callwizardview.moc"
