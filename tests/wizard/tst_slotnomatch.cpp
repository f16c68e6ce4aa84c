// The slot step's waiting-list and unmet-demand cards on their own, against the stand-in platform: the
// bodies they send, the texts they show, the shared busy flag and error line they report to the step, each
// refusal of the platform, and an answer that arrives after the card is gone.

#include "agendafixture.h"
#include "common/phoneerror.h"
#include "models/colombiatime.h"
#include "platform/signedinfixture.h"
#include "wizard/slotcalendar.h"
#include "wizard/slotnomatch.h"
#include "wizard/slotstep.h"
#include "wizard/wiztext.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <chrono>

using namespace fixture;
using namespace tarnel;

namespace {

const QString priorityPath = QStringLiteral("/api/appointments/priority");
const QString typificationsPath = QStringLiteral("/api/appointments/typifications");

// The step around a card: its busy flag and error line as the card sets them, the hand-over and the closes.
struct Step {
    // Holds just the latest value a card wrote, which is what the waits for the end of a request
    // poll.
    bool busy = false;
    // Keeps each write in order, so a test can tell a full request, {true, false}, from one that
    // never began, {}, or one whose card went away before the answer, {true}.
    QList<bool> busyWrites;
    // Starts with an old text on purpose: an empty error after a card starts its request then
    // proves that the card cleared it, not that nothing was ever there.
    QString error = QStringLiteral("error anterior");
    QList<WizLogged> logged;
    int closes = 0;

    // The hooks capture this Step by pointer, so it has to outlive the card that gets them; the
    // tests declare the Step before the card for that reason. The four lambdas fill the hook
    // struct by position, so a reordered struct needs the same reordering here.
    SlotNoMatchHooks hooks()
    {
        return {
            [this](bool value) {
                busy = value;
                busyWrites << value;
            },
            [this](const QString &text) { error = text; },
            [this] { ++closes; },
            [this](const WizLogged &record) { logged << record; },
        };
    }
};

// Each test makes its own, so request counts start from zero. Signing in leaves nothing on the
// server's record, which the tests that expect an empty request list rely on.
struct Client {
    SignedIn session{member("u1", {"phone.use", "appointments.read", "appointments.book"}),
        capabilities({"appointments"}, {"appointments"})};
    TestPlatform &server() { return session.server; }
    PBXClient &pbx() { return *session.client; }

    // Parses the POST bodies recorded for one path in the order the server lists them. After a
    // refused try and a second one, the last element is therefore the body of the second.
    QList<QJsonObject> bodies(const QString &path) const
    {
        QList<QJsonObject> out;
        for (const Request &request : session.server.requests("POST", path))
            out << request.json();
        return out;
    }
};

// The last name is fixed and the first name can be replaced, so a test can pass an empty or blank
// first name and see how the full name is joined.
WizPatient patient(const QString &first = QStringLiteral("Ana María"))
{
    WizPatient p;
    p.id = QStringLiteral("pa-1");
    p.firstName = first;
    p.lastName = QStringLiteral("Gómez Ruiz");
    return p;
}

// Month, first day and today all fall on 14 June 2025. The waiting list runs from `from` to the
// end of the month, 30 June; unmet demand runs from `today` to a day taken from the card's clock.
// Tests of either range change the matching field.
SlotNoMatchContext context()
{
    SlotNoMatchContext c;
    c.patient = patient();
    c.callId = QStringLiteral("call-9");
    c.callPhone = QStringLiteral("3001234567");
    c.specialty = QStringLiteral("esp-7");
    c.specialtyName = QStringLiteral("Pediatría");
    c.doctor = QStringLiteral("doc-2");
    c.month = QStringLiteral("2025-06-14");
    c.from = QStringLiteral("2025-06-14");
    c.today = QStringLiteral("2025-06-14");
    return c;
}

// A moment on Colombia's clock, not the machine's. The default of 10:00 is 15:00 UTC, so the date
// is the same in both zones and a test that isn't about the day boundary can't trip over it.
QDateTime bogota(int year, int month, int day, int hour = 10)
{
    return ColombiaTime::calendar().at(QDate(year, month, day), QTime(hour, 0));
}

// A step for Ana with "Pediatría" chosen, in June 2025, one free slot in the month, over `client`; `moving` puts
// it in reschedule mode.
struct StepFixture {
    // Member order matters: the agenda is built on the client's server, and the view, declared
    // last, is destroyed first, while the client it uses and the list its callback appends to
    // still exist.
    Client client;
    agendatest::Agenda agenda{client.server()};
    QList<WizLogged> logged;
    std::unique_ptr<SlotStepView> view;

    explicit StepFixture(bool moving)
    {
        AppointmentCatalog catalog;
        AppointmentSpecialty pediatrics;
        pediatrics.id = QStringLiteral("esp-7");
        pediatrics.name = QStringLiteral("Pediatría");
        catalog.specialties << pediatrics;
        // Set before the view is built. The inputs for a new booking carry just the id esp-7, so
        // the name "Pediatría" in the card's title has to be looked up here.
        client.pbx().appointmentCatalog.set(catalog);
        // 14:00 UTC is 09:00 in Bogota, so the slot falls on 20 June, six days after the fixture's
        // today. As the month's single slot it gives the unmet-demand card an open count of 1.
        agenda.slots << agendatest::slotJson(QStringLiteral("s-1"), QStringLiteral("2025-06-20T14:00:00Z"),
            QStringLiteral("doc-2"), QStringLiteral("Dr. Ruiz"), QStringLiteral("esp-7"));
        SlotStepView::Inputs inputs;
        inputs.patient = patient();
        inputs.callPhone = QStringLiteral("3001234567");
        inputs.callId = QStringLiteral("call-9");
        inputs.notes = QStringLiteral("control de crecimiento");
        inputs.today = QStringLiteral("2025-06-14");
        // Having a booking to move is what switches the step to reschedule mode. That booking
        // brings its own specialty, so the preferred specialty is given only for a new booking.
        if (moving) {
            WizBooking b;
            b.id = QStringLiteral("b-1");
            b.patientId = QStringLiteral("pa-1");
            b.specialty = QStringLiteral("Pediatría");
            b.specialtyId = QStringLiteral("esp-7");
            b.startsAt = QStringLiteral("2025-06-16T14:00:00Z");
            b.status = QStringLiteral("scheduled");
            inputs.moving = b;
        } else {
            inputs.preferred = QStringLiteral("esp-7");
        }
        // The first two callbacks stay empty, as these tests don't use them; the third records
        // what a card hands over through the step.
        SlotStepView::Callbacks callbacks{{}, {}, [this](const WizLogged &record) { logged << record; }};
        view = std::make_unique<SlotStepView>(client.pbx(), inputs, callbacks);
        // The view is given a size and really shown because the tests ask isVisible(), which is
        // false under a hidden window, and compare widget positions, which need a finished layout.
        view->resize(900, 1100);
        view->show();
    }

    // The month's slots have arrived and the step has drawn them.
    bool loaded()
    {
        // The index has a value once the month's slots are in. If that wait times out, the result
        // is false and settle() is skipped, so the caller's QVERIFY stops the test there.
        return QTest::qWaitFor([this] { return view->index().has_value(); }) && settle();
    }

    // Gives the step time to redraw after a change of state. The second pass takes up what the
    // first left or set off. It always returns true, which lets it stand in a QVERIFY or at the
    // end of a condition.
    static bool settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return true;
    }

    // The card sits below the calendar.
    bool belowTheCalendar(const QWidget *card) const
    {
        // Both positions are mapped into the view's coordinates because the two widgets need not
        // share a parent. With no calendar drawn yet the answer is false.
        const QWidget *calendar = view->calendar();
        return calendar && card->mapTo(view.get(), QPoint(0, 0)).y() > calendar->mapTo(view.get(), QPoint(0, 0)).y();
    }
};

// The step's refusals, as the agent reads them.
void refusals()
{
    // Shared by both cards' refusal tests. It adds the columns before the rows, as Qt Test
    // requires, so a caller may append rows of its own after calling it but must keep to status,
    // body, message.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::newRow("platform's text") << 409 << QByteArray(R"({"error":"El paciente ya está en espera."})")
                                     << "El paciente ya está en espera.";
    // The body isn't JSON, so there is no error text to take from it and the message falls back to
    // the status number.
    QTest::newRow("plain status") << 502 << QByteArray("<html>") << "PBX respondió HTTP 502.";
    // An expired session has a fixed text of its own: the body is a valid but empty object, and
    // the message still isn't the plain "HTTP 401" form.
    QTest::newRow("expired session") << 401 << QByteArray("{}") << "La sesión de PBX venció. Inicia sesión de nuevo.";
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the rows for the slot
// it is named after. The tests drive the cards through their public methods or real button clicks,
// then read the outcome from the Step and from the server's record of requests.
class TestSlotNoMatch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // ---- Waiting list

    void waitlistBodies_data()
    {
        QTest::addColumn<QString>("doctor");
        QTest::addColumn<QString>("callId");
        QTest::addColumn<QString>("month");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QJsonObject>("body");
        // The waiting-list body keeps its empty members: siteId is "" in each row, and doctorId
        // and callId are sent as "" when there is no doctor or call. Unmet demand differs here, as
        // it drops them before sending.
        const auto body = [](const QString &doctor, const QString &callId, const QString &from, const QString &to,
                              const QString &note) {
            return QJsonObject{{"patientId", "pa-1"}, {"specialtyId", "esp-7"}, {"doctorId", doctor}, {"siteId", ""},
                {"dateFrom", from}, {"dateTo", to}, {"note", note}, {"callId", callId}, {"callerPhone", "3001234567"}};
        };
        // The range starts on the given day, not on the first of the month, and ends on the
        // month's last day: 14 June gives 2025-06-14 to 2025-06-30.
        QTest::newRow("current month from today")
            << "doc-2"
            << "call-9"
            << "2025-06-14"
            << "2025-06-14"
            << "prefiere mañanas" << body("doc-2", "call-9", "2025-06-14", "2025-06-30", "prefiere mañanas");
        QTest::newRow("any doctor, no call, empty note") << ""
                                                         << ""
                                                         << "2025-07-01"
                                                         << "2025-07-01"
                                                         << "" << body("", "", "2025-07-01", "2025-07-31", "");
        // The end day comes from the calendar: February 2024 has 29 days, so the range ends on
        // 2024-02-29. The note goes out untouched, blanks included, unlike the notes of unmet
        // demand.
        QTest::newRow("leap February, note kept with its blanks")
            << "doc-2"
            << "call-9"
            << "2024-02-01"
            << "2024-02-01"
            << "  llamar tarde \t" << body("doc-2", "call-9", "2024-02-01", "2024-02-29", "  llamar tarde \t");
    }
    void waitlistBodies()
    {
        QFETCH(QString, doctor);
        QFETCH(QString, callId);
        QFETCH(QString, month);
        QFETCH(QString, from);
        QFETCH(QString, note);
        QFETCH(QJsonObject, body);
        SlotNoMatchContext c = context();
        c.doctor = doctor;
        c.callId = callId;
        c.month = month;
        c.from = from;
        // The body is checked twice, first straight from the builder and then as the server
        // received it, so a failure shows whether the builder or the sending went wrong.
        QCOMPARE(waitlistBody(c, note), body);

        // The card sends exactly that, compact.
        Client client;
        // The reply has to be in place before add(), which starts the request. An empty object is
        // enough: saving depends on the success status, not on a field of the answer.
        client.server().route("POST", priorityPath, Reply::json(201, QByteArray("{}")));
        Step step;
        WaitlistCard card(client.pbx(), c, step.hooks());
        card.open();
        card.setNote(note);
        card.add();
        QTRY_VERIFY(card.saved());
        const QList<Request> sent = client.server().requests("POST", priorityPath);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().json(), body);
        // A raw line break could come only from indented JSON, because a line break inside a note
        // would be escaped as a backslash and an n.
        QVERIFY(!sent.first().body.contains('\n'));
    }

    void waitlistTexts_data()
    {
        QTest::addColumn<QString>("firstName");
        QTest::addColumn<QString>("specialtyName");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::newRow("named specialty") << "Ana María"
                                         << "Pediatría"
                                         << "Lista de espera · Pediatría"
                                         << "Ana María Gómez Ruiz";
        QTest::newRow("unknown specialty") << "Ana María"
                                           << ""
                                           << "Lista de espera · especialidad"
                                           << "Ana María Gómez Ruiz";
        // A first name made of blanks counts as none: the sentence has to start with "Gómez Ruiz",
        // with no blank in front.
        QTest::newRow("no first names") << " \t"
                                        << "Pediatría"
                                        << "Lista de espera · Pediatría"
                                        << "Gómez Ruiz";
    }
    void waitlistTexts()
    {
        QFETCH(QString, firstName);
        QFETCH(QString, specialtyName);
        QFETCH(QString, title);
        QFETCH(QString, name);
        Client client;
        SlotNoMatchContext c = context();
        c.patient = patient(firstName);
        c.specialtyName = specialtyName;
        Step step;
        WaitlistCard card(client.pbx(), c, step.hooks());
        QCOMPARE(card.titleText(), title);
        // The days go through WizText::shortDay here as well, so this checks which days are named,
        // 14 and 30 June, and leaves their wording to that function.
        QCOMPARE(card.sentenceText(),
            name + " queda en espera del " + WizText::shortDay(*ColombiaTime::parseDay("2025-06-14")) + " al "
                + WizText::shortDay(*ColombiaTime::parseDay("2025-06-30"))
                + "; se le avisa al primer cupo que se libere.");
        // The one full stop closes the sentence. A short day written with a dotted month
        // abbreviation would add more and break it up.
        QCOMPARE(card.sentenceText().count(u'.'), 1);
    }

    void waitlistOpensClosesAndKeepsTheNote()
    {
        Client client;
        Step step;
        WaitlistCard card(client.pbx(), context(), step.hooks());
        QVERIFY(!card.isOpen());
        QVERIFY(card.isHidden());
        // The context already has a specialty and a free step, so being closed is by itself enough
        // to block adding.
        QVERIFY(!card.canAdd());
        card.open();
        QVERIFY(!card.isHidden());
        QVERIFY(card.canAdd());
        // Typed into the field instead of passed to setNote(), so note() is shown to read what the
        // agent wrote. Closing hides the card without clearing it, and the text survives the next
        // opening.
        card.noteField()->setText(QStringLiteral("solo jueves"));
        card.closeButton()->click();
        QVERIFY(card.isHidden());
        QCOMPARE(step.closes, 1);
        card.open();
        QCOMPARE(card.note(), "solo jueves");
        QVERIFY(client.server().requests().isEmpty());
    }

    void waitlistNeedsASpecialtyAndAFreeStep()
    {
        Client client;
        Step step;
        SlotNoMatchContext c = context();
        c.specialty.clear();
        WaitlistCard card(client.pbx(), c, step.hooks());
        card.open();
        QVERIFY(!card.addButton()->isEnabled());
        c.specialty = QStringLiteral("esp-7");
        c.busy = true;
        card.setContext(c);
        QVERIFY(!card.addButton()->isEnabled());
        // Called directly because a disabled button swallows clicks. add() has to check the busy
        // state itself, or a caller other than the button could start a second request.
        card.add();
        c.busy = false;
        card.setContext(c);
        QVERIFY(card.addButton()->isEnabled());
        QCOMPARE(card.addButton()->text(), "Agregar a lista de espera");
        QVERIFY(client.server().requests().isEmpty());
    }

    void waitlistSaves()
    {
        Client client;
        // The delay keeps the request in flight while the busy state is examined and a second
        // add() is tried.
        client.server().route(
            "POST", priorityPath, Reply::json(201, QByteArray("{}")).after(std::chrono::milliseconds(100)));
        Step step;
        WaitlistCard card(client.pbx(), context(), step.hooks());
        card.open();
        card.setNote(QStringLiteral("tarde"));
        card.addButton()->click();
        // Busy: the step knows, the old error is gone, the button holds and keeps its title.
        QVERIFY(step.busy);
        QCOMPARE(step.error, QString());
        // The Step records the busy flag but never feeds it back through setContext(), so the card
        // has to remember its own running request to hold the button.
        QVERIFY(!card.addButton()->isEnabled());
        QCOMPARE(card.addButton()->text(), "Agregar a lista de espera");
        // Has to be ignored while the first request is out; the count of one request further down
        // proves it.
        card.add();
        QTRY_VERIFY(card.saved());
        QCOMPARE(step.busyWrites, (QList<bool>{true, false}));
        QCOMPARE(step.error, QString());
        QCOMPARE(client.server().requests("POST", priorityPath).size(), 1);
        // Saved: title, sentence and the confirmation only; the card stays and the wizard is not told.
        QVERIFY(card.isOpen());
        // isVisibleTo(&card) asks whether the widget would show if the card did, so the result
        // doesn't depend on the window system having put the card on screen.
        QVERIFY(!card.closeButton()->isVisibleTo(&card));
        QVERIFY(!card.addButton()->isVisibleTo(&card));
        QVERIFY(!card.noteField()->isVisibleTo(&card));
        QCOMPARE(card.note(), "tarde");
        QVERIFY(step.logged.isEmpty());
        QCOMPARE(step.closes, 0);
        // Collects the labels that aren't hidden. The comparison is sensitive to order:
        // findChildren has to yield title, sentence and confirmation in that sequence, so creating
        // the labels in another order changes the result.
        const QList<QLabel *> labels = card.findChildren<QLabel *>();
        QStringList shown;
        for (const QLabel *label : labels) {
            if (label->isVisibleTo(&card))
                shown << label->text();
        }
        QCOMPARE(shown, (QStringList{card.titleText(), card.sentenceText(), "Quedó en la lista de espera."}));
        // A saved card is finished: another add() sends nothing, so the patient isn't put on the
        // list twice from the same card.
        card.add();
        QCOMPARE(client.server().requests("POST", priorityPath).size(), 1);

        // The agent looks at another month and specialty afterwards: the card still tells what was saved.
        const QString title = card.titleText();
        const QString sentence = card.sentenceText();
        SlotNoMatchContext later = context();
        // After saving, a new context must not rewrite the texts. If the card followed this one,
        // it would claim an entry for Cardiología from 1 to 31 July that was never sent.
        later.month = later.from = QStringLiteral("2025-07-01");
        later.specialtyName = QStringLiteral("Cardiología");
        card.setContext(later);
        QCOMPARE(card.titleText(), title);
        QCOMPARE(card.sentenceText(), sentence);
        QVERIFY(card.sentenceText().contains(WizText::shortDay(*ColombiaTime::parseDay("2025-06-30"))));
    }

    void waitlistRefused_data() { refusals(); }
    void waitlistRefused()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        Client client;
        client.server().route("POST", priorityPath, Reply::json(status, body));
        Step step;
        WaitlistCard card(client.pbx(), context(), step.hooks());
        card.open();
        card.setNote(QStringLiteral("tarde"));
        card.add();
        // add() raises the flag before it returns, so this wait can't pass ahead of the request;
        // it ends when the refusal has been handled.
        QTRY_VERIFY(!step.busy);
        QCOMPARE(step.error, message);
        QCOMPARE(step.busyWrites, (QList<bool>{true, false}));
        QVERIFY(!card.saved());
        QVERIFY(card.isOpen());
        QCOMPARE(card.note(), "tarde");
        QVERIFY(card.noteField()->isVisibleTo(&card));
        // With an expired session the message asks for a new sign-in, so a second try is made just
        // for the other refusals.
        if (status != 401) {
            // The agent can press again.
            QVERIFY(card.addButton()->isEnabled());
            // Replaces the earlier reply for this path. A 204 has no body at all, which checks
            // that the card accepts any such success without trying to parse an answer.
            client.server().route("POST", priorityPath, Reply::json(204, QByteArray()));
            card.add();
            // Read straight after add(), before any answer can be processed: the old refusal goes
            // when the new try starts, not when it succeeds.
            QCOMPARE(step.error, QString());
            QTRY_VERIFY(card.saved());
        }
    }

    void waitlistUnreachable()
    {
        Client client;
        // Closed before the card sends anything, so the request fails without an HTTP status. The
        // flag still has to fall, or the step would stay locked.
        client.server().close();
        Step step;
        WaitlistCard card(client.pbx(), context(), step.hooks());
        card.open();
        card.add();
        QTRY_VERIFY(!step.busy);
        QVERIFY(!step.error.isEmpty());
        QVERIFY(!card.saved());
    }

    // ---- Unmet demand

    void until_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("until");
        // The end day is 30 days on, not the same day of the next month. The two ways agree here,
        // since June has 30 days; the January rows tell them apart.
        QTest::newRow("mid-June") << bogota(2025, 6, 14) << "2025-07-14";
        // 28 days after 31 January 2025 is 28 February, and two more give 2 March. In 2024
        // February has 29 days, so the same 30 days end on 1 March.
        QTest::newRow("31 January") << bogota(2025, 1, 31) << "2025-03-02";
        QTest::newRow("31 January, leap year") << bogota(2024, 1, 31) << "2024-03-01";
        // 03:00 UTC on 1 February is still 31 January in Bogota.
        QTest::newRow("Bogota's day, not UTC's") << QDateTime(QDate(2025, 2, 1), QTime(3, 0), Qt::UTC) << "2025-03-02";
    }
    void until()
    {
        QFETCH(QDateTime, now);
        QFETCH(QString, until);
        // The day is taken on Colombia's clock. In the last row 03:00 UTC is 22:00 of the day
        // before, 31 January, hence 2 March; counting from the UTC day would give 3 March.
        QCOMPARE(unmetUntil(now), until);
    }

    void unmetDetails_data()
    {
        QTest::addColumn<std::optional<qint64>>("asks");
        QTest::addColumn<QString>("detail");
        // A missing count and a count of 1 read the same, because a first request is nothing to
        // remark on. The number appears from 2 on.
        QTest::newRow("no count") << std::optional<qint64>() << "Pediatría · en lista de espera";
        QTest::newRow("once") << std::optional<qint64>(1) << "Pediatría · en lista de espera";
        QTest::newRow("twice") << std::optional<qint64>(2) << "Pediatría · en lista de espera · ha pedido 2 veces";
        QTest::newRow("often") << std::optional<qint64>(12) << "Pediatría · en lista de espera · ha pedido 12 veces";
    }
    void unmetDetails()
    {
        QFETCH(std::optional<qint64>, asks);
        QFETCH(QString, detail);
        QCOMPARE(unmetDetail(QStringLiteral("Pediatría"), asks), detail);
    }

    void unmetBodies_data()
    {
        QTest::addColumn<QString>("doctor");
        QTest::addColumn<QString>("callId");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QJsonObject>("sent");
        QJsonObject full{{"typification", "no_availability"}, {"patientId", "pa-1"}, {"callId", "call-9"},
            {"callerPhone", "3001234567"}, {"specialtyId", "esp-7"}, {"doctorId", "doc-2"},
            {"unmetReason", "no_agenda"}, {"dateFrom", "2025-06-14"}, {"dateTo", "2025-07-14"},
            {"notes", "quiere la tarde"}};
        // The notes lose their outer blanks and line breaks, unlike the waiting list's note, which
        // is sent as typed.
        QTest::newRow("everything, notes trimmed") << "doc-2"
                                                   << "call-9"
                                                   << " \n quiere la tarde\t\n"
                                                   << "no_agenda" << full;
        // An empty doctor, call or note is left out of the sent body altogether, not sent as "".
        // The notes here are blanks only, so trimming empties them and they go as well.
        QJsonObject bare = full;
        bare.remove("doctorId");
        bare.remove("callId");
        bare.remove("notes");
        bare["unmetReason"] = "dates_declined";
        QTest::newRow("any doctor, no call, blank notes") << ""
                                                          << ""
                                                          << " \n\t"
                                                          << "dates_declined" << bare;
    }
    void unmetBodies()
    {
        QFETCH(QString, doctor);
        QFETCH(QString, callId);
        QFETCH(QString, notes);
        QFETCH(QString, reason);
        QFETCH(QJsonObject, sent);
        Client client;
        client.server().route("POST", typificationsPath, Reply::json(201, QByteArray(R"({"id":"t-1"})")));
        SlotNoMatchContext c = context();
        c.doctor = doctor;
        c.callId = callId;
        Step step;
        UnmetCard card(client.pbx(), c, step.hooks());
        // Fixes the end day at 14 July; with the real clock it would move with the day the test
        // runs. The start day isn't affected, as it comes from the context's today.
        card.setClock([] { return bogota(2025, 6, 14); });
        card.open(reason, notes);
        card.registerDemand();
        // Waits for the hand-over, not just for the request, so the answer has been read by the
        // time the bodies are compared.
        QTRY_COMPARE(step.logged.size(), 1);
        QCOMPARE(client.bodies(typificationsPath), QList<QJsonObject>{sent});
        // Before the platform call drops them, the empty members are there, and the notes are trimmed.
        const QJsonObject built = unmetBody(c, reason, QStringLiteral("2025-07-14"), notes);
        // Ten members in both rows: the builder always writes the full set, and the empty ones are
        // removed later, on the way to the platform.
        QCOMPARE(built.size(), 10);
        QCOMPARE(built.value("notes").toString(), sent.value("notes").toString());
    }

    void unmetTexts_data()
    {
        QTest::addColumn<QString>("firstName");
        QTest::addColumn<QString>("specialtyName");
        QTest::addColumn<QString>("today");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("named") << "Ana María"
                               << "Pediatría"
                               << "2025-06-14"
                               << "Registrar demanda insatisfecha · Pediatría"
                               << "Ana María Gómez Ruiz queda en la lista de espera del 14 de junio al 14 de julio y "
                                  "se le ofrece el primer cupo que aparezca.";
        QTest::newRow("no specialty name, no first names")
            << ""
            << ""
            << "2025-06-14"
            << "Registrar demanda insatisfecha · especialidad"
            << "Gómez Ruiz queda en la lista de espera del 14 de junio al 14 de julio y se le ofrece el primer cupo "
               "que aparezca.";
        // There is no month 13, so the start day can't be parsed and its text is shown as it
        // stands. The end day comes from the clock and still reads 14 July.
        QTest::newRow("unreadable day written as it is")
            << "Ana María"
            << "Pediatría"
            << "2025-13-01"
            << "Registrar demanda insatisfecha · Pediatría"
            << "Ana María Gómez Ruiz queda en la lista de espera del 2025-13-01 al 14 de julio y se le ofrece el "
               "primer cupo que aparezca.";
    }
    void unmetTexts()
    {
        QFETCH(QString, firstName);
        QFETCH(QString, specialtyName);
        QFETCH(QString, today);
        QFETCH(QString, title);
        QFETCH(QString, sentence);
        Client client;
        SlotNoMatchContext c = context();
        c.patient = patient(firstName);
        c.specialtyName = specialtyName;
        c.today = today;
        Step step;
        UnmetCard card(client.pbx(), c, step.hooks());
        card.setClock([] { return bogota(2025, 6, 14); });
        card.open(QStringLiteral("no_agenda"), QString());
        QCOMPARE(card.titleText(), title);
        QCOMPARE(card.sentenceText(), sentence);
        QCOMPARE(card.reasonMenu()->faceText(), "Sin cupos en la agenda abierta");
        // The three reasons used throughout these tests: no_agenda, agenda_closed and
        // dates_declined.
        QCOMPARE(card.reasonMenu()->options().size(), 3);
    }

    void offerWarning_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<std::optional<int>>("openCount");
        QTest::addColumn<QString>("warning");
        // Zero means the month is loaded and has no free slot; the empty optional in the last row
        // means that isn't known yet. Neither raises the warning, so a slow calendar doesn't block
        // registering.
        QTest::newRow("empty month, no agenda") << "no_agenda" << std::optional<int>(0) << "";
        QTest::newRow("open slots, no agenda")
            << "no_agenda" << std::optional<int>(3) << "Hay 3 cupos libres en este mes";
        QTest::newRow("one open slot, agenda closed")
            << "agenda_closed" << std::optional<int>(1) << "Hay 1 cupos libres en este mes";
        // Five open slots don't contradict this reason, because it says the patient was offered
        // dates and turned them down. The other two reasons claim there is nothing to offer, so
        // open slots block them.
        QTest::newRow("open slots, dates declined") << "dates_declined" << std::optional<int>(5) << "";
        QTest::newRow("still loading") << "no_agenda" << std::optional<int>() << "";
    }
    void offerWarning()
    {
        QFETCH(QString, reason);
        QFETCH(std::optional<int>, openCount);
        QFETCH(QString, warning);
        Client client;
        SlotNoMatchContext c = context();
        c.openCount = openCount;
        Step step;
        UnmetCard card(client.pbx(), c, step.hooks());
        card.open(reason, QString());
        QCOMPARE(card.offerWarning(), !warning.isEmpty());
        // warning() is null when there is nothing to warn about, so its title may be read only
        // after a check.
        QCOMPARE(card.warning() ? card.warning()->title() : QString(), warning);
        if (card.warning()) {
            QVERIFY(card.warning()->isVisibleTo(&card));
            QCOMPARE(card.warning()->detail(),
                "Ofrécelos al paciente. Si no le sirven, el motivo es «Las fechas disponibles no le sirven».");
        }
        QCOMPARE(card.registerButton()->isEnabled(), warning.isEmpty());
        // Bypasses the disabled button. With a warning up the method itself has to refuse, without
        // touching the busy flag even for a moment.
        card.registerDemand();
        // A request takes a while to reach the server, so the row that expects one waits for it
        // before counting. The refusing row checks the busy flag instead, which a started request
        // would have written at once.
        if (warning.isEmpty())
            QVERIFY(client.server().waitForRequests(1));
        else
            QCOMPARE(step.busyWrites, QList<bool>());
        QCOMPARE(client.server().requests().size(), warning.isEmpty() ? 1 : 0);
    }

    void reasonMenuFollowsTheChoice()
    {
        Client client;
        SlotNoMatchContext c = context();
        c.openCount = 4;
        Step step;
        UnmetCard card(client.pbx(), c, step.hooks());
        card.open(QStringLiteral("dates_declined"), QString());
        QVERIFY(!card.warning());
        QVERIFY(card.registerButton()->isEnabled());
        // The choice takes effect at once: 4 open slots were fine with dates_declined, but they
        // contradict agenda_closed, so the warning appears and the button locks.
        card.reasonMenu()->choose(QStringLiteral("agenda_closed"));
        QCOMPARE(card.reason(), "agenda_closed");
        QVERIFY(card.warning());
        QCOMPARE(card.warning()->title(), "Hay 4 cupos libres en este mes");
        QVERIFY(!card.registerButton()->isEnabled());
        // The month changes under the card: no open slot left there.
        c.openCount = 0;
        card.setContext(c);
        QVERIFY(!card.warning());
        QVERIFY(card.registerButton()->isEnabled());
        // Puts the 4 slots back while the reason is still agenda_closed, which is the blocked
        // state again. Choosing dates_declined then has to lift it with no further change of
        // context.
        c.openCount = 4;
        card.setContext(c);
        card.reasonMenu()->choose(QStringLiteral("dates_declined"));
        QVERIFY(!card.warning());
        QVERIFY(card.registerButton()->isEnabled());
    }

    void unmetNeedsASpecialtyAndAFreeStep()
    {
        Client client;
        SlotNoMatchContext c = context();
        c.specialty.clear();
        Step step;
        UnmetCard card(client.pbx(), c, step.hooks());
        card.open(QStringLiteral("no_agenda"), QString());
        QVERIFY(!card.registerButton()->isEnabled());
        c.specialty = QStringLiteral("esp-7");
        // The flag may be up because of some other request of the step. This card shows
        // "Registrando…" all the same, while the waiting-list card keeps its button title.
        c.busy = true;
        card.setContext(c);
        QVERIFY(!card.registerButton()->isEnabled());
        QCOMPARE(card.registerButton()->text(), "Registrando…");
        // As with the waiting list, the direct call must be turned away by the method, not just by
        // the disabled button.
        card.registerDemand();
        QVERIFY(client.server().requests().isEmpty());
        c.busy = false;
        card.setContext(c);
        QVERIFY(card.registerButton()->isEnabled());
        QCOMPARE(card.registerButton()->text(), "Registrar demanda insatisfecha");
    }

    void unmetOpensWithTheRequestNotesAndCloses()
    {
        Client client;
        Step step;
        UnmetCard card(client.pbx(), context(), step.hooks());
        QVERIFY(card.isHidden());
        card.open(QStringLiteral("no_agenda"), QStringLiteral("pide control"));
        QVERIFY(!card.isHidden());
        QCOMPARE(card.notes(), "pide control");
        // Both this edit and the new reason below are lost on the next opening, the opposite of
        // the waiting-list card, which keeps its note.
        card.notesField()->setText(QStringLiteral("otra cosa"));
        card.reasonMenu()->choose(QStringLiteral("agenda_closed"));
        card.closeButton()->click();
        QVERIFY(card.isHidden());
        QCOMPARE(step.closes, 1);
        // Each opening starts from the patient step's notes and the reason given.
        card.open(QStringLiteral("dates_declined"), QStringLiteral("pide control"));
        QCOMPARE(card.notes(), "pide control");
        QCOMPARE(card.reason(), "dates_declined");
        QCOMPARE(card.reasonMenu()->selection(), "dates_declined");
    }

    void unmetRegisters()
    {
        Client client;
        // The answer carries the asks count that ends up in the hand-over: 3 gives "ha pedido 3
        // veces". The delay leaves time to examine the busy state.
        client.server().route("POST", typificationsPath,
            Reply::json(201, QByteArray(R"({"id":"t-1","asks":3})")).after(std::chrono::milliseconds(100)));
        Step step;
        UnmetCard card(client.pbx(), context(), step.hooks());
        card.open(QStringLiteral("no_agenda"), QString());
        card.registerButton()->click();
        QVERIFY(step.busy);
        QCOMPARE(step.error, QString());
        QCOMPARE(card.registerButton()->text(), "Registrando…");
        QVERIFY(!card.registerButton()->isEnabled());
        card.registerDemand();
        QTRY_COMPARE(step.logged.size(), 1);
        // The hand-over is the typification, the whole patient and the detail line, in that order;
        // comparing it whole checks all three at once.
        const WizLogged expected{QStringLiteral("no_availability"), patient(),
            QStringLiteral("Pediatría · en lista de espera · ha pedido 3 veces")};
        QCOMPARE(step.logged.first(), expected);
        QCOMPARE(step.busyWrites, (QList<bool>{true, false}));
        QCOMPARE(client.server().requests("POST", typificationsPath).size(), 1);
    }

    void unmetRefused_data()
    {
        refusals();
        // A success status isn't enough for this card: the answer must have an id. Without it the
        // card treats the try as failed and hands nothing over. A missing asks count is no error,
        // as other tests answer with the id alone.
        QTest::newRow("answer without its id")
            << 201 << QByteArray("{}")
            << "La respuesta del servidor no tiene el formato esperado: el campo «id» falta.";
    }
    void unmetRefused()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        Client client;
        client.server().route("POST", typificationsPath, Reply::json(status, body));
        Step step;
        UnmetCard card(client.pbx(), context(), step.hooks());
        card.open(QStringLiteral("agenda_closed"), QStringLiteral("pide control"));
        card.registerDemand();
        QTRY_VERIFY(!step.busy);
        QCOMPARE(step.error, message);
        QCOMPARE(step.busyWrites, (QList<bool>{true, false}));
        QVERIFY(step.logged.isEmpty());
        // The card stays with the agent's reason and notes.
        QVERIFY(card.isOpen());
        QCOMPARE(card.reason(), "agenda_closed");
        QCOMPARE(card.notes(), "pide control");
        QCOMPARE(card.registerButton()->text(), "Registrar demanda insatisfecha");
        // Enabled after each of these refusals, so the agent can press again with reason and notes
        // intact.
        QVERIFY(card.registerButton()->isEnabled());
    }

    // ---- Through the step

    void stepOpensUnmetDemandForANewBooking()
    {
        StepFixture f(false);
        QVERIFY(f.loaded());
        UnmetCard *card = f.view->unmetCard();
        QVERIFY(card->isHidden());
        QVERIFY(f.view->waitlistCard()->isHidden());
        // The step picks the card by its mode: the same call opens unmet demand for a new booking
        // and the waiting list while rescheduling.
        f.view->noSlot(QStringLiteral("no_agenda"));
        QVERIFY(f.settle());
        QCOMPARE(f.view->unmet(), std::optional<QString>("no_agenda"));
        QCOMPARE(f.view->unmetNotes(), "control de crecimiento");
        QVERIFY(!f.view->waiting());
        QVERIFY(card->isVisible());
        QVERIFY(f.view->waitlistCard()->isHidden());
        QVERIFY(f.belowTheCalendar(card));
        // The month has a free slot: it must be offered first.
        QCOMPARE(card->titleText(), "Registrar demanda insatisfecha · Pediatría");
        QVERIFY(card->warning());
        QCOMPARE(card->warning()->title(), "Hay 1 cupos libres en este mes");
        QVERIFY(!card->registerButton()->isEnabled());
        card->reasonMenu()->choose(QStringLiteral("dates_declined"));
        // The choice made inside the card is written back to the step, so the two agree on the
        // reason and a redraw doesn't restore "no_agenda".
        QCOMPARE(f.view->unmet(), std::optional<QString>("dates_declined"));
        QVERIFY(card->registerButton()->isEnabled());

        // A refusal lands in the step's error line; a second try registers and hands over.
        f.client.server().route(
            "POST", typificationsPath, Reply::json(409, QByteArray(R"({"error":"Ya hay una demanda abierta."})")));
        card->registerButton()->click();
        QVERIFY(f.view->busy());
        // The busy flag changes at once, but the step's own button follows on the next redraw,
        // hence the settling before it is read.
        QVERIFY(f.settle());
        QVERIFY(!f.view->primaryEnabled());
        QTRY_VERIFY(!f.view->busy());
        QVERIFY(f.settle());
        QCOMPARE(f.view->error(), "Ya hay una demanda abierta.");
        QVERIFY(f.view->errorLine()->isVisible());
        QCOMPARE(f.view->errorLine()->text(), "Ya hay una demanda abierta.");
        QVERIFY(f.logged.isEmpty());
        f.client.server().route("POST", typificationsPath, Reply::json(201, QByteArray(R"({"id":"t-1","asks":2})")));
        card->registerDemand();
        QCOMPARE(f.view->error(), QString());
        QTRY_COMPARE(f.logged.size(), 1);
        QCOMPARE(f.logged.first().detail, "Pediatría · en lista de espera · ha pedido 2 veces");
        // The last body is the second try's; the first belongs to the refused one. The end day
        // isn't compared because this fixture leaves the card on the real clock.
        const QJsonObject sent = f.client.bodies(typificationsPath).last();
        QCOMPARE(sent.value("dateFrom").toString(), "2025-06-14");
        QCOMPARE(sent.value("specialtyId").toString(), "esp-7");
        QCOMPARE(sent.value("unmetReason").toString(), "dates_declined");
        QCOMPARE(sent.value("notes").toString(), "control de crecimiento");
        QCOMPARE(sent.value("callId").toString(), "call-9");
        // The free slot is with doc-2, but no doctor was chosen in the step, so none is sent.
        QVERIFY(!sent.contains("doctorId"));
    }

    void stepOpensTheWaitingListWhileRescheduling()
    {
        StepFixture f(true);
        QVERIFY(f.loaded());
        // The reason has no use in reschedule mode: the waiting list opens and unmet() stays
        // empty.
        f.view->noSlot(QStringLiteral("dates_declined"));
        QVERIFY(f.settle());
        WaitlistCard *card = f.view->waitlistCard();
        QVERIFY(f.view->waiting());
        QVERIFY(!f.view->unmet());
        QVERIFY(card->isVisible());
        QVERIFY(f.view->unmetCard()->isHidden());
        QVERIFY(f.belowTheCalendar(card));
        QCOMPARE(card->titleText(), "Lista de espera · Pediatría");
        f.client.server().route("POST", priorityPath, Reply::json(201, QByteArray("{}")));
        card->setNote(QStringLiteral("solo tardes"));
        card->addButton()->click();
        QVERIFY(f.view->busy());
        QTRY_VERIFY(card->saved());
        QVERIFY(f.settle());
        QVERIFY(!f.view->busy());
        QCOMPARE(f.view->error(), QString());
        QVERIFY(f.view->waiting());
        QVERIFY(f.logged.isEmpty());
        // Through the step the empty doctor and site are still sent as "", and the range is today
        // to the end of the month on display, 14 to 30 June.
        const QJsonObject expected{{"patientId", "pa-1"}, {"specialtyId", "esp-7"}, {"doctorId", ""}, {"siteId", ""},
            {"dateFrom", "2025-06-14"}, {"dateTo", "2025-06-30"}, {"note", "solo tardes"}, {"callId", "call-9"},
            {"callerPhone", "3001234567"}};
        QCOMPARE(f.client.bodies(priorityPath), QList<QJsonObject>{expected});
        // Opening it again keeps it as it was.
        f.view->noSlot(QStringLiteral("no_agenda"));
        // A second noSlot() must not reset a saved card, or the agent could enter the same patient
        // again.
        QVERIFY(card->saved());
        QVERIFY(!f.view->unmet());
    }

    // The controls that open a card sit under the calendar; the card opens into view.
    void openedCardComesIntoView_data()
    {
        QTest::addColumn<bool>("moving");
        QTest::newRow("unmet demand") << false;
        QTest::newRow("waiting list") << true;
    }
    void openedCardComesIntoView()
    {
        QFETCH(bool, moving);
        StepFixture f(moving);
        QScrollArea area;
        area.setWidgetResizable(true);
        area.resize(900, 420);
        // The scroll area takes ownership in setWidget(), so the fixture has to let go first or
        // the view would be deleted twice. The fixture's own pointer is null from here on, which
        // is why loaded() isn't used. The area is declared after the fixture and so deletes the
        // view while the client still exists.
        SlotStepView *view = f.view.release();
        area.setWidget(view);
        area.show();
        QVERIFY(QTest::qWaitFor([view] { return view->index().has_value(); }));
        QVERIFY(f.settle());
        // Nothing has scrolled yet, so a position above 0 later on can only come from opening the
        // card.
        QCOMPARE(area.verticalScrollBar()->value(), 0);
        view->noSlot(QStringLiteral("dates_declined"));
        QWidget *card = moving ? static_cast<QWidget *>(view->waitlistCard()) : view->unmetCard();
        // Scrolling waits until the opened card has been laid out, so the test polls instead of
        // reading the value at once.
        QTRY_VERIFY(area.verticalScrollBar()->value() > 0);
        // In the viewport's coordinates, so that contains() means the whole card is on screen, not
        // just its top edge.
        const QRect shown(card->mapTo(area.viewport(), QPoint(0, 0)), card->size());
        QVERIFY2(area.viewport()->rect().contains(shown),
            qPrintable(QStringLiteral("card at %1..%2 of %3")
                           .arg(shown.top())
                           .arg(shown.bottom())
                           .arg(area.viewport()->height())));
    }

    // While a booking is on its way the cards' buttons hold, and the other way round.
    void stepSharesItsBusyFlag()
    {
        StepFixture f(false);
        QVERIFY(f.loaded());
        // The month has one free slot, so with another reason the card would be blocked and
        // registerDemand() below would send nothing.
        f.view->noSlot(QStringLiteral("dates_declined"));
        f.client.server().route("POST", typificationsPath,
            Reply::json(201, QByteArray(R"({"id":"t-1"})")).after(std::chrono::milliseconds(200)));
        // The day comes first, then the slot on it. With both picked the step's button is enabled,
        // so its later locking can be put down to the card's request.
        f.view->pickDay(QStringLiteral("2025-06-20"));
        f.view->pickHour(QStringLiteral("s-1"));
        QVERIFY(f.settle());
        QVERIFY(f.view->primaryEnabled());
        f.view->unmetCard()->registerDemand();
        QVERIFY(f.settle());
        QVERIFY(!f.view->primaryEnabled());
        // Called directly while the card's request is out; the step has to refuse it in the
        // method, as its button is already disabled.
        f.view->bookPicked();
        // Waiting for the card's answer, some 200 ms, also gives a wrongly sent booking time to
        // reach the server before its absence is checked.
        QTRY_COMPARE(f.logged.size(), 1);
        QVERIFY(f.client.server().requests("POST", "/api/appointments/bookings").isEmpty());
    }

    // The step goes (the agent went back, the call ended) while a card's request is out: the late answer
    // reaches nobody.
    void lateAnswersAfterTheCardIsGone()
    {
        Client client;
        client.server().route(
            "POST", priorityPath, Reply::json(201, QByteArray("{}")).after(std::chrono::milliseconds(100)));
        client.server().route("POST", typificationsPath,
            Reply::json(201, QByteArray(R"({"id":"t-1"})")).after(std::chrono::milliseconds(100)));
        Step step;
        // The two cards share the Step's hooks but not a context that reports it busy, so neither
        // holds the other back and both requests go out.
        auto waitlist = std::make_unique<WaitlistCard>(client.pbx(), context(), step.hooks());
        auto unmet = std::make_unique<UnmetCard>(client.pbx(), context(), step.hooks());
        waitlist->open();
        unmet->open(QStringLiteral("no_agenda"), QString());
        waitlist->add();
        unmet->registerDemand();
        // Both requests must have arrived before the cards go; otherwise there would be no late
        // answer to test.
        QVERIFY(client.server().waitForRequests(2));
        waitlist.reset();
        unmet.reset();
        // Outlasts the 100 ms delay of both replies, so their answers have come in by the time the
        // Step is checked.
        QTest::qWait(300);
        // Two rises and no fall: a destroyed card doesn't write the flag again, so whoever removes
        // a card during a request can't count on it to lower the flag.
        QCOMPARE(step.busyWrites, (QList<bool>{true, true}));
        QVERIFY(step.logged.isEmpty());
    }

    // The hand-over takes the card away at once, as the wizard does when it leaves the step.
    void handOverMayDestroyTheCard()
    {
        Client client;
        client.server().route("POST", typificationsPath, Reply::json(201, QByteArray(R"({"id":"t-1"})")));
        Step step;
        std::unique_ptr<UnmetCard> card;
        SlotNoMatchHooks hooks = step.hooks();
        // Captures the pointer by reference, since the card doesn't exist yet when the hook is
        // made. The card is then destroyed inside its own call, so after onLogged it may not touch
        // its members without checking that it still exists.
        hooks.onLogged = [&](const WizLogged &record) {
            // Copied before the card goes, because the record is a reference that may not outlive
            // it.
            step.logged << record;
            card.reset();
        };
        card = std::make_unique<UnmetCard>(client.pbx(), context(), hooks);
        card->open(QStringLiteral("no_agenda"), QString());
        card->registerDemand();
        QTRY_COMPARE(step.logged.size(), 1);
        QVERIFY(!card);
        // The flag isn't lowered here, though a card that survives the hand-over does lower it.
        // The hand-over therefore comes before the flag falls, and that last write has to be
        // skipped once the card is gone.
        QCOMPARE(step.busyWrites, QList<bool>{true});
    }
};

QTEST_MAIN(TestSlotNoMatch)
#include "tst_slotnomatch.moc"
