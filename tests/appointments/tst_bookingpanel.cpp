// The booking detail panel against the stand-in platform: loading, what it shows, each action's request and
// version, the refusal of a moved version, the SMS request, and answers for a booking no longer shown.

#include "appointmentsfixture.h"

#include "app/frametimer.h"
#include "app/pbxtheme.h"
#include "app/picturetransition.h"
#include "appointments/bookingdetailpanel.h"
#include "support/motioncount.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>

using namespace tarnel;
using namespace appointmentstest;
using tarnel::testing::awaitTask;
using tarnel::testing::startTask;

namespace {

// Runs the real detail panel against a local server and checks what it shows and what it sends. A
// test prepares the rig's booking and routes, opens the panel, waits for the file to arrive, then
// presses buttons and reads the server's request log, the panel's texts and the rig's counters.
// The wait matters because the action buttons depend on the loaded file. Tests that count or
// inspect motion also wait until earlier transitions have ended, since the count of running
// transitions and the reduce motion setting are shared by the whole process.
const QString filePath = QStringLiteral("/api/appointments/bookings/b1");

// Holds the state the server answers with, the panel, and counters for its two callbacks. The
// route and the callbacks capture this, so a rig must stay where it was built and must not be
// copied or moved.
struct PanelRig {
    Office office{everything};
    QJsonObject booking = bookingJson("b1");
    QJsonArray events{eventJson("booked")};
    QJsonArray reminders;
    int changed = 0;
    int closed = 0;
    // Declared last so that it is destroyed first, while the office it talks to and the counters
    // its callbacks write still exist.
    std::unique_ptr<BookingDetailPanel> panel;

    // The default start lies a day before the clock set in open(), so by default the booking has
    // already started.
    explicit PanelRig(const QString &status = QStringLiteral("scheduled"),
        const QString &startsAt = QStringLiteral("2025-03-20T14:00:00Z"))
    {
        booking = bookingJson("b1", status, startsAt);
        // The answer is built anew for each request from the rig's fields. A test can change them
        // at any time and the next load returns the new state.
        office.server.route("GET", filePath,
            [this](const Request &) { return Reply::json(200, bytes(fileJson(booking, events, reminders))); });
    }

    void open(const QString &id = QStringLiteral("b1"))
    {
        panel = std::make_unique<BookingDetailPanel>(
            office.pbx(), id, [this] { ++closed; }, [this] { ++changed; });
        // Set before control returns to the event loop, hence before the file can be shown. Now is
        // 21 March 2025, 15:00 UTC in all these tests, and which buttons appear depends on it.
        panel->setClock([] { return QDateTime(QDate(2025, 3, 21), QTime(15, 0), Qt::UTC); });
        panel->resize(420, 700);
        panel->show();
    }

    // Counts the loads so far: 1 after opening, 2 once a change or a conflict has made the panel
    // reload.
    int fileLoads(const QString &path = filePath) const { return int(office.server.requests("GET", path).size()); }
};

} // namespace

class BookingPanelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loadsAndShows();
    void failedFirstLoad();
    void encodesTheId();
    void shownSections();
    void changes_data();
    void changes();
    void cancellationFormMoves_data();
    void cancellationFormMoves();
    void actionErrorFadesIn_data();
    void actionErrorFadesIn();
    void failedCancellationKeepsForm();
    void reasonFieldGrows_data();
    void reasonFieldGrows();
    void conflictReloads_data();
    void conflictReloads();
    void sms();
    void busyDisablesButtons();
    void staleAnswersDropped();
    void closeButton();
};

void BookingPanelTest::loadsAndShows()
{
    PanelRig rig;
    // Replaces the rig's own route. The delay of 100 ms keeps the loading state in place long
    // enough to be checked.
    rig.office.server.route("GET", filePath, [&rig](const Request &) {
        return Reply::json(200, bytes(fileJson(rig.booking, rig.events))).after(std::chrono::milliseconds(100));
    });
    rig.open();
    // Until a file is there the title is the general "Cita" and the status is empty.
    QCOMPARE(rig.panel->titleText(), QStringLiteral("Cita"));
    QCOMPARE(rig.panel->statusText(), QString());
    QVERIFY(rig.panel->showsLoading());
    QTRY_VERIFY(rig.panel->file());
    QCOMPARE(rig.panel->titleText(), QStringLiteral("Lucía Gómez"));
    QCOMPARE(rig.panel->statusText(), QStringLiteral("Agendada"));
    QVERIFY(!rig.panel->showsLoading());

    // A failed reload keeps the file and shows the error.
    rig.office.server.route("GET", filePath, Reply::json(500, QByteArray(R"({"error":"Sin servicio."})")));
    // The task is awaited to its end, so the checks after it need no retrying.
    awaitTask(rig.panel->load());
    QVERIFY(rig.panel->file());
    QCOMPARE(rig.panel->error(), QStringLiteral("Sin servicio."));
    QCOMPARE(rig.panel->titleText(), QStringLiteral("Lucía Gómez"));
}

void BookingPanelTest::failedFirstLoad()
{
    PanelRig rig;
    rig.office.server.route("GET", filePath, Reply::json(404, QByteArray(R"({"error":"La cita no existe."})")));
    rig.open();
    // No file will ever arrive here, so the error is what the test waits for. Loading must end as
    // well, or the panel would keep showing it beside the message.
    QTRY_VERIFY(!rig.panel->error().isEmpty());
    QCOMPARE(rig.panel->error(), QStringLiteral("La cita no existe."));
    QCOMPARE(rig.panel->titleText(), QStringLiteral("Cita"));
    QVERIFY(!rig.panel->showsLoading());
    QVERIFY(!rig.panel->file());
}

void BookingPanelTest::encodesTheId()
{
    PanelRig rig;
    rig.open(QStringLiteral("b 1/../x"));
    // No route is set for this id; only the request line the server received matters.
    QVERIFY(rig.office.server.waitForRequests(1));
    // The client's URL layer writes "%2E" back as "."; the slashes stay encoded, so no segment is added.
    QCOMPARE(rig.office.server.requests().first().target, QByteArray("/api/appointments/bookings/b%201%2F..%2Fx"));
}

void BookingPanelTest::shownSections()
{
    PanelRig rig(QStringLiteral("confirmed"));
    // Replaced before open(), so the first load already carries both events.
    rig.events = {eventJson("booked"), eventJson("confirmed", "Paciente", bookingtext::fromSMSLink)};
    rig.open();
    QTRY_VERIFY(rig.panel->file());
    QCOMPARE(rig.panel->bannerText(), std::optional<QString>("Confirmada por el paciente por SMS"));
    QCOMPARE(rig.panel->factRows().size(), 6);
    QCOMPARE(rig.panel->reminderLines().size(), 0);
    QVERIFY(rig.panel->smsButton());
    QCOMPARE(rig.panel->historyLines().at(1).first, QStringLiteral("El paciente confirmó por SMS"));
    // A connector joins an entry to the one after it: with two events the first has one and the
    // last has none.
    QCOMPARE(rig.panel->historyConnectors(), (QList<bool>{true, false}));
    QCOMPARE(rig.panel->actionTitles(), (QStringList{"Asistió", "No asistió", "Cancelar"}));
    QVERIFY(rig.panel->showsHint());
}

void BookingPanelTest::changes_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<QString>("notice");
    // Every body carries version 7, the one in the loaded file, so the platform can tell whether
    // the booking has moved since.
    QTest::newRow("confirm") << "Confirmar"
                             << "confirm" << QJsonObject{{"version", 7}} << "Cita confirmada.";
    // Attended and no show share the "status" endpoint and differ only in the value sent.
    QTest::newRow("attended") << "Asistió"
                              << "status" << QJsonObject{{"version", 7}, {"status", "attended"}}
                              << "Marcada como asistida.";
    QTest::newRow("no show") << "No asistió"
                             << "status" << QJsonObject{{"version", 7}, {"status", "no_show"}}
                             << "Marcada como inasistencia.";
    // This button belongs to the cancellation form, so the test has to open the form first. A
    // reason left blank is sent as an empty string.
    QTest::newRow("cancel") << "Cancelar la cita"
                            << "cancel" << QJsonObject{{"version", 7}, {"reason", ""}}
                            << "Cita cancelada, cupo liberado.";
}

void BookingPanelTest::changes()
{
    QFETCH(QString, button);
    QFETCH(QString, action);
    QFETCH(QJsonObject, body);
    QFETCH(QString, notice);
    // Started and scheduled: every button is offered to a manager.
    PanelRig rig(QStringLiteral("scheduled"), QStringLiteral("2025-03-20T14:00:00Z"));
    const QString path = filePath + QLatin1Char('/') + action;
    rig.office.server.route("POST", path, [&rig](const Request &) {
        // The server turns the booking into a confirmed one whichever button was pressed. After
        // "Asistió" the panel must therefore still read "Confirmada", which shows that it displays
        // the reloaded file and not a guess from the button.
        rig.booking.insert("status", "confirmed");
        rig.booking.insert("version", 8);
        return Reply::json(200, bytes(rig.booking));
    });
    rig.open();
    QTRY_VERIFY(rig.panel->file());
    // Motion has to be on here, because the transitions are counted below.
    PBXTheme::setReduceMotion(false);
    QVERIFY(QTest::qWaitForWindowExposed(rig.panel.get()));
    // The first file's own fade must be over before the counters are attached, or it could be
    // counted as part of the change.
    QTRY_COMPARE(PictureTransition::running(), 0);
    auto *noticeLine = rig.panel->findChild<QWidget *>(QStringLiteral("noticeLine"));
    QVERIFY(noticeLine);
    // Over the body: the notice, and the actions' forms that leave (the row for the cancellation form, then the form).
    tarnel::testing::MotionCount noticeMotions;
    noticeMotions.watch(noticeLine->parentWidget());
    // The file's body moves when the file comes back after the change.
    tarnel::testing::MotionCount bodyMotions;
    bodyMotions.watch(noticeLine->parentWidget()->parentWidget());
    // Taken before the click, because a successful change must give the agenda a new version.
    const QUuid agenda = rig.office.pbx().agendaVersion();
    if (button == u"Cancelar la cita") {
        rig.panel->button("Cancelar")->click();
        QVERIFY(rig.panel->isCancelling());
    }
    QAbstractButton *pressed = rig.panel->button(button);
    QVERIFY(pressed);
    pressed->click();
    // The panel is busy as soon as the click returns, before any answer, so the wait below cannot
    // pass too early.
    QVERIFY(rig.panel->isBusy());
    QTRY_VERIFY(!rig.panel->isBusy());
    const QList<Request> sent = rig.office.server.requests("POST", path);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().json(), body);
    QCOMPARE(rig.panel->notice(), notice);
    QCOMPARE(rig.panel->error(), QString());
    // One load from opening and one after the change.
    QCOMPARE(rig.fileLoads(), 2);
    QCOMPARE(rig.changed, 1);
    QVERIFY(rig.office.pbx().agendaVersion() != agenda);
    QVERIFY(!rig.panel->isCancelling());
    QCOMPARE(rig.panel->reason(), QString());
    // What is shown is the platform's file now.
    QCOMPARE(rig.panel->file()->booking.version, 8);
    QCOMPARE(rig.panel->statusText(), QStringLiteral("Confirmada"));
    // The notice faded in, once, and nothing of the motion is left.
    QCOMPARE(noticeMotions.count(), button == u"Cancelar la cita" ? 3 : 1);
    QCOMPARE(bodyMotions.count(), 1);
    QTRY_COMPARE(PictureTransition::running(), 0);
    QVERIFY(noticeLine->isVisible());
    // An ended transition must take its effect off the widget and let the shared frame timer stop,
    // otherwise work would go on while nothing moves.
    QCOMPARE(noticeLine->graphicsEffect(), nullptr);
    QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
}

void BookingPanelTest::cancellationFormMoves_data()
{
    QTest::addColumn<bool>("reduceMotion");
    QTest::newRow("animated") << false;
    QTest::newRow("reduce motion") << true;
}

// The first file fades in. The cancellation form comes in fading and sliding down from the top edge and leaves the
// same way, over the place it held. Under reduce motion all of it comes and goes at once; at rest nothing of the
// motion is left.
void BookingPanelTest::cancellationFormMoves()
{
    QFETCH(bool, reduceMotion);
    PBXTheme::setReduceMotion(reduceMotion);
    // A failing check returns from the slot at once, so the guard is what restores the
    // process-wide setting for the next test.
    const auto restore = qScopeGuard([] { PBXTheme::setReduceMotion(false); });
    PanelRig rig;
    // The delay leaves time to expose the window and attach the counter before the file arrives.
    // The check that there is no file yet confirms it.
    rig.office.server.route("GET", filePath, [&rig](const Request &) {
        return Reply::json(200, bytes(fileJson(rig.booking, rig.events))).after(std::chrono::milliseconds(200));
    });
    rig.open();
    QVERIFY(QTest::qWaitForWindowExposed(rig.panel.get()));
    QVERIFY(!rig.panel->file());
    auto *noticeLine = rig.panel->findChild<QWidget *>(QStringLiteral("noticeLine"));
    tarnel::testing::MotionCount fileMotions;
    fileMotions.watch(noticeLine->parentWidget()->parentWidget());
    QTRY_VERIFY(rig.panel->file());
    QCOMPARE(fileMotions.count(), reduceMotion ? 0 : 1);
    QTRY_COMPARE(PictureTransition::running(), 0);

    // The form's place opens from the buttons' height, so what stands below follows the spring.
    const int buttonsHeight = rig.panel->button("Cancelar")->parentWidget()->parentWidget()->height();
    rig.panel->button("Cancelar")->click();
    QVERIFY(rig.panel->reasonField());
    QWidget *form = rig.panel->reasonField()->parentWidget();
    // Gives null when no transition runs on the form, which is the expected result under reduce
    // motion.
    const PictureTransition *entering = PictureTransition::of(form);
    QCOMPARE(entering != nullptr, !reduceMotion);
    if (entering) {
        QCOMPARE(entering->kind(), PictureTransition::Kind::topEdge);
        // The form starts at the height of the buttons it replaces and is taller only at rest, so
        // the content below moves gradually instead of jumping.
        QCOMPARE(form->height(), buttonsHeight);
    }
    QTRY_COMPARE(PictureTransition::running(), 0);
    QCOMPARE(form->graphicsEffect(), nullptr);
    QVERIFY(rig.panel->reasonField()->isVisible());
    QVERIFY(form->height() > buttonsHeight);

    // Becomes null when the widget is deleted, which lets the test see at the end that the old
    // form is really gone.
    const QPointer<QWidget> leaving = form;
    const int formHeight = form->height();
    rig.panel->button("Volver")->click();
    // The field is given up at once, even while the form's picture is still leaving.
    QVERIFY(!rig.panel->reasonField());
    // The panel's children are searched by kind, since the buttons coming back may bring
    // transitions of their own.
    const QList<PictureTransition *> pictures = rig.panel->findChildren<PictureTransition *>();
    const bool formLeaves = std::any_of(pictures.begin(), pictures.end(),
        [](const PictureTransition *picture) { return picture->kind() == PictureTransition::Kind::topEdge; });
    QCOMPARE(formLeaves, !reduceMotion);
    // The reverse of the opening: the returning buttons start in a place as high as the form was.
    if (!reduceMotion)
        QCOMPARE(rig.panel->button("Cancelar")->parentWidget()->parentWidget()->height(), formHeight);
    QTRY_COMPARE(PictureTransition::running(), 0);
    // Objects released with deleteLater go only when such events are delivered. Under reduce
    // motion the wait above can pass without running the event loop, so they are delivered here
    // explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!leaving);
    QVERIFY(rig.panel->findChildren<PictureTransition *>().isEmpty());
    QVERIFY(rig.panel->button("Cancelar")->isVisible());
    QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
}

void BookingPanelTest::actionErrorFadesIn_data()
{
    QTest::addColumn<bool>("reduceMotion");
    QTest::newRow("animated") << false;
    QTest::newRow("reduce motion") << true;
}

// A refused action's message comes in with the default motion, at once under reduce motion.
void BookingPanelTest::actionErrorFadesIn()
{
    QFETCH(bool, reduceMotion);
    PanelRig rig;
    rig.office.server.route("POST", filePath + "/confirm", Reply::json(500, QByteArray(R"({"error":"No se pudo."})")));
    rig.open();
    QTRY_VERIFY(rig.panel->file());
    QVERIFY(QTest::qWaitForWindowExposed(rig.panel.get()));
    QTRY_COMPARE(PictureTransition::running(), 0);
    // Switched only after the first file has settled, so that the setting affects the error
    // message alone.
    PBXTheme::setReduceMotion(reduceMotion);
    const auto restore = qScopeGuard([] { PBXTheme::setReduceMotion(false); });
    rig.panel->button("Confirmar")->click();
    QTRY_VERIFY(!rig.panel->isBusy());
    QLabel *line = nullptr;
    // The message's label is looked up by its text.
    for (QLabel *label : rig.panel->findChildren<QLabel *>())
        if (label->text() == u"No se pudo.")
            line = label;
    QVERIFY(line);
    // Checked right after the busy state ends. The transition exists only while it runs, so
    // waiting first would make the animated row fail.
    QCOMPARE(PictureTransition::of(line) != nullptr, !reduceMotion);
    QTRY_COMPARE(PictureTransition::running(), 0);
    QVERIFY(line->isVisible());
    QCOMPARE(line->graphicsEffect(), nullptr);
}

// The reason field is two lines high while short and grows with its text up to four lines, then scrolls.
void BookingPanelTest::reasonFieldGrows_data()
{
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("lines");
    QTest::newRow("empty") << QString() << 2;
    QTest::newRow("one line") << QStringLiteral("Viaja") << 2;
    QTest::newRow("three lines") << QStringLiteral("Viaja\nfuera\ndel país") << 3;
    // Six lines are held at the upper limit of 4, just as the empty and the one-line text are
    // raised to the lower limit of 2.
    QTest::newRow("six lines") << QStringLiteral("1\n2\n3\n4\n5\n6") << 4;
}

void BookingPanelTest::reasonFieldGrows()
{
    QFETCH(QString, reason);
    QFETCH(int, lines);
    PanelRig rig;
    rig.open();
    QTRY_VERIFY(rig.panel->file());
    rig.panel->button("Cancelar")->click();
    QTRY_COMPARE(PictureTransition::running(), 0);
    QPlainTextEdit *field = rig.panel->reasonField();
    QVERIFY(field);
    field->setPlainText(reason);
    // Text lines times the font's line spacing plus a fixed 14. With a spacing of 16, three lines
    // give 3 × 16 + 14 = 62.
    const int height = lines * field->fontMetrics().lineSpacing() + 14;
    // Equal minimum and maximum fix the height, so the layout can neither stretch nor squeeze the
    // field.
    QCOMPARE(field->minimumHeight(), height);
    QCOMPARE(field->maximumHeight(), height);
}

void BookingPanelTest::failedCancellationKeepsForm()
{
    PanelRig rig;
    // Answers 500, which is a plain failure and not a conflict. The panel must then keep
    // everything the user entered and must not reload.
    rig.office.server.route("POST", filePath + "/cancel", Reply::json(500, QByteArray(R"({"error":"No se pudo."})")));
    rig.open();
    QTRY_VERIFY(rig.panel->file());
    rig.panel->button("Cancelar")->click();
    rig.panel->reasonField()->setPlainText(QStringLiteral("Viaja\nfuera"));
    rig.panel->button("Cancelar la cita")->click();
    QTRY_VERIFY(!rig.panel->isBusy());
    // The line break typed in the field reaches the platform unchanged.
    QCOMPARE(rig.office.server.requests("POST", filePath + "/cancel").first().json().value("reason").toString(),
        QStringLiteral("Viaja\nfuera"));
    QCOMPARE(rig.panel->error(), QStringLiteral("No se pudo."));
    QCOMPARE(rig.panel->notice(), QString());
    QVERIFY(rig.panel->isCancelling());
    QCOMPARE(rig.panel->reason(), QStringLiteral("Viaja\nfuera"));
    // Still only the load from opening, and the page is not told of any change.
    QCOMPARE(rig.fileLoads(), 1);
    QCOMPARE(rig.changed, 0);
    // Going back closes the form but does not discard the reason, which fills the field again when
    // the form is reopened.
    rig.panel->button("Volver")->click();
    QVERIFY(!rig.panel->isCancelling());
    rig.panel->button("Cancelar")->click();
    QCOMPARE(rig.panel->reasonField()->toPlainText(), QStringLiteral("Viaja\nfuera"));
}

// A refused change reloads the booking; the message says it moved only when its version did, and shows the
// platform's own text for any other conflict.
void BookingPanelTest::conflictReloads_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("moved");
    QTest::addColumn<QString>("error");
    // Two actions with two outcomes each give four rows. When the version moved, the panel's own
    // text is expected in place of the server's.
    for (const char *action : {"confirm", "cancel"}) {
        QTest::addRow("%s, version moved", action)
            << QString::fromLatin1(action) << true << bookingactions::versionMoved;
        QTest::addRow("%s, another conflict", action)
            << QString::fromLatin1(action) << false << QStringLiteral("El médico ya tiene otra cita a esa hora.");
    }
}

void BookingPanelTest::conflictReloads()
{
    QFETCH(QString, action);
    QFETCH(bool, moved);
    QFETCH(QString, error);
    PanelRig rig;
    rig.office.server.route("POST", filePath + "/" + action, [&rig, moved](const Request &) {
        // Both branches answer 409, so the status code cannot tell them apart. The panel has to
        // reload and compare versions: 7 to 9 means the booking moved, 7 to 7 means another
        // conflict.
        if (!moved)
            return Reply::json(409, QByteArray(R"({"error":"El médico ya tiene otra cita a esa hora."})"));
        // Someone else cancelled it meanwhile.
        rig.booking.insert("status", "cancelled");
        rig.booking.insert("version", 9);
        return Reply::json(409, QByteArray(R"({"error":"La versión cambió."})"));
    });
    rig.open();
    QTRY_VERIFY(rig.panel->file());
    const bool cancelling = action == u"cancel";
    if (cancelling) {
        rig.panel->button("Cancelar")->click();
        rig.panel->reasonField()->setPlainText(QStringLiteral("Viaja"));
        rig.panel->button("Cancelar la cita")->click();
    } else {
        rig.panel->button("Confirmar")->click();
    }
    QTRY_VERIFY(!rig.panel->isBusy());
    // The request carries the version the panel was showing, not the newer one.
    QCOMPARE(rig.office.server.requests("POST", filePath + "/" + action).first().json().value("version").toInt(), 7);
    // The file is loaded again in both cases, since only the reload reveals whether the version
    // moved.
    QCOMPARE(rig.fileLoads(), 2);
    QCOMPARE(rig.panel->error(), error);
    QCOMPARE(rig.panel->notice(), QString());
    QCOMPARE(rig.panel->file()->booking.version, moved ? 9 : 7);
    // A booking cancelled meanwhile offers nothing more, not even its cancellation form; one still open keeps the
    // form and the reason typed.
    QCOMPARE(rig.panel->isCancelling(), cancelling && !moved);
    QCOMPARE(rig.panel->actionTitles().isEmpty(), moved);
    if (cancelling && !moved)
        QCOMPARE(rig.panel->reasonField()->toPlainText(), QStringLiteral("Viaja"));
    // The page's list is told only when the booking really changed, so its row shows what the panel shows.
    QCOMPARE(rig.changed, moved ? 1 : 0);
}

void BookingPanelTest::sms()
{
    // Starts on the 25th, after the panel's clock, so confirming is offered and recording
    // attendance is not.
    PanelRig rig(QStringLiteral("scheduled"), QStringLiteral("2025-03-25T14:00:00Z"));
    // This answer is fixed when the route is set, and the rig's booking is left alone, so the
    // booking stays scheduled after the confirmation.
    rig.office.server.route("POST", filePath + "/confirm", Reply::json(200, bytes(rig.booking)));
    rig.office.server.route("POST", filePath + "/sms", [&rig](const Request &) {
        // Stored in the rig as well as returned, so that a later load of the file would show the
        // same reminder.
        rig.reminders
            = {QJsonObject{{"kind", "confirmation"}, {"dueAt", "2025-03-19T14:00:00Z"}, {"status", "pending"}}};
        return Reply::json(200, bytes(QJsonObject{{"reminders", rig.reminders}}));
    });
    rig.open();
    QTRY_VERIFY(rig.panel->file());
    QCOMPARE(rig.panel->actionTitles(), (QStringList{"Confirmar", "Cancelar"}));
    rig.panel->button("Confirmar")->click();
    QTRY_VERIFY(!rig.panel->isBusy());
    QCOMPARE(rig.panel->notice(), QStringLiteral("Cita confirmada."));
    // Read only after the confirmation, which changes the agenda version itself. The SMS request
    // must leave it as it is.
    const QUuid agenda = rig.office.pbx().agendaVersion();
    rig.panel->smsButton()->click();
    // The SMS does not clear the earlier notice when it starts.
    QCOMPARE(rig.panel->notice(), QStringLiteral("Cita confirmada."));
    QTRY_VERIFY(!rig.panel->isBusy());
    // Unlike the changes, the SMS request sends no version, only an empty object.
    QCOMPARE(rig.office.server.requests("POST", filePath + "/sms").first().body, QByteArray("{}"));
    QCOMPARE(rig.panel->notice(), bookingactions::smsNotice);
    QCOMPARE(rig.panel->reminderLines().size(), 1);
    QCOMPARE(rig.panel->reminderLines().first().first, QStringLiteral("Confirmación: Programado"));
    QCOMPARE(rig.office.pbx().agendaVersion(), agenda);
    // The single call comes from the confirmation; the SMS request adds none.
    QCOMPARE(rig.changed, 1);
}

void BookingPanelTest::busyDisablesButtons()
{
    PanelRig rig;
    // The 200 ms delay keeps the confirmation open while the other buttons are checked.
    rig.office.server.route(
        "POST", filePath + "/confirm", Reply::json(200, bytes(rig.booking)).after(std::chrono::milliseconds(200)));
    rig.open();
    QTRY_VERIFY(rig.panel->file());
    rig.panel->button("Confirmar")->click();
    QVERIFY(!rig.panel->button("Cancelar")->isEnabled());
    QVERIFY(!rig.panel->smsButton()->isEnabled());
    // One change at a time.
    awaitTask(rig.panel->change(bookingactions::cancellation(QString())));
    QTRY_VERIFY(!rig.panel->isBusy());
    QCOMPARE(rig.office.server.requests("POST", filePath + "/cancel").size(), 0);
    QVERIFY(rig.panel->button("Cancelar")->isEnabled());
}

void BookingPanelTest::staleAnswersDropped()
{
    PanelRig rig;
    const QString otherPath = QStringLiteral("/api/appointments/bookings/b2");
    // The first booking answers 300 ms late, well after the second one, which answers at once.
    rig.office.server.route("GET", filePath, [&rig](const Request &) {
        return Reply::json(200, bytes(fileJson(rig.booking))).after(std::chrono::milliseconds(300));
    });
    QJsonObject other = bookingJson("b2", "confirmed");
    other.insert("patientName", "Pedro Ríos");
    rig.office.server.route("GET", otherPath, Reply::json(200, bytes(fileJson(other))));
    rig.open();
    // Makes sure the request for b1 has reached the server before the panel switches, so that a
    // late answer is really on its way.
    QVERIFY(rig.office.server.waitForRequests(1));
    rig.panel->setBookingId(QStringLiteral("b2"));
    QTRY_COMPARE(rig.panel->titleText(), QStringLiteral("Pedro Ríos"));
    // 400 ms is longer than the 300 ms delay, so the old answer has had time to arrive and must
    // not have replaced the shown patient.
    QTest::qWait(400);
    QCOMPARE(rig.panel->titleText(), QStringLiteral("Pedro Ríos"));

    // A change of b2 answered after the panel moved back to b1 shows nothing.
    rig.office.server.route("GET", filePath, Reply::json(200, bytes(fileJson(rig.booking))));
    rig.office.server.route(
        "POST", otherPath + "/confirm", Reply::json(200, bytes(other)).after(std::chrono::milliseconds(200)));
    // Started without waiting, so the panel can move to the other booking during the 200 ms before
    // the answer.
    auto pending = startTask(rig.panel->change({"Confirmar", "confirm", {}, "Cita confirmada."}));
    rig.panel->setBookingId(QStringLiteral("b1"));
    // The change is followed to its end, because the checks below mean nothing until its answer
    // has been handled.
    QVERIFY(pending.wait());
    QTRY_COMPARE(rig.panel->titleText(), QStringLiteral("Lucía Gómez"));
    QCOMPARE(rig.panel->notice(), QString());
    // The dropped answer must not leave the panel busy, or the buttons of b1 would stay disabled.
    QVERIFY(!rig.panel->isBusy());
}

// The button works while the file is still loading, so the test does not wait for it. The panel
// only reports the click through its callback, exactly once, and the owner decides what closing
// means.
void BookingPanelTest::closeButton()
{
    PanelRig rig;
    rig.open();
    QCOMPARE(rig.panel->closeButton()->accessibleName(), QStringLiteral("Cerrar detalle"));
    rig.panel->closeButton()->click();
    QCOMPARE(rig.closed, 1);
}

QTEST_MAIN(BookingPanelTest)
#include "tst_bookingpanel.moc"
