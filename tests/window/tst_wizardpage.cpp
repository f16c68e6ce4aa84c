// The call wizard on the phone page of an appointments tenant: the attention outlives what the window does
// to its pages (a text-size rebuild, another section and back) and ends with the session scope.

#include "app/textscalesetting.h"
#include "window/phonepage.h"
#include "window/workspace.h"
#include "windowfixture.h"
#include "wizard/appointmentcallwizard.h"
#include "wizard/callwizardstate.h"

#include <QPointer>
#include <QTest>

using namespace windowtest;

namespace {

const QStringList booking{"appointments.read", "appointments.book"};

WizPatient patient()
{
    WizPatient p;
    p.id = QStringLiteral("pa-1");
    p.firstName = QStringLiteral("Ana");
    return p;
}

} // namespace

// Runs the same steps three times against a real window: reach a wizard, put a patient into its
// state, then disturb the page. The pages and wizards are replaceable; what the tests follow is
// the CallWizardState object behind them.
class TestWizardPage : public QObject {
    Q_OBJECT

private:
    WindowSetup w;

    // Looks the wizard up afresh on each call and gives null when the workspace, the phone page or
    // a wizard module is absent. Callers must not keep the result across a settle that may rebuild
    // the page.
    AppointmentCallWizard *wizard()
    {
        Workspace *workspace = w.window->workspace();
        auto *page = workspace ? qobject_cast<PhonePage *>(workspace->page()) : nullptr;
        return page ? qobject_cast<AppointmentCallWizard *>(page->module()) : nullptr;
    }

private Q_SLOTS:
    void init()
    {
        PBXTheme::setReduceMotion(true);
        w.start();
        signIn(w.pbx(), booking, {QStringLiteral("appointments")});
        w.phone().section.set(QStringLiteral("phone"));
        settle();
        QVERIFY(wizard());
    }
    void cleanup()
    {
        w.stop();
        // The text scale is a shared setting that outlives the window, so the 1.25 set by one test
        // would otherwise carry over into the next.
        TextScaleSetting::shared().set(1.0);
        PBXTheme::setReduceMotion(false);
    }

    void textSizeRebuildKeepsTheAttention()
    {
        // The wizard is held by QPointer because the rebuild must destroy it, while the state is a
        // plain pointer because it must survive.
        QPointer<AppointmentCallWizard> before = wizard();
        CallWizardState *state = before->state();
        state->patientReady(patient(), {}, QStringLiteral("control"));
        TextScaleSetting::shared().set(1.25);
        settle();
        QVERIFY(!before);
        QVERIFY(wizard());
        QCOMPARE(wizard()->state(), state);
        QCOMPARE(state->step.get(), CallWizardState::Step::slot);
        // The notes passed to patientReady before the rebuild are still there, so the state was
        // kept and not refilled from the patient.
        QCOMPARE(state->requestNotes.get(), "control");
    }

    void anotherSectionAndBack()
    {
        CallWizardState *state = wizard()->state();
        state->patientReady(patient(), {}, QString());
        w.phone().section.set(QStringLiteral("history"));
        settle();
        w.phone().section.set(QStringLiteral("phone"));
        settle();
        QVERIFY(wizard());
        QCOMPARE(wizard()->state(), state);
        QCOMPARE(state->step.get(), CallWizardState::Step::slot);
    }

    void anotherUserStartsAfresh()
    {
        QPointer<CallWizardState> state = wizard()->state();
        state->patientReady(patient(), {}, QString());
        signIn(w.pbx(), booking, {QStringLiteral("appointments")}, QStringLiteral("u2"));
        settle();
        QVERIFY(wizard());
        QVERIFY(wizard()->state() != state.data());
        QCOMPARE(wizard()->state()->step.get(), CallWizardState::Step::patient);
        QVERIFY(!wizard()->state()->patient->has_value());
        // Deletion may come after settle returns, so the old state's end is polled for, not
        // checked once.
        QTRY_VERIFY(state.isNull());
    }
};

QTEST_MAIN(TestWizardPage)
#include "tst_wizardpage.moc"
