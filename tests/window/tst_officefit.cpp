// The back office and the booking detail panel in the real window at the small desktop sizes, filled by the
// platform with hostile names (very long names, a 140-character word, markup and "&"): every list keeps its
// buttons in view and its names end in "…" or wrap, nothing scrolls sideways, the editor sheets show their labels
// whole, a two-line error leaves the save button in reach, and the booking panel keeps every fact and button in its
// width, in its cancellation form and after a refused change, also one whose message holds a word longer than the
// panel. A name that ends in "…" shows whole in its tooltip: a patient found, the doctor chosen in a sheet.

#include "account/accountkit.h"
#include "account/accountview.h"
#include "appointments/appointmenteditor.h"
#include "appointments/appointmentsfixture.h"
#include "appointments/appointmentsworkspace.h"
#include "appointments/bookingdetailpanel.h"
#include "appointments/bookingsboard.h"
#include "appointments/patientsboard.h"
#include "support/fitcheck.h"
#include "windowfixture.h"
#include "windowsize.h"
#include "workspace/attentionspage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace tarnel;
using tarnel::testing::longName;
using tarnel::testing::longWord;

namespace {

// An upper bound only: the platform's answers and the window's redraws come later on a loaded machine.
constexpr int kPlatformWait = 30000;

const QString markup = QStringLiteral("<b>Dr. Mora</b> & <i>Hijos</i>");

const QStringList office
    = {QStringLiteral("appointments.read"), QStringLiteral("appointments.book"), QStringLiteral("appointments.manage")};

QJsonObject hostileCatalog()
{
    using namespace appointmentstest;
    QJsonObject longLicence = doctorJson("d3", longWord, {"sp2"});
    longLicence.insert("license", longWord);
    QJsonObject longAddress = siteJson("s2", longWord);
    longAddress.insert("address", longName + QStringLiteral(" ") + longWord);
    return {{"doctors",
                QJsonArray{doctorJson("d1", longName, {"sp1", "sp2"}), doctorJson("d2", markup, {"sp1"}), longLicence}},
        {"specialties",
            QJsonArray{specialtyJson("sp1", longName), specialtyJson("sp2", longWord, 5, false),
                specialtyJson("sp3", markup)}},
        {"sites", QJsonArray{siteJson("s1", longName), longAddress, siteJson("s3", markup)}}};
}

QJsonArray hostileTemplates()
{
    using namespace appointmentstest;
    QJsonObject missing = templateJson("t3", 3, QString());
    missing.insert("doctorId", "gone");
    QJsonObject word = templateJson("t2", 0);
    word.insert("doctorId", "d3");
    // More schedules of the doctor with the long name, on other days and hours: each row must tell its own.
    QJsonObject tuesday = templateJson("t4", 2);
    tuesday.insert("startTime", "14:00");
    tuesday.insert("endTime", "18:00");
    QJsonObject wednesday = templateJson("t5", 3);
    return {templateJson("t1"), word, missing, tuesday, wednesday};
}

QJsonArray hostileBlocks()
{
    using namespace appointmentstest;
    QJsonObject named = blockJson("k1");
    named.insert("reason", longName + QStringLiteral(" ") + markup);
    QJsonObject word = blockJson("k2", "d3", 1);
    word.insert("reason", longWord);
    return {named, word, blockJson("k3", "d2")};
}

// A booking of the signed-in agent, later today or tomorrow, with hostile names in every fact.
QJsonObject hostileBooking(const QString &id)
{
    using namespace appointmentstest;
    const QString starts = QDateTime::currentDateTimeUtc().addSecs(7200).toString(Qt::ISODate);
    QJsonObject booking = bookingJson(id, QStringLiteral("scheduled"), starts);
    booking.insert("patientName", longName);
    booking.insert("doctorName", longName);
    booking.insert("specialty", longWord);
    booking.insert("site", markup);
    booking.insert("document", longWord);
    booking.insert("reason", longName + QStringLiteral(" ") + markup);
    booking.insert("callerPhone", "+57 300-123-4567");
    booking.insert("endsAt", QDateTime::currentDateTimeUtc().addSecs(8400).toString(Qt::ISODate));
    booking.insert("createdAt", QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    return booking;
}

QJsonObject hostileFile(const QString &id)
{
    using namespace appointmentstest;
    const QJsonArray events{eventJson("booked", longName, longWord), eventJson("moved", markup, longName),
        eventJson("needs_relocation", QStringLiteral("Sistema"))};
    const QJsonArray reminders{QJsonObject{
        {"kind", "confirmation"}, {"dueAt", "2025-03-19T14:00:00Z"}, {"status", "failed"}, {"detail", longWord}}};
    return fileJson(hostileBooking(id), events, reminders);
}

QByteArray profileAnswer()
{
    return appointmentstest::bytes(
        QJsonObject{{"name", QStringLiteral("Ana Pérez")}, {"email", "ana@clinica.co"}, {"document", "123"},
            {"contactPhone", "3001234567"}, {"profession", "psicologia"}, {"professionalCard", "TP-123456"},
            {"pendingEmail", QJsonObject{{"email", "ana.perez@clinica.co"}, {"expiresAt", "2026-12-20T13:00:00Z"}}}});
}

// What the platform says when it refuses a profile: two lines in the profile's column.
const QString twoLineRefusal = QStringLiteral(
    "El número de tarjeta profesional no corresponde al documento registrado para esta cuenta; revisa ambos datos "
    "o pide al administrador de la empresa que los corrija.");

// The places checked, in the order a clerk meets them.
const QStringList places{"doctors", "schedules", "blocks", "catalogs", "bookings", "patients", "block editor",
    "schedule editor", "doctor editor, a two-line error", "profile, a two-line error", "booking panel",
    "booking panel, cancelling", "booking panel, a refused cancellation", "booking panel, a refusal with a long word"};

// The platform's refusal of a cancellation, holding a word longer than the panel.
const QString longRefusal = QStringLiteral("No se puede cancelar: ") + longWord + QStringLiteral(" ya fue atendida.");

QJsonObject hostilePatient(const QString &id, const QString &name)
{
    return {{"id", id}, {"documentType", "CC"}, {"documentNumber", longWord.left(20)}, {"firstName", name},
        {"lastName", longWord}, {"sex", "F"}, {"birthDate", "1990-01-01"},
        {"phones", QJsonArray{QJsonObject{{"phone", "3001234567"}, {"sms", true}}}}, {"dataConsent", true},
        {"smsConsent", true}, {"version", 1}};
}

} // namespace

class TestOfficeFit : public QObject {
    Q_OBJECT
private:
    windowtest::WindowSetup w;
    std::unique_ptr<tarnel::testing::TestPlatform> server;

    // The window at `size` as on `desktop`, signed in to a clinic whose platform sends the hostile data.
    void open(QSize size, QSize desktop)
    {
        using namespace appointmentstest;
        w.start();
        windowtest::resizeAs(*w.window, size, desktop);
        server = std::make_unique<tarnel::testing::TestPlatform>();
        fixture::routeSignIn(*server, fixture::member("u1", office),
            fixture::bytes(fixture::capabilities({"appointments"}, {"appointments"})));
        server->route("GET", "/api/appointments/catalog", Reply::json(200, bytes(hostileCatalog())));
        server->route("GET", "/api/appointments/slots", Reply::json(200, QByteArray(R"({"slots":[]})")));
        server->route("GET", "/api/appointments/templates",
            Reply::json(200, bytes(QJsonObject{{"templates", hostileTemplates()}})));
        server->route(
            "GET", "/api/appointments/blocks", Reply::json(200, bytes(QJsonObject{{"blocks", hostileBlocks()}})));
        server->route("GET", "/api/appointments/bookings",
            Reply::json(200, bytes(QJsonObject{{"bookings", QJsonArray{hostileBooking("bk1")}}})));
        server->route("GET", "/api/appointments/bookings/bk1", Reply::json(200, bytes(hostileFile("bk1"))));
        server->route("POST", "/api/appointments/bookings/bk1/cancel", Reply::json(409, QByteArray("{}")));
        server->route("GET", "/api/appointments/patients",
            Reply::json(200,
                bytes(QJsonObject{
                    {"patients", QJsonArray{hostilePatient("pa1", longName), hostilePatient("pa2", markup)}}})));
        server->route(
            "PUT", "/api/appointments/doctors/d1", Reply::json(422, bytes(QJsonObject{{"error", twoLineRefusal}})));
        server->route("GET", "/api/auth/profile", Reply::json(200, profileAnswer()));
        server->route("PUT", "/api/auth/profile", Reply::json(422, bytes(QJsonObject{{"error", twoLineRefusal}})));
        QVERIFY(fixture::signIn(w.pbx(), *server));
        windowtest::settle();
        QCOMPARE(w.window->size(), size);
    }

    AppointmentsWorkspace *backOffice(AgendaTab tab)
    {
        w.phone().section.set(QStringLiteral("appointments"));
        windowtest::settle();
        auto *workspace = w.window->findChild<AppointmentsWorkspace *>();
        if (!workspace)
            return nullptr;
        const bool loaded = QTest::qWaitFor(
            [&] {
                return !w.pbx().appointmentCatalog->doctors.isEmpty() && !w.pbx().appointmentBlocks->isEmpty()
                    && !w.pbx().appointmentsBusy();
            },
            kPlatformWait);
        if (!loaded)
            return nullptr;
        workspace->setTab(tab);
        workspace->redrawNow();
        windowtest::settle();
        return workspace;
    }

    static QPushButton *buttonIn(const QWidget *root, const QString &title)
    {
        return appointmentstest::buttonTitled(root, title);
    }

private Q_SLOTS:
    void init() { PBXTheme::setReduceMotion(true); }
    void cleanup()
    {
        w.stop();
        server.reset();
    }

    void officeFits_data() { windowtest::addFitRows("place", places); }

    // Every button shows whole without a sideways scroll, every name ends in "…" or wraps whole.
    void officeFits()
    {
        QFETCH(QString, place);
        QFETCH(QSize, size);
        QFETCH(QSize, desktop);
        open(size, desktop);
        QWidget *checked = w.window.get();
        QScrollArea *noSideways = nullptr;

        if (place == u"doctors" || place == u"schedules" || place == u"blocks" || place == u"catalogs") {
            const AgendaTab tab = place == u"doctors" ? AgendaTab::doctors
                : place == u"schedules"               ? AgendaTab::schedules
                : place == u"blocks"                  ? AgendaTab::blocks
                                                      : AgendaTab::catalog;
            AppointmentsWorkspace *workspace = backOffice(tab);
            QVERIFY(workspace);
            QVERIFY(workspace->tabContent());
            // Each row's button is there to be checked.
            const QString button = place == u"blocks" ? QStringLiteral("Retirar") : QStringLiteral("Editar");
            QVERIFY(buttonIn(workspace->tabContent(), button));
            if (tab == AgendaTab::schedules) {
                // One doctor's schedules read apart: the day stays in view after the name, which gives way first.
                QStringList shown;
                for (ThemedLabel *title : workspace->tabContent()->findChildren<ThemedLabel *>("rowTitle")) {
                    const QString day = title->text().section(QStringLiteral(" · "), -1);
                    QVERIFY2(title->shownText().endsWith(QStringLiteral(" · ") + day), qPrintable(title->shownText()));
                    shown << title->shownText();
                }
                QCOMPARE(shown.size(), 5);
                QCOMPARE(QSet<QString>(shown.cbegin(), shown.cend()).size(), 5);
            }
        } else if (place == u"bookings") {
            AppointmentsWorkspace *workspace = backOffice(AgendaTab::bookings);
            QVERIFY(workspace);
            auto *board = qobject_cast<BookingsBoard *>(workspace->tabContent());
            QVERIFY(board);
            QTRY_VERIFY_WITH_TIMEOUT(board->list().has_value() && !board->list()->isEmpty(), kPlatformWait);
            board->redrawNow();
        } else if (place == u"patients") {
            AppointmentsWorkspace *workspace = backOffice(AgendaTab::patients);
            QVERIFY(workspace);
            auto *board = qobject_cast<PatientsBoard *>(workspace->tabContent());
            QVERIFY(board);
            board->setQuery(QStringLiteral("María"));
            board->search();
            QTRY_VERIFY_WITH_TIMEOUT(board->results().has_value() && board->results()->size() == 2, kPlatformWait);
        } else if (place.endsWith(u"editor") || place.startsWith(u"doctor editor")) {
            const bool block = place == u"block editor";
            const bool doctor = place.startsWith(u"doctor");
            AppointmentsWorkspace *workspace = backOffice(block ? AgendaTab::blocks
                    : doctor                                    ? AgendaTab::doctors
                                                                : AgendaTab::schedules);
            QVERIFY(workspace);
            QPushButton *opens = buttonIn(
                workspace->tabContent(), block ? QStringLiteral("Bloquear agenda") : QStringLiteral("Editar"));
            QVERIFY(opens);
            opens->click();
            QTRY_VERIFY_WITH_TIMEOUT(workspace->editor() && workspace->editor()->isVisible(), kPlatformWait);
            AppointmentEditor *editor = workspace->editor();
            QVERIFY(QTest::qWaitForWindowExposed(editor));
            if (!doctor) {
                // The long name chosen, as a clerk picks it.
                auto *picker = editor->findChild<QComboBox *>();
                QVERIFY(picker);
                picker->setCurrentIndex(1);
                windowtest::settle();
                // The chosen name ends in "…", whole in the menu's tooltip.
                QCOMPARE(tarnel::testing::shownToolTip(picker), longName);
            } else {
                editor->save();
                QTRY_VERIFY_WITH_TIMEOUT(!editor->isBusy(), kPlatformWait);
                QCOMPARE(editor->error(), twoLineRefusal);
                // A specialty's toggle has room for its name as shown, which ends in "…" when it is too long.
                for (QCheckBox *toggle : editor->findChildren<QCheckBox *>())
                    QVERIFY2(toggle->sizeHint().width() <= toggle->width() + 1,
                        qPrintable(tarnel::testing::widgetName(toggle)));
            }
            windowtest::settle();
            checked = editor;
        } else if (place.startsWith(u"profile")) {
            w.phone().section.set(QStringLiteral("pbx"));
            windowtest::settle();
            auto *account = w.window->findChild<AccountView *>();
            QVERIFY(account);
            account->setTab(AccountView::Tab::profile);
            QTRY_VERIFY_WITH_TIMEOUT(account->saveButton()->isEnabled(), kPlatformWait);
            account->saveButton()->click();
            QTRY_COMPARE_WITH_TIMEOUT(account->profileError(), twoLineRefusal, kPlatformWait);
            QTRY_VERIFY_WITH_TIMEOUT(account->saveButton()->isEnabled(), kPlatformWait);
            windowtest::settle();
        } else {
            w.phone().section.set(QStringLiteral("attentions"));
            windowtest::settle();
            auto *page = w.window->findChild<AttentionsPage *>();
            QVERIFY(page);
            QTRY_VERIFY_WITH_TIMEOUT(page->listedIds().contains(QStringLiteral("bk1")), kPlatformWait);
            page->pressRow(QStringLiteral("bk1"));
            QTRY_VERIFY_WITH_TIMEOUT(page->detail() && page->detail()->file().has_value(), kPlatformWait);
            BookingDetailPanel *panel = page->detail();
            if (place != u"booking panel") {
                QAbstractButton *cancel = panel->button(QStringLiteral("Cancelar"));
                QVERIFY(cancel);
                cancel->click();
                QTRY_VERIFY_WITH_TIMEOUT(panel->reasonField(), kPlatformWait);
                QTest::keyClicks(panel->reasonField(), longWord);
            }
            const bool longWordRefusal = place.endsWith(u"long word");
            if (longWordRefusal)
                server->route("POST", "/api/appointments/bookings/bk1/cancel",
                    tarnel::testing::Reply::json(409, appointmentstest::bytes(QJsonObject{{"error", longRefusal}})));
            if (place.endsWith(u"refused cancellation") || longWordRefusal) {
                QAbstractButton *send = panel->button(QStringLiteral("Cancelar la cita"));
                QVERIFY(send);
                send->click();
                QTRY_VERIFY_WITH_TIMEOUT(!panel->isBusy() && !panel->error().isEmpty(), kPlatformWait);
                QCOMPARE(panel->error(), longWordRefusal ? longRefusal : QStringLiteral("PBX respondió HTTP 409."));
            }
            windowtest::settle();
            noSideways = panel->findChild<QScrollArea *>();
            QVERIFY(noSideways);
        }
        windowtest::settle();
        // Nothing has moved the panel sideways by itself.
        if (noSideways)
            QCOMPARE(noSideways->horizontalScrollBar()->value(), 0);
        const QStringList faults = tarnel::testing::fitFaults(checked);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }
};

int main(int argc, char **argv)
{
    return windowtest::runFramed<TestOfficeFit>(argc, argv);
}
#include "tst_officefit.moc"
