// The wizard's label tables, date texts, typification catalogue and slot index.

#include "wizard/wizardrecords.h"
#include "wizard/wiztext.h"
#include "wizard/wiztyp.h"

#include <QTest>

using namespace tarnel;

namespace {

// The defaults describe an open slot of doctor d1 with no word on booking, so a test names only
// what matters to it.
WizSlot slot(const QString &startsAt, const QString &status = QStringLiteral("open"),
    std::optional<bool> booked = std::nullopt, const QString &doctor = QStringLiteral("d1"),
    const QString &doctorName = QStringLiteral("Ruiz"))
{
    WizSlot s;
    // Start and doctor together make the id, so two doctors may share an hour without sharing an
    // id.
    s.id = startsAt + doctor;
    s.startsAt = startsAt;
    s.status = status;
    s.booked = booked;
    s.doctorId = doctor;
    s.doctorName = doctorName;
    return s;
}

// Reduces slots to their start times, so one comparison checks both which slots are there and
// their order.
QStringList starts(const QList<WizSlot> &slots)
{
    QStringList out;
    for (const WizSlot &s : slots)
        out << s.startsAt;
    return out;
}

} // namespace

// The tests call the wizard's functions directly, without building a widget. Inputs that are
// unknown or unreadable stand beside the good ones, because the fallback differs from function to
// function: the text itself, an empty text or a default tone.
class TestWizardLabels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void typificationLabels_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("needsPatient");
        QTest::newRow("dropped") << "dropped_call"
                                 << "Llamada caída" << false;
        QTest::newRow("abandoned") << "abandoned_call"
                                   << "Llamada abandonada" << false;
        QTest::newRow("long label of the catalogue") << "cancellation"
                                                     << "Cancelación de cita" << false;
        // This is the label for the key; kinds() offers the same key under the shorter "Agendar
        // cita".
        QTest::newRow("request") << "appointment_request"
                                 << "Solicitud asignación de cita" << true;
        QTest::newRow("unmet demand") << "no_availability"
                                      << "Falta disponibilidad de agenda" << true;
        QTest::newRow("general") << "general_info"
                                 << "Información general" << false;
        // A key outside the catalogue is shown as it stands and asks for no patient.
        QTest::newRow("unknown") << "callback"
                                 << "callback" << false;
        QTest::newRow("empty") << ""
                               << "" << false;
        // Keys match by exact case, so this one counts as unknown and loses the need for a
        // patient.
        QTest::newRow("case-sensitive") << "APPOINTMENT_REQUEST"
                                        << "APPOINTMENT_REQUEST" << false;
    }
    void typificationLabels()
    {
        QFETCH(QString, key);
        QFETCH(QString, label);
        QFETCH(bool, needsPatient);
        QCOMPARE(WizTyp::label(key), label);
        QCOMPARE(WizTyp::needsPatient(key), needsPatient);
    }

    void catalogueLists()
    {
        QCOMPARE(WizTyp::all().size(), 7);
        QCOMPARE(WizTyp::kinds().size(), 6);
        // The extra brackets keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(WizTyp::kinds().first(), (WizTyp::Entry{"appointment_request", "Agendar cita"}));
        for (const auto &kind : WizTyp::kinds())
            QVERIFY(kind.first != WizTyp::noAvailability);
        QCOMPARE(WizTyp::unmetReasons().last().first, "dates_declined");
    }

    void codeLabels()
    {
        QCOMPARE(WizText::docName("CE"), "Cédula de extranjería");
        QCOMPARE(WizText::docName("XX"), "XX");
        QCOMPARE(WizText::docName(""), "");
        QCOMPARE(WizText::documentTypes().last().first, "PPT");
        QCOMPARE(WizText::status().value("no_show"), "No asistió");
        QCOMPARE(WizText::reminder().value("unknown"), "Resultado incierto");
        QVERIFY(!WizText::reminder().contains("sent"));
        // Addresses are compared, so tone() must return the theme's own colour object and not a
        // copy. "CONFIRMED" in capitals is not recognised and gets the muted tone.
        QCOMPARE(&WizText::tone("rescheduled"), &PBXTheme::muted);
        QCOMPARE(&WizText::tone("CONFIRMED"), &PBXTheme::muted);
        QCOMPARE(&WizText::tone("confirmed"), &PBXTheme::ok);
        QCOMPARE(&WizText::tone("cancelled"), &PBXTheme::accent);
        QCOMPARE(&WizText::tone("no_show"), &PBXTheme::warn);
        QCOMPARE(&WizText::tone("scheduled"), &PBXTheme::info);
    }

    void localPhone_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("shown");
        // The prefix 57 is dropped and the ten digits left are grouped 3-3-4.
        QTest::newRow("country prefix") << "+57 300 123 4567"
                                        << "300 123 4567";
        QTest::newRow("ten digits") << "3001234567"
                                    << "300 123 4567";
        // Seven digits are not regrouped; even the caller's hyphen and space stay.
        QTest::newRow("seven digits kept as given") << "123-45 67"
                                                    << "123-45 67";
        QTest::newRow("empty") << ""
                               << "";
    }
    void localPhone()
    {
        QFETCH(QString, phone);
        QFETCH(QString, shown);
        QCOMPARE(WizText::local(phone), shown);
    }

    void dateTexts()
    {
        // 02:00 UTC is still the previous day in Bogota.
        QCOMPARE(WizText::day("2024-06-05T02:00:00Z"), "2024-06-04");
        // Bogota is five hours behind UTC, so 02:00 becomes 21:00 of the day before.
        QCOMPARE(WizText::time("2024-06-05T02:00:00Z"), "21:00");
        QCOMPARE(WizText::time("2024-06-05T13:30:00.250Z"), "08:30");
        QCOMPARE(WizText::longDayISO("2024-06-05T15:00:00Z"), "miércoles, 5 de junio");
        // Comparing the text with itself stripped of dots shows that it has none, whatever the
        // locale's abbreviations carry.
        QCOMPARE(
            WizText::shortDayISO("2024-06-05T15:00:00Z").remove(u'.'), WizText::shortDayISO("2024-06-05T15:00:00Z"));
        // Only the beginning is fixed here; the month's abbreviation is left open.
        QVERIFY(WizText::shortDayISO("2024-06-05T15:00:00Z").startsWith("mié 5 "));
        QCOMPARE(WizText::shortWeekday("2024-06-05"), "Mié");
        QCOMPARE(WizText::dayMonth("2024-06-05"), "5 de junio");
        QCOMPARE(WizText::month(*WizText::date("2024-06-05T15:00:00Z")), "junio de 2024");
        // A plain day without a time is refused by these functions just like a word, though
        // shortWeekday() and dayMonth() take exactly that form.
        for (const QString &bad : {QStringLiteral("ayer"), QStringLiteral("2024-06-05")}) {
            QVERIFY(!WizText::date(bad));
            QCOMPARE(WizText::day(bad), QString());
            QCOMPARE(WizText::time(bad), QString());
            QCOMPARE(WizText::longDayISO(bad), QString());
            QCOMPARE(WizText::shortDayISO(bad), QString());
        }
        // For an impossible month the weekday is empty, while dayMonth() hands back the text it
        // was given.
        QCOMPARE(WizText::shortWeekday("2024-13-01"), QString());
        QCOMPARE(WizText::dayMonth("2024-13-01"), "2024-13-01");
    }

    void formattersAreShared()
    {
        const WizDateFormatter &first = WizText::es("d 'de' MMMM");
        // The same pattern must give the very same object, not an equal one, hence the addresses.
        QCOMPARE(&WizText::es("d 'de' MMMM"), &first);
        QVERIFY(&WizText::es("EEE") != &first);
    }

    void slotIndex()
    {
        QCOMPARE(SlotIndex(QList<WizSlot>()).byDay.size(), 0);
        QCOMPARE(SlotIndex(QList<WizSlot>()).openCount, 0);

        const SlotIndex index(
            {slot("2024-06-05T14:00:00Z"), slot("2024-06-05T13:30:00Z"), slot("2024-06-06T13:00:00Z", "blocked", true),
                slot("2024-06-06T14:00:00Z", "open", true), slot("2024-06-07T13:00:00Z"), slot("mañana")});
        // Four of the six count as open: two on 5 June, one on 7 June and the one with no readable
        // date. The "open" slot marked as booked on 6 June does not.
        QCOMPARE(index.openCount, 4);
        // The 14:00 slot was given first, so the index itself sorts each day by start.
        QCOMPARE(starts(index.byDay.value("2024-06-05").open),
            (QStringList{"2024-06-05T13:30:00Z", "2024-06-05T14:00:00Z"}));
        const SlotIndex::Day full = index.byDay.value("2024-06-06");
        QVERIFY(full.open.isEmpty());
        // A blocked slot counts as blocked even with its booked mark set, so each of this day's
        // two slots is counted once.
        QCOMPARE(full.booked, 1);
        QCOMPARE(full.blocked, 1);
        // A start that can't be read is kept under the empty day instead of being lost.
        QCOMPARE(index.byDay.value("").open.size(), 1);
    }

    void doctorGroupsByFirstName()
    {
        // The slots are put in order before grouping, and Zapata has the earliest one at 13:00.
        const QList<WizSlot> day = inSlotOrder({slot("2024-06-05T15:00:00Z", "open", {}, "d2", "Zapata"),
            slot("2024-06-05T13:00:00Z", "open", {}, "d2", "Zapata"),
            slot("2024-06-05T14:00:00Z", "open", {}, "d1", "Arias")});
        const QList<QList<WizSlot>> groups = doctorGroups(day);
        QCOMPARE(groups.size(), 2);
        // Arias still comes first, so groups follow the doctor's name and not the earliest slot;
        // within a group the order of time remains.
        QCOMPARE(groups.at(0).first().doctorName, "Arias");
        QCOMPARE(starts(groups.at(1)), (QStringList{"2024-06-05T13:00:00Z", "2024-06-05T15:00:00Z"}));
    }
};

QTEST_MAIN(TestWizardLabels)
#include "tst_wizardlabels.moc"
