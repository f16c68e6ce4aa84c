// What the user typed or chose on a page outlives the page leaving the screen. Each editor is left by each way
// the window changes its page (a sidebar click, a call answered from its notification, a linked call's form
// opening) and found as it was on the way back; quitting meanwhile asks first. The kept pages go with the
// session, stop their sounds off screen, a done step drawn again does not offer the confirmation twice, and
// the unsaved draft of an ended call whose save the platform refuses can still be closed.

#include "account/accountkit.h"
#include "account/accountsettings.h"
#include "account/accountview.h"
#include "account/pbxconnectionview.h"
#include "app/iconbutton.h"
#include "app/loginview.h"
#include "app/sidebar.h"
#include "app/textscalesetting.h"
#include "app/topbar.h"
#include "app/usercard.h"
#include "appointments/appointmenteditor.h"
#include "appointments/appointmentsworkspace.h"
#include "common/detach.h"
#include "forms/drafteditor.h"
#include "forms/fieldview.h"
#include "phone/callnotifier.h"
#include "softphone/incallbar.h"
#include "support/fitcheck.h"
#include "window/appdelegate.h"
#include "window/phonepage.h"
#include "window/phonewindow.h"
#include "window/workspace.h"
#include "wizard/appointmentcallwizard.h"
#include "wizard/callwizardstate.h"
#include "wizard/patientstep.h"
#include "wizard/wizardsteps.h"
#include "wizard/wiztyp.h"
#include "workspace/agentworkspace.h"
#include "workspace/callbackdetail.h"
#include "workspace/callbacksboard.h"
#include "workspace/contactspage.h"
#include "workspace/historyboard.h"
#include "workspace/workspacefixture.h"

#include <QApplication>
#include <QDialog>
#include <QHelpEvent>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QToolTip>

using namespace tarnel;
using namespace workspacetest;

namespace {

// Text as a user types it, with what platform-facing code tends to lose.
const QString typed = QStringLiteral("Llamar despues de las 3 & <b>antes</b> de las 5");
const QString t0 = QStringLiteral("2025-03-01T10:00:00Z");
const QString bookingPath = QStringLiteral("/api/appointments/bookings/b-1");
const QString typedPhone = QStringLiteral("3109998877");
const QString signOutRefused = QStringLiteral("Termina la llamada y guarda los cambios antes de cerrar sesión.");

QByteArray callbacksBody()
{
    const QJsonObject call{{"id", "r1"}, {"from", "3001234567"}, {"to", "1001"}, {"direction", "inbound"},
        {"createdAt", t0}, {"callbackNameAudio", "r1"}};
    return fixture::bytes(
        {{"entries", QJsonArray{QJsonObject{{"call", call}, {"attempts", QJsonArray()}}}}, {"more", false}});
}

QByteArray historyBody(const QStringList &ids = {QStringLiteral("o1")})
{
    QJsonArray calls;
    for (const QString &id : ids) {
        calls.append(QJsonObject{{"id", id}, {"direction", "outbound"}, {"from", "1001"}, {"to", "3001234567"},
            {"state", "ended"}, {"createdAt", t0}, {"endedAt", t0}, {"answeredAt", t0}});
    }
    return fixture::bytes({{"calls", calls}, {"next", "cursor"}});
}

// What a kept page's platform holds: `fresh` adds a record of each list that the page did not see yet.
QByteArray platformData(const QString &section, bool fresh)
{
    if (section == u"callbacks") {
        QJsonArray entries;
        for (const char *phone : {"3001234567", "3109876543"}) {
            const QString id = QStringLiteral("r") + QString::fromLatin1(phone).right(1);
            entries.append(QJsonObject{{"call",
                                           QJsonObject{{"id", id}, {"from", phone}, {"to", "1001"},
                                               {"direction", "inbound"}, {"createdAt", t0}}},
                {"attempts", QJsonArray()}});
            if (!fresh)
                break;
        }
        return fixture::bytes({{"entries", entries}, {"more", false}});
    }
    if (section == u"history")
        return historyBody(fresh ? QStringList{"o1", "o2"} : QStringList{"o1"});
    if (section == u"contacts") {
        QJsonArray contacts;
        for (const char *id : {"c1", "c2"}) {
            contacts.append(QJsonObject{{"id", id}, {"phone", "6015551234"},
                {"name", QStringLiteral("Contacto ") + QLatin1String(id)}, {"company", ""}, {"email", ""},
                {"version", 1}});
            if (!fresh)
                break;
        }
        return fixture::bytes({{"contacts", contacts}});
    }
    if (section == u"pbx") {
        return fixture::bytes({{"name", "Ana Pérez"}, {"email", "ana@acme.co"},
            {"document", fresh ? "1020304050" : "1020"}, {"contactPhone", "3001234567"}});
    }
    if (section == u"appointments") {
        const QJsonObject doctor{{"id", fresh ? "d9" : "d1"}, {"name", "Dra. Ruiz"}, {"license", "RM-1"},
            {"specialtyIds", QJsonArray()}, {"active", true}, {"version", 1}};
        return fixture::bytes(
            {{"doctors", QJsonArray{doctor}}, {"specialties", QJsonArray()}, {"sites", QJsonArray()}});
    }
    // Attentions: the bookings of the day.
    return fixture::bytes({{"bookings", QJsonArray()}});
}

DynamicForm callForm()
{
    const QJsonObject field{{"key", "A"}, {"label", "A"}, {"kind", "text"}, {"required", false}, {"section", ""},
        {"whenKey", ""}, {"whenValue", ""}};
    const QJsonObject schema{
        {"name", "Atención"}, {"icon", "doc"}, {"roles", QJsonArray{"agent"}}, {"fields", QJsonArray{field}}};
    return DynamicForm::fromJson(QJsonObject{{"id", "f1"}, {"version", 1}, {"active", true}, {"published", schema}});
}

// The tooltip shown while the pointer rests on `widget` (empty when none comes).
QString pointAt(QWidget *widget)
{
    const QPoint middle = widget->rect().center();
    QHelpEvent help(QEvent::ToolTip, middle, widget->mapToGlobal(middle));
    QApplication::sendEvent(widget, &help);
    if (!QTest::qWaitFor([] { return !QToolTip::text().isEmpty(); }, 5000))
        return QString();
    const QString shown = QToolTip::text();
    QToolTip::hideText();
    return shown;
}

WizPatient patient()
{
    WizPatient p;
    p.id = QStringLiteral("p-1");
    p.documentNumber = QStringLiteral("1020");
    p.firstName = QStringLiteral("Ana");
    p.lastName = QStringLiteral("Gómez");
    p.phones.append(WizPhone{QStringLiteral("3001234567"), true});
    p.smsConsent = true;
    return p;
}

QJsonObject bookingJson()
{
    return {{"id", "b-1"}, {"patientId", "p-1"}, {"doctorName", "Dr. Ruiz"}, {"specialty", "Pediatría"},
        {"site", "Norte"}, {"startsAt", "2024-05-06T13:00:00Z"}, {"status", "scheduled"}, {"version", 3}};
}

WizBooking booking()
{
    return json::decode<WizBooking>(QJsonValue(bookingJson()));
}

} // namespace

class TestKeptWork : public QObject {
    Q_OBJECT

private:
    std::shared_ptr<FakeNameAudio> audio;
    std::unique_ptr<Session> session;
    std::unique_ptr<PhoneWindow> window;

    PhoneModel &phone() { return *session->model; }
    Workspace *workspace() { return window->workspace(); }
    Sidebar *sidebar() { return qobject_cast<Sidebar *>(workspace()->sidebar()); }
    template <typename Page> Page *page()
    {
        QWidget *shown = workspace()->page();
        if (auto *own = qobject_cast<Page *>(shown))
            return own;
        return shown ? shown->findChild<Page *>() : nullptr;
    }

    // A window signed in to a stand-in platform: a forms tenant that also keeps its back office, or (for the
    // call wizard) an appointments tenant.
    void open(bool wizardTenant, QStringList permissions = {})
    {
        if (permissions.isEmpty()) {
            permissions = wizardTenant
                ? QStringList{"callbacks.read", "appointments.read", "appointments.book", "phone.use"}
                : QStringList{"callbacks.read", "crm.read", "appointments.read", "appointments.manage", "phone.use"};
        }
        session = std::make_unique<Session>(
            permissions, wizardTenant ? QStringList{"appointments"} : QStringList{"forms", "appointments"});
        QVERIFY(session->signedIn);
        session->registerLine();
        TestPlatform &server = session->server;
        server.route("GET", "/api/callbacks", Reply::json(200, callbacksBody()));
        server.route("GET", "/api/history", Reply::json(200, historyBody()));
        server.route("GET", "/api/callbacks/r1/name-audio", Reply::json(200, QByteArray("RIFFr1")));
        server.route("GET", "/api/forms/f1/entries", Reply::json(200, QByteArray("[]")));
        server.route("GET", "/api/appointments/patients", Reply::json(200, QByteArray("{\"patients\":[]}")));
        window = std::make_unique<PhoneWindow>(phone(), session->pbx());
        window->setAudioCheckFactory([](QWidget *parent) { return new QDialog(parent); });
        window->resize(1280, 800);
        window->show();
        settle();
        QVERIFY(workspace());
    }

    void go(const QString &section)
    {
        sidebar()->activate(section);
        settle();
    }

    // ---- The editors: open one and type into it; read it back ----

    void typeInto(const QString &editor)
    {
        if (editor == u"callback note") {
            go(QStringLiteral("callbacks"));
            CallbacksBoard *board = page<CallbacksBoard>();
            QVERIFY(board);
            QVERIFY(until([&] { return !board->listedKeys().isEmpty(); }));
            board->pressRow(board->listedKeys().first());
            QVERIFY(until([&] {
                auto *field = board->detail() ? board->detail()->findChild<QPlainTextEdit *>() : nullptr;
                return field && field->isVisible();
            }));
            auto *field = board->detail()->findChild<QPlainTextEdit *>();
            QTest::keyClicks(field, typed);
        } else if (editor == u"account name") {
            go(QStringLiteral("pbx"));
            auto *account = page<AccountView>();
            QVERIFY(account);
            QVERIFY(until([&] { return account->profileTab()->isEnabled(); }));
            account->nameField()->selectAll();
            QTest::keyClicks(account->nameField(), typed);
        } else if (editor == u"block editor") {
            go(QStringLiteral("appointments"));
            auto *office = page<AppointmentsWorkspace>();
            QVERIFY(office);
            office->openEditor({NewBlock()});
            auto *sheet = window->findChild<AppointmentEditor *>();
            QVERIFY(sheet && sheet->isVisible());
            const QDateTime start = QDateTime::currentDateTimeUtc().addDays(1);
            sheet->setBlock(QString(), start, start.addSecs(3600), typed);
        } else if (editor == u"observation") {
            go(QStringLiteral("phone"));
            auto *wizard = page<AppointmentCallWizard>();
            QVERIFY(wizard);
            CallWizardState *state = wizard->state();
            state->patientReady(patient(), {}, QString());
            state->slotBooked(booking());
            state->typificationID.set(QStringLiteral("t-1"));
            settle();
            auto *done = qobject_cast<DoneStepView *>(wizard->stepView());
            QVERIFY(done && done->notesView());
            done->notesView()->open();
            QTest::keyClicks(done->notesView()->findChild<QLineEdit *>(), typed);
        } else if (editor == u"ended-call choice") {
            // The caller hung up before anything was registered: the panel's choice and notes wait for it.
            go(QStringLiteral("phone"));
            auto *wizard = page<AppointmentCallWizard>();
            QVERIFY(wizard);
            phone().lastEnded.set(EndedCall{QStringLiteral("c-ended"), QStringLiteral("3001234567"), false,
                QDateTime::currentDateTimeUtc(), phone().pbx().sessionScope(), true});
            settle();
            auto *panel = qobject_cast<EndedPanelView *>(wizard->endedPanel());
            QVERIFY(panel);
            panel->setTypification(WizTyp::appointmentRequest);
            QTest::keyClicks(panel->findChild<QLineEdit *>(), typed);
        } else if (editor == u"line settings") {
            // A renamed line, then "Listo" and "Conservar": the edit lives in the phone model until "Guardar cuenta".
            phone().engineRunning.set(false);
            window->state().settings.set(true);
            settle();
            auto *sheet = qobject_cast<AccountSettings *>(window->settingsSheet());
            QVERIFY(sheet);
            const QPointer<AccountSettings> shown(sheet);
            QVERIFY(sheet->labelField()->isEnabled());
            sheet->labelField()->selectAll();
            QTest::keyClicks(sheet->labelField(), typed);
            QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
            settle();
            QVERIFY(shown && shown->isVisible() && sheet->leaveQuestion()->isVisible());
            QTest::mouseClick(sheet->keepButton(), Qt::LeftButton);
            settle();
            QVERIFY(!shown || !shown->isVisible());
            QVERIFY(!window->state().settings());
        } else if (editor == u"new patient") {
            go(QStringLiteral("phone"));
            auto *step = page<PatientStepView>();
            QVERIFY(step);
            step->typeDocument(QStringLiteral("1020304050"));
            step->press();
            QVERIFY(until([&] { return step->draft().has_value(); }));
            step->editDraft([](WizPatient &p) { p.firstName = typed; });
        } else if (editor == u"registered patient") {
            // The caller hung up; the agent types a new patient's names, registers the patient and goes on to the
            // specialty, with no hour picked.
            session->server.route("POST", "/api/appointments/patients", [](const Request &request) {
                QJsonObject stored = request.json();
                stored["id"] = QStringLiteral("p-new");
                stored["version"] = 1;
                return Reply::json(200, stored);
            });
            session->server.route(
                "POST", "/api/appointments/typifications", Reply::json(201, QByteArray(R"({"id":"t-9"})")));
            go(QStringLiteral("phone"));
            phone().lastEnded.set(EndedCall{QStringLiteral("c-done"), QStringLiteral("3001234567"), false,
                QDateTime::currentDateTimeUtc(), phone().pbx().sessionScope(), true});
            settle();
            auto *step = page<PatientStepView>();
            QVERIFY(step);
            step->typeDocument(QStringLiteral("1020304050"));
            step->press();
            QVERIFY(until([&] { return step->draft().has_value(); }));
            step->editDraft([](WizPatient &p) {
                p.firstName = typed;
                p.lastName = QStringLiteral("Gómez");
                p.birthDate = QStringLiteral("1990-02-03");
                p.smsConsent = true;
            });
            step->typePhone(QStringLiteral("3001234567"));
            step->press();
            QVERIFY(until([&] { return page<SlotStepView>() != nullptr; }));
            settle();
            return;
        } else if (editor == u"corrected patient") {
            // A found patient and a mobile number the request would add to it.
            const QJsonObject found{{"id", "p-1"}, {"documentType", "CC"}, {"documentNumber", "1020304050"},
                {"firstName", "Ana"}, {"lastName", "Gómez"}, {"sex", "F"}, {"birthDate", "1990-02-03"},
                {"phones", QJsonArray{QJsonObject{{"phone", "3001234567"}, {"sms", true}}}}, {"dataConsent", true},
                {"smsConsent", true}, {"version", 1}};
            session->server.route("GET", "/api/appointments/patients",
                Reply::json(200, fixture::bytes({{"patients", QJsonArray{found}}})));
            session->server.route("GET", "/api/appointments/patients/p-1",
                Reply::json(200, fixture::bytes({{"patient", found}, {"bookings", QJsonArray()}})));
            go(QStringLiteral("phone"));
            auto *step = page<PatientStepView>();
            QVERIFY(step);
            step->typeDocument(QStringLiteral("1020304050"));
            step->press();
            QVERIFY(until([&] { return step->lookup() && step->lookup()->found && !step->busy(); }));
            auto *field = step->findChild<QLineEdit *>(QStringLiteral("phone"));
            QVERIFY(field);
            field->selectAll();
            QTest::keyClicks(field, typedPhone);
        }
        settle();
        QVERIFY(phone().workspaceDirty());
    }

    QString readBack(const QString &editor)
    {
        if (editor == u"callback note") {
            CallbacksBoard *board = page<CallbacksBoard>();
            if (!board || !board->detail())
                return {};
            return board->detail()->findChild<QPlainTextEdit *>()->toPlainText();
        }
        if (editor == u"account name") {
            auto *account = page<AccountView>();
            return account ? account->nameField()->text() : QString();
        }
        if (editor == u"block editor") {
            auto *sheet = window->findChild<AppointmentEditor *>();
            return sheet && sheet->isVisible() ? sheet->blockReason() : QString();
        }
        if (editor == u"observation") {
            auto *done = page<DoneStepView>();
            return done && done->notesView() ? done->notesView()->notes() : QString();
        }
        if (editor == u"new patient") {
            auto *step = page<PatientStepView>();
            return step && step->draft() ? step->draft()->firstName : QString();
        }
        if (editor == u"registered patient") {
            auto *slot = page<SlotStepView>();
            return slot && slot->inputs().patient.id == u"p-new" ? slot->inputs().patient.firstName : QString();
        }
        if (editor == u"corrected patient") {
            auto *step = page<PatientStepView>();
            return step && step->phoneNumber() == typedPhone ? typed : QString();
        }
        if (editor == u"ended-call choice") {
            auto *wizard = page<AppointmentCallWizard>();
            auto *panel = wizard ? qobject_cast<EndedPanelView *>(wizard->endedPanel()) : nullptr;
            return panel && panel->typification() == WizTyp::appointmentRequest ? panel->notes() : QString();
        }
        if (editor == u"line settings")
            return phone().profile->label;
        return {};
    }

    QString sectionOf(const QString &editor)
    {
        if (editor == u"callback note")
            return QStringLiteral("callbacks");
        if (editor == u"account name")
            return QStringLiteral("pbx");
        if (editor == u"block editor")
            return QStringLiteral("appointments");
        return QStringLiteral("phone");
    }

private Q_SLOTS:
    void init()
    {
        PBXTheme::setReduceMotion(true);
        audio = std::make_shared<FakeNameAudio>();
        NameAudio::setShared(audio);
    }
    void cleanup()
    {
        window.reset();
        // While the session's private preferences still stand: written after, it would make their folder anew.
        TextScaleSetting::shared().set(1.0);
        session.reset();
        PBXTheme::setReduceMotion(false);
    }

    void typedWorkOutlivesThePage_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("way");
        for (const char *editor : {"callback note", "account name"}) {
            for (const char *way : {"sidebar", "notification", "form", "quit", "sign-out"})
                QTest::addRow("%s, %s", editor, way) << editor << way;
        }
        // A window-modal sheet takes no sidebar click; the window moves under it by itself.
        for (const char *way : {"notification", "form", "quit", "sign-out"})
            QTest::addRow("block editor, %s", way) << "block editor" << way;
        // The wizard lives on the softphone page: the user leaves it for another section. A new caller
        // starts a new attention on purpose, so the notification is no way back to the same one.
        for (const char *editor : {"new patient", "observation"}) {
            for (const char *way : {"sidebar", "quit", "sign-out"})
                QTest::addRow("%s, %s", editor, way) << editor << way;
        }
        // The ended-call panel of the same attention clears it when its countdown runs out: not while a step holds
        // what was typed and not sent (the done step's observation, a new or corrected patient), and it says so.
        for (const char *editor : {"observation", "new patient", "corrected patient"})
            QTest::addRow("%s, countdown", editor) << editor << "countdown";
        // Nor while the agent works on a patient chosen after the hang-up, with nothing typed or picked.
        QTest::addRow("registered patient, countdown") << "registered patient"
                                                       << "countdown";
        QTest::addRow("corrected patient, quit") << "corrected patient"
                                                 << "quit";
        // What the panel of a call that ended unregistered holds, and the line settings as edited.
        for (const char *way : {"sidebar", "quit", "sign-out"})
            QTest::addRow("ended-call choice, %s", way) << "ended-call choice" << way;
        QTest::addRow("line settings, quit") << "line settings"
                                             << "quit";
        QTest::addRow("line settings, sign-out") << "line settings"
                                                 << "sign-out";
    }

    void typedWorkOutlivesThePage()
    {
        QFETCH(QString, editor);
        QFETCH(QString, way);
        open(sectionOf(editor) == u"phone");
        typeInto(editor);
        if (QTest::currentTestFailed())
            return;
        const QPointer<QWidget> before = workspace()->page();
        const QString home = sectionOf(editor);
        // The countdown's clock counts here for as long as the panel runs, past the branch that sets it.
        int seconds = 0;

        if (way == u"sidebar") {
            const QString elsewhere = home == u"phone" ? QStringLiteral("callbacks") : QStringLiteral("phone");
            QTest::mouseClick(sidebar()->row(elsewhere), Qt::LeftButton);
            settle();
            QCOMPARE(phone().section(), elsewhere);
        } else if (way == u"notification") {
            phone().receive(
                QStringLiteral("incoming"), QStringLiteral("sip:3009876543@pbx.test"), QStringLiteral("c2"), 0);
            settle();
            CallNotifier::shared().respond(CallNotifier::Kind::incoming, CallNotifier::answerAction);
            settle();
            QCOMPARE(phone().section(), QStringLiteral("phone"));
        } else if (way == u"form") {
            phone().pbxCallID.set(QStringLiteral("pc-1"));
            detach(phone().openForm(callForm()));
            QVERIFY(until([&] { return phone().entry->has_value(); }));
            settle();
            QCOMPARE(phone().section(), QStringLiteral("phone"));
        } else if (way == u"quit") {
            AppDelegate delegate;
            int questions = 0;
            delegate.setConfirmation([&](QWidget *) {
                ++questions;
                return false; // "Volver"
            });
            int quits = 0;
            delegate.setQuit([&] { ++quits; });
            QVERIFY(!delegate.requestTermination(window.get()));
            QCOMPARE(questions, 1);
            QCOMPARE(quits, 0);
        } else if (way == u"countdown") {
            // The call of the attention ends (typified after a booking, untyped while the patient step was in use):
            // the panel counts down to clear the attention, on a clock of its own that lets the window run between
            // its seconds.
            const bool booked = editor == u"observation";
            session->server.clearRequests();
            phone().lastEnded.set(EndedCall{QStringLiteral("c-done"), QStringLiteral("3001234567"), booked,
                QDateTime::currentDateTimeUtc(), phone().pbx().sessionScope(), true});
            settle();
            auto *wizard = page<AppointmentCallWizard>();
            auto *panel = qobject_cast<EndedPanelView *>(wizard->endedPanel());
            QVERIFY(panel);
            panel->setClock(testing::countingClock(seconds));
            // Shown again, the countdown starts over on that clock.
            panel->hide();
            panel->show();
            QVERIFY(until([&] { return seconds > 30; }));
            QCOMPARE(wizard->endedPanel(), panel);
            QVERIFY(panel->secondsLeft() > 0);
            QCOMPARE(panel->holdText(), QStringLiteral("En pausa mientras el asistente tenga datos sin enviar."));
            QVERIFY(session->server.requests("POST", "/api/appointments/typifications").isEmpty());
        } else if (way == u"sign-out") {
            // Signing out refuses while the work is there, and says why.
            QVERIFY(!sidebar()->userCard()->signOutButton()->isEnabled());
            QVERIFY(testing::awaitTask(phone().signOut()).succeeded());
            QVERIFY(session->pbx().user->has_value());
            QCOMPARE(
                phone().message(), QStringLiteral("Termina la llamada y guarda los cambios antes de cerrar sesión."));
        }
        if (way != u"quit" && way != u"sign-out" && way != u"countdown") {
            QVERIFY(workspace()->page() != before.data());
            // The page waits off screen, with its sheet out of the way.
            QVERIFY(before && !before->isVisible());
            if (auto *sheet = window->findChild<AppointmentEditor *>())
                QVERIFY(!sheet->isVisible());
            // Leaving is no saving: quitting and signing out still ask.
            QVERIFY(phone().workspaceDirty());
            go(home);
        }

        QCOMPARE(workspace()->page(), before.data());
        QCOMPARE(readBack(editor), typed);
        if (editor != u"registered patient") {
            QVERIFY(phone().workspaceDirty());
            return;
        }
        // The panel's registration names the patient the agent works on.
        auto *panel = qobject_cast<EndedPanelView *>(page<AppointmentCallWizard>()->endedPanel());
        QVERIFY(panel);
        panel->registerCall(false);
        const auto typifications = [&] { return session->server.requests("POST", "/api/appointments/typifications"); };
        QVERIFY(until([&] { return typifications().size() == 1; }));
        const QJsonObject body = typifications().first().json();
        QCOMPARE(body.value("typification").toString(), QStringLiteral("dropped_call"));
        QCOMPARE(body.value("patientId").toString(), QStringLiteral("p-new"));
        QCOMPARE(body.value("callId").toString(), QStringLiteral("c-done"));
    }

    // However the call is answered, the agent's next keys are the caller's document: the patient step puts the
    // keyboard in its field, and the control the agent pressed going away does not take it elsewhere.
    void theDocumentTakesTheKeysAfterAnswering_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("«Contestar» in the window") << "window";
        QTest::newRow("«Contestar» on the notification") << "notification";
        QTest::newRow("the shortcut") << "shortcut";
    }
    void theDocumentTakesTheKeysAfterAnswering()
    {
        QFETCH(QString, way);
        open(true);
        go(QStringLiteral("phone"));
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        const QString caller = QStringLiteral("sip:3009876543@pbx.test");
        phone().receive(QStringLiteral("incoming"), caller, QStringLiteral("c2"), 0);
        settle();
        if (way == u"window") {
            auto *bar = window->findChild<InCallBar *>();
            QVERIFY(bar);
            InCallAction *answer = bar->actionButton(InCallBar::Action::answer);
            QVERIFY(answer && answer->isVisible());
            QTest::mouseClick(answer, Qt::LeftButton);
        } else if (way == u"notification") {
            CallNotifier::shared().respond(CallNotifier::Kind::incoming, CallNotifier::answerAction);
        } else {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), Qt::Key_A,
                Qt::ControlModifier | Qt::ShiftModifier);
        }
        settle();
        // The engine answers; the look-again of the window's focus keeper has its time.
        phone().receive(QStringLiteral("established"), caller, QStringLiteral("c2"), 0);
        settle();
        QTest::qWait(2500);
        settle();
        QWidget *focused = QApplication::focusWidget();
        QVERIFY(focused);
        QVERIFY2(
            focused->accessibleName() == u"Número de identificación", qPrintable(tarnel::testing::widgetName(focused)));
        QTest::keyClicks(focused, QStringLiteral("1020304050"));
        QTest::keyClick(focused, Qt::Key_Return);
        const auto searched = [&] {
            for (const Request &request : session->server.requests("GET", "/api/appointments/patients")) {
                if (request.queryValue(QStringLiteral("q")) == u"1020304050")
                    return true;
            }
            return false;
        };
        QVERIFY(until(searched));
    }

    // A kept page loads its lists again when it comes back, and only then; what was typed or chosen on it stays.
    void keptPagesLoadAgainOnReturn_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("path");
        QTest::newRow("attentions") << "attentions"
                                    << "/api/appointments/bookings";
        QTest::newRow("callbacks") << "callbacks"
                                   << "/api/callbacks";
        QTest::newRow("history") << "history"
                                 << "/api/history";
        QTest::newRow("contacts") << "contacts"
                                  << "/api/crm/contacts";
        QTest::newRow("appointments back office") << "appointments"
                                                  << "/api/appointments/catalog";
        QTest::newRow("account") << "pbx"
                                 << "/api/auth/profile";
    }

    void keptPagesLoadAgainOnReturn()
    {
        QFETCH(QString, section);
        QFETCH(QString, path);
        // Contacts are the platform's CRM contacts only where appointments are not allowed.
        QStringList permissions{"callbacks.read", "crm.read", "history.read", "phone.use"};
        if (section != u"contacts")
            permissions << "appointments.read"
                        << "appointments.manage";
        open(false, permissions);
        TestPlatform &server = session->server;
        server.route("GET", path, Reply::json(200, platformData(section, false)));
        if (section == u"appointments") {
            server.route("GET", "/api/appointments/slots", Reply::json(200, QByteArray(R"({"slots":[]})")));
            server.route("GET", "/api/appointments/templates", Reply::json(200, QByteArray(R"({"templates":[]})")));
            server.route("GET", "/api/appointments/blocks", Reply::json(200, QByteArray(R"({"blocks":[]})")));
        }
        server.clearRequests();
        go(section);
        QVERIFY(until([&] { return server.requests("GET", path).size() == 1; }));
        settle();
        const QPointer<QWidget> kept = workspace()->page();

        // What the agent typed or chose on the page.
        QLineEdit *field = nullptr;
        if (section == u"callbacks") {
            typeInto(QStringLiteral("callback note"));
        } else if (section == u"history") {
            field = page<HistoryBoard>()->findChild<QLineEdit *>();
        } else if (section == u"contacts") {
            field = page<ContactsPage>()->searchField();
        } else if (section == u"appointments") {
            page<AppointmentsWorkspace>()->setTab(AgendaTab::doctors);
            settle();
        } else if (section == u"pbx") {
            QVERIFY(until([&] { return page<AccountView>()->isLoaded(); }));
            field = page<AccountView>()->nameField();
            field->clear();
        }
        if (field)
            QTest::keyClicks(field, typed);

        go(QStringLiteral("phone"));
        server.route("GET", path, Reply::json(200, platformData(section, true)));
        // Off screen the page loads nothing, whatever changes.
        session->pbx().agentWorkspaceError.set(QString());
        settle();
        QCOMPARE(server.requests("GET", path).size(), 1);

        go(section);
        QCOMPARE(workspace()->page(), kept.data());
        QVERIFY(until([&] { return server.requests("GET", path).size() == 2; }));
        if (section == u"callbacks") {
            QVERIFY(until([&] { return page<CallbacksBoard>()->listedKeys().size() == 2; }));
            QCOMPARE(readBack(QStringLiteral("callback note")), typed);
        } else if (section == u"history") {
            QVERIFY(until([&] {
                const QList<HistoryRow *> rows = page<HistoryBoard>()->rowWidgets();
                return rows.size() == 2 && rows.at(1)->objectName() == u"row:o2";
            }));
        } else if (section == u"contacts") {
            QVERIFY(until([&] { return page<ContactsPage>()->cards().size() == 2; }));
        } else if (section == u"appointments") {
            QVERIFY(until([&] {
                const auto &doctors = session->pbx().appointmentCatalog->doctors;
                return doctors.size() == 1 && doctors.constFirst().id == u"d9";
            }));
            QCOMPARE(page<AppointmentsWorkspace>()->tab(), AgendaTab(AgendaTab::doctors));
        } else if (section == u"pbx") {
            QVERIFY(until([&] { return page<AccountView>()->documentField()->text() == u"1020304050"; }));
            QCOMPARE(page<AccountView>()->form().name, typed);
        }
        if (field)
            QCOMPARE(field->text(), typed);
        settle();
        QCOMPARE(server.requests("GET", path).size(), 2);
    }

    // The error line of a failed load of another page goes once the history loads.
    void historyClearsAnotherPagesError()
    {
        open(false, {"callbacks.read", "history.read", "phone.use"});
        TestPlatform &server = session->server;
        server.route("GET", "/api/callbacks", Reply::json(500, QJsonObject{{"error", "Error interno simulado"}}));
        go(QStringLiteral("callbacks"));
        QVERIFY(until([&] { return !session->pbx().agentWorkspaceError->isEmpty(); }));
        go(QStringLiteral("history"));
        auto *shown = qobject_cast<AgentWorkspace *>(workspace()->page());
        QVERIFY(shown);
        QVERIFY(until([&] { return page<HistoryBoard>()->rowWidgets().size() == 1; }));
        QVERIFY(until([&] { return !shown->errorShown(); }));
        QVERIFY(session->pbx().agentWorkspaceError->isEmpty());
    }

    void keptPagesGoWithTheSession()
    {
        open(false);
        typeInto(QStringLiteral("callback note"));
        const QPointer<QWidget> callbacks = workspace()->page();
        go(QStringLiteral("pbx"));
        const QPointer<QWidget> account = workspace()->page();
        go(QStringLiteral("phone"));
        QVERIFY(callbacks && account);
        QVERIFY(phone().workspaceDirty());
        // The session ends (taken by another device, or signed out): its pages and their reports go.
        session->pbx().user.set(std::nullopt);
        settle();
        QVERIFY(!callbacks);
        QVERIFY(!account);
        QVERIFY(!phone().workspaceDirty());
    }

    // The session is taken on another device while a manual line runs and the user reads the reports: the next
    // session check meets the platform's 401, and the sign-in screen says why, as the instance page does.
    void aSessionLostWithAManualLineSaysWhy()
    {
        open(false, {QStringLiteral("reports.read"), QStringLiteral("phone.use")});
        phone().engineRunning.set(true);
        go(QStringLiteral("reports"));
        QCOMPARE(phone().section(), QStringLiteral("reports"));
        session->server.route("GET", "/api/auth/me", Reply::json(401, QJsonObject{{"error", "Sesión cerrada"}}));
        QVERIFY(testing::awaitTask(phone().watchSession()).succeeded());
        QCOMPARE(session->server.requests("GET", "/api/auth/me").size(), 1);
        QVERIFY(!session->pbx().user->has_value());
        settle();
        const QString lost = QStringLiteral("La sesión de PBX venció. Inicia sesión de nuevo.");
        QVERIFY(until([&] {
            auto *shown = window->findChild<LoginView *>();
            return shown && shown->isVisible();
        }));
        auto *login = window->findChild<LoginView *>();
        auto *error = login->findChild<QLabel *>(QStringLiteral("errorText"));
        QVERIFY(error);
        QVERIFY(until([&] { return error->isVisible(); }));
        QCOMPARE(error->text(), lost);
        // The line keeps running.
        QVERIFY(phone().engineRunning.get());
        QVERIFY(session->env.engine->commandTexts().isEmpty());

        // Going on with the line alone, the instance page says it too.
        Q_EMIT login->manualLineRequested();
        settle();
        window->state().settings.set(false);
        go(QStringLiteral("pbx"));
        auto *instance = page<PBXConnectionView>();
        QVERIFY(instance);
        QVERIFY(until([&] { return instance->errorLine()->isVisible(); }));
        QCOMPARE(instance->errorLine()->text(), lost);
    }

    void aRecordedNameStopsWhenThePageLeaves()
    {
        open(false);
        go(QStringLiteral("callbacks"));
        CallbacksBoard *board = page<CallbacksBoard>();
        QVERIFY(until([&] { return !board->listedKeys().isEmpty(); }));
        board->pressRow(board->listedKeys().first());
        QVERIFY(until([&] { return board->detail() != nullptr; }));
        CallbackDetail *detail = board->detail();
        detach(detail->toggleAudio(QStringLiteral("r1")));
        QVERIFY(until([&] { return detail->playing() == u"r1"; }));
        go(QStringLiteral("phone"));
        QCOMPARE(audio->log.last(), QStringLiteral("r1:stop"));
        QVERIFY(detail->playing().isEmpty());
    }

    void supervisorPagesLoadTheirOwnReportOnReturn()
    {
        // The summary and the reports page share the client's one report: a kept page shown again loads its own
        // query, and a hidden one loads nothing meanwhile.
        open(false, {QStringLiteral("reports.read"), QStringLiteral("phone.use")});
        const auto loads = [&] { return session->server.requests("GET", "/api/reports"); };
        go(QStringLiteral("summary"));
        QVERIFY(until([&] { return loads().size() == 1; }));
        const QString summaryFrom = loads().at(0).queryValue(QStringLiteral("from"));
        go(QStringLiteral("reports"));
        QVERIFY(until([&] { return loads().size() == 2; }));
        go(QStringLiteral("summary"));
        QVERIFY(until([&] { return loads().size() == 3; }));
        QCOMPARE(loads().at(2).queryValue(QStringLiteral("from")), summaryFrom);
        settle();
        QCOMPARE(loads().size(), 3);
    }

    void theConfirmationIsNotOfferedTwice()
    {
        open(true);
        TestPlatform &server = session->server;
        const QJsonObject queued{{"kind", "confirmation"}, {"dueAt", "2024-05-05T13:00:00Z"}, {"status", "pending"}};
        server.route("GET", bookingPath,
            Reply::json(200, fixture::bytes({{"booking", bookingJson()}, {"reminders", QJsonArray()}})));
        server.route(
            "POST", bookingPath + "/sms", Reply::json(200, fixture::bytes({{"reminders", QJsonArray{queued}}})));
        go(QStringLiteral("phone"));
        auto *wizard = page<AppointmentCallWizard>();
        QVERIFY(wizard);
        CallWizardState *state = wizard->state();
        state->patientReady(patient(), {}, QString());
        state->slotBooked(booking());
        settle();
        const QPointer<DoneStepView> done = qobject_cast<DoneStepView *>(wizard->stepView());
        QVERIFY(done);
        QVERIFY(until([&] { return done->sendEnabled(); }));
        done->sendConfirmation();
        QVERIFY(until([&] { return !done->sendShown(); }));
        const QString sent = done->statusText();

        // Another section and back: the same step.
        go(QStringLiteral("callbacks"));
        go(QStringLiteral("phone"));
        QCOMPARE(page<AppointmentCallWizard>()->stepView(), done.data());
        QVERIFY(!done->sendShown());

        // The window's content made anew (text size): a new step for the same booking keeps what was sent.
        TextScaleSetting::shared().set(1.25);
        settle();
        auto *again = qobject_cast<DoneStepView *>(page<AppointmentCallWizard>()->stepView());
        QVERIFY(again && !done);
        QVERIFY(!again->sendShown());
        QCOMPARE(again->statusText(), sent);
        QCOMPARE(server.requests("POST", bookingPath + "/sms").size(), 1);
    }

    // An edit of the line settings keeps the user from signing out only while it stands: put back by hand or
    // discarded on leaving the sheet, it is no change, and signing out goes ahead with the stored line.
    void lineSettingsEditsCanBeLeft_data()
    {
        QTest::addColumn<QString>("leaving");
        QTest::newRow("edit, then sign out") << "keep";
        QTest::newRow("edit, discard, then sign out") << "discard";
        QTest::newRow("edit typed back, then sign out") << "typed back";
    }
    void lineSettingsEditsCanBeLeft()
    {
        QFETCH(QString, leaving);
        open(false);
        const QString secret = QStringLiteral("line-test-password");
        phone().password.set(secret);
        phone().engineRunning.set(false);
        const SIPProfile stored = phone().profile.get();
        window->state().settings.set(true);
        settle();
        auto *sheet = qobject_cast<AccountSettings *>(window->settingsSheet());
        QVERIFY(sheet);
        const QPointer<AccountSettings> shown(sheet);
        // A connection field: while edited, the line has a new identity and no password.
        QLineEdit *host = sheet->hostField();
        host->selectAll();
        QTest::keyClicks(host, QStringLiteral("sip.otro.test"));
        QVERIFY(phone().workspaceDirty());
        QVERIFY(phone().profile->id != stored.id);
        QVERIFY(phone().password->isEmpty());
        if (leaving == u"typed back") {
            host->selectAll();
            QTest::keyClicks(host, stored.host);
            QVERIFY(!phone().workspaceDirty());
            QCOMPARE(sheet->passwordField()->text(), secret);
        }
        QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
        settle();
        if (leaving != u"typed back") {
            QVERIFY(shown && shown->isVisible() && sheet->leaveQuestion()->isVisible());
            QTest::mouseClick(leaving == u"keep" ? sheet->keepButton() : sheet->discardButton(), Qt::LeftButton);
            settle();
        }
        QVERIFY(!shown || !shown->isVisible());
        QVERIFY(!window->state().settings());

        IconButton *signOut = sidebar()->userCard()->signOutButton();
        if (leaving == u"keep") {
            QCOMPARE(phone().profile->host, QStringLiteral("sip.otro.test"));
            QVERIFY(phone().workspaceDirty());
            QVERIFY(!signOut->isEnabled());
            // The greyed button says what holds it where the user points at it.
            QCOMPARE(pointAt(signOut), signOutRefused);
            QCOMPARE(signOut->accessibleName(), QStringLiteral("Cerrar sesión"));
            QVERIFY(testing::awaitTask(phone().signOut()).succeeded());
            QVERIFY(session->pbx().user->has_value());
            QCOMPARE(
                phone().message(), QStringLiteral("Termina la llamada y guarda los cambios antes de cerrar sesión."));
            return;
        }
        QCOMPARE(phone().profile.get(), stored);
        QCOMPARE(phone().password.get(), secret);
        QVERIFY(!phone().workspaceDirty());
        QVERIFY(signOut->isEnabled());
        QCOMPARE(pointAt(signOut), QStringLiteral("Cerrar sesión"));
        QTest::mouseClick(signOut, Qt::LeftButton);
        QVERIFY(until([&] { return !session->pbx().user->has_value(); }));
    }

    // The unsaved draft of a call that has ended, during the next call, with the forms module switched off on
    // the platform: the save is refused, quitting asks, and the agent can close the draft (asked first), after
    // which signing out goes ahead.
    void aDraftOfAnEndedCallCanBeLeft()
    {
        open(false);
        phone().pbxCallID.set(QStringLiteral("pc-1"));
        detach(phone().openForm(callForm()));
        QVERIFY(until([&] { return phone().entry->has_value(); }));
        settle();
        auto *editor = window->findChild<DraftEditor *>();
        QVERIFY(editor && editor->isVisible());
        QLineEdit *answer = editor->fieldView(QStringLiteral("A"))->lineEdit();
        QTest::keyClicks(answer, typed);
        phone().pbxCallID.set(QStringLiteral("pc-2"));
        session->server.route("POST", "/api/forms/entries",
            Reply::json(403, QJsonObject{{"error", "El módulo de formularios no está habilitado."}}));
        editor->saveButton()->click();
        QVERIFY(until([&] { return !phone().formBusy.get(); }));
        settle();
        QVERIFY(phone().formDirty());
        QVERIFY(!sidebar()->userCard()->signOutButton()->isEnabled());

        AppDelegate delegate;
        int questions = 0;
        delegate.setConfirmation([&](QWidget *) {
            ++questions;
            return false; // "Volver"
        });
        delegate.setQuit([] {});
        QVERIFY(!delegate.requestTermination(window.get()));
        QCOMPARE(questions, 1);

        QTest::mouseClick(editor->closeButton(), Qt::LeftButton);
        QVERIFY(editor->asksToDiscard());
        QCOMPARE(answer->text(), typed);
        QTest::mouseClick(editor->discardButton(), Qt::LeftButton);
        settle();
        QVERIFY(!phone().entry->has_value());
        QVERIFY(!phone().formDirty());

        IconButton *signOut = sidebar()->userCard()->signOutButton();
        QVERIFY(signOut->isEnabled());
        QTest::mouseClick(signOut, Qt::LeftButton);
        QVERIFY(until([&] { return !session->pbx().user->has_value(); }));
    }
};

QTEST_MAIN(TestKeptWork)
#include "tst_keptwork.moc"
