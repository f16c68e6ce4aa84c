// The call wizard by keyboard alone, in the real window with the wizard beside the softphone (and under the in-call
// bar during a call): every control of each step takes its Tab turn in the order the step reads (top to bottom, then
// left to right), the in-call bar after the step; after a change of step the keys are in the new step; a stray key
// on the done step cannot hang up; and a new patient is registered with keys only.

#include "app/focusring.h"
#include "app/keyboard.h"
#include "app/picturetransition.h"
#include "app/sidebar.h"
#include "models/appointmentcatalog.h"
#include "models/colombiatime.h"
#include "softphone/dialpad.h"
#include "softphone/incallbar.h"
#include "support/fitcheck.h"
#include "support/motioncount.h"
#include "window/appcommands.h"
#include "window/phonepage.h"
#include "window/phonewindow.h"
#include "window/workspace.h"
#include "wizard/agendafixture.h"
#include "wizard/appointmentcallwizard.h"
#include "wizard/callwizardstate.h"
#include "wizard/patientstep.h"
#include "wizard/slotcalendar.h"
#include "wizard/wizardframe.h"
#include "wizard/wizardsteps.h"
#include "wizard/wizcontrols.h"
#include "wizard/wiztyp.h"
#include "workspace/workspacefixture.h"

#include "ringcheck.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFocusEvent>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

using namespace tarnel;
using namespace workspacetest;

namespace {

// The reason of the last focus each widget took: a wizard button draws its focus ring only for keys that came by
// keyboard.
class FocusReasons : public QObject {
public:
    FocusReasons() { qApp->installEventFilter(this); }
    std::optional<Qt::FocusReason> of(const QObject *widget) const
    {
        const auto found = m_last.constFind(widget);
        return found == m_last.constEnd() ? std::nullopt : std::optional<Qt::FocusReason>(*found);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn)
            m_last.insert(watched, static_cast<QFocusEvent *>(event)->reason());
        return false;
    }

private:
    QHash<const QObject *, Qt::FocusReason> m_last;
};

const QString caller = QStringLiteral("sip:3001234567@pbx.test");
const QString patientsPath = QStringLiteral("/api/appointments/patients");

QJsonObject patientJson(const QString &id = QStringLiteral("p-1"))
{
    return {{"id", id}, {"documentType", "CC"}, {"documentNumber", "1020304050"}, {"firstName", "Ana"},
        {"lastName", "Gómez"}, {"sex", "F"}, {"birthDate", "1990-02-03"},
        {"phones", QJsonArray{QJsonObject{{"phone", "3001234567"}, {"sms", true}}}}, {"dataConsent", true},
        {"smsConsent", true}, {"version", 1}};
}

WizPatient patient()
{
    return WizPatient::fromJson(patientJson());
}

QString tomorrowAt(int hour)
{
    const QDateTime now = QDateTime::currentDateTimeUtc().addDays(1);
    return QDateTime(now.date(), QTime(hour, 0), Qt::UTC).toString(Qt::ISODate);
}

// The last minute of today in Bogota: an hour still to come today.
QString todayLate()
{
    const QDateTime bogota = QDateTime::currentDateTimeUtc().addSecs(-5 * 3600);
    return QDateTime(bogota.date(), QTime(23, 59), Qt::OffsetFromUTC, -5 * 3600).toUTC().toString(Qt::ISODate);
}

QJsonObject bookingJson()
{
    return {{"id", "b-1"}, {"patientId", "p-1"}, {"doctorName", "Dra. Rojas"}, {"specialty", "Pediatría"},
        {"site", "Sede Norte"}, {"startsAt", tomorrowAt(15)}, {"status", "scheduled"}, {"version", 1}};
}

WizBooking booking()
{
    return json::decode<WizBooking>(QJsonValue(bookingJson()));
}

// What a control is called in a failure message.
QString nameOf(const QWidget *widget)
{
    return windowtest::keysName(widget);
}

// Where a control stands in the wizard's content, whatever the wizard's scroll.
QRect placeIn(const QWidget *widget, const QWidget *content)
{
    return QRect(widget->mapTo(content, QPoint(0, 0)), widget->size());
}

bool sameLine(const QRect &a, const QRect &b)
{
    return (a.center().y() >= b.top() && a.center().y() <= b.bottom())
        || (b.center().y() >= a.top() && b.center().y() <= a.bottom());
}

// `b` reads after `a`: further right on the same line, else lower.
bool readsAfter(const QRect &a, const QRect &b)
{
    return sameLine(a, b) ? b.left() > a.left() : b.center().y() > a.center().y();
}

} // namespace

class TestWizardKeys : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Session> session;
    std::unique_ptr<PhoneWindow> window;
    std::unique_ptr<agendatest::Agenda> agenda;

    PhoneModel &phone() { return *session->model; }
    Workspace *workspace() { return window->workspace(); }
    AppointmentCallWizard *wizard()
    {
        QWidget *page = workspace()->page();
        return page ? page->findChild<AppointmentCallWizard *>() : nullptr;
    }
    CallWizardState *state() { return wizard()->state(); }
    QWidget *content() { return wizard()->findChild<QScrollArea *>()->widget(); }
    static QWidget *focused() { return QApplication::focusWidget(); }

    // How long a condition is waited for: a change drawn with motion gets far longer on a loaded machine.
    static constexpr int kWait = 5000;
    static constexpr int kMotionWait = 30000;
    template <typename Done> static bool waitFor(Done done, int timeout)
    {
        return QTest::qWaitFor(
            [&] {
                settle(1);
                return done();
            },
            timeout);
    }

    // A window signed in to an appointments tenant that books in calls, the wizard beside the softphone; the agenda
    // holds two hours tomorrow and `more`.
    void open(const QList<QJsonObject> &more = {})
    {
        session = std::make_unique<Session>(
            QStringList{"callbacks.read", "appointments.read", "appointments.book", "phone.use"},
            QStringList{"appointments"});
        QVERIFY(session->signedIn);
        session->registerLine();
        TestPlatform &server = session->server;
        server.route("GET", patientsPath, Reply::json(200, QByteArray(R"({"patients":[]})")));
        server.route("GET", "/api/appointments/bookings/b-1",
            Reply::json(200, QJsonObject{{"booking", bookingJson()}, {"reminders", QJsonArray()}}));
        server.route(
            "POST", "/api/appointments/bookings/b-1/sms", Reply::json(200, QJsonObject{{"reminders", QJsonArray()}}));
        agenda = std::make_unique<agendatest::Agenda>(server);
        session->pbx().appointmentCatalog.set(AppointmentCatalog::fromJson(QJsonDocument::fromJson(R"({
            "specialties":[{"id":"esp-ped","name":"Pediatría","slotMinutes":20,"active":true,"version":1},
                {"id":"esp-car","name":"Cardiología","slotMinutes":30,"active":true,"version":1}],
            "sites":[{"id":"site-1","name":"Sede Norte","address":"Calle 1","active":true,"version":1}],
            "doctors":[{"id":"d-1","name":"Dra. Rojas","license":"1","specialtyIds":["esp-ped"],"active":true,
                "version":1}]})")
                                                                               .object()));
        agenda->slots << agendatest::slotJson(QStringLiteral("s-1"), tomorrowAt(15))
                      << agendatest::slotJson(QStringLiteral("s-2"), tomorrowAt(16)) << more;
        window = std::make_unique<PhoneWindow>(phone(), session->pbx());
        window->setAudioCheckFactory([](QWidget *parent) { return new QDialog(parent); });
        window->resize(1280, 800);
        window->show();
        settle();
        QVERIFY(workspace());
        qobject_cast<Sidebar *>(workspace()->sidebar())->activate(QStringLiteral("phone"));
        settle();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QVERIFY(wizard());
    }

    void call()
    {
        phone().receive(QStringLiteral("incoming"), caller, QStringLiteral("c1"), 0);
        settle();
        phone().receive(QStringLiteral("established"), caller, QStringLiteral("c1"), 0);
        settle();
        QVERIFY(until([&] { return phone().inCall() && wizard() && wizard()->isWide(); }));
    }

    void search(const QString &document)
    {
        auto *step = qobject_cast<PatientStepView *>(wizard()->stepView());
        QVERIFY(step);
        step->typeDocument(document);
        step->press();
        QVERIFY(until([&] { return step->searched() && !step->busy(); }));
        settle();
    }

    // A booking made for the patient: the done step, with its observation.
    void toDone()
    {
        state()->patientReady(patient(), {}, QString());
        state()->slotBooked(booking());
        state()->typificationID.set(QStringLiteral("t-1"));
    }

    static QAbstractButton *buttonTitled(QWidget *inside, const QString &title)
    {
        for (auto *button : inside->findChildren<QAbstractButton *>()) {
            if (button->text() == title)
                return button;
        }
        return nullptr;
    }

    // The controls inside `region` that take the keys now, in reading order.
    static QList<QWidget *> readingOrderOf(QWidget *region)
    {
        QList<QWidget *> stops;
        for (QWidget *w : tarnel::readingOrder(region)) {
            if (w->isVisible() && w->isEnabled())
                stops << w;
        }
        return stops;
    }

    // The controls of the wizard that Tab can reach now.
    QList<QWidget *> reachable()
    {
        QList<QWidget *> stops;
        for (QWidget *w : content()->findChildren<QWidget *>()) {
            if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy() && w->isVisible()
                && w->isEnabled() && w->window() == window.get())
                stops << w;
        }
        return stops;
    }

    // The control of `stops` that reads first.
    QWidget *readsFirst(const QList<QWidget *> &stops)
    {
        QWidget *first = nullptr;
        for (QWidget *w : stops) {
            if (!first || readsAfter(placeIn(w, content()), placeIn(first, content())))
                first = w;
        }
        return first;
    }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *target = focused();
        QVERIFY(target);
        QTest::keyClick(target, key, modifiers);
        settle(1);
    }

    // Types `text` into the focused control, key by key (letters beyond ASCII as the keyboard sends them).
    void type(const QString &text)
    {
        for (const QChar c : text) {
            QWidget *target = focused();
            QVERIFY(target);
            if (c.unicode() < 128)
                QTest::keyClick(target, c.toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
        settle(1);
    }

    // Opens the menu of the focused face with `opener` and, in it, presses `keys`.
    void chooseInMenu(Qt::Key opener, const QList<Qt::Key> &keys)
    {
        bool driven = false;
        std::function<void()> drive = [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible()) {
                QTimer::singleShot(10, drive);
                return;
            }
            for (const Qt::Key key : keys)
                QTest::keyClick(menu, key);
            driven = true;
        };
        QTimer::singleShot(0, drive);
        QWidget *face = focused();
        QVERIFY(face);
        QTest::keyClick(face, opener);
        QVERIFY(until([&] { return driven && !QApplication::activePopupWidget(); }));
        settle();
        // The offscreen platform does not give the window back its activation when a popup closes, as desktops do.
        if (!QApplication::activeWindow()) {
            window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(window.get()));
        }
        QCOMPARE(focused(), face);
    }

    // From the document, Tab by Tab through the registration card to its register button, filling every field by
    // keys: the menus open with Space, Return and the arrows and take a choice with Return, the switches turn with
    // Space and Return.
    void fillTheCardByKeys()
    {
        // From the document to the card's first field.
        for (int i = 0; i < 12 && nameOf(focused()) != u"Nombres"; ++i)
            press(Qt::Key_Tab);
        QCOMPARE(nameOf(focused()), QStringLiteral("Nombres"));
        type(QStringLiteral("Ana María"));
        press(Qt::Key_Tab);
        QCOMPARE(nameOf(focused()), QStringLiteral("Apellidos"));
        type(QStringLiteral("Gómez"));
        press(Qt::Key_Tab);
        QCOMPARE(nameOf(focused()), QStringLiteral("Teléfono"));
        type(QStringLiteral("3001234567"));
        press(Qt::Key_Tab);
        QCOMPARE(nameOf(focused()), QStringLiteral("Sexo registrado"));
        // "Elegir" is lit; the next is "Femenino".
        chooseInMenu(Qt::Key_Down, {Qt::Key_Down, Qt::Key_Return});
        press(Qt::Key_Tab);
        QCOMPARE(nameOf(focused()), QStringLiteral("Día"));
        QList<Qt::Key> nine(9, Qt::Key_Down);
        chooseInMenu(Qt::Key_Space, nine << Qt::Key_Return);
        press(Qt::Key_Tab);
        QCOMPARE(nameOf(focused()), QStringLiteral("Mes"));
        chooseInMenu(Qt::Key_Return, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Return});
        press(Qt::Key_Tab);
        QCOMPARE(nameOf(focused()), QStringLiteral("Año"));
        const qsizetype down = BirthDateField::yearsAt(QDateTime::currentDateTimeUtc()).indexOf(1990) + 1;
        QVERIFY(down > 0);
        QList<Qt::Key> years(down, Qt::Key_Down);
        chooseInMenu(Qt::Key_Up, years << Qt::Key_Return);
        press(Qt::Key_Tab);
        QCOMPARE(nameOf(focused()), QStringLiteral("Autoriza el tratamiento de datos"));
        press(Qt::Key_Space);
        press(Qt::Key_Tab);
        QCOMPARE(nameOf(focused()), QStringLiteral("Autoriza recordatorios por SMS"));
        press(Qt::Key_Return);
        press(Qt::Key_Tab);
        QCOMPARE(nameOf(focused()), QStringLiteral("Agregar una observación"));
        press(Qt::Key_Tab);
        QCOMPARE(nameOf(focused()), QStringLiteral("Registrar y solicitar cita  ›"));
    }

private Q_SLOTS:
    void init()
    {
        PBXTheme::setReduceMotion(true);
        NameAudio::setShared(std::make_shared<FakeNameAudio>());
    }
    void cleanup()
    {
        window.reset();
        agenda.reset();
        session.reset();
        PBXTheme::setReduceMotion(false);
    }

    // Tab from the wizard's first control visits every control the wizard shows, once each, in the groups a user
    // sees on the screen (a month beside its day's hours: the whole month, then the hours, then the step's buttons),
    // each group as it reads; during a call the in-call bar comes next.
    void tabFollowsTheScreen_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("inCall");
        QTest::addColumn<QStringList>("expected");
        // The controls' names in the order a user reads the screen, group after group: "día" stands for the month's
        // days and "hora" for the day's hours, each in date or time order; a menu without a caption reads as its
        // choice ("CC").
        const QStringList search{"CC", "Número de identificación", "Buscar"};
        const QStringList kinds{"Agendar cita", "Información general", "Llamada caída", "Fallo del sistema"};
        const QStringList card{"Nombres", "Apellidos", "Teléfono", "Sexo registrado", "Día", "Mes", "Año",
            "Autoriza el tratamiento de datos", "Autoriza recordatorios por SMS", "Agregar una observación",
            "Registrar y solicitar cita  ›"};
        const QStringList found = search
            + QStringList{"Agendar cita", "Cancelar cita", "Información de su cita", "Información general",
                "Llamada caída", "Fallo del sistema", "Número de celular", "Reprogramar", "Cancelar",
                "Agregar una observación", "Solicitar nueva cita  ›"};
        const QStringList done{"Paciente", "Cita", "Editar paciente", "Enviar SMS de confirmación al 300 123 4567",
            "Agregar una observación", "Otra cita para esta persona"};
        const auto row = [](const char *name, bool inCall, const QStringList &expected) {
            QTest::addRow("%s%s", name, inCall ? ", in a call" : "") << QString::fromUtf8(name) << inCall << expected;
        };
        row("patient", false,
            {"CC", "Número de identificación", "Tipificar sin documento (llamada caída, abandonada…)"});
        row("registration card", false, search + kinds + card);
        row("found patient", false, found);
        row("without a document", false,
            QStringList{"CC", "Número de identificación"} + kinds.mid(1)
                + QStringList{"Observaciones", "Volver", "Registrar llamada"});
        row("slot", false, {"Paciente", "Editar paciente", "‹ Paciente", "Pediatría", "Cardiología"});
        // The month whole, then the picked day's hours, then the buttons that act on the hour, then the way out.
        row("slot hours", false,
            {"Paciente", "Editar paciente", "‹ Paciente", "‹ Cambiar especialidad", "‹ Otro día", "Pediatría",
                "Cardiología", "Cualquiera · el primero disponible", "Mes siguiente", "día", "hora",
                "Demanda insatisfecha", "Registrar demanda insatisfecha"});
        row("done", false, done + QStringList{"Terminar"});
        row("logged", false, {"Otra solicitud de esta persona", "Terminar"});
        row("ended call", false,
            QStringList{"Tipificación", "Observaciones (opcional)", "Registrar y limpiar", "Seguir con este paciente"}
                + search + kinds + card);
        row("registration card", true, search + kinds + card);
        row("found patient", true, found);
        row("done", true, done + QStringList{"Terminar y colgar"});
        row("gate", true,
            QStringList{"Cancelar cita", "Información de su cita", "Información general", "Llamada caída",
                "Fallo del sistema", "Observaciones (opcional)", "Registrar y colgar", "Volver a la llamada", "CC",
                "Número de identificación", "Tipificar sin documento (llamada caída, abandonada…)"});
    }
    void tabFollowsTheScreen()
    {
        QFETCH(QString, situation);
        QFETCH(bool, inCall);
        QFETCH(QStringList, expected);
        open();
        if (QTest::currentTestFailed())
            return;
        if (inCall)
            call();
        if (situation == u"registration card") {
            search(QStringLiteral("1020304050"));
        } else if (situation == u"found patient") {
            session->server.route(
                "GET", patientsPath, Reply::json(200, QJsonObject{{"patients", QJsonArray{patientJson()}}}));
            session->server.route("GET", patientsPath + QStringLiteral("/p-1"),
                Reply::json(200, QJsonObject{{"patient", patientJson()}, {"bookings", QJsonArray{bookingJson()}}}));
            search(QStringLiteral("1020304050"));
        } else if (situation == u"without a document") {
            qobject_cast<PatientStepView *>(wizard()->stepView())->openAnonymous();
        } else if (situation == u"slot" || situation == u"slot hours") {
            state()->patientReady(patient(), {}, QString());
            settle();
            auto *slot = qobject_cast<SlotStepView *>(wizard()->stepView());
            QVERIFY(slot);
            if (situation == u"slot hours") {
                slot->pickSpecialty(QStringLiteral("esp-ped"));
                const auto start = ColombiaTime::date(tomorrowAt(15));
                QVERIFY(start);
                slot->pickDay(ColombiaTime::day(*start));
                QVERIFY(until([&] { return !slot->dayOpen().isEmpty(); }));
            }
        } else if (situation == u"done") {
            toDone();
        } else if (situation == u"logged") {
            state()->patientLogged(WizLogged{WizTyp::dropped, patient(), std::nullopt});
        } else if (situation == u"ended call") {
            search(QStringLiteral("1020304050"));
            phone().lastEnded.set(EndedCall{QStringLiteral("c-ended"), QStringLiteral("3001234567"), false,
                QDateTime::currentDateTimeUtc(), phone().pbx().sessionScope(), true});
        } else if (situation == u"gate") {
            phone().pbxCallID.set(QStringLiteral("pc-1"));
            phone().requestHangup();
            settle();
            QVERIFY(state()->gateShown());
        }
        settle();
        QVERIFY(until([&] { return PictureTransition::running() == 0; }));
        settle();

        const QList<QWidget *> stops = reachable();
        QVERIFY(stops.size() >= 2);
        QWidget *start = readsFirst(stops);
        start->setFocus(Qt::TabFocusReason);
        QCOMPARE(focused(), start);
        // Whatever comes before the step shows where the keys are: not the wizard's scroll area around it.
        press(Qt::Key_Backtab);
        QVERIFY2(focused() != wizard()->findChild<QScrollArea *>(), "the wizard's scroll area took a Tab turn");
        start->setFocus(Qt::TabFocusReason);
        QList<QWidget *> visited{start};
        for (int i = 0; i < 200; ++i) {
            press(Qt::Key_Tab);
            QWidget *now = focused();
            QVERIFY(now);
            if (!content()->isAncestorOf(now))
                break;
            QVERIFY2(!visited.contains(now), qPrintable(nameOf(now) + QStringLiteral(" came twice")));
            visited << now;
        }
        for (QWidget *stop : stops)
            QVERIFY2(visited.contains(stop), qPrintable(nameOf(stop) + QStringLiteral(" was skipped")));
        // The month's days and the day's hours read as one entry each, in date and time order.
        QStringList walked;
        QWidget *lastDay = nullptr;
        QWidget *lastHour = nullptr;
        for (QWidget *stop : std::as_const(visited)) {
            // A menu without a caption of its own (the doctor's, beside its row's label) reads as the choice it shows.
            QString label = stop->accessibleName().isEmpty() && !stop->accessibleDescription().isEmpty()
                ? stop->accessibleDescription()
                : nameOf(stop);
            if (auto *day = qobject_cast<SlotDayCell *>(stop)) {
                label = QStringLiteral("día");
                if (lastDay)
                    QVERIFY2(qobject_cast<SlotDayCell *>(lastDay)->cell().day < day->cell().day,
                        qPrintable(nameOf(stop) + QStringLiteral(" came after ") + nameOf(lastDay)));
                lastDay = stop;
            } else if (auto *hour = qobject_cast<SlotHourChip *>(stop)) {
                label = QStringLiteral("hora");
                if (lastHour)
                    QVERIFY2(qobject_cast<SlotHourChip *>(lastHour)->slot().startsAt < hour->slot().startsAt,
                        qPrintable(nameOf(stop) + QStringLiteral(" came after ") + nameOf(lastHour)));
                lastHour = stop;
            }
            if (walked.isEmpty() || walked.last() != label || (label != u"día" && label != u"hora"))
                walked << label;
        }
        QCOMPARE(walked, expected);
        if (inCall) {
            auto *bar = window->findChild<InCallBar *>();
            QVERIFY(bar && bar->isVisible());
            QVERIFY2(
                bar->isAncestorOf(focused()), qPrintable(QStringLiteral("after the step came ") + nameOf(focused())));
        }
    }

    // Whatever holds the keys shows a ring a user can see: on a dark fill as on a light one, whole, in view, apart from
    // the "today" mark, and again once Escape closes a menu's list; the chips' row takes no Tab turn of its own.
    void ringsThatShow_data()
    {
        QTest::addColumn<QString>("control");
        for (const char *control : {"menu after Escape", "dark main button", "selected specialty chip", "picked hour",
                 "today", "header tab out of view", "chip row"})
            QTest::newRow(control) << control;
    }
    void ringsThatShow()
    {
        QFETCH(QString, control);
        // An hour free today as well, known from the first load on.
        open({agendatest::slotJson(QStringLiteral("s-0"), todayLate())});
        if (QTest::currentTestFailed())
            return;
        const auto ringOf = [&](QWidget *w) { return windowtest::ringFault(w); };
        if (control == u"menu after Escape") {
            search(QStringLiteral("1020304050"));
            auto *step = qobject_cast<PatientStepView *>(wizard()->stepView());
            QVERIFY(step && step->draft().has_value());
            QWidget *face = nullptr;
            for (auto *w : step->findChildren<QAbstractButton *>()) {
                if (nameOf(w) == u"Año")
                    face = w;
            }
            QVERIFY(face);
            face->setFocus(Qt::TabFocusReason);
            chooseInMenu(Qt::Key_Space, {Qt::Key_Escape});
            QCOMPARE(focused(), face);
            auto *ring = window->findChild<FocusRing *>(QString(), Qt::FindDirectChildrenOnly);
            QVERIFY(ring);
            QCOMPARE(ring->target(), face);
            QVERIFY2(ringOf(face).isEmpty(), qPrintable(ringOf(face)));
            return;
        }
        // The slot step, a day picked.
        // An upper bound for the platform's answers on a loaded machine; the waits end when the answer is in.
        const auto awaited = [](const std::function<bool()> &done) {
            return QTest::qWaitFor(
                [&] {
                    settle(1);
                    return done();
                },
                20000);
        };
        state()->patientReady(patient(), {}, QString());
        settle();
        auto *slot = qobject_cast<SlotStepView *>(wizard()->stepView());
        QVERIFY(slot);
        slot->pickSpecialty(QStringLiteral("esp-ped"));
        const auto start = ColombiaTime::date(tomorrowAt(15));
        QVERIFY(start);
        slot->pickDay(ColombiaTime::day(*start));
        QVERIFY(awaited([&] { return !slot->dayOpen().isEmpty(); }));
        QVERIFY(awaited([&] { return PictureTransition::running() == 0; }));
        settle();
        QWidget *target = nullptr;
        if (control == u"selected specialty chip" || control == u"chip row") {
            target = slot->findChild<QWidget *>(QStringLiteral("esp-ped"));
            QVERIFY(target);
            if (control == u"chip row") {
                // Shift+Tab from the first chip leaves the chips' row at once: its scroll area is no stop.
                target->setFocus(Qt::TabFocusReason);
                press(Qt::Key_Backtab);
                QVERIFY2(!qobject_cast<QScrollArea *>(focused()), qPrintable(nameOf(focused())));
                return;
            }
        } else if (control == u"picked hour" || control == u"dark main button") {
            QVERIFY(slot->dayPanel() && !slot->dayPanel()->chips().isEmpty());
            SlotHourChip *chip = slot->dayPanel()->chips().first();
            chip->setFocus(Qt::TabFocusReason);
            press(Qt::Key_Space);
            QVERIFY(chip->isPicked());
            target = chip;
            // «Agendar cita», once an hour is picked.
            if (control == u"dark main button")
                target = slot->dayPanel()->primaryButton();
        } else if (control == u"today") {
            for (SlotDayCell *cell : slot->calendar()->dayCells()) {
                if (cell->cell().day == ColombiaTime::day(QDateTime::currentDateTimeUtc()))
                    target = cell;
            }
            QVERIFY(target && target->isEnabled());
        } else if (control == u"header tab out of view") {
            // A short window: the wizard scrolls, and shows its end.
            window->resize(1280, 560);
            settle();
            auto *scroll = wizard()->findChild<QScrollArea *>();
            QVERIFY(until([&] { return scroll->verticalScrollBar()->maximum() > 0; }));
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            settle();
            target = wizard()->findChild<WizardHeader *>()->tab(0);
            QVERIFY(target && target->isEnabled());
        }
        target->setFocus(Qt::TabFocusReason);
        settle();
        QCOMPARE(focused(), target);
        QVERIFY2(ringOf(target).isEmpty(), qPrintable(nameOf(target) + QStringLiteral(": ") + ringOf(target)));
    }

    // A menu of many entries jumps to the first one that starts with what is typed, as a desktop list does: "1988" in
    // the year menu, "27" in the day's, "may" in the month's.
    void menusTakeTyping_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QList<Qt::Key>>("typed");
        QTest::addColumn<QString>("face");
        QTest::newRow("year") << "Año" << QList<Qt::Key>{Qt::Key_1, Qt::Key_9, Qt::Key_8, Qt::Key_8} << "1988";
        QTest::newRow("day") << "Día" << QList<Qt::Key>{Qt::Key_2, Qt::Key_7} << "27";
        QTest::newRow("month") << "Mes" << QList<Qt::Key>{Qt::Key_M, Qt::Key_A, Qt::Key_Y} << "Mayo";
        // No year starts with "21": the "1" starts a new search.
        QTest::newRow("year, a new search after a miss") << "Año" << QList<Qt::Key>{Qt::Key_2, Qt::Key_1} << "1999";
    }
    void menusTakeTyping()
    {
        QFETCH(QString, menu);
        QFETCH(QList<Qt::Key>, typed);
        QFETCH(QString, face);
        // The keys of one search come well within the interval, however loaded the machine.
        const int interval = QApplication::keyboardInputInterval();
        QApplication::setKeyboardInputInterval(60000);
        const auto restore = qScopeGuard([interval] { QApplication::setKeyboardInputInterval(interval); });
        open();
        if (QTest::currentTestFailed())
            return;
        search(QStringLiteral("1020304050"));
        auto *step = qobject_cast<PatientStepView *>(wizard()->stepView());
        QVERIFY(step && step->draft().has_value());
        QAbstractButton *box = nullptr;
        for (auto *w : step->findChildren<QAbstractButton *>()) {
            if (nameOf(w) == menu)
                box = w;
        }
        QVERIFY(box);
        box->setFocus(Qt::TabFocusReason);
        chooseInMenu(Qt::Key_Space, typed << Qt::Key_Return);
        const qsizetype part = QStringList{"Día", "Mes", "Año"}.indexOf(menu);
        QCOMPARE(step->findChild<BirthDateField *>()->faceTexts().at(part), face);
    }

    // On the done step during a call, two Shift+Tab from "Otra cita para esta persona" and Space send the
    // confirmation: they never reach "Terminar y colgar".
    void aStrayKeyDoesNotHangUp()
    {
        open();
        if (QTest::currentTestFailed())
            return;
        call();
        toDone();
        settle();
        auto *done = qobject_cast<DoneStepView *>(wizard()->stepView());
        QVERIFY(done);
        QAbstractButton *another = buttonTitled(done, QStringLiteral("Otra cita para esta persona"));
        QVERIFY(another);
        another->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Tab, Qt::ShiftModifier);
        press(Qt::Key_Tab, Qt::ShiftModifier);
        press(Qt::Key_Space);
        settle();
        QVERIFY2(phone().inCall(), "the call was hung up");
        QCOMPARE(state()->step.get(), CallWizardState::Step::done);
        QVERIFY(
            until([&] { return !session->server.requests("POST", "/api/appointments/bookings/b-1/sms").isEmpty(); }));
    }

    // In a call, the keys reach the done step's confirmation by themselves and Space sends it; the button goes away
    // under them: the keys stay in the step (on its observation), and a stray Shift+Tab and Space never reach the
    // in-call bar: the caller is neither hung up, nor muted, nor held.
    void aSentConfirmationKeepsTheKeys_data()
    {
        QTest::addColumn<int>("backtabs");
        for (int n : {0, 1, 2, 6})
            QTest::addRow("%d Shift+Tab", n) << n;
    }
    void aSentConfirmationKeepsTheKeys()
    {
        QFETCH(int, backtabs);
        open();
        if (QTest::currentTestFailed())
            return;
        call();
        const QString sms = QStringLiteral("/api/appointments/bookings/b-1/sms");
        testing::ReplyGate sent;
        session->server.route("POST", sms, Reply::json(200, QJsonObject{{"reminders", QJsonArray()}}).heldBy(&sent));
        // The keys in the wizard, by Tab; they follow its steps from there.
        for (int i = 0; i < 40 && nameOf(focused()) != u"Número de identificación"; ++i)
            press(Qt::Key_Tab);
        QCOMPARE(nameOf(focused()), QStringLiteral("Número de identificación"));
        toDone();
        DoneStepView *done = nullptr;
        QVERIFY(until([&] { return (done = qobject_cast<DoneStepView *>(wizard()->stepView())) != nullptr; }));
        QVERIFY2(until([&] { return nameOf(focused()).startsWith(u"Enviar SMS de confirmación"); }),
            qPrintable(nameOf(focused())));
        QWidget *send = focused();
        press(Qt::Key_Space);
        QVERIFY(until([&] { return !session->server.requests("POST", sms).isEmpty(); }));
        // While it is sent, the keys wait in the step.
        QVERIFY2(focused() && done->isAncestorOf(focused()), qPrintable(nameOf(focused())));
        sent.open();
        QVERIFY(until([&] { return !send->isVisible(); }));
        QVERIFY2(until([&] { return focused() && done->isAncestorOf(focused()) && focused()->isVisible(); }),
            qPrintable(nameOf(focused())));
        auto *bar = window->findChild<InCallBar *>();
        QVERIFY(bar);
        for (int i = 0; i < backtabs; ++i) {
            press(Qt::Key_Tab, Qt::ShiftModifier);
            QVERIFY2(focused() && !bar->isAncestorOf(focused()), qPrintable(nameOf(focused())));
        }
        if (backtabs > 0)
            press(Qt::Key_Space);
        settle();
        QVERIFY2(phone().inCall(), "the call was hung up");
        QVERIFY2(!phone().muted.get(), "the caller was muted");
        QCOMPARE(phone().callState.get(), QStringLiteral("active"));
        QCOMPARE(session->server.requests("POST", sms).size(), 1);
    }

    // Ctrl+Shift+H in a call that must be typified opens the gate with the keys on its first choice, a few Tabs from
    // «Registrar y colgar», all inside it; Escape or «Volver a la llamada» gives them back to where they were.
    void theGateTakesTheKeys_data()
    {
        QTest::addColumn<QString>("leave");
        QTest::addColumn<bool>("motion");
        for (const bool motion : {false, true}) {
            QTest::addRow("Escape%s", motion ? ", with motion" : "") << "Escape" << motion;
            QTest::addRow("Volver a la llamada%s", motion ? ", with motion" : "") << "Volver a la llamada" << motion;
        }
    }
    void theGateTakesTheKeys()
    {
        QFETCH(QString, leave);
        QFETCH(bool, motion);
        PBXTheme::setReduceMotion(!motion);
        open();
        if (QTest::currentTestFailed())
            return;
        const AppCommands commands(*window, phone(), {});
        call();
        phone().pbxCallID.set(QStringLiteral("pc-1"));
        const int wait = motion ? kMotionWait : kWait;
        QVERIFY(waitFor([&] { return PictureTransition::running() == 0; }, wait));
        for (int i = 0; i < 40 && nameOf(focused()) != u"Número de identificación"; ++i)
            press(Qt::Key_Tab);
        QWidget *before = focused();
        QCOMPARE(nameOf(before), QStringLiteral("Número de identificación"));
        for (int round = 0; round < 2; ++round) {
            press(Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
            QVERIFY(state()->gateShown());
            QVERIFY(phone().inCall());
            HangupGateView *gate = nullptr;
            QWidget *choice = nullptr;
            QVERIFY(waitFor(
                [&] {
                    gate = wizard()->findChild<HangupGateView *>();
                    choice = gate && gate->isVisible() ? readingOrderOf(gate).value(0) : nullptr;
                    return choice && PictureTransition::running() == 0;
                },
                wait));
            QVERIFY2(waitFor([&] { return focused() == choice; }, wait), qPrintable(nameOf(focused())));
            // «Registrar y colgar» a few Tabs away, through the gate only.
            int tabs = 0;
            while (focused() != gate->registerButton() && tabs < 12) {
                press(Qt::Key_Tab);
                ++tabs;
                QVERIFY2(gate->isAncestorOf(focused()), qPrintable(nameOf(focused())));
            }
            QCOMPARE(focused(), static_cast<QWidget *>(gate->registerButton()));
            if (leave == u"Escape") {
                press(Qt::Key_Escape);
            } else {
                press(Qt::Key_Tab);
                QCOMPARE(focused(), static_cast<QWidget *>(gate->backButton()));
                press(Qt::Key_Space);
            }
            QVERIFY(waitFor([&] { return !state()->gateShown() && !wizard()->findChild<HangupGateView *>(); }, wait));
            QVERIFY2(waitFor([&] { return focused() == before; }, wait), qPrintable(nameOf(focused())));
            QVERIFY(phone().inCall());
        }
    }

    // The call ends while the keys are on the in-call bar: the dial pad comes back with them, and a digit typed right
    // away goes to the number.
    void aDigitAfterTheCallReachesTheDialPad_data()
    {
        QTest::addColumn<bool>("motion");
        QTest::newRow("at once") << false;
        QTest::newRow("with motion") << true;
    }
    void aDigitAfterTheCallReachesTheDialPad()
    {
        QFETCH(bool, motion);
        PBXTheme::setReduceMotion(!motion);
        open();
        if (QTest::currentTestFailed())
            return;
        call();
        const int wait = motion ? kMotionWait : kWait;
        auto *bar = window->findChild<InCallBar *>();
        QVERIFY(bar);
        QVERIFY(waitFor([&] { return bar->isVisible() && PictureTransition::running() == 0; }, wait));
        QAbstractButton *hold = buttonTitled(bar, QStringLiteral("Espera"));
        QVERIFY(hold);
        hold->setFocus(Qt::TabFocusReason);
        phone().receive(QStringLiteral("closed"), QString(), QStringLiteral("c1"), 0);
        QVERIFY(waitFor([&] { return !phone().inCall(); }, wait));
        DialField *field = nullptr;
        QVERIFY(waitFor(
            [&] {
                field = window->findChild<DialField *>();
                return field && field->isVisible();
            },
            wait));
        QVERIFY2(waitFor([&] { return focused() == field; }, wait), qPrintable(nameOf(focused())));
        type(QStringLiteral("5"));
        QCOMPARE(phone().dial(), QStringLiteral("5"));
    }

    // After a change of step the keys are in the new step, at its first control (never a hang-up): not in the
    // sidebar, not in the in-call bar.
    void theKeysFollowTheStep_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("motion");
        for (const char *change : {"patient to slot", "slot to done", "done to slot", "patient to logged"})
            QTest::addRow("%s", change) << change << false;
        // The steps change with motion: the keys wait for the new step to rest.
        for (const char *change : {"patient to slot", "done to slot"})
            QTest::addRow("%s, with motion", change) << change << true;
    }
    void theKeysFollowTheStep()
    {
        QFETCH(QString, change);
        QFETCH(bool, motion);
        PBXTheme::setReduceMotion(!motion);
        open();
        if (QTest::currentTestFailed())
            return;
        call();
        const auto inStep = [&] {
            QList<QWidget *> stops;
            for (QWidget *w : reachable()) {
                if (wizard()->stepView()->isAncestorOf(w))
                    stops << w;
            }
            return stops;
        };
        // Each change starts from a control of the step, with the keys.
        std::function<void()> act;
        if (change == u"patient to slot") {
            session->server.route(
                "GET", patientsPath, Reply::json(200, QJsonObject{{"patients", QJsonArray{patientJson()}}}));
            session->server.route("GET", patientsPath + QStringLiteral("/p-1"),
                Reply::json(200, QJsonObject{{"patient", patientJson()}, {"bookings", QJsonArray()}}));
            search(QStringLiteral("1020304050"));
            auto *primary = wizard()->stepView()->findChild<QAbstractButton *>(QStringLiteral("primary"));
            QVERIFY(primary && primary->isVisible());
            primary->setFocus(Qt::TabFocusReason);
            act = [this] { press(Qt::Key_Return); };
        } else if (change == u"slot to done") {
            state()->patientReady(patient(), {}, QString());
            settle();
            QWidget *first = readsFirst(inStep());
            QVERIFY(first);
            first->setFocus(Qt::TabFocusReason);
            act = [this] {
                state()->slotBooked(booking());
                state()->typificationID.set(QStringLiteral("t-1"));
            };
        } else if (change == u"done to slot") {
            toDone();
            settle();
            QAbstractButton *another
                = buttonTitled(wizard()->stepView(), QStringLiteral("Otra cita para esta persona"));
            QVERIFY(another);
            another->setFocus(Qt::TabFocusReason);
            act = [this] { press(Qt::Key_Space); };
        } else if (change == u"patient to logged") {
            qobject_cast<PatientStepView *>(wizard()->stepView())->openAnonymous();
            settle();
            QAbstractButton *go = buttonTitled(wizard()->stepView(), QStringLiteral("Registrar llamada"));
            session->server.route("POST", "/api/appointments/typifications",
                Reply::json(201, QJsonObject{{"id", "t-9"}, {"typification", WizTyp::dropped}}));
            QVERIFY(go && go->isEnabled());
            go->setFocus(Qt::TabFocusReason);
            act = [this] { press(Qt::Key_Return); };
        }
        QVERIFY(act && wizard()->stepView()->isAncestorOf(focused()));
        const QPointer<QWidget> before = wizard()->stepView();
        const FocusReasons reasons;
        testing::MotionCount motions;
        motions.watch(content());
        motions.watch(content()->parentWidget());
        act();
        // A motion on a loaded machine may take far longer than it is drawn for.
        const int wait = motion ? kMotionWait : kWait;
        QVERIFY(waitFor([&] { return wizard()->stepView() && wizard()->stepView() != before.data(); }, wait));
        QVERIFY(waitFor([&] { return PictureTransition::running() == 0; }, wait));
        QCOMPARE(motions.count() > 0, motion);
        if (change != u"patient to logged") {
            // The slot step gives the keys to its first specialty, which moves the attention on, never to its way
            // back («‹ Paciente»): a second Return there would go back a step.
            const bool slot = state()->step.get() == CallWizardState::Step::slot;
            QVERIFY2(waitFor(
                         [&] {
                             return !inStep().isEmpty()
                                 && (slot ? nameOf(focused()) == u"Pediatría" : focused() == readsFirst(inStep()));
                         },
                         wait),
                qPrintable(nameOf(focused())));
            // A button that takes the keys shows it, as after a Tab.
            if (qobject_cast<QAbstractButton *>(focused()))
                QCOMPARE(reasons.of(focused()), std::optional<Qt::FocusReason>(Qt::TabFocusReason));
            if (slot) {
                press(Qt::Key_Return);
                QVERIFY2(waitFor([&] { return focused() && focused()->objectName() == u"esp-ped"; }, wait),
                    qPrintable(nameOf(focused())));
                QCOMPARE(state()->step.get(), CallWizardState::Step::slot);
            }
            return;
        }
        // The call registered, the step's only control hangs up: the keys wait on the step, and a second press
        // does nothing.
        QVERIFY2(waitFor([&] { return focused() == wizard()->stepView(); }, wait), qPrintable(nameOf(focused())));
        press(Qt::Key_Return);
        press(Qt::Key_Space);
        settle();
        QVERIFY(phone().inCall());
        QCOMPARE(state()->step.get(), CallWizardState::Step::logged);
    }

    // A new patient from the document to the registration's record with keys alone: Tab walks the card's fields
    // in order, the menus open with Space, Return and the arrows and take a choice with Return, the switches
    // turn with Space and Return.
    void aNewPatientByKeysAlone()
    {
        open();
        if (QTest::currentTestFailed())
            return;
        QJsonObject saved = patientJson(QStringLiteral("p-9"));
        saved.insert("firstName", "Ana María");
        session->server.route("POST", patientsPath, Reply::json(201, saved));
        // The keys go from wherever the window put them to the document.
        for (int i = 0; i < 40 && nameOf(focused()) != u"Número de identificación"; ++i)
            press(Qt::Key_Tab);
        QCOMPARE(nameOf(focused()), QStringLiteral("Número de identificación"));
        type(QStringLiteral("1020304050"));
        press(Qt::Key_Return);
        auto *step = qobject_cast<PatientStepView *>(wizard()->stepView());
        QVERIFY(step);
        QVERIFY(until([&] { return step->draft().has_value(); }));
        settle();
        fillTheCardByKeys();
        if (QTest::currentTestFailed())
            return;
        press(Qt::Key_Return);

        QVERIFY(until([&] { return !session->server.requests("POST", patientsPath).isEmpty(); }));
        const QList<Request> posts = session->server.requests("POST", patientsPath);
        QCOMPARE(posts.size(), 1);
        const QJsonObject expected{{"id", ""}, {"documentType", "CC"}, {"documentNumber", "1020304050"},
            {"firstName", "Ana María"}, {"lastName", "Gómez"}, {"sex", "F"}, {"birthDate", "1990-03-09"},
            {"phones", QJsonArray{QJsonObject{{"phone", "3001234567"}, {"sms", false}}}}, {"dataConsent", true},
            {"smsConsent", true}, {"callId", ""}, {"version", 0}};
        QCOMPARE(QString::fromUtf8(QJsonDocument(posts.first().json()).toJson(QJsonDocument::Compact)),
            QString::fromUtf8(QJsonDocument(expected).toJson(QJsonDocument::Compact)));
        // The registered patient goes on to the slot step.
        QVERIFY(until([&] { return state()->step.get() == CallWizardState::Step::slot; }));
    }

    // A specialty chosen by keys from the step's cards: the month comes with the specialties as chips, and the keys
    // go to the chosen one's chip, not back to the window's start (the sidebar).
    void aSpecialtyChosenByKeysKeepsThem()
    {
        open();
        if (QTest::currentTestFailed())
            return;
        call();
        state()->patientReady(patient(), {}, QString());
        settle();
        QVERIFY(until([&] { return PictureTransition::running() == 0; }));
        QAbstractButton *card = nullptr;
        QVERIFY(until([&] {
            for (auto *button : wizard()->stepView()->findChildren<QAbstractButton *>()) {
                if (nameOf(button) == u"Pediatría" && button->isVisible())
                    card = button;
            }
            return card != nullptr;
        }));
        card->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Space);
        QVERIFY2(
            until([&] { return focused() && focused()->objectName() == u"esp-ped"; }), qPrintable(nameOf(focused())));
        QVERIFY(wizard()->stepView()->isAncestorOf(focused()));
        press(Qt::Key_Tab);
        QVERIFY2(wizard()->stepView()->isAncestorOf(focused()), qPrintable(nameOf(focused())));
    }

    // In a call, the registration's button goes busy under the keys and the platform refuses: the keys wait on the
    // step, never on the in-call bar after it (a Space there mutes the caller), and come back to the button.
    void aBusyButtonKeepsTheKeys()
    {
        open();
        if (QTest::currentTestFailed())
            return;
        call();
        search(QStringLiteral("1020304050"));
        auto *step = qobject_cast<PatientStepView *>(wizard()->stepView());
        QVERIFY(step && step->draft().has_value());
        QLineEdit *document = nullptr;
        for (auto *field : step->findChildren<QLineEdit *>()) {
            if (nameOf(field) == u"Número de identificación")
                document = field;
        }
        QVERIFY(document);
        document->setFocus(Qt::TabFocusReason);
        fillTheCardByKeys();
        if (QTest::currentTestFailed())
            return;
        QWidget *button = focused();
        // The refusal waits until the test has looked at the busy button, however slow the machine.
        testing::ReplyGate refusal;
        session->server.route(
            "POST", patientsPath, Reply::json(500, QJsonObject{{"error", "Base de datos caída"}}).heldBy(&refusal));
        press(Qt::Key_Return);
        QVERIFY(until([&] { return !session->server.requests("POST", patientsPath).isEmpty(); }));
        QVERIFY(!button->isEnabled());
        auto *bar = window->findChild<InCallBar *>();
        QVERIFY(bar);
        QVERIFY2(focused() && !bar->isAncestorOf(focused()), qPrintable(nameOf(focused())));
        QVERIFY2(wizard()->stepView()->isAncestorOf(focused()) || focused() == wizard()->stepView(),
            qPrintable(nameOf(focused())));
        refusal.open();
        QVERIFY(until([&] { return button->isEnabled(); }));
        QVERIFY2(until([&] { return focused() == button; }), qPrintable(nameOf(focused())));
        press(Qt::Key_Space);
        QVERIFY(until([&] { return session->server.requests("POST", patientsPath).size() == 2; }));
        QVERIFY(!phone().muted.get());
        QVERIFY(phone().inCall());
    }
};

QTEST_MAIN(TestWizardKeys)
#include "tst_wizardkeys.moc"
