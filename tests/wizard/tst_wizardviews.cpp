// The call wizard's views on their own: the kit's initials, the kind chips, the hang-up gate, the ended-call
// panel's countdown (on a clock the test drives), the done step with its SMS and notes against the stand-in
// platform, the logged step, the caller strip and the step header.

#include "app/pbxtheme.h"
#include "app/themedlabel.h"
#include "common/phoneerror.h"
#include "models/colombiatime.h"
#include "platform/signedinfixture.h"
#include "wizard/wizardframe.h"
#include "wizard/wizardsteps.h"
#include "wizard/wizkit.h"
#include "wizard/wiztext.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <QCoroSignal>

#include <cstdlib>

using namespace fixture;
using namespace tarnel;

namespace {

// A step of time or an answer that the test releases by hand.
class Latch : public QObject {
    Q_OBJECT
public:
    // Destroyed, it lets its waiters go on, so that no coroutine of a test is left suspended (its frame lost) when
    // the test ends. A waiter resumes on the event loop: the openings already on their way are delivered first,
    // since a second opening for the same waiter would reach it after it has gone.
    ~Latch() override
    {
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        open();
        // Delivers the opening just queued while this object still exists: Qt drops events still
        // posted to a QObject when it is destroyed, and the waiter would then never resume.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
    // An opening is not remembered. It reaches the coroutines that are waiting at that moment, so
    // a test has to start the work first and open afterwards.
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

// A registration that waits for the test and then succeeds or fails; it records what it was given.
struct FakeRegistration {
    // Empty means success. It is read only after the latch opens, so a test may set or clear it at
    // any time before it releases the call, even after the callback has been handed to a view.
    QString failure;
    // Code and notes of each attempt in order, recorded before the wait, so an attempt still in
    // flight is already counted.
    QList<QPair<QString, QString>> calls;
    // Last, so that the waits it lets go at its end still find the fields above.
    Latch latch;

    // The returned function refers back to this object, so the fake has to outlive the view that
    // may call it.
    Registration callback()
    {
        // The code and notes are taken by value because a coroutine keeps its own copies of value
        // parameters across the wait. A QCoro task starts running at once, so a test can check the
        // recorded call right after the click, without turning the event loop.
        return [this](QString code, QString notes) -> QCoro::Task<> {
            calls.append({code, notes});
            // The failure is thrown on this side of the wait, so the view gets it the way it would
            // from a slow server: after it has shown its busy state, and not during the click.
            co_await qCoro(&latch, &Latch::opened);
            if (!failure.isEmpty())
                throw PhoneError(failure);
        };
    }
};

// Used both as the server's answer and as the source of the decoded booking, so the two agree. The
// default id is the one that ends bookingPath.
QJsonObject bookingJson(const QString &id = QStringLiteral("b-1"))
{
    return {{"id", id}, {"patientId", "p-1"}, {"doctorName", "Dr. Ruiz"}, {"specialty", "Pediatría"}, {"site", "Norte"},
        {"startsAt", "2024-05-06T13:00:00Z"}, {"status", "scheduled"}, {"version", 3}};
}

// Goes through the application's decoder and then overrides what the tests vary. Without createdAt
// the booking has no creation date, which the caller strip must not count for the month.
WizBooking booking(const QString &status = QStringLiteral("scheduled"), std::optional<QString> createdAt = {})
{
    WizBooking b = json::decode<WizBooking>(QJsonValue(bookingJson()));
    b.status = status;
    b.createdAt = createdAt;
    return b;
}

// The first name starts with a space and a tab on purpose: the views are expected to show "Ana
// Gómez". Phone and consent vary separately, since a patient may have either one without the
// other.
WizPatient patient(bool phone, bool consent)
{
    WizPatient p;
    p.id = QStringLiteral("p-1");
    p.documentNumber = QStringLiteral("1020");
    p.firstName = QStringLiteral(" \tAna");
    p.lastName = QStringLiteral("Gómez");
    if (phone)
        p.phones.append(WizPhone{QStringLiteral("3001234567"), true});
    p.smsConsent = consent;
    return p;
}

// Seconds of the countdown, each let through the event loop like a real one.
void tick(Latch &clock, int seconds)
{
    // One opening per turn of the loop. The waiter resumes from the event loop and only then waits
    // for its next second, so opening the latch nine times in a row without processing events
    // would not count as nine seconds.
    for (int i = 0; i < seconds; ++i) {
        clock.open();
        QCoreApplication::processEvents();
    }
}

QStringList chipCodes(const KindPicker &picker)
{
    // The chips carry their typification code as object name, which lets the tests compare codes
    // and not translated labels. The order is that of the chips on the picker.
    QStringList codes;
    for (const QAbstractButton *chip : picker.chips())
        codes << chip->objectName();
    return codes;
}

QStringList checkedCodes(const KindPicker &picker)
{
    // A list and not a single code, so that a picker with nothing checked, or with two chips
    // checked by mistake, shows up in the comparison.
    QStringList codes;
    for (const QAbstractButton *chip : picker.chips()) {
        if (chip->isChecked())
            codes << chip->objectName();
    }
    return codes;
}

// A signed-in client with its own test server. Declare it before the view that uses it, so that
// the view is destroyed first and never holds a reference to a client that has gone.
struct Client {
    SignedIn session{member("u1", {"phone.use", "appointments.read", "appointments.book"}),
        capabilities({"appointments"}, {"appointments"})};
    TestPlatform &server() { return session.server; }
    PBXClient &pbx() { return *session.client; }
};

// An ended-call panel on a clock the test drives, counting what it calls back.
struct EndedFixture {
    // The fake, the counters and the clock come before the panel: they exist when the constructor
    // hands them over, and members are destroyed in reverse order, so the panel goes first.
    FakeRegistration registration;
    int clears = 0;
    int keeps = 0;
    Latch clock;
    std::unique_ptr<EndedPanelView> panel;

    // The resolved flag goes in twice, once within the call and once as the panel's own argument,
    // and the fixture keeps the two equal. The callbacks capture this object, so it has to stay
    // where it was built.
    EndedFixture(bool resolved, bool booked)
        : panel(std::make_unique<EndedPanelView>(
            EndedCall{"p1", "3001234567", resolved, {}, {}, true}, resolved, booked, registration.callback(),
            [this] { ++clears; }, [this] { ++keeps; }))
    {
        // Each task the clock returns stands for one second and ends at the next opening. No test
        // of the countdown waits for real time.
        panel->setClock([this]() -> QCoro::Task<> { co_await qCoro(&clock, &Latch::opened); });
        panel->show();
    }
    // The leading colons are needed: inside the struct the plain name finds this member, which
    // takes one argument, and hides the free function.
    void tick(int seconds) { ::tick(clock, seconds); }
};

// The done step loads the booking's reminders from here, and its SMS request goes to the same path
// with /sms added.
const QString bookingPath = QStringLiteral("/api/appointments/bookings/b-1");

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data adds. Where
// a view's callbacks capture a fake or a counter, the test declares these before the view, so that
// they outlive it.
class TestWizardViews : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initials_data()
    {
        // The rules the rows pin down: words are split at spaces, the first letters of at most the
        // first two words count, they are upper-cased, and a name without a letter to show gives a
        // question mark.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        QTest::newRow("two of three words") << "ana maría pérez"
                                            << "AM";
        QTest::newRow("spaces around one word") << "  luis  "
                                                << "L";
        QTest::newRow("empty") << ""
                               << "?";
        QTest::newRow("spaces only") << "   "
                                     << "?";
        // Split at the space alone, the words are "María\tJosé" and "Ruiz", hence MR. If the tab
        // separated words too, the result would be MJ.
        QTest::newRow("a tab is no separator") << "María\tJosé Ruiz"
                                               << "MR";
        QTest::newRow("ñ upper-cased") << "ñusta quispe"
                                       << "ÑQ";
        // Here the é is two characters, a plain e and the combining accent U+0301. Taking only the
        // first character of the word would lose the accent and give ER.
        QTest::newRow("accent kept with its letter")
            << QStringLiteral("e\u0301lia rojas") << QStringLiteral("E\u0301R");
    }
    void initials()
    {
        QFETCH(QString, name);
        QFETCH(QString, initials);
        QCOMPARE(wizInitials(name), initials);
    }

    void buttonFollowsEnabledFlag()
    {
        // The button's own flag is true throughout. What changes is its parent: a disabled parent
        // blocks the click, and enabling it again brings the button back without touching the
        // button.
        int clicks = 0;
        QWidget box;
        WizButton button(
            QStringLiteral("Guardar"), true, [&clicks] { ++clicks; }, &box);
        box.setEnabled(false);
        button.click();
        QCOMPARE(clicks, 0);
        box.setEnabled(true);
        button.setFocus();
        // The box is a plain widget and not a dialog, so there is no default-button handling from
        // a dialog to rely on: Return has to press the focused button by itself.
        QTest::keyClick(&button, Qt::Key_Return);
        QCOMPARE(clicks, 1);
        QCOMPARE(button.sizeHint().height(), 34);
    }

    void kindPickerChoices_data()
    {
        // An absent list offers every kind. A given list only filters: it sets neither the order
        // nor adds kinds the catalogue lacks.
        QTest::addColumn<std::optional<QList<QString>>>("only");
        QTest::addColumn<QStringList>("codes");
        QTest::newRow("all") << std::optional<QList<QString>>()
                             << QStringList{"appointment_request", "cancellation", "scheduled_info", "general_info",
                                    "dropped_call", "system_failure"};
        // The codes are given with dropped_call first, yet general_info comes out first because
        // the catalogue has it earlier.
        QTest::newRow("catalogue order") << std::optional<QList<QString>>({"dropped_call", "general_info"})
                                         << QStringList{"general_info", "dropped_call"};
        // The code is not among the six kinds, so nothing is left to offer. The result is an empty
        // picker, not the full one.
        QTest::newRow("unknown codes ignored")
            << std::optional<QList<QString>>(QList<QString>{"no_availability"}) << QStringList();
    }
    void kindPickerChoices()
    {
        QFETCH(std::optional<QList<QString>>, only);
        QFETCH(QStringList, codes);
        QStringList kindCodes;
        for (const auto &row : WizTyp::kinds())
            kindCodes << row.first;
        // Guards the row that expects all six: a kind added to the catalogue must be added there
        // as well.
        QCOMPARE(kindCodes.size(), 6);
        KindPicker picker(QStringLiteral("general_info"), only);
        QCOMPARE(chipCodes(picker), codes);
    }

    void kindPickerSelects()
    {
        // The starting value is not one of the offered kinds, so no chip is checked. A picker may
        // hold a value it cannot show.
        KindPicker picker(QStringLiteral("no_availability"), HangupGateView::offeredKinds());
        QCOMPARE(checkedCodes(picker), QStringList());
        QSignalSpy changed(&picker, &KindPicker::valueChanged);
        // The gate's kinds are the catalogue without appointment_request, so index 2 is
        // general_info: cancellation, scheduled_info, general_info.
        picker.chips().at(2)->click();
        QCOMPARE(picker.value(), "general_info");
        QCOMPARE(checkedCodes(picker), QStringList{"general_info"});
        // A tap on the selected chip keeps it.
        picker.chips().at(2)->click();
        QCOMPARE(checkedCodes(picker), QStringList{"general_info"});
        // The second tap signals as well, although the value stays the same. Whoever listens must
        // cope with a repeated value.
        QCOMPARE(changed.size(), 2);
        // Passes only if the chip has no accessible name of its own and its text is the label.
        // With a name set, the left side becomes an empty string and the comparison fails.
        QCOMPARE(picker.chips().at(2)->accessibleName().isEmpty() ? picker.chips().at(2)->text() : QString(),
            "Información general");
    }

    // ---- Hang-up gate

    void gatePrefill_data()
    {
        // A draft kind the gate does not offer is dropped and leaves the choice empty. The agent
        // then has to choose, and the draft is not registered under a kind nobody can see
        // selected.
        QTest::addColumn<QString>("draftKind");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("appointment request is not offered") << "appointment_request"
                                                            << "";
        QTest::newRow("general info") << "general_info"
                                      << "general_info";
        QTest::newRow("unknown") << "abandoned_call"
                                 << "";
    }
    void gatePrefill()
    {
        QFETCH(QString, draftKind);
        QFETCH(QString, chosen);
        FakeRegistration registration;
        // The notes are kept whatever happens to the kind, so text typed earlier in the call is
        // not lost when the kind has to be chosen again.
        HangupGateView gate(WizDraft{draftKind, QStringLiteral("llamó por su hija")}, registration.callback(), [] {});
        QCOMPARE(gate.chosenKind(), chosen);
        QCOMPARE(gate.notes(), "llamó por su hija");
        QCOMPARE(chipCodes(*gate.picker()), HangupGateView::offeredKinds());
        // The button stays enabled even with no kind chosen. Pressing it is what brings up the
        // message that asks for one.
        QVERIFY(gate.registerButton()->isEnabled());
    }

    void gateAsksForAKind()
    {
        FakeRegistration registration;
        HangupGateView gate(WizDraft{}, registration.callback(), [] {});
        // With no kind the gate stops before it calls the registration, so nothing is recorded and
        // it does not turn busy.
        gate.registerCall();
        QCOMPARE(gate.errorText(), "Elige la tipificación antes de colgar.");
        QVERIFY(registration.calls.isEmpty());
        QVERIFY(!gate.busy());
    }

    void gateRegistersAndShowsFailure()
    {
        FakeRegistration registration;
        registration.failure = QStringLiteral("La llamada ya fue tipificada.");
        int backs = 0;
        HangupGateView gate(WizDraft{"cancellation", " no viene "}, registration.callback(), [&backs] { ++backs; });
        gate.show();
        gate.findChild<QLineEdit *>()->setFocus();
        // Return in the notes field does the same as the register button.
        QTest::keyClick(gate.findChild<QLineEdit *>(), Qt::Key_Return);
        // Checked without waiting, since the callback has already recorded its arguments by the
        // time the key press returns. The blanks around the notes are passed on as typed.
        QCOMPARE(registration.calls, (QList<QPair<QString, QString>>{{"cancellation", " no viene "}}));
        QVERIFY(gate.busy());
        QCOMPARE(gate.registerButton()->text(), "Registrando…");
        QVERIFY(!gate.registerButton()->isEnabled());
        QVERIFY(!gate.backButton()->isEnabled());
        // The chips stay usable, and nothing else can start meanwhile.
        QVERIFY(gate.picker()->chips().first()->isEnabled());
        // These calls bypass the disabled buttons on purpose: the gate itself must refuse a second
        // registration or a way back while one is under way, because the keyboard can reach both
        // actions too.
        gate.registerCall();
        gate.back();
        QCOMPARE(registration.calls.size(), 1);
        QCOMPARE(backs, 0);
        // Lets the waiting registration go on to its failure. The gate then shows the message and
        // becomes usable again, with no way back taken on its own.
        registration.latch.open();
        QTRY_COMPARE(gate.errorText(), "La llamada ya fue tipificada.");
        QVERIFY(!gate.busy());
        QCOMPARE(gate.registerButton()->text(), "Registrar y colgar");
        QVERIFY(gate.registerButton()->isEnabled() && gate.backButton()->isEnabled());
        // A new attempt clears the message first.
        registration.failure.clear();
        gate.registerCall();
        // Checked before the latch opens: the old message has to go when the attempt starts, not
        // when it ends.
        QCOMPARE(gate.errorText(), QString());
        registration.latch.open();
        QTRY_VERIFY(registration.calls.size() == 2);
        QVERIFY(gate.busy());
    }

    void gateGoesBack()
    {
        FakeRegistration registration;
        int backs = 0;
        HangupGateView gate(WizDraft{}, registration.callback(), [&backs] { ++backs; });
        gate.show();
        gate.backButton()->click();
        QCOMPARE(backs, 1);
        // Escape is the same way back as the button, and neither of them registers anything.
        QTest::keyClick(&gate, Qt::Key_Escape);
        QCOMPARE(backs, 2);
        QVERIFY(registration.calls.isEmpty());
    }

    // Opened while the focus is on the call's own buttons, the gate takes the keyboard: Escape goes back at once.
    void gateTakesTheKeyboard()
    {
        FakeRegistration registration;
        int backs = 0;
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *hangUp = new QPushButton(QStringLiteral("Colgar"), &window);
        column->addWidget(hangUp);
        auto *gate = new HangupGateView(
            WizDraft{}, registration.callback(), [&backs] { ++backs; }, &window);
        // Hidden before it joins the layout, so that it does not appear along with the window. The
        // test needs the focus on the hang-up button first and the gate shown afterwards.
        gate->hide();
        column->addWidget(gate);
        window.show();
        window.activateWindow();
        // Without an active window the application has no focus widget, and the checks below would
        // say nothing about the gate.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        hangUp->setFocus(Qt::TabFocusReason);
        gate->show();
        QWidget *focused = QApplication::focusWidget();
        // The focus may sit on the gate or on something inside it. Both will do, as long as Escape
        // sent there reaches the gate: a key that a child does not use passes on to its parent.
        QVERIFY(focused == gate || (focused && gate->isAncestorOf(focused)));
        QTest::keyClick(focused, Qt::Key_Escape);
        QCOMPARE(backs, 1);
    }

    // ---- Ended-call panel

    void endedPanelCountsDownAndRegisters()
    {
        // Neither resolved nor booked: the panel offers a kind and notes, starts from dropped_call
        // and gives the agent 30 seconds.
        EndedFixture f(false, false);
        EndedPanelView &panel = *f.panel;
        QCOMPARE(panel.titleText(), "La llamada terminó sin cita");
        QCOMPARE(panel.typification(), "dropped_call");
        QCOMPARE(panel.menu()->faceText(), "Llamada caída");
        QCOMPARE(panel.countdownText(), "El panel se limpia en 0:30");
        QStringList codes;
        for (const auto &option : panel.menu()->options())
            codes << option.first;
        // The same six kinds as the chips but in the menu's own order, so the two lists are
        // checked separately.
        QCOMPARE(codes,
            (QStringList{"appointment_request", "general_info", "cancellation", "dropped_call", "scheduled_info",
                "system_failure"}));
        // 30 less 21 leaves 9, which is shown with two digits as 0:09.
        f.tick(21);
        QCOMPARE(panel.countdownText(), "El panel se limpia en 0:09");
        // What the agent chose and typed is what the countdown registers.
        panel.setTypification(QStringLiteral("general_info"));
        panel.setNotes(QStringLiteral("pregunta horarios"));
        // Choosing and typing neither restart nor pause the countdown.
        QCOMPARE(panel.countdownText(), "El panel se limpia en 0:09");
        // The last 9 seconds bring it to zero, and the panel registers by itself with the values
        // set above, not with those it started from.
        f.tick(9);
        QCOMPARE(panel.countdownText(), "El panel se limpia en 0:00");
        QCOMPARE(f.registration.calls, (QList<QPair<QString, QString>>{{"general_info", "pregunta horarios"}}));
        QVERIFY(panel.busy());
        // The clear callback has to wait for this: until the registration succeeds the panel
        // stays, so a failure can still be shown.
        f.registration.latch.open();
        QTRY_COMPARE(f.clears, 1);
        QCOMPARE(f.keeps, 0);
    }

    void endedPanelHoldsWhileRegistering()
    {
        EndedFixture f(false, false);
        EndedPanelView &panel = *f.panel;
        f.tick(1);
        // Pressed at 0:29. The keep button registers just as the primary one does, but success
        // then calls keep and not clear.
        panel.keepButton()->click();
        QCOMPARE(panel.primaryButton()->text(), "Registrando…");
        QVERIFY(!panel.primaryButton()->isEnabled() && !panel.keepButton()->isEnabled());
        // Longer than the 29 seconds left. If the countdown ran on during the registration it
        // would reach zero and register or clear a second time.
        f.tick(40);
        QCOMPARE(panel.countdownText(), "El panel se limpia en 0:29");
        QCOMPARE(f.registration.calls.size(), 1);
        f.registration.latch.open();
        QTRY_COMPARE(f.keeps, 1);
        QCOMPARE(f.clears, 0);
    }

    void endedPanelFailureAtZeroStops()
    {
        EndedFixture f(false, false);
        EndedPanelView &panel = *f.panel;
        // Set after the panel already holds the callback, which works because the fake reads the
        // text only when it is about to finish.
        f.registration.failure = QStringLiteral("PBX respondió HTTP 500.");
        // Nothing was chosen or typed, so zero registers the default kind with empty notes.
        f.tick(30);
        QCOMPARE(f.registration.calls, (QList<QPair<QString, QString>>{{"dropped_call", ""}}));
        f.registration.latch.open();
        QTRY_COMPARE(panel.errorText(), "PBX respondió HTTP 500.");
        QCOMPARE(panel.primaryButton()->text(), "Registrar y limpiar");
        QVERIFY(panel.primaryButton()->isEnabled());
        // After a failure at zero the countdown must stay stopped. Otherwise further seconds would
        // send the refused registration again with nobody asking for it.
        f.tick(5);
        QCoreApplication::processEvents();
        QCOMPARE(panel.countdownText(), "El panel se limpia en 0:00");
        QCOMPARE(f.registration.calls.size(), 1);
        QCOMPARE(f.clears, 0);
    }

    void endedPanelResolved_data()
    {
        // Both rows have their record already. The booked flag changes only the title: the time,
        // the hidden controls and the clearing are the same.
        QTest::addColumn<bool>("booked");
        QTest::addColumn<QString>("title");
        QTest::newRow("booked") << true << "Llamada terminada · cita agendada";
        QTest::newRow("registered") << false << "Llamada terminada · ya registrada";
    }
    void endedPanelResolved()
    {
        QFETCH(bool, booked);
        QFETCH(QString, title);
        EndedFixture f(true, booked);
        EndedPanelView &panel = *f.panel;
        QCOMPARE(panel.titleText(), title);
        // With nothing left to register the panel stays 10 seconds, not 30.
        QCOMPARE(panel.countdownText(), "El panel se limpia en 0:10");
        QVERIFY(panel.menu()->isHidden() || !panel.menu()->isVisibleTo(&panel));
        // Asks whether the button would be visible within the panel, which gives the same answer
        // whether or not the panel itself is on screen.
        QVERIFY(!panel.primaryButton()->isVisibleTo(&panel));
        f.tick(9);
        QCOMPARE(f.clears, 0);
        f.tick(1);
        // Compared at once, since no registration stands between zero and the clear callback. At 9
        // seconds it was still 0.
        QCOMPARE(f.clears, 1);
        QVERIFY(f.registration.calls.isEmpty());
    }

    // The header row is centred: the countdown sits across from the middle of the title, of one line or two.
    void endedPanelHeaderIsCentred_data()
    {
        // At 300 pixels the title needs two lines while the countdown stays on one. The rows would
        // agree by chance if only the wide case were tested.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("titleLines");
        QTest::newRow("wide") << 700 << 1;
        QTest::newRow("beside the dial pad") << 300 << 2;
    }
    void endedPanelHeaderIsCentred()
    {
        QFETCH(int, width);
        QFETCH(int, titleLines);
        EndedFixture f(false, false);
        EndedPanelView &panel = *f.panel;
        // The height depends on the width because the title wraps, so the layout is asked for the
        // height that fits this width.
        panel.resize(width, panel.layout()->totalHeightForWidth(width));
        QCoreApplication::processEvents();
        const QWidget *title = nullptr;
        const QWidget *countdown = nullptr;
        // The labels are found by the text they show, so the test depends on the panel's wording
        // getters and not on object names.
        for (const ThemedLabel *label : panel.findChildren<ThemedLabel *>()) {
            if (label->text() == panel.titleText())
                title = label;
            else if (label->text() == panel.countdownText())
                countdown = label;
        }
        QVERIFY(title && countdown);
        // The title's lines sit in the middle of its label.
        const int line = QFontMetrics(title->font()).lineSpacing();
        const int lines = title->heightForWidth(title->width());
        // Turns the height into a number of lines with room for rounding: with a line spacing of
        // 16 and two lines, anything from 32 to 47 passes.
        QVERIFY2(lines >= titleLines * line && lines < (titleLines + 1) * line, qPrintable(QString::number(lines)));
        // One pixel of tolerance, because a rectangle's centre is a whole number and heights of 34
        // and 17 cannot be centred exactly on each other.
        QVERIFY2(std::abs(countdown->geometry().center().y() - title->geometry().center().y()) <= 1,
            qPrintable(QStringLiteral("countdown %1, title %2")
                           .arg(countdown->geometry().center().y())
                           .arg(title->geometry().center().y())));
    }

    // A panel whose call gets its record while shown f.keeps counting instead of starting over.
    void endedPanelTakesTheRecord()
    {
        EndedFixture f(false, false);
        EndedPanelView &panel = *f.panel;
        f.tick(25);
        // With 25 of the 30 seconds gone, 5 are left. The record changes the title and removes the
        // need to register, but does not grant a fresh 10 seconds.
        panel.setResolved(true, false);
        QCOMPARE(panel.titleText(), "Llamada terminada · ya registrada");
        QCOMPARE(panel.countdownText(), "El panel se limpia en 0:05");
        f.tick(5);
        QCOMPARE(f.clears, 1);
        QVERIFY(f.registration.calls.isEmpty());
    }

    // A registration thought done and then refused: the panel asks again with its whole unresolved time.
    void endedPanelLosesTheRecord()
    {
        EndedFixture f(true, true);
        EndedPanelView &panel = *f.panel;
        f.tick(8);
        QCOMPARE(panel.countdownText(), "El panel se limpia en 0:02");
        // Chosen while the panel is still resolved. The choice has to survive the change below,
        // since it is what the countdown registers in the end.
        panel.setTypification(QStringLiteral("appointment_request"));
        panel.setResolved(false, true);
        // Still a call that booked: only its record is to be registered.
        QCOMPARE(panel.titleText(), "Llamada terminada · cita agendada");
        QVERIFY(panel.primaryButton()->isVisibleTo(&panel));
        // 2 seconds were left of the 10, too few for the agent to react, so the time goes back to
        // the full 30 and not on from 2.
        QCOMPARE(panel.countdownText(), "El panel se limpia en 0:30");
        f.tick(29);
        QVERIFY(f.registration.calls.isEmpty());
        QCOMPARE(f.clears, 0);
        // The 30th second registers and the 29th does not, which shows that the 8 seconds spent
        // before the change do not count.
        f.tick(1);
        QCOMPARE(f.registration.calls, (QList<QPair<QString, QString>>{{"appointment_request", ""}}));
        f.registration.latch.open();
        QTRY_COMPARE(f.clears, 1);
    }

    // ---- Done step

    void doneStepTexts_data()
    {
        QTest::addColumn<bool>("moved");
        QTest::addColumn<bool>("inCall");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("finish");
        // The two flags are independent: moved picks the title, and being in a call picks the
        // wording of the finish button.
        QTest::newRow("booked during the call") << false << true << "Cita agendada"
                                                << "Terminar y colgar";
        QTest::newRow("rescheduled after the call") << true << false << "Cita reprogramada"
                                                    << "Terminar";
    }
    void doneStepTexts()
    {
        QFETCH(bool, moved);
        QFETCH(bool, inCall);
        QFETCH(QString, title);
        QFETCH(QString, finish);
        Client client;
        // The load of the reminders is made to fail in both rows, as the rest of the step has to
        // be complete without it.
        client.server().route("GET", bookingPath, Reply::json(500, QByteArray("{}")));
        DoneStepView view(
            client.pbx(), booking(), patient(true, true), moved, inCall, QString(), QString(), [] {}, [] {});
        QCOMPARE(view.titleText(), title);
        QCOMPARE(view.dateText(),
            WizText::longDayISO("2024-05-06T13:00:00Z") + ", " + WizText::time("2024-05-06T13:00:00Z"));
        QVERIFY(view.dateText().startsWith(WizText::longDayISO("2024-05-06T13:00:00Z")));
        QCOMPARE(view.placeText(), "Pediatría · Dr. Ruiz · Norte");
        QCOMPARE(view.finishTitle(), finish);
        // The call may end or begin while the step is open, so the button's wording has to follow
        // the flag after construction too.
        view.setInCall(!inCall);
        QCOMPARE(view.finishTitle(), inCall ? QStringLiteral("Terminar") : QStringLiteral("Terminar y colgar"));
        // A failed load of the reminders reads as none.
        QTRY_COMPARE(client.server().requests("GET", bookingPath).size(), 1);
        QCOMPARE(view.statusText(), "Sin SMS programado todavía.");
        // Without a typification id there is no record the notes could be saved to, so the notes
        // part does not exist yet.
        QVERIFY(!view.notesView());
    }

    void doneStepStatus_data()
    {
        // The rows fix the order of the choice: a confirmation among the reminders decides the
        // text first, then a missing phone, then missing consent. The send button depends on the
        // phone alone.
        QTest::addColumn<bool>("phone");
        QTest::addColumn<bool>("consent");
        QTest::addColumn<QJsonArray>("reminders");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("sendShown");
        const QJsonObject pending{{"kind", "confirmation"}, {"dueAt", "2024-05-05T13:00:00Z"}, {"status", "pending"}};
        // Consent is given here and still makes no difference: without a phone nothing can be
        // sent.
        QTest::newRow("no phone") << false << true << QJsonArray()
                                  << "Sin celular registrado: no se envían SMS. Confirma la fecha de viva voz."
                                  << false;
        QTest::newRow("no consent")
            << true << false << QJsonArray()
            << "El paciente no autorizó SMS: confirma la fecha de viva voz o envíalo si lo pide." << true;
        QTest::newRow("consent, nothing queued")
            << true << true << QJsonArray() << "Sin SMS programado todavía." << true;
        // The first entry is of kind reminder and has to be passed over, although it is already
        // sent. Only a pending confirmation tells the day and hour it goes out.
        QTest::newRow("pending") << true << true
                                 << QJsonArray{QJsonObject{{"kind", "reminder"}, {"dueAt", "x"}, {"status", "sent"}},
                                        pending}
                                 << "Confirmación por SMS: " + WizText::reminder().value("pending", "pending")
                + " · en cola, sale " + WizText::longDayISO("2024-05-05T13:00:00Z") + " a las "
                + WizText::time("2024-05-05T13:00:00Z") + "."
                                 << true;
        // Whatever the confirmation's status, the button is offered while the patient has a phone.
        for (const char *status :
            {"processing", "accepted", "delivered", "unknown", "failed", "undelivered", "blocked", "cancelled"}) {
            // The due time is deliberately no date. These texts do not mention it, so an
            // unreadable value must not disturb them.
            QTest::addRow("confirmation %s", status)
                << true << true << QJsonArray{QJsonObject{{"kind", "confirmation"}, {"dueAt", "x"}, {"status", status}}}
                << "Confirmación por SMS: " + WizText::reminder().value(status) + "." << true;
        }
        // The pending confirmation comes second and is ignored. Phone and consent are both
        // missing, yet the confirmation's status still wins, and a status without a text is shown
        // as it came.
        QTest::newRow("first confirmation counts, unknown status raw")
            << false << false
            << QJsonArray{QJsonObject{{"kind", "confirmation"}, {"dueAt", "x"}, {"status", "bounced_x"}}, pending}
            << "Confirmación por SMS: bounced_x." << false;
    }
    void doneStepStatus()
    {
        QFETCH(bool, phone);
        QFETCH(bool, consent);
        QFETCH(QJsonArray, reminders);
        QFETCH(QString, status);
        QFETCH(bool, sendShown);
        Client client;
        client.server().route(
            "GET", bookingPath, Reply::json(200, QJsonObject{{"booking", bookingJson()}, {"reminders", reminders}}));
        DoneStepView view(
            client.pbx(), booking(), patient(phone, consent), false, true, QString(), QString(), [] {}, [] {});
        QTRY_COMPARE(view.statusText(), status);
        QCOMPARE(view.sendShown(), sendShown);
        if (sendShown)
            QCOMPARE(view.sendTitle(), "Enviar SMS de confirmación al " + WizText::local("3001234567"));
    }

    void doneStepSendsTheConfirmation()
    {
        // The patient has not given consent. The agent may still send the SMS when the patient
        // asks for it, so the button works.
        Client client;
        client.server().route(
            "GET", bookingPath, Reply::json(200, QJsonObject{{"booking", bookingJson()}, {"reminders", QJsonArray()}}));
        client.server().route("POST", bookingPath + "/sms", Reply::json(502, QByteArray("{}")));
        DoneStepView view(
            client.pbx(), booking(), patient(true, false), false, true, QString(), QString(), [] {}, [] {});
        QTRY_COMPARE(client.server().requests("GET", bookingPath).size(), 1);
        view.sendConfirmation();
        QCOMPARE(view.sendTitle(), "Enviando…");
        QVERIFY(!view.sendEnabled());
        // A second press while the first is on its way has to be ignored: the count below expects
        // a single POST.
        view.sendConfirmation();
        QTRY_VERIFY(!view.errorText().isEmpty());
        QCOMPARE(client.server().requests("POST", bookingPath + "/sms").size(), 1);
        // After the failed send the button is back, so that the agent can try again.
        QVERIFY(view.sendEnabled());
        QVERIFY(view.sendShown());

        const QJsonObject queued{{"kind", "confirmation"}, {"dueAt", "2024-05-05T13:00:00Z"}, {"status", "pending"}};
        // A second route for the same method and path takes the place of the failing one, while
        // the server's list of received requests goes on growing.
        client.server().route(
            "POST", bookingPath + "/sms", Reply::json(200, QJsonObject{{"reminders", QJsonArray{queued}}}));
        view.sendConfirmation();
        QCOMPARE(view.errorText(), QString());
        // Success hides the button, so the same SMS is not queued again by another press, and the
        // status line takes over with the number and the hours of sending.
        QTRY_VERIFY(!view.sendShown());
        QCOMPARE(view.statusText(),
            "SMS en cola para el " + WizText::local("3001234567")
                + ": sale en menos de un minuto, entre 7:00 a. m. y 8:00 p. m.");
        QCOMPARE(client.server().requests("POST", bookingPath + "/sms").size(), 2);
    }

    void doneStepShowsNotesWhenTheIdArrives()
    {
        Client client;
        client.server().route("GET", bookingPath, Reply::json(500, QByteArray("{}")));
        DoneStepView view(
            client.pbx(), booking(), patient(true, true), false, true, QString(), QStringLiteral("control"), [] {},
            [] {});
        QVERIFY(!view.notesView());
        // The id comes from a registration that may finish after the step is shown. The notes part
        // is created at this moment and takes over the text given at construction.
        view.setTypificationID(QStringLiteral("t-1"));
        QVERIFY(view.notesView());
        QVERIFY(view.notesView()->isOpen());
        QCOMPARE(view.notesView()->notes(), "control");
    }

    // ---- Done notes

    void notesStartFromTheInitialText_data()
    {
        // Text that counts as saved opens the notes with the saved status and nothing to save.
        // Without any text they start closed.
        QTest::addColumn<QString>("initial");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("canSave");
        QTest::newRow("empty") << "" << false << "" << false;
        QTest::newRow("saved text") << "llamar luego" << true << "Observación guardada" << false;
        // The blank at the end makes the difference to the row above: this text counts as unsaved,
        // so there is no saved status and the button is enabled.
        QTest::newRow("trailing blank") << "llamar luego " << true << "" << true;
    }
    void notesStartFromTheInitialText()
    {
        QFETCH(QString, initial);
        QFETCH(bool, open);
        QFETCH(QString, status);
        QFETCH(bool, canSave);
        Client client;
        DoneNotesView notes(client.pbx(), QStringLiteral("t-1"), initial);
        QCOMPARE(notes.isOpen(), open);
        QCOMPARE(notes.statusText(), status);
        QCOMPARE(notes.canSave(), canSave);
        QCOMPARE(notes.saveButton()->isEnabled(), canSave);
    }

    void notesSave()
    {
        Client client;
        // The id has a space in it, so the test also covers that the id gets through the request's
        // path intact.
        const QString path = QStringLiteral("/api/appointments/typifications/t 1/notes");
        client.server().route("PUT", path, Reply::json(500, QByteArray("{}")));
        DoneNotesView notes(client.pbx(), QStringLiteral("t 1"), QString());
        notes.open();
        QVERIFY(notes.isOpen());
        // Blanks alone are no observation while nothing has been saved, so there is nothing to
        // send.
        notes.setNotes(QStringLiteral("  \t "));
        QVERIFY(!notes.canSave());
        notes.setNotes(QStringLiteral("  vuelve a llamar"));
        QVERIFY(notes.canSave());
        notes.save();
        QVERIFY(notes.busy());
        QCOMPARE(notes.saveButton()->text(), "Guardando…");
        QTRY_VERIFY(!notes.busy());
        QVERIFY(!notes.errorText().isEmpty());
        // A failed save keeps the typed text and leaves it saveable, so a retry needs no retyping.
        QCOMPARE(notes.notes(), "  vuelve a llamar");
        QVERIFY(notes.canSave());

        // An answer without a body is a success too: the notes must not expect JSON back.
        client.server().route("PUT", path, Reply::json(204, QByteArray()));
        notes.save();
        QTRY_VERIFY(!notes.busy());
        QCOMPARE(notes.errorText(), QString());
        QCOMPARE(notes.statusText(), "Observación guardada");
        QVERIFY(!notes.canSave());
        const auto puts = client.server().requests("PUT", path);
        QCOMPARE(puts.size(), 2);
        // The leading blanks are sent as typed. They play a part only in deciding whether there is
        // something to save.
        QCOMPARE(puts.last().json(), (QJsonObject{{"notes", "  vuelve a llamar"}}));
        // Clearing a saved observation can be saved as empty.
        notes.setNotes(QString());
        // An empty text can be saved now because it differs from what was last saved, unlike the
        // blanks at the start of the test, when nothing was saved.
        QVERIFY(notes.canSave());
        QCOMPARE(notes.statusText(), QString());
    }

    // ---- Logged step

    void loggedStepTexts_data()
    {
        // The summary lists what is known, in the order patient, kind, detail, and leaves out what
        // is absent. The offer of another request appears only with a patient, since it is for
        // that same person.
        QTest::addColumn<bool>("withPatient");
        QTest::addColumn<std::optional<QString>>("detail");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("summary");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("without patient") << false << std::optional<QString>() << "general_info"
                                         << QStringList{"Información general"} << QStringList{"Terminar y colgar"};
        QTest::newRow("patient and detail")
            << true << std::optional<QString>("Sin agenda en pediatría") << "no_availability"
            << QStringList{"Ana Gómez", WizTyp::label("no_availability"), "Sin agenda en pediatría"}
            << QStringList{"Otra solicitud de esta persona", "Terminar y colgar"};
        QTest::newRow("abandoned") << false << std::optional<QString>() << "abandoned_call"
                                   << QStringList{"Llamada abandonada"} << QStringList{"Terminar y colgar"};
        // A code without a label is shown as it is, so the agent never sees an empty summary.
        QTest::newRow("unknown code") << false << std::optional<QString>() << "otro_codigo"
                                      << QStringList{"otro_codigo"} << QStringList{"Terminar y colgar"};
    }
    void loggedStepTexts()
    {
        QFETCH(bool, withPatient);
        QFETCH(std::optional<QString>, detail);
        QFETCH(QString, code);
        QFETCH(QStringList, summary);
        QFETCH(QStringList, buttons);
        int resets = 0;
        WizLogged logged{code, withPatient ? std::optional(patient(false, false)) : std::nullopt, detail};
        LoggedStepView view(
            logged, true, [] {}, [&resets] { ++resets; });
        QCOMPARE(view.summary(), summary);
        QCOMPARE(view.buttonTitles(), buttons);
        view.setInCall(false);
        QCOMPARE(view.buttonTitles().last(), "Terminar");
        // The finish button is the last one with or without a patient, and it has to run the reset
        // callback, not the one for another request.
        view.findChildren<WizButton *>().last()->click();
        QCOMPARE(resets, 1);
    }

    // ---- Caller strip and header

    void callerStripCounters()
    {
        // The month is taken from the day in Colombia, since near midnight at a month's end it
        // differs from the month in UTC.
        const QString month = ColombiaTime::day(QDateTime::currentDateTimeUtc()).left(7);
        // Scheduled and confirmed make 2 active. The first and the cancelled one were created this
        // month, which makes 2, and the no-shows are 2 whatever their date. 10:00 UTC on the 1st
        // is 5:00 in Colombia, still the same month, and a creation date without a time must be
        // read as well.
        const QList<WizBooking> bookings{booking("scheduled", month + "-01T10:00:00Z"), booking("confirmed"),
            booking("cancelled", month + "-02"), booking("no_show", "1999-01-01"), booking("no_show")};
        const auto counters = CallerStrip::count(bookings, QDateTime::currentDateTimeUtc());
        QCOMPARE(counters.active, 2);
        QCOMPARE(counters.thisMonth, 2);
        QCOMPARE(counters.noShows, 2);

        CallerStrip strip([] {});
        strip.setPatient(patient(true, true), bookings);
        QCOMPARE(strip.nameText(), "Ana Gómez");
        QCOMPARE(strip.identityText(), "CC 1020 · Celular: " + WizText::local("3001234567"));
        QCOMPARE(strip.counterTexts(), (QStringList{"Citas vigentes 2", "Este mes 2", "Inasistencias 2"}));
        QVERIFY(strip.noShowsWarn());

        // The same strip gets another patient without bookings: the counters and the warning have
        // to start afresh and keep nothing of the previous caller.
        strip.setPatient(patient(false, false), {});
        QCOMPARE(strip.identityText(), "CC 1020 · Sin celular registrado, no recibe SMS");
        QCOMPARE(strip.counterTexts(), (QStringList{"Citas vigentes 0", "Este mes 0", "Inasistencias 0"}));
        QVERIFY(!strip.noShowsWarn());
    }

    void headerTabs_data()
    {
        // A tab can be tapped only to go back to a step already passed, so neither the current one
        // nor those ahead are enabled. A bar is done once the step before it is passed.
        QTest::addColumn<int>("current");
        QTest::addColumn<bool>("logged");
        QTest::addColumn<QList<bool>>("enabled");
        QTest::addColumn<QList<bool>>("bars");
        QTest::newRow("patient") << 0 << false << QList<bool>{false, false, false} << QList<bool>{false, false};
        QTest::newRow("slot") << 1 << false << QList<bool>{true, false, false} << QList<bool>{true, false};
        QTest::newRow("done") << 2 << false << QList<bool>{true, true, false} << QList<bool>{true, true};
        // In the same position as the done row, but the call is already logged: the bars stay done
        // while every way back is closed.
        QTest::newRow("logged") << 2 << true << QList<bool>{false, false, false} << QList<bool>{true, true};
    }
    void headerTabs()
    {
        QFETCH(int, current);
        QFETCH(bool, logged);
        QFETCH(QList<bool>, enabled);
        QFETCH(QList<bool>, bars);
        QList<int> taps;
        WizardHeader header([&taps](int i) { taps << i; });
        header.setCurrent(current, logged);
        QList<int> expected;
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(header.tab(i)->text(), WizardHeader::titles().at(i));
            QCOMPARE(header.tab(i)->isEnabled(), enabled.at(i));
            // All three tabs are clicked, the disabled ones too, so the comparison below also
            // shows that a disabled tab reports nothing.
            header.tab(i)->click();
            if (enabled.at(i))
                expected << i;
        }
        QCOMPARE(taps, expected);
        QCOMPARE(header.barDone(0), bars.at(0));
        QCOMPARE(header.barDone(1), bars.at(1));
    }
};

// Creates the QApplication that the widgets need before any test runs. The moc file is included
// after it because classes with Q_OBJECT are defined in this source file.
QTEST_MAIN(TestWizardViews)
#include "tst_wizardviews.moc"
