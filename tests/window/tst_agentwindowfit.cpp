// An agent's day in the window the program opens by itself (and maximised) on the small desktops: signed in to a
// clinic without the forms module, so the call wizard works beside the softphone's column once the caller hangs
// up, with the sidebar open, an announcement above the top bar and platform data made to break layouts. In every
// state the agent passes, nothing scrolls sideways, every button shows whole and every text fits, wraps whole words
// or ends in "…". A clinic with the forms module shows the consult banner in the softphone's call panel: the
// parked caller's number shows whole there too.

#include "models/colombiatime.h"
#include "phone/phonefixture.h"
#include "softphone/consultbanner.h"
#include "softphone/websoftphoneview.h"
#include "support/fitcheck.h"
#include "window/phonepage.h"
#include "window/workspace.h"
#include "windowfixture.h"
#include "windowsize.h"
#include "wizard/appointmentcallwizard.h"
#include "wizard/callwizardstate.h"
#include "wizard/patientstep.h"
#include "wizard/slotstep.h"
#include "wizard/wizardsteps.h"
#include "workspace/workspacefixture.h"

#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace tarnel;
using namespace workspacetest;
using tarnel::testing::longName;
using tarnel::testing::longNumber;
using tarnel::testing::longWord;

namespace {

const QString caller = QStringLiteral("sip:%1@pbx.provider.test").arg(longNumber);
// Names as a hostile platform sends them: markup, "&", longer than any row, one word longer than any line.
const QString markupName = QStringLiteral("<b>Ana & Co</b> ") + longName;
const QString document = QStringLiteral("1020304050");

QJsonObject patientJson()
{
    return {{"id", "p-1"}, {"documentType", "CC"}, {"documentNumber", document}, {"firstName", markupName},
        {"lastName", longWord}, {"sex", "F"}, {"birthDate", "1990-02-03"},
        {"phones", QJsonArray{QJsonObject{{"phone", longNumber}, {"sms", true}}}}, {"dataConsent", true},
        {"smsConsent", true}, {"version", 1}};
}

// The first free day: a few days on, in the month the wizard shows first when that month still has them.
QString freeDay()
{
    return ColombiaTime::day(QDateTime::currentDateTimeUtc().addDays(3));
}

QJsonObject bookingJson(const QString &id = QStringLiteral("b-1"))
{
    return {{"id", id}, {"patientId", "p-1"}, {"doctorName", markupName}, {"specialty", longName},
        {"specialtyId", "esp-1"}, {"site", longWord}, {"startsAt", freeDay() + QStringLiteral("T14:00:00Z")},
        {"status", "scheduled"}, {"version", 3}};
}

QJsonObject slotJson(const QString &id, const QString &time, const QString &doctor, const QString &doctorName)
{
    return {{"id", id}, {"doctorId", doctor}, {"doctorName", doctorName}, {"specialtyId", "esp-1"},
        {"specialty", longName}, {"siteId", "site-1"}, {"site", longWord},
        {"startsAt", freeDay() + u'T' + time + QStringLiteral(":00Z")}, {"status", "available"}};
}

QJsonObject catalogJson()
{
    const QJsonArray specialties{
        QJsonObject{{"id", "esp-1"}, {"name", markupName}, {"slotMinutes", 20}, {"active", true}, {"version", 1}},
        QJsonObject{{"id", "esp-2"}, {"name", longWord}, {"slotMinutes", 20}, {"active", true}, {"version", 1}},
        QJsonObject{{"id", "esp-3"}, {"name", "Pediatría & <i>familia</i>"}, {"slotMinutes", 20}, {"active", true},
            {"version", 1}}};
    const QJsonArray doctors{QJsonObject{{"id", "d-1"}, {"name", markupName}, {"license", "1"},
                                 {"specialtyIds", QJsonArray{"esp-1"}}, {"active", true}, {"version", 1}},
        QJsonObject{{"id", "d-2"}, {"name", longWord}, {"license", "2"}, {"specialtyIds", QJsonArray{"esp-1"}},
            {"active", true}, {"version", 1}}};
    const QJsonArray sites{
        QJsonObject{{"id", "site-1"}, {"name", longWord}, {"address", longName}, {"active", true}, {"version", 1}}};
    return {{"specialties", specialties}, {"doctors", doctors}, {"sites", sites}};
}

// The narrowest a field may be and still show a few words of what is typed in it.
constexpr int kNarrowestField = 120;

// The states of an agent's attention, in the order they come.
const QStringList wizardStates{"ringing", "patient found", "new patient", "specialty", "month", "day", "hour", "done",
    "typification gate", "waiting list", "unmet demand"};

} // namespace

class TestAgentWindowFit : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Session> session;
    std::unique_ptr<PhoneWindow> window;

    PhoneModel &phone() { return *session->model; }
    AppointmentCallWizard *wizard() const
    {
        auto *page = window->workspace() ? qobject_cast<PhonePage *>(window->workspace()->page()) : nullptr;
        return page ? qobject_cast<AppointmentCallWizard *>(page->module()) : nullptr;
    }
    template <typename Step> Step *step() const
    {
        return wizard() ? qobject_cast<Step *>(wizard()->stepView()) : nullptr;
    }

    // The program's first window, signed in as an agent of a clinic with `modules`, on the phone page, with an
    // announcement above its top bar.
    void open(const QStringList &modules)
    {
        QStringList permissions{"phone.use", "appointments.read", "appointments.book", "callbacks.read"};
        // The forms workspace is the CRM's.
        if (modules.contains(u"forms"))
            permissions << QStringLiteral("crm.read");
        session = std::make_unique<Session>(permissions, modules);
        QVERIFY(session->signedIn);
        session->registerLine();
        TestPlatform &server = session->server;
        server.route("GET", "/api/appointments/catalog", Reply::json(200, catalogJson()));
        server.route("GET", "/api/appointments/slots",
            Reply::json(200,
                QJsonObject{{"slots",
                    QJsonArray{slotJson("s1", "14:00", "d-1", markupName), slotJson("s2", "15:00", "d-1", markupName),
                        slotJson("s3", "14:20", "d-2", longWord), slotJson("s4", "16:40", "d-2", longWord)}}}));
        server.route("POST", "/api/appointments/typifications", Reply::json(201, QByteArray(R"({"id":"t-1"})")));
        server.route("GET", "/api/appointments/patients/p-1",
            Reply::json(200, QJsonObject{{"patient", patientJson()}, {"bookings", QJsonArray{bookingJson()}}}));
        session->pbx().appointmentCatalog.set(AppointmentCatalog::fromJson(catalogJson()));
        session->pbx().announcements.set(
            {PBXAnnouncement{QStringLiteral("a1"), QStringLiteral("Mantenimiento & <b>corte</b> de ") + longName}});
        window = std::make_unique<PhoneWindow>(phone(), session->pbx());
        window->setAudioCheckFactory([](QWidget *parent) { return new QDialog(parent); });
        window->show();
        phone().section.set(QStringLiteral("phone"));
        settle();
        QVERIFY(window->workspace());
    }

    void answer()
    {
        phonetest::establish(phone(), QStringLiteral("c1"), caller);
        // The platform's record of the call, as its phone snapshot links it on a managed line.
        phone().pbxCallID.set(QStringLiteral("p1"));
        settle();
    }

    // The caller searched for and found, with a booking of theirs; or not found, and the new patient's card filled.
    void findPatient(bool found)
    {
        session->server.route("GET", "/api/appointments/patients",
            Reply::json(200, QJsonObject{{"patients", found ? QJsonArray{patientJson()} : QJsonArray()}}));
        auto *patient = step<PatientStepView>();
        QVERIFY(patient);
        patient->typeDocument(document);
        patient->press();
        if (found) {
            QVERIFY(until([&] { return patient->lookup() && patient->lookup()->found && !patient->busy(); }));
            return;
        }
        QVERIFY(until([&] { return patient->draft().has_value() && !patient->busy(); }));
        patient->editDraft([](WizPatient &p) {
            p.firstName = markupName;
            p.lastName = longWord;
        });
    }

    // The slot step of the found patient at `state`: a specialty chosen, its month, a day, an hour.
    void slotAt(const QString &state)
    {
        CallWizardState *wizardState = wizard()->state();
        const WizPatient patient = WizPatient::fromJson(patientJson());
        const WizBooking held = WizBooking::fromJson(bookingJson());
        if (state == u"waiting list")
            wizardState->patientReschedule(patient, {held}, held, QStringLiteral("appointment_request"));
        else
            wizardState->patientReady(patient, {held}, markupName);
        settle();
        auto *slot = step<SlotStepView>();
        QVERIFY(slot);
        if (state == u"waiting list" || state == u"unmet demand") {
            slot->noSlot(QStringLiteral("no_availability"));
            settle();
            return;
        }
        if (state == u"specialty")
            return;
        slot->pickSpecialty(QStringLiteral("esp-1"));
        QVERIFY(until([&] { return slot->index().has_value() && !slot->busy(); }));
        if (slot->month().left(7) != freeDay().left(7)) {
            slot->stepMonth(1);
            QVERIFY(until([&] { return slot->index().has_value() && !slot->busy(); }));
        }
        if (state == u"month")
            return;
        slot->pickDay(freeDay());
        QCOMPARE(slot->day(), freeDay());
        if (state == u"day")
            return;
        slot->pickHour(QStringLiteral("s1"));
        QCOMPARE(slot->picked(), QStringLiteral("s1"));
    }

    // Every field the agent types in shows whole once its scroll area brings it into view, with room for a few
    // words: one squeezed beside another, or cut at the column's edge, is a fault.
    QStringList fieldFaults()
    {
        QStringList faults;
        for (QLineEdit *field : window->findChildren<QLineEdit *>()) {
            if (!tarnel::testing::isShown(field, window.get()))
                continue;
            for (QScrollArea *scroll = tarnel::testing::enclosingScrollArea(field, window.get()); scroll;
                 scroll = tarnel::testing::enclosingScrollArea(scroll, window.get())) {
                scroll->ensureWidgetVisible(field, 0, 0);
                QCoreApplication::processEvents();
            }
            const QString name = field->accessibleName().isEmpty() ? field->objectName() : field->accessibleName();
            // Across: a field's box may clip its frameless editor above and below.
            if (field->visibleRegion().boundingRect().width() != field->width())
                faults << QStringLiteral("the field «%1» shows %2 of its %3 points")
                              .arg(name)
                              .arg(field->visibleRegion().boundingRect().width())
                              .arg(field->width());
            else if (field->width() < kNarrowestField)
                faults << QStringLiteral("the field «%1» is %2 wide").arg(name).arg(field->width());
        }
        return faults;
    }

    // What the check finds at each of the small desktops' windows, each line naming the window.
    QStringList faultsAtEverySize()
    {
        QStringList faults;
        for (const tarnel::testing::FitWindow &at : tarnel::testing::fitWindows) {
            windowtest::resizeAs(*window, at.size, at.desktop);
            settle();
            if (window->size() != at.size)
                faults << QStringLiteral("%1: the window is %2x%3")
                              .arg(QString::fromLatin1(at.name))
                              .arg(window->width())
                              .arg(window->height());
            for (const QString &fault : tarnel::testing::fitFaults(window.get()))
                faults << QString::fromLatin1(at.name) + QStringLiteral(": ") + fault;
            for (const QString &fault : fieldFaults())
                faults << QString::fromLatin1(at.name) + QStringLiteral(": ") + fault;
        }
        return faults;
    }

private Q_SLOTS:
    void init() { PBXTheme::setReduceMotion(true); }
    void cleanup()
    {
        window.reset();
        session.reset();
        settle();
        PBXTheme::setReduceMotion(false);
    }

    void wizardFits_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("hungUp");
        for (const QString &state : wizardStates) {
            QTest::addRow("%s, in the call", qPrintable(state)) << state << false;
            // Beside the softphone's column, under the ended call's panel. A ringing call that ends was never
            // answered and leaves no panel; the gate belongs to a call that is up.
            if (state != u"ringing" && state != u"typification gate")
                QTest::addRow("%s, the caller hung up", qPrintable(state)) << state << true;
        }
    }

    void wizardFits()
    {
        QFETCH(QString, state);
        QFETCH(bool, hungUp);
        open({QStringLiteral("appointments")});
        if (QTest::currentTestFailed())
            return;
        QVERIFY(wizard());
        if (state == u"ringing") {
            phone().receive(QStringLiteral("incoming"), caller, QStringLiteral("c1"), 0);
            settle();
        } else {
            answer();
            if (state == u"patient found" || state == u"new patient")
                findPatient(state == u"patient found");
            else if (state == u"done") {
                wizard()->state()->patientReady(WizPatient::fromJson(patientJson()), {}, markupName);
                wizard()->state()->slotBooked(WizBooking::fromJson(bookingJson(QStringLiteral("b-2"))));
            } else if (state == u"typification gate") {
                findPatient(true);
                phone().requestHangup();
            } else {
                slotAt(state);
            }
        }
        if (QTest::currentTestFailed())
            return;
        settle();
        if (hungUp) {
            // The agent had gone further down the step when the caller hung up.
            QScrollBar *bar = wizard()->findChild<QScrollArea *>()->verticalScrollBar();
            bar->setValue(bar->maximum());
            phone().receive(QStringLiteral("closed"), QString(), QStringLiteral("c1"), 0);
            settle();
            QVERIFY(until([&] { return wizard() && wizard()->endedPanel() && wizard()->endedPanel()->isVisible(); }));
            settle();
            // The panel and its countdown come into view.
            QWidget *panel = wizard()->endedPanel();
            QScrollArea *scroll = wizard()->findChild<QScrollArea *>();
            const int top = panel->mapTo(scroll->viewport(), QPoint(0, 0)).y();
            QVERIFY2(top >= 0 && top < scroll->viewport()->height(),
                qPrintable(QStringLiteral("the ended call's panel starts at %1 in a view of %2")
                               .arg(top)
                               .arg(scroll->viewport()->height())));
        }
        if (state == u"typification gate")
            QVERIFY(wizard()->gateView() && wizard()->gateView()->isVisible());
        // Beside the softphone's column once the call is down, the whole width while it is up.
        auto *column = window->findChild<QWidget *>(QStringLiteral("softphoneColumn"));
        QCOMPARE(column && column->isVisible(), hungUp);

        const QStringList faults = faultsAtEverySize();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    void consultBannerFits_data()
    {
        QTest::addColumn<bool>("callerLeft");
        QTest::newRow("the caller parked") << false;
        QTest::newRow("the parked caller hung up") << true;
    }

    // The forms clinic's call panel during a consult: the parked caller's number shows whole, as the phone model
    // stored it; the words around it wrap, and the way back stays in view.
    void consultBannerFits()
    {
        QFETCH(bool, callerLeft);
        open({QStringLiteral("forms")});
        if (QTest::currentTestFailed())
            return;
        answer();
        Consult parked;
        parked.heldPeer = longNumber;
        parked.heldSince = QDateTime::currentDateTimeUtc();
        parked.to = QStringLiteral("1002");
        parked.callerLeft = callerLeft;
        phone().consult.set(parked);
        settle();
        auto *panel = window->findChild<WebSoftphoneView *>();
        QVERIFY(panel && panel->isVisible());
        auto *banner = panel->findChild<ConsultBanner *>();
        QVERIFY(banner && banner->isVisible());

        QStringList faults = faultsAtEverySize();
        for (const tarnel::testing::FitWindow &at : tarnel::testing::fitWindows) {
            windowtest::resizeAs(*window, at.size, at.desktop);
            settle();
            bool whole = false;
            for (ThemedLabel *label : banner->findChildren<ThemedLabel *>()) {
                if (label->isVisible() && label->text().contains(longNumber))
                    whole = label->shownText().contains(longNumber) && !label->shortened();
            }
            if (!whole)
                faults << QString::fromLatin1(at.name) + QStringLiteral(": the parked caller's number is cut");
            QAbstractButton *back = banner->returnButton();
            if (!banner->rect().contains(QRect(back->mapTo(banner, QPoint(0, 0)), back->size())))
                faults << QString::fromLatin1(at.name)
                        + QStringLiteral(": «%1» is outside the banner").arg(back->text());
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }
};

// The window is framed as on a user's desktop.
int main(int argc, char **argv)
{
    return windowtest::runFramed<TestAgentWindowFit>(argc, argv);
}
#include "tst_agentwindowfit.moc"
