// What a change of the call wizard's step costs with motion on, in the real window on the softphone page during a
// call: the done step to the slot step and back, each change waited for until its motion has rested and the keys
// have reached the new step. It prints the process's CPU time per change; under callgrind only the changes are
// counted:
//
//   QT_QPA_PLATFORM=offscreen bench_stepchange [CHANGES]          (default 20)
//   QT_QPA_PLATFORM=offscreen valgrind --tool=callgrind --collect-atstart=no bench_stepchange 10
//
// The motions run on the wall clock, so a slower run draws fewer frames: compare figures of the same tool.

#include "app/pbxtheme.h"
#include "app/picturetransition.h"
#include "app/sidebar.h"
#include "models/appointmentcatalog.h"
#include "window/phonewindow.h"
#include "window/workspace.h"
#include "wizard/agendafixture.h"
#include "wizard/appointmentcallwizard.h"
#include "wizard/callwizardstate.h"
#include "workspace/workspacefixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QJsonDocument>
#include <QTest>

#include <valgrind/callgrind.h>

#include <cstdio>
#include <ctime>

using namespace tarnel;
using namespace workspacetest;

namespace {

QJsonObject patientJson()
{
    // The id is the one bookingJson names as its patient, and the phone is the number the
    // simulated call comes from.
    return {{"id", "p-1"}, {"documentType", "CC"}, {"documentNumber", "1020304050"}, {"firstName", "Ana"},
        {"lastName", "Gómez"}, {"sex", "F"}, {"birthDate", "1990-02-03"},
        {"phones", QJsonArray{QJsonObject{{"phone", "3001234567"}, {"sms", true}}}}, {"dataConsent", true},
        {"smsConsent", true}, {"version", 1}};
}

// Gives the hour in UTC on the next UTC day, so that the slot and the booking lie ahead whenever
// the benchmark runs. A run at 23:30 UTC on the 4th with hour 15 gives 15:00Z on the 5th.
QString tomorrowAt(int hour)
{
    const QDateTime now = QDateTime::currentDateTimeUtc().addDays(1);
    return QDateTime(now.date(), QTime(hour, 0), Qt::UTC).toString(Qt::ISODate);
}

QJsonObject bookingJson()
{
    return {{"id", "b-1"}, {"patientId", "p-1"}, {"doctorName", "Dra. Rojas"}, {"specialty", "Pediatría"},
        {"site", "Sede Norte"}, {"startsAt", tomorrowAt(15)}, {"status", "scheduled"}, {"version", 1}};
}

// CPU time used so far by all threads of the process. Time spent asleep waiting for the next frame
// adds nothing, so only differences between two readings mean anything.
double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    // At least two changes are made, one in each direction. An argument that is not a number
    // converts to 0 and so also becomes 2.
    const int changes = argc > 1 ? std::max(2, QString::fromLocal8Bit(argv[1]).toInt()) : 20;
    PBXTheme::setReduceMotion(false);

    Session session(QStringList{"callbacks.read", "appointments.read", "appointments.book", "phone.use"},
        QStringList{"appointments"});
    if (!session.signedIn) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }
    session.registerLine();
    session.server.route("GET", "/api/appointments/patients", Reply::json(200, QByteArray(R"({"patients":[]})")));
    session.server.route("GET", "/api/appointments/bookings/b-1",
        Reply::json(200, QJsonObject{{"booking", bookingJson()}, {"reminders", QJsonArray()}}));
    session.server.route("POST", "/api/appointments/typifications",
        Reply::json(201, QJsonObject{{"id", "t-1"}, {"typification", "booked"}}));
    agendatest::Agenda agenda(session.server);
    // The one offered slot starts at the same hour as the booking, so both describe the same
    // appointment.
    agenda.slots << agendatest::slotJson(QStringLiteral("s-1"), tomorrowAt(15));
    session.pbx().appointmentCatalog.set(AppointmentCatalog::fromJson(QJsonDocument::fromJson(R"({
        "specialties":[{"id":"esp-ped","name":"Pediatría","slotMinutes":20,"active":true,"version":1}],
        "sites":[{"id":"site-1","name":"Sede Norte","address":"Calle 1","active":true,"version":1}],
        "doctors":[{"id":"d-1","name":"Dra. Rojas","license":"1","specialtyIds":["esp-ped"],"active":true,
            "version":1}]})")
                                                                          .object()));
    PhoneModel &phone = *session.model;
    PhoneWindow window(phone, session.pbx());
    window.setAudioCheckFactory([](QWidget *parent) { return new QDialog(parent); });
    window.resize(1280, 800);
    window.show();
    settle();
    qobject_cast<Sidebar *>(window.workspace()->sidebar())->activate(QStringLiteral("phone"));
    settle();
    window.activateWindow();
    // Without an active window QApplication::focusWidget() returns null, and the wait for the keys
    // below could not succeed.
    if (!QTest::qWaitForWindowActive(&window))
        return 1;
    const QString caller = QStringLiteral("sip:3001234567@pbx.test");
    phone.receive(QStringLiteral("incoming"), caller, QStringLiteral("c1"), 0);
    settle();
    phone.receive(QStringLiteral("established"), caller, QStringLiteral("c1"), 0);
    // Looks the wizard up again on each use and returns null while the page has none, so the wait
    // below tests the pointer before asking for its width.
    const auto wizard = [&window] { return window.workspace()->page()->findChild<AppointmentCallWizard *>(); };
    if (!until([&] { return phone.inCall() && wizard() && wizard()->isWide(); })) {
        std::fprintf(stderr, "no call\n");
        return 1;
    }
    CallWizardState *state = wizard()->state();
    state->patientReady(WizPatient::fromJson(patientJson()), {}, QString());
    // Decoded once, ahead of the measured part, so that parsing the booking does not count towards
    // the changes.
    const WizBooking booked = json::decode<WizBooking>(QJsonValue(bookingJson()));
    // The keys are in the step once it has rested.
    const auto rested = [&] {
        QWidget *step = wizard()->stepView();
        QWidget *focused = QApplication::focusWidget();
        return PictureTransition::running() == 0 && step && focused && step->isAncestorOf(focused);
    };
    // The opening motion has to end first, or its frames would be charged to the first change.
    if (!until(rested)) {
        std::fprintf(stderr, "the first step never took the keys\n");
        return 1;
    }

    CALLGRIND_START_INSTRUMENTATION;
    // Toggling turns collection on only if it started off, which is why the callgrind run needs
    // --collect-atstart=no. The second toggle after the loop turns it off again. Outside valgrind
    // these macros do nothing.
    CALLGRIND_TOGGLE_COLLECT;
    const double start = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    int done = 0;
    for (int i = 0; i < changes; ++i) {
        // Taken before the state changes, because rested() may still hold for the old step right
        // after the call. Waiting for a different view as well keeps a change from counting before
        // it has happened.
        QWidget *before = wizard()->stepView();
        // The direction follows the step the wizard is in, not whether i is odd or even: from the
        // slot step a booking moves on, from any other the wizard is asked for another
        // appointment.
        if (state->step.get() == CallWizardState::Step::slot)
            state->slotBooked(booked);
        else
            state->doneAnother();
        // Runs the event loop while waiting, which lets the motion draw its frames. After 10
        // seconds without rest the loop ends, and that change is left out of the count.
        if (!QTest::qWaitFor([&] { return wizard()->stepView() != before && rested(); }, 10000)) {
            std::fprintf(stderr, "change %d never rested\n", i);
            break;
        }
        ++done;
    }
    // Read before the callgrind requests and the printing, so that neither is part of the figure.
    const double cpu = cpuSeconds() - start;
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_STOP_INSTRUMENTATION;
    std::printf("%d step changes with motion: %.1f ms CPU each (%.0f ms wall each)\n", done, 1000.0 * cpu / done,
        double(wall.elapsed()) / done);
    // A run cut short still prints its figures but exits with 1, so a script can tell it from a
    // complete one.
    return done == changes ? 0 : 1;
}
