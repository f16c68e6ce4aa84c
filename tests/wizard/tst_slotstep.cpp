// The slot step against the stand-in platform, with the computer in a zone far from Bogota: the specialty
// preselection and chooser, the doctor menu, the month grid and its navigation, the hours of a day by doctor,
// the existing-bookings warning, the empty month, booking and rescheduling with their refusals, and answers
// of a month, specialty or doctor no longer on screen.

#include "agendafixture.h"
#include "app/frametimer.h"
#include "app/pbxtheme.h"
#include "app/picturetransition.h"
#include "app/plaintext.h"
#include "app/themedlabel.h"
#include "platform/signedinfixture.h"
#include "support/farzone.h"
#include "support/motioncount.h"
#include "support/tooltip.h"
#include "wizard/slotcalendar.h"
#include "wizard/slotstep.h"

#include <QImage>
#include <QJsonDocument>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>

#include <chrono>
#include <memory>

using namespace fixture;
using namespace tarnel;
using namespace agendatest;
using namespace std::chrono_literals;

namespace {

const QString today = QStringLiteral("2025-06-14");

// Two active specialties and one inactive, and four doctors of whom d-4 is inactive. Pediatrics
// therefore counts two doctors, d-1 and d-2, although three list it.
QByteArray catalogJson()
{
    return R"({"specialties":[
        {"id":"esp-ped","name":"Pediatría","slotMinutes":20,"active":true,"version":1},
        {"id":"esp-car","name":"Cardiología","slotMinutes":30,"active":true,"version":1},
        {"id":"esp-der","name":"Dermatología","slotMinutes":20,"active":false,"version":1}],
      "sites":[{"id":"site-1","name":"Sede Norte","address":"Calle 1","active":true,"version":1}],
      "doctors":[
        {"id":"d-1","name":"Dra. Rojas","license":"1","specialtyIds":["esp-ped"],"active":true,"version":1},
        {"id":"d-2","name":"Dr. Acosta","license":"2","specialtyIds":["esp-ped"],"active":true,"version":1},
        {"id":"d-3","name":"Dr. Peña","license":"3","specialtyIds":["esp-car"],"active":true,"version":1},
        {"id":"d-4","name":"Dr. Mora","license":"4","specialtyIds":["esp-ped"],"active":false,"version":1}]})";
}

// June 2025 around "today" (Saturday 14th) and one July slot; times are Bogota's (UTC-5).
QList<QJsonObject> juneSlots()
{
    // For pediatrics from the 14th to the 30th this leaves four free slots: s1, s2 and s3 on the
    // 16th and s9 on the 19th. The 17th mixes two booked slots with three blocked ones, the 18th
    // has four blocked ones, c1 belongs to another specialty and j1 to July.
    const QString blocked = QStringLiteral("blocked");
    const QString open = QStringLiteral("available");
    return {
        slotJson("s0", "2025-06-10T14:00:00Z"), // before today: outside the loaded range
        slotJson("s1", "2025-06-16T14:00:00Z", "d-1", "Dra. Rojas"),
        slotJson("s2", "2025-06-16T13:00:00Z", "d-2", "Dr. Acosta"),
        slotJson("s3", "2025-06-16T15:20:00Z", "d-1", "Dra. Rojas"),
        slotJson("f1", "2025-06-17T14:00:00Z", "d-1", "Dra. Rojas", "esp-ped", open, true),
        slotJson("f2", "2025-06-17T15:00:00Z", "d-1", "Dra. Rojas", "esp-ped", open, true),
        slotJson("f3", "2025-06-17T16:00:00Z", "d-1", "Dra. Rojas", "esp-ped", blocked),
        slotJson("f4", "2025-06-17T17:00:00Z", "d-1", "Dra. Rojas", "esp-ped", blocked),
        slotJson("f5", "2025-06-17T18:00:00Z", "d-1", "Dra. Rojas", "esp-ped", blocked),
        slotJson("x1", "2025-06-18T14:00:00Z", "d-1", "Dra. Rojas", "esp-ped", blocked),
        slotJson("x2", "2025-06-18T15:00:00Z", "d-1", "Dra. Rojas", "esp-ped", blocked),
        slotJson("x3", "2025-06-18T16:00:00Z", "d-1", "Dra. Rojas", "esp-ped", blocked),
        slotJson("x4", "2025-06-18T17:00:00Z", "d-1", "Dra. Rojas", "esp-ped", blocked),
        // 21:00 in Bogota on the 19th: the 20th in UTC and in Tokyo.
        slotJson("s9", "2025-06-20T02:00:00Z", "d-1", "Dra. Rojas"),
        slotJson("c1", "2025-06-16T14:00:00Z", "d-3", "Dr. Peña", "esp-car"),
        slotJson("j1", "2025-07-03T14:00:00Z", "d-1", "Dra. Rojas"),
    };
}

// A booking the patient already has. The default version 3 is what the reschedule test expects to
// see sent, and startsAt is kept as plain text so a test can also pass an unreadable time.
WizBooking held(const QString &id, const QString &specialtyId, const QString &startsAt,
    const QString &status = QStringLiteral("scheduled"), int version = 3)
{
    WizBooking b;
    b.id = id;
    b.patientId = QStringLiteral("pa-1");
    b.doctorName = QStringLiteral("Dr. Ruiz");
    // Any id other than esp-ped gets the cardiology name, an empty id included.
    b.specialty = specialtyId == u"esp-ped" ? QStringLiteral("Pediatría") : QStringLiteral("Cardiología");
    b.specialtyId = specialtyId;
    b.site = QStringLiteral("Norte");
    b.startsAt = startsAt;
    b.status = status;
    b.version = version;
    return b;
}

WizPatient patient()
{
    WizPatient p;
    p.id = QStringLiteral("pa-1");
    p.firstName = QStringLiteral("Ana");
    p.lastName = QStringLiteral("Gómez");
    return p;
}

// Reduces slots to their ids in the order given, so a comparison checks order as well as
// membership.
QStringList ids(const QList<WizSlot> &slots)
{
    QStringList out;
    for (const WizSlot &s : slots)
        out << s.id;
    return out;
}

// A signed-in client with the catalogue and the agenda above, and the step's reports.
struct Rig {
    SignedIn session{member("u1", {"phone.use", "appointments.read", "appointments.book"}),
        capabilities({"appointments"}, {"appointments"})};
    // Built from session.server, so it has to stay declared after session: members are initialised
    // in declaration order.
    Agenda agenda{session.server};
    // Filled by the step's booking callback. An empty list after an attempt means that no success
    // was reported.
    QList<WizBooking> booked;
    int backs = 0;

    Rig()
    {
        agenda.slots = juneSlots();
        session.client->appointmentCatalog.set(
            AppointmentCatalog::fromJson(QJsonDocument::fromJson(catalogJson()).object()));
    }

    PBXClient &client() { return *session.client; }

    // Inputs of a narrow step for a call with no id and no phone. The members are filled by
    // position, so a change in the order of Inputs must be followed here.
    static SlotStepView::Inputs inputs(std::optional<WizBooking> moving = std::nullopt,
        std::optional<QString> preferred = std::nullopt, QList<WizBooking> bookings = {})
    {
        return SlotStepView::Inputs{false, patient(), std::move(bookings), std::move(moving), QString(), QString(),
            std::move(preferred), QStringLiteral("control de crecimiento"), today};
    }

    // The callbacks capture this Rig, so it has to outlive the step and any answer still on its
    // way. Tests declare the Rig before the view, which destroys the view first. The step is sized
    // but not shown.
    std::unique_ptr<SlotStepView> step(SlotStepView::Inputs in = inputs())
    {
        SlotStepView::Callbacks callbacks{
            [this] { ++backs; },
            [this](const WizBooking &b) { booked << b; },
            [](const WizLogged &) {},
        };
        auto view = std::make_unique<SlotStepView>(client(), std::move(in), std::move(callbacks));
        view->resize(900, 700);
        return view;
    }

    // A step on the given specialty, its month loaded.
    std::unique_ptr<SlotStepView> loaded(SlotStepView::Inputs in = inputs(), const QString &specialty = "esp-ped")
    {
        auto view = step(std::move(in));
        // A specialty already preselected from the inputs is not picked again, since picking it
        // would start its load over.
        if (view->specialty() != specialty)
            view->pickSpecialty(specialty);
        if (!QTest::qWaitFor([&view] { return view->index().has_value(); }, 5000))
            return nullptr;
        // Lets the widgets catch up with the new index before the test looks at them.
        QCoreApplication::processEvents();
        return view;
    }
};

} // namespace

// Each test function makes its own Rig, so requests, bookings and delays do not carry over.
// Settings that belong to the whole process, such as reduce motion, have to be put back by the
// test that changes them.
class TestSlotStep : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before the tests, and a failure here keeps them from running. With the computer's zone
    // far from Bogota, code that used local time instead would put slots on other days or hours.
    void initTestCase() { QVERIFY(tarnel::testing::useFarZone()); }

    // Rows cover which source wins. A moved booking decides alone, even when it has no specialty
    // and the call offers one, and the call's choice counts only for a new booking.
    void preselection_data()
    {
        QTest::addColumn<bool>("moving");
        QTest::addColumn<QString>("movingSpecialty");
        QTest::addColumn<QString>("preferred");
        QTest::addColumn<QString>("specialty");
        QTest::newRow("the moved booking's specialty") << true << "esp-car"
                                                       << "esp-ped"
                                                       << "esp-car";
        QTest::newRow("moved booking without one: chooser") << true << ""
                                                            << "esp-ped"
                                                            << "";
        QTest::newRow("the IVR choice") << false << ""
                                        << "esp-ped"
                                        << "esp-ped";
        QTest::newRow("inactive IVR choice still taken") << false << ""
                                                         << "esp-der"
                                                         << "esp-der";
        QTest::newRow("no choice: chooser") << false << ""
                                            << ""
                                            << "";
    }
    void preselection()
    {
        QFETCH(bool, moving);
        QFETCH(QString, movingSpecialty);
        QFETCH(QString, preferred);
        QFETCH(QString, specialty);
        Rig rig;
        std::optional<WizBooking> move;
        if (moving) {
            move = held("b-9", movingSpecialty, "2025-06-05T14:00:00Z");
            // The booking then carries no specialty at all, which is a different value from an
            // empty string.
            if (movingSpecialty.isEmpty())
                move->specialtyId.reset();
        }
        auto view = rig.step(Rig::inputs(move, preferred.isEmpty() ? std::nullopt : std::optional(preferred)));
        QCOMPARE(view->specialty(), specialty);
        QCoreApplication::processEvents();
        QStringList links{"‹ Paciente"};
        // The link to change the specialty needs both a chosen specialty and a new booking. A
        // booking being moved keeps its specialty, so only the link to the patient is offered.
        if (!specialty.isEmpty() && !moving)
            links << "‹ Cambiar especialidad";
        QCOMPARE(view->backLinks(), links);
        if (specialty.isEmpty()) {
            // No request without a specialty.
            QTest::qWait(50);
            QCOMPARE(rig.agenda.slotRequests(), 0);
        } else {
            QTRY_VERIFY(view->index());
            QVERIFY(view->error().isEmpty());
        }
        view->back();
        QCOMPARE(rig.backs, 1);
    }

    // The platform's view of the call arrives after the step: its specialty is taken only while none is chosen
    // for a new booking.
    void preferredArrivesLater()
    {
        Rig rig;
        auto view = rig.step();
        QVERIFY(view->specialty().isEmpty());
        view->setInputs(Rig::inputs(std::nullopt, QStringLiteral("esp-car")));
        QCOMPARE(view->specialty(), "esp-car");
        QTRY_VERIFY(view->index());
        // A second preference changes nothing, because cardiology is already chosen by then.
        view->setInputs(Rig::inputs(std::nullopt, QStringLiteral("esp-ped")));
        QCOMPARE(view->specialty(), "esp-car");

        auto moving = rig.step(Rig::inputs(held("b-9", "esp-ped", "2025-06-05T14:00:00Z")));
        // Clearing the specialty puts the moving step back at its chooser. The preference that
        // follows must still be ignored, because it only serves new bookings.
        moving->pickSpecialty(QString());
        moving->setInputs(Rig::inputs(held("b-9", "esp-ped", "2025-06-05T14:00:00Z"), QStringLiteral("esp-car")));
        QVERIFY(moving->specialty().isEmpty());
    }

    // The line under a specialty tells of the patient's current bookings if there are some, and
    // otherwise how many active doctors it has.
    void chooser()
    {
        Rig rig;
        // Cardiology has a scheduled and a confirmed booking, so it counts two. The pediatrics
        // ones are cancelled and attended and count for nothing, which leaves its line to show the
        // doctors.
        const QList<WizBooking> bookings{held("b1", "esp-car", "2025-06-20T14:00:00Z"),
            held("b2", "esp-car", "2025-06-21T14:00:00Z", "confirmed"),
            held("b3", "esp-ped", "2025-06-22T14:00:00Z", "cancelled"),
            held("b4", "esp-ped", "2025-06-01T14:00:00Z", "attended")};
        auto view = rig.step(Rig::inputs(std::nullopt, std::nullopt, bookings));
        QStringList names;
        for (const AppointmentSpecialty &s : view->activeSpecialties())
            names << s.name;
        QCOMPARE(names, QStringList({"Pediatría", "Cardiología"}));
        QCOMPARE(view->chooserLine("esp-ped"), "2 médicos");
        QCOMPARE(view->chooserLine("esp-car"), "ya tiene 2 citas vigentes");
        // Only b1 remains, which checks the singular wording and that new inputs reach the
        // chooser.
        view->setInputs(Rig::inputs(std::nullopt, std::nullopt, bookings.mid(0, 1)));
        QCOMPARE(view->chooserLine("esp-car"), "ya tiene una cita vigente");

        // Without a catalogue the chooser waits for it.
        rig.client().appointmentCatalog.set(AppointmentCatalog::empty());
        QCoreApplication::processEvents();
        bool waiting = false;
        // The view is never shown here, so isVisible() would be false for each label.
        // isVisibleTo() tells whether the label would appear if the view did.
        for (const QLabel *label : view->findChildren<QLabel *>())
            waiting = waiting || (label->text() == u"Cargando especialidades…" && label->isVisibleTo(view.get()));
        QVERIFY(waiting);
    }

    // A specialty's name that ends in "…" on its chip shows whole in the chip's tooltip, as written even when it looks
    // like markup.
    void longChipNameShowsAsWritten()
    {
        installPlainToolTips();
        Rig rig;
        AppointmentCatalog catalog = rig.client().appointmentCatalog();
        const QString name = QStringLiteral("Medicina <b>general</b> y familiar de la sede norte <img src=x> & otras");
        // A copy of an active entry, so that only the id and the name differ from a specialty
        // known to appear.
        AppointmentSpecialty markup = catalog.specialties.constFirst();
        markup.id = QStringLiteral("esp-mkp");
        markup.name = name;
        catalog.specialties.append(markup);
        rig.client().appointmentCatalog.set(catalog);
        auto view = rig.loaded();
        QVERIFY(view);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        // A chip carries its specialty's id as object name, which is how it is found here. The
        // chips are still on screen while another specialty is chosen.
        auto *chip = view->findChild<QWidget *>(QStringLiteral("esp-mkp"));
        QVERIFY(chip && chip->isVisible());
        QCOMPARE(tarnel::testing::shownToolTip(chip), name);
    }

    void monthGrid()
    {
        Rig rig;
        auto view = rig.step(Rig::inputs(std::nullopt, QStringLiteral("esp-ped")));
        // Searching: no day can be opened yet.
        QCoreApplication::processEvents();
        QCOMPARE(view->countText(), "Buscando cupos…");
        QVERIFY(!view->emptyMonth());
        // Until the answer arrives each cell is in the neutral state, so a day without data is not
        // taken for a full or blocked one.
        for (const SlotMonth::Cell &cell : view->grid())
            QCOMPARE(cell.state, SlotMonth::DayState::none);
        QTRY_VERIFY(view->index());
        QCoreApplication::processEvents();

        // The range starts today and not on the 1st, because past days of the current month are
        // not requested. It ends on the month's last day.
        const auto request = rig.session.server.requests("GET", slotsPath).first();
        QCOMPARE(request.queryValue("from"), "2025-06-14");
        QCOMPARE(request.queryValue("to"), "2025-06-30");
        // The key joins range start, range end, specialty and doctor, and its last part is empty
        // while no doctor is chosen.
        QCOMPARE(view->key(), "2025-06-14|2025-06-30|esp-ped|");
        QCOMPARE(view->countText(), "4 cupos libres");
        QCOMPARE(view->monthTitle(), "Junio De 2025");
        // The month shown is the current one, and the step does not go back before it.
        QVERIFY(!view->previousEnabled());

        QHash<QString, SlotMonth::Cell> cells;
        for (const SlotMonth::Cell &cell : view->grid())
            cells.insert(cell.day, cell);
        QCOMPARE(cells.value("2025-06-16").state, SlotMonth::DayState::open);
        QCOMPARE(cells.value("2025-06-16").free, 3);
        // Two booked and three blocked slots with none free make the day full, not blocked,
        // although the blocked ones are more. The help text then counts only the two bookings.
        QCOMPARE(cells.value("2025-06-17").state, SlotMonth::DayState::full);
        QCOMPARE(SlotMonth::help(cells.value("2025-06-17")), "Lleno · 2 citas");
        QCOMPARE(cells.value("2025-06-18").state, SlotMonth::DayState::blocked);
        QCOMPARE(SlotMonth::help(cells.value("2025-06-18")), "Bloqueado · 4 cupos");
        // Slot s9 starts at 02:00 UTC on the 20th, which is 21:00 on the 19th in Bogota. It must
        // count for the 19th and leave the 20th without slots.
        QCOMPARE(cells.value("2025-06-19").free, 1);
        QCOMPARE(cells.value("2025-06-20").state, SlotMonth::DayState::none);
        // Slot s0 lies on the 10th, before the range, so its day stays neutral.
        QCOMPARE(cells.value("2025-06-10").state, SlotMonth::DayState::none);
        QVERIFY(cells.value("2025-06-14").today);

        // As drawn: only days with free slots can be tapped, and a tap opens the day.
        for (SlotDayCell *cell : view->calendar()->dayCells())
            QCOMPARE(cell->isEnabled(), cell->cell().free > 0);
        QCOMPARE(view->calendar()->titleText(), "Junio De 2025");
        // The 17th has no free slot, so pickDay must refuse it too. The rule holds for calls as
        // well as for taps on the disabled cell.
        view->pickDay("2025-06-17");
        QVERIFY(view->day().isEmpty());
        for (SlotDayCell *cell : view->calendar()->dayCells()) {
            if (cell->cell().day == u"2025-06-19")
                cell->click();
        }
        QCOMPARE(view->day(), "2025-06-19");
    }

    void dayHours()
    {
        Rig rig;
        auto view = rig.loaded();
        QVERIFY(view);
        view->pickDay("2025-06-16");
        QCoreApplication::processEvents();
        QCOMPARE(view->dayTitle(), "Lunes, 16 De Junio");
        QCOMPARE(view->daySubtitle(), "3 cupos libres · elige la hora");
        QCOMPARE(view->backLinks().last(), "‹ Otro día");
        QList<QStringList> groups;
        for (const QList<WizSlot> &group : view->dayGroups())
            groups << ids(group);
        // The agenda gives s1 before s2, yet the group of s2 at 08:00 comes first. Within the
        // second doctor's group the hours run upward, 09:00 for s1 and then 10:20 for s3.
        QCOMPARE(groups, QList<QStringList>({{"s2"}, {"s1", "s3"}}));
        QVERIFY(view->dayPanel());
        QCOMPARE(view->dayPanel()->headers(), QStringList({"Dr. Acosta · Sede Norte", "Dra. Rojas · Sede Norte"}));
        // Nothing picked: the muted hint shows, not a picked hour.
        QVERIFY(view->selectionLines().isEmpty());
        QCOMPARE(view->dayPanel()->shownSelection(), QStringList({"Elige la hora en la lista"}));
        QVERIFY(!view->primaryEnabled());
        QVERIFY(!view->dayPanel()->primaryButton()->isEnabled());
        QCOMPARE(view->dayPanel()->primaryButton()->text(), "Agendar cita");
        QCOMPARE(view->dayPanel()->secondaryButton()->text(), "Demanda insatisfecha");

        // The last chip belongs to the last hour of the last group, which is s3. The click goes
        // through the panel, so this also checks that a chip reports its slot to the step.
        view->dayPanel()->chips().last()->click();
        QCOMPARE(view->picked(), "s3");
        QCoreApplication::processEvents();
        // 15:20 UTC less five hours gives the 10:20 shown.
        QCOMPARE(view->selectionLines(), QStringList({"lun 16 jun · 10:20", "Dra. Rojas · Sede Norte"}));
        QCOMPARE(view->dayPanel()->shownSelection(), view->selectionLines());
        QVERIFY(view->dayPanel()->primaryButton()->isEnabled());
        QVERIFY(view->dayPanel()->chips().last()->isPicked());

        // One doctor, narrow: no header; wide: the header shows.
        view->pickDay("2025-06-19");
        QCoreApplication::processEvents();
        // Choosing another day drops the picked hour, so an hour of the previous day cannot be
        // booked from the new one.
        QVERIFY(view->picked().isEmpty());
        QCOMPARE(view->daySubtitle(), "1 cupo libre · elige la hora");
        QCOMPARE(view->dayPanel()->headers(), QStringList());
        QCOMPARE(view->dayPanel()->chips().first()->text(), "21:00");
        // The inputs change only in width. The opened day must survive them, since the panel is
        // checked again for the same day.
        SlotStepView::Inputs wide = Rig::inputs();
        wide.wide = true;
        view->setInputs(wide);
        QCoreApplication::processEvents();
        QCOMPARE(view->dayPanel()->headers(), QStringList({"Dra. Rojas · Sede Norte"}));

        // Leaving the day closes its panel but keeps the loaded month, so the calendar is back
        // without a new load.
        view->otherDay();
        QCoreApplication::processEvents();
        QVERIFY(view->day().isEmpty());
        QVERIFY(!view->dayPanel());
        QVERIFY(view->index());
    }

    void doctorChoice()
    {
        Rig rig;
        auto view = rig.loaded();
        QVERIFY(view);
        QStringList names;
        for (const AppointmentDoctor &d : view->doctors())
            names << d.name;
        // Doctors come in catalogue order. The cardiologist d-3 is left out for the specialty and
        // d-4 for being inactive.
        QCOMPARE(names, QStringList({"Dra. Rojas", "Dr. Acosta"}));
        view->pickDay("2025-06-16");
        // A new doctor closes the open day, as its hours may belong to someone else.
        view->chooseDoctor("d-2");
        QVERIFY(view->day().isEmpty());
        QTRY_VERIFY(view->index());
        QCOMPARE(view->key(), "2025-06-14|2025-06-30|esp-ped|d-2");
        // Only s2 on the 16th belongs to d-2, out of the four free slots of the month.
        QCOMPARE(view->index()->openCount, 1);
        // The same range again: served from the client's cache.
        QCOMPARE(rig.agenda.slotRequests(), 1);
        view->chooseDoctor(QString());
        QTRY_VERIFY(view->index());
        QCOMPARE(view->index()->openCount, 4);
        // The chosen specialty again starts its load over (nothing would change its key).
        view->pickSpecialty("esp-ped");
        QTRY_VERIFY(view->index());
        QCOMPARE(rig.agenda.slotRequests(), 1);
    }

    void monthNavigation()
    {
        Rig rig;
        auto view = rig.loaded();
        QVERIFY(view);
        view->pickDay("2025-06-16");
        // Going back from the current month does nothing. The month is still the full date of
        // today, as it was set at the start, and not yet the 1st.
        view->stepMonth(-1);
        QCOMPARE(view->month(), today);
        view->stepMonth(1);
        QCOMPARE(view->month(), "2025-07-01");
        QVERIFY(view->day().isEmpty());
        QVERIFY(view->previousEnabled());
        QTRY_COMPARE(rig.agenda.slotRequests(), 2);
        QCOMPARE(rig.session.server.requests("GET", slotsPath).last().queryValue("from"), "2025-07-01");
        QCOMPARE(rig.session.server.requests("GET", slotsPath).last().queryValue("to"), "2025-07-31");
        QTRY_COMPARE(view->index()->openCount, 1);
        view->stepMonth(-1);
        // After a trip to July the month is held as its first day, while the range still starts
        // today. Code that compares months must therefore not expect one fixed day in this value.
        QCOMPARE(view->month(), "2025-06-01");
        QCOMPARE(view->from(), today);
        QVERIFY(!view->previousEnabled());
    }

    // The day rolls over while the step stays open: the shell's next rebuild moves the range's start.
    void dayRollsOver()
    {
        Rig rig;
        auto view = rig.loaded();
        QVERIFY(view);
        SlotStepView::Inputs next = Rig::inputs();
        next.today = QStringLiteral("2025-06-15");
        view->setInputs(next);
        // Only the start of the range moves. The changed key is what causes the second request,
        // and the month and the specialty stay as they were.
        QCOMPARE(view->key(), "2025-06-15|2025-06-30|esp-ped|");
        QTRY_COMPARE(rig.agenda.slotRequests(), 2);
        QCOMPARE(rig.session.server.requests("GET", slotsPath).last().queryValue("from"), "2025-06-15");
        // The same inputs again load nothing more.
        view->setInputs(next);
        QTest::qWait(50);
        QCOMPARE(rig.agenda.slotRequests(), 2);
    }

    // A slow answer for a month, specialty or doctor that is no longer shown never replaces the shown one.
    void staleAnswersDropped()
    {
        Rig rig;
        // The delay is set for the range that starts today, so June answers after 700 ms while
        // July, which starts on the 1st, answers at once.
        rig.agenda.slotsDelay.insert(today, 700ms);
        auto view = rig.step(Rig::inputs(std::nullopt, QStringLiteral("esp-ped")));
        QTRY_COMPARE(rig.agenda.slotRequests(), 1);
        view->stepMonth(1);
        QTRY_VERIFY(view->index());
        QCOMPARE(ids(view->index()->byDay.value("2025-07-03").open), QStringList({"j1"}));
        // Longer than the 700 ms delay, so June's answer has come in by the time the checks below
        // run.
        QTest::qWait(900);
        QCOMPARE(view->month(), "2025-07-01");
        QCOMPARE(view->index()->openCount, 1);
        QVERIFY(view->index()->byDay.contains("2025-07-03"));
        QVERIFY(view->error().isEmpty());
    }

    void existingBookings()
    {
        Rig rig;
        // Three of the five count. b3 is already attended and b5 is of another specialty, while b4
        // still counts although its time cannot be read.
        const QList<WizBooking> bookings{held("b1", "esp-ped", "2025-06-20T14:00:00Z"),
            held("b2", "esp-ped", "2025-06-18T20:30:00Z", "confirmed"),
            held("b3", "esp-ped", "2025-06-02T14:00:00Z", "attended"), held("b4", "esp-ped", "pronto"),
            held("b5", "esp-car", "2025-06-19T14:00:00Z")};
        auto view = rig.step(Rig::inputs(std::nullopt, QStringLiteral("esp-ped"), bookings));
        QCOMPARE(view->existingTitle(), "Ya tiene 3 citas vigentes de pediatría");
        // Bookings are listed by time and not in the order given: 18 June 20:30 UTC, shown as
        // 15:30, precedes 20 June 14:00 UTC, shown as 09:00. The unreadable time comes last, with
        // a blank in place of its date.
        QCOMPARE(view->existingDetail(),
            "mié 18 jun 15:30 · Dr. Ruiz · Confirmada · vie 20 jun 09:00 · Dr. Ruiz · Agendada ·   · Dr. Ruiz · "
            "Agendada. Confirma con el paciente si de verdad necesita otra antes de agendar.");
        view->setInputs(Rig::inputs(std::nullopt, QStringLiteral("esp-ped"), bookings.mid(0, 1)));
        QCOMPARE(view->existingTitle(), "Ya tiene una cita vigente de pediatría");
        // Never while rescheduling.
        auto moving = rig.step(Rig::inputs(held("b1", "esp-ped", "2025-06-20T14:00:00Z"), std::nullopt, bookings));
        QVERIFY(moving->existingBookings().isEmpty());
        QVERIFY(moving->existingTitle().isEmpty());
    }

    void rescheduleHeader()
    {
        // With a booking to move, the same step changes its wording: the buttons speak of
        // rescheduling and the waiting list, where a new booking has its own titles for both. The
        // current time, 14:00 UTC, shows as 09:00.
        Rig rig;
        auto view = rig.step(Rig::inputs(held("b-9", "esp-ped", "2025-06-05T14:00:00Z")));
        QCOMPARE(view->rescheduleTitle(), "Reprogramando la cita de pediatría");
        QCOMPARE(view->rescheduleDetail(),
            "Cita actual: jueves, 5 de junio, 09:00 · Dr. Ruiz · Norte\nElige el nuevo cupo. El anterior se libera al "
            "confirmar.");
        QCOMPARE(view->wayOutTitle(), "Agregar a lista de espera");
        QCOMPARE(view->primaryTitle(), "Reprogramar cita");
        QCOMPARE(view->secondaryTitle(), "Lista de espera");
    }

    void booking_data()
    {
        QTest::addColumn<QString>("callId");
        QTest::addColumn<QString>("callPhone");
        QTest::newRow("call without platform record or phone") << ""
                                                               << "";
        QTest::newRow("linked call") << "p1"
                                     << "3001234567";
    }
    void booking()
    {
        QFETCH(QString, callId);
        QFETCH(QString, callPhone);
        Rig rig;
        SlotStepView::Inputs in = Rig::inputs();
        in.callId = callId;
        in.callPhone = callPhone;
        auto view = rig.loaded(in);
        QVERIFY(view);
        // Taken before the booking, so that a change can only come from what follows.
        const QUuid version = rig.client().agendaVersion.get();
        view->pickDay("2025-06-16");
        view->pickHour("s1");
        view->bookPicked();
        // Busy is set within the call itself, before the event loop runs, which leaves no gap for
        // a second press.
        QVERIFY(view->busy());
        QTRY_COMPARE(rig.booked.size(), 1);
        QCOMPARE(rig.booked.first().id, "bk-1");
        QCOMPARE(rig.booked.first().startsAt, "2025-06-16T14:00:00Z");
        // The whole body is compared, so an added or missing field fails. Call id and phone are
        // sent even when empty, and the reason goes out empty although the inputs carry a text;
        // that text serves as the notes for unmet demand in emptyMonth.
        const QJsonObject body = rig.agenda.bookingRequests().first().json();
        QCOMPARE(body,
            QJsonObject({{"patientId", "pa-1"}, {"slotId", "s1"}, {"reason", ""}, {"callId", callId},
                {"callerPhone", callPhone}}));
        // Every slot view loads again; the step stays busy until the shell moves on.
        QVERIFY(rig.client().agendaVersion.get() != version);
        QVERIFY(view->busy());
        QVERIFY(view->error().isEmpty());
    }

    // Each refusal shows the platform's own words and leaves the step ready for another try; a slot taken
    // meanwhile makes the month load again without it.
    void bookingRefused_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("reloaded");
        QTest::newRow("taken meanwhile") << 0 << QByteArray() << "El cupo ya fue tomado por otro paciente." << true;
        QTest::newRow("refused with a reason")
            << 422 << QByteArray(R"({"error":"El paciente ya tiene una cita a esa hora."})")
            << "El paciente ya tiene una cita a esa hora." << true;
        QTest::newRow("server failure") << 500 << QByteArray("{}") << "PBX respondió HTTP 500." << false;
    }
    void bookingRefused()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, error);
        QFETCH(bool, reloaded);
        Rig rig;
        auto view = rig.loaded();
        QVERIFY(view);
        view->pickDay("2025-06-16");
        view->pickHour("s1");
        rig.agenda.bookStatus = status;
        rig.agenda.bookAnswer = answer;
        if (status == 0) {
            // Another agent takes the slot first.
            for (QJsonObject &slot : rig.agenda.slots) {
                if (slot["id"].toString() == u"s1")
                    slot["booked"] = true;
            }
        }
        view->bookPicked();
        QTRY_VERIFY(!view->busy());
        QCOMPARE(view->error(), error);
        // The line on screen follows the error a little later than error() does, so it is waited
        // for.
        QTRY_COMPARE(view->errorLine()->text(), error);
        QVERIFY(rig.booked.isEmpty());
        // A refusal keeps the day open and the hour picked, which lets the agent try again without
        // finding the slot anew.
        QCOMPARE(view->day(), "2025-06-16");
        QCOMPARE(view->picked(), "s1");
        if (reloaded) {
            QTRY_COMPARE(rig.agenda.slotRequests(), 2);
            if (status == 0) {
                // After the new load the picked id is still s1, but no free slot has that id any
                // more. The step must look the id up in the current index before it allows
                // booking.
                QTRY_VERIFY(!view->pickedSlot());
                QVERIFY(!view->primaryEnabled());
                QCOMPARE(ids(view->dayOpen()), QStringList({"s2", "s3"}));
            }
        } else {
            QTest::qWait(50);
            QCOMPARE(rig.agenda.slotRequests(), 1);
            // The same hour again, with one press; the error clears as it starts.
            rig.agenda.bookStatus = 0;
            view->bookPicked();
            // Checked without running the event loop, so the old error has to be gone before the
            // new request is answered.
            QVERIFY(view->error().isEmpty());
            QTRY_COMPARE(rig.booked.size(), 1);
        }
    }

    // A success whose answer cannot be read is not reported as a booking, and neither is anything else.
    void unreadableAnswer()
    {
        Rig rig;
        auto view = rig.loaded();
        QVERIFY(view);
        view->pickDay("2025-06-16");
        view->pickHour("s1");
        // The status alone says success, but the empty object holds no booking. The step must end
        // its busy state, show some error and report nothing.
        rig.agenda.bookStatus = 201;
        rig.agenda.bookAnswer = "{}";
        view->bookPicked();
        QTRY_VERIFY(!view->busy());
        QVERIFY(!view->error().isEmpty());
        QVERIFY(rig.booked.isEmpty());
    }

    // Another day replaces the hours: the old panel leaves as a fading picture while the new one comes in; a tapped
    // hour turns picked on its spring. Under reduce motion both change at once. At rest nothing is left over them.
    void dayAndHourMove_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::newRow("animated") << false;
        QTest::newRow("reduce motion") << true;
    }
    void dayAndHourMove()
    {
        QFETCH(bool, reduceMotion);
        Rig rig;
        auto view = rig.loaded();
        QVERIFY(view);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        view->pickDay("2025-06-16");
        QTRY_VERIFY(view->dayPanel() && view->dayPanel()->isVisible());
        // The first panel's own entrance has to finish, or it would be counted with the motions of
        // the change of day.
        QTRY_COMPARE(PictureTransition::running(), 0);
        PBXTheme::setReduceMotion(reduceMotion);
        // Reduce motion is a setting of the whole process. The guard puts it back even when a
        // failed check leaves the test early, so later tests still animate.
        const auto restore = qScopeGuard([] { PBXTheme::setReduceMotion(false); });

        SlotHourChip *chip = view->dayPanel()->chips().last();
        chip->click();
        QCoreApplication::processEvents();
        QVERIFY(chip->isPicked());
        // The chip counts as picked at once in both rows, and only its look takes time. With
        // reduced motion there is no moment in between.
        QCOMPARE(chip->isMoving(), !reduceMotion);
        QTRY_VERIFY(!chip->isMoving());
        QVERIFY(chip->isPicked());
        QCOMPARE(chip->pickedLook(), 1.0);

        // The pointer turns null when the old panel is destroyed, which shows that the panel
        // itself goes and only its picture fades.
        const QPointer<SlotDayPanel> before = view->dayPanel();
        testing::MotionCount motions;
        // Set before the change of day, as it can only count motions that start while it watches.
        motions.watch(before->parentWidget());
        view->pickDay("2025-06-19");
        QTRY_VERIFY(!before);
        QTRY_VERIFY(view->dayPanel());
        // The old panel's picture and the new panel's entrance.
        QCOMPARE(motions.count(), reduceMotion ? 0 : 2);
        QTRY_COMPARE(PictureTransition::running(), 0);
        // Objects passed to deleteLater() may still be waiting for their deletion event. It is
        // delivered here so that the search below finds only what was really left behind.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(view->findChildren<PictureTransition *>().isEmpty());
        QVERIFY(view->dayPanel()->isVisible());
        // An effect or a running frame timer left after the entrance would keep costing work on a
        // step that stands still.
        QCOMPARE(view->dayPanel()->graphicsEffect(), nullptr);
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
    }

    void oneBookingAtATime()
    {
        Rig rig;
        auto view = rig.loaded();
        QVERIFY(view);
        // The answer is held back for 300 ms, which keeps the first booking open while the presses
        // below are made.
        rig.agenda.bookDelay = 300ms;
        view->pickDay("2025-06-16");
        view->pickHour("s1");
        view->bookPicked();
        QCoreApplication::processEvents();
        QVERIFY(!view->primaryEnabled());
        QVERIFY(!view->dayPanel()->primaryButton()->isEnabled());
        // Tries the same hour again and then another one. Both must be ignored, and the start time
        // checked at the end is that of s1, the first press.
        view->bookPicked();
        view->pickHour("s3");
        view->bookPicked();
        QTRY_COMPARE(rig.booked.size(), 1);
        // Leaves time for a second request to show up, should one have been sent after the first
        // was answered.
        QTest::qWait(400);
        QCOMPARE(rig.agenda.bookingRequests().size(), 1);
        QCOMPARE(rig.booked.first().startsAt, "2025-06-16T14:00:00Z");
    }

    // While a booking is on its way the agent cannot leave for the patient step: its answer would be lost.
    void noWayBackWhileBooking()
    {
        Rig rig;
        auto view = rig.loaded();
        QVERIFY(view);
        rig.agenda.bookDelay = 200ms;
        view->pickDay("2025-06-16");
        view->pickHour("s1");
        view->bookPicked();
        QCoreApplication::processEvents();
        view->back();
        // The step itself ignores back() while busy, so the callback that leaves for the patient
        // step is not called.
        QCOMPARE(rig.backs, 0);
        QTRY_COMPARE(rig.booked.size(), 1);
    }

    // A late success still reaches the shell after the step has gone.
    void lateSuccessAfterLeaving()
    {
        Rig rig;
        auto view = rig.loaded();
        QVERIFY(view);
        rig.agenda.bookDelay = 200ms;
        view->pickDay("2025-06-16");
        view->pickHour("s1");
        const QUuid version = rig.client().agendaVersion.get();
        view->bookPicked();
        // Destroys the step while its request is still open. Code that runs after the answer must
        // not touch the step; it may only use what outlives it, here the client and the callback
        // into the Rig.
        view.reset();
        QTRY_COMPARE(rig.booked.size(), 1);
        QVERIFY(rig.client().agendaVersion.get() != version);
    }

    void reschedule_data()
    {
        QTest::addColumn<int>("platformVersion");
        QTest::addColumn<QString>("error");
        // The booking in hand is at version 3. The platform accepts the move only when it holds
        // the same version, so 2 stands for a booking changed elsewhere.
        QTest::newRow("moved") << 3 << "";
        QTest::newRow("booking changed meanwhile") << 2 << "La cita cambió mientras tanto.";
    }
    void reschedule()
    {
        QFETCH(int, platformVersion);
        QFETCH(QString, error);
        Rig rig;
        const WizBooking moving = held("b-9", "esp-ped", "2025-06-05T14:00:00Z");
        rig.agenda.movable("b-9", "pa-1", platformVersion);
        auto view = rig.loaded(Rig::inputs(moving));
        QVERIFY(view);
        QVERIFY(view->backLinks().indexOf("‹ Cambiar especialidad") < 0);
        view->pickDay("2025-06-16");
        view->pickHour("s2");
        view->bookPicked();
        const QString path = bookingsPath + "/b-9/reschedule";
        QTRY_COMPARE(rig.session.server.requests("POST", path).size(), 1);
        // The move sends the version the agent saw together with the new slot, which lets the
        // platform notice a change made in between.
        QCOMPARE(
            rig.session.server.requests("POST", path).first().json(), QJsonObject({{"version", 3}, {"slotId", "s2"}}));
        // A move must not also create a booking, which would leave the patient with two.
        QVERIFY(rig.agenda.bookingRequests().isEmpty());
        if (error.isEmpty()) {
            QTRY_COMPARE(rig.booked.size(), 1);
            QCOMPARE(rig.booked.first().id, "b-9");
            // The platform raises the version from 3 to 4 on a move, and the step reports the
            // booking as answered and not the copy it was given.
            QCOMPARE(rig.booked.first().version, 4);
            QCOMPARE(rig.booked.first().startsAt, "2025-06-16T13:00:00Z");
        } else {
            QTRY_VERIFY(!view->busy());
            QCOMPARE(view->error(), error);
            QVERIFY(rig.booked.isEmpty());
            // The refused move leaves the booking in hand unchanged, so another try would send
            // version 3 again.
            QCOMPARE(view->inputs().moving->version, 3);
        }
    }

    void emptyMonth()
    {
        Rig rig;
        // Only booked and blocked slots this month, a free one in July.
        QList<QJsonObject> kept;
        for (const QJsonObject &slot : juneSlots()) {
            // Keeps the booked and blocked slots of the 17th and 18th, the one in July and the one
            // before today. No free slot remains between the 14th and the 30th.
            if (slot["id"].toString().startsWith('f') || slot["id"].toString().startsWith('x')
                || slot["id"].toString() == u"j1" || slot["id"].toString() == u"s0")
                kept << slot;
        }
        rig.agenda.slots = kept;
        auto view = rig.step(Rig::inputs(std::nullopt, QStringLiteral("esp-ped")));
        // A month still being loaded is not called empty, or the card would flash up before each
        // answer.
        QVERIFY(!view->emptyMonth());
        QTRY_VERIFY(view->index());
        QVERIFY(view->emptyMonth());
        // The date in the title is the end of the loaded range, Monday 30 June.
        QCOMPARE(view->emptyTitle(), "Sin cupos de pediatría hasta el lun 30 jun");
        QCOMPARE(view->emptyHint(),
            "Prueba el mes siguiente u otro médico. Si no hay, registra la demanda insatisfecha: queda en la lista de "
            "espera y se le ofrece el primer cupo que aparezca.");
        QCOMPARE(view->nextMonthTitle(), "Ver julio de 2025");
        QCOMPARE(view->wayOutTitle(), "Registrar demanda insatisfecha");
        // The card lies on the soft fill to its very edge: no outline.
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QWidget *card = nullptr;
        // The card has no name to search by, so it is found as the parent of the label that shows
        // its title.
        for (ThemedLabel *label : view->findChildren<ThemedLabel *>()) {
            if (label->text() == view->emptyTitle())
                card = label->parentWidget();
        }
        QVERIFY(card && card->isVisible());
        const QImage picture = card->grab().toImage();
        const QColor soft = PBXTheme::soft.resolve();
        // Samples the topmost row and a point near the right edge. An outline would give the first
        // of these another colour than the fill.
        QCOMPARE(picture.pixelColor(picture.width() / 2, 0), soft);
        QCOMPARE(picture.pixelColor(picture.width() - 4, picture.height() / 2), soft);
        view->hide();

        // For a new booking this opens the unmet-demand card with the given reason and the inputs'
        // text as its notes, not the waiting list.
        view->noSlot("no_agenda");
        QCOMPARE(view->unmet(), std::optional<QString>("no_agenda"));
        QCOMPARE(view->unmetNotes(), "control de crecimiento");
        QVERIFY(!view->waiting());

        view->showNextMonth();
        QCOMPARE(view->month(), "2025-07-01");
        QTRY_VERIFY(!view->emptyMonth());
        QCOMPARE(view->index()->openCount, 1);
        // The card that was opened stays open.
        QCOMPARE(view->unmet(), std::optional<QString>("no_agenda"));

        auto moving = rig.step(Rig::inputs(held("b-9", "esp-ped", "2025-06-05T14:00:00Z")));
        QTRY_VERIFY(moving->index());
        QVERIFY(moving->emptyMonth());
        QCOMPARE(moving->emptyHint(),
            "Prueba el mes siguiente u otro médico, o deja al paciente en la lista de espera: se le avisa al primer "
            "cupo que se libere.");
        // The same call on a booking being moved opens the waiting list and leaves the
        // unmet-demand card closed. The patient has an appointment already, so the two cases stay
        // apart.
        moving->noSlot("dates_declined");
        QVERIFY(moving->waiting());
        QVERIFY(!moving->unmet());
    }

    void loadFailure()
    {
        Rig rig;
        auto view = rig.loaded();
        QVERIFY(view);
        rig.agenda.slotsStatus = 503;
        // Tells the open step that its slots are out of date, which makes it load again without a
        // change of key.
        rig.client().invalidateAgenda();
        QTRY_COMPARE(view->error(), "Agenda no disponible.");
        // The last answer stays on screen.
        QCOMPARE(view->index()->openCount, 4);
        rig.agenda.slotsStatus = 200;
        rig.client().invalidateAgenda();
        QTRY_VERIFY(view->error().isEmpty());
        // The first load, the failed one and the one that recovered. The failure adds no retry of
        // its own in between.
        QCOMPARE(rig.agenda.slotRequests(), 3);
    }
};

// Supplies main() with an application object for the widgets. The moc include after it is needed
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestSlotStep)
#include "tst_slotstep.moc"
