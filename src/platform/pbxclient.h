#pragma once

// The application's one client of the platform's web interface, and the observable holder of everything
// known about the platform session.
//
// Published state is a set of public `Observable<T>` members (common/observable.h): read with `get()`,
// written with `set()`/`modify()`, each write notifying its observers, equal values included. Everything
// runs on the main thread; operations are QCoro tasks that suspend only while the network works.
//
// Staleness: `generation` is renewed by every session reset. `request` copies it before its wait and
// refuses an answer that arrives in another generation with `Cancelled`, which callers drop silently;
// transfers of a replaced session are cancelled too. Coroutines guard every resumption with a KeyGuard
// (common/keyedtask.h), so none resumes into a destroyed client.
//
// The platform is JSON over HTTPS under "/api" on one origin (`baseURL`); plain HTTP only for loopback
// origins; TLS always verified; redirects never followed; the session cookie lives in memory only.

#include "common/json.h"
#include "common/observable.h"
#include "common/phoneerror.h"
#include "models/appointmentbooking.h"
#include "models/appointmentcatalog.h"
#include "models/appointmentpatient.h"
#include "models/appointmentslot.h"
#include "models/forms/dynamicform.h"
#include "models/forms/formentry.h"
#include "models/forms/formentrysummary.h"
#include "models/pbxannouncement.h"
#include "models/pbxcall.h"
#include "models/pbxcapabilities.h"
#include "models/pbxuser.h"
#include "models/sipprofile.h"
#include "models/supervisor/operationssnapshot.h"
#include "models/supervisor/report.h"
#include "models/supervisor/reportexport.h"
#include "models/supervisor/reportquery.h"
#include "models/wizrecords.h"
#include "models/workspacecallback.h"
#include "models/workspacecontact.h"
#include "models/workspacehistory.h"
#include "models/workspacepage.h"
#include "platform/answer.h"
#include "platform/platformsession.h"
#include "platform/sipprovision.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QNetworkReply;
class QSettings;

namespace tarnel {

// The answer of the call wizard's calls whose body is not read.
using WizEmpty = EmptyResponse;

// Build and test settings of the client; the defaults are the application's.
struct PBXClientOptions {
    // Longest wait for a whole JSON answer or raw download.
    std::chrono::milliseconds requestTimeout{60000};
    // Longest wait for more data of one transfer.
    std::chrono::milliseconds idleTimeout{15000};
    // Largest JSON answer read; a larger one fails instead of filling memory.
    qint64 maxAnswerBytes = 32 * 1024 * 1024;
    // Largest raw download (photos, recordings).
    qint64 maxDownloadBytes = 512 * 1024 * 1024;
    // Certificates trusted as authorities besides the system's: how tests trust their own TLS server.
    // Certificate errors are never ignored.
    QList<QSslCertificate> trustedCertificates;
    // Preferences file (INI); empty means the application's settings.
    QString settingsFile;
    // ---- Supervisor, agenda and live stream settings ----
    // Largest report workbook accepted; a larger one is refused while it arrives.
    qint64 maxExportBytes = 100'000'000;
    // Longest wait for more data of a report workbook: the platform may think a while between its parts.
    std::chrono::milliseconds exportIdleTimeout{60000};
    // The current instant; empty means the system clock. Tests set a clock of their own.
    std::function<QDateTime()> clock;
    // The wait actually taken for a reconnection pause of the live stream; empty means the pause itself.
    // Tests shorten (and record) the pauses here.
    std::function<std::chrono::milliseconds(std::chrono::milliseconds)> operationsPause;
};

class PBXClient : public QObject {
    Q_OBJECT
public:
    explicit PBXClient(PBXClientOptions options = {}, QObject *parent = nullptr);
    ~PBXClient() override;

    // ---- Published state (declaration order of the platform session's state) ----
    Observable<QList<PBXAnnouncement>> announcements;
    // The chosen origin as typed or stored; a server change and a sign-in replace it by its normalised text.
    Observable<QString> baseURL;
    Observable<QList<PBXCompanyOption>> companies;
    // The signed-in user; none while signed out. Every write may reload the photo (id or avatar changed).
    Observable<std::optional<PBXUser>> user;
    // The signed-in user's photo; a null image while there is none or while it loads.
    Observable<QImage> avatarImage;
    // The platform forms available to the user.
    Observable<QList<DynamicForm>> forms;
    // The supervisor's summary report of the latest report load.
    Observable<std::optional<Report>> report;
    // The latest session-level error or notice (sign-in, sign-out, server change).
    Observable<QString> error;
    // A sign-in or a server change is running.
    Observable<bool> busy;
    Observable<bool> isDemo;
    Observable<std::optional<PBXCapabilities>> capabilities;
    Observable<QString> companySlug;
    Observable<AppointmentCatalog> appointmentCatalog;
    Observable<QList<AppointmentSlot>> appointmentSlots;
    // Renewed whenever the slot cache is refreshed or invalidated.
    Observable<QUuid> agendaVersion;
    Observable<QList<AppointmentTemplate>> appointmentTemplates;
    Observable<QList<AppointmentBlock>> appointmentBlocks;
    Observable<bool> appointmentsBusy;
    Observable<QString> appointmentError;
    Observable<QList<AppointmentBooking>> appointmentBookings;
    Observable<QList<WorkspaceCallbackEntry>> workspaceCallbacks;
    Observable<QSet<QString>> pendingCallbackKeys;
    Observable<QList<WorkspaceHistoryCall>> workspaceHistory;
    Observable<QList<AppointmentPatient>> appointmentPatients;
    Observable<QList<WorkspaceContact>> workspaceContacts;
    Observable<bool> agentWorkspaceBusy;
    Observable<QString> agentWorkspaceError;
    // The latest snapshot of the live operations stream.
    Observable<std::optional<OperationsSnapshot>> operations;
    Observable<bool> operationsConnected;
    Observable<std::optional<QDateTime>> operationsReceivedAt;
    Observable<QString> operationsError;
    Observable<QList<ReportAgent>> reportAgents;
    Observable<std::optional<AgentStatesReport>> agentStates;
    Observable<std::optional<OverflowReport>> overflows;
    Observable<bool> reportsLoading;
    // Error texts of the report sections that failed, by section.
    Observable<QMap<QString, QString>> reportErrors;
    Observable<std::optional<QDateTime>> reportsUpdatedAt;
    Observable<std::optional<ReportQuery>> appliedReportQuery;
    Observable<std::optional<SIPDirectorySummary>> supervisorSIP;

    // Notified after a write to any published property above.
    const ChangeNotifier *anyChange() const { return &m_anyChange; }

    // ---- Plain state readable from outside ----
    // HTTP status of the latest answer to "/auth/login"; 0 when a sign-in starts.
    qint64 loginStatus() const { return m_loginStatus; }
    // The latest sign-in was overtaken by a session reset (a sign-out, a server change, an expired session):
    // it ended signed out with no error of its own, and callers drop it silently. So does a sign-in refused
    // because another operation of the client was running.
    bool loginCancelled() const { return m_loginCancelled; }
    // The session-expired text of a signed-in session the platform refused (401), whichever request met the refusal
    // first; the session watch takes it once, and any other reset (a sign-in, a sign-out) drops it.
    std::optional<QString> takeLostSession() { return std::exchange(m_lostSession, std::nullopt); }
    bool sessionLost() const { return m_lostSession.has_value(); }
    int pendingCallbackCount() const { return int(pendingCallbackKeys->size()); }

    // ---- Permission flags (false while signed out) ----
    bool operationsAllowed() const;
    bool reportsAllowed() const;
    bool reportExportAllowed() const;
    bool formsAllowed() const;
    bool appointmentsAllowed() const;
    bool appointmentsManageAllowed() const;
    bool appointmentsBookAllowed() const;
    bool callbacksAllowed() const;
    bool historyAllowed() const;
    bool contactsAllowed() const;
    bool agentWorkspaceAllowed() const;
    // The attention module of the phone page during a call.
    WorkspaceModule workspaceModule() const;

    // ---- Session keys (identities: compare for equality only) ----
    // The signed-in origin, or empty.
    QString origin() const;
    // Origin, company and user id joined with "|".
    QString sessionScope() const;
    // Generation (upper-case UUID text), "|", sessionScope, "|", the sorted permissions joined with ",".
    QString supervisionKey() const;
    // The current session generation; renewed by every reset.
    QUuid generation() const { return m_generation; }

    // ---- Origin rules ----
    // Trims the text and checks it is an origin: https (or http on a loopback host), a host, no user,
    // password, path, query or fragment. Returns scheme://host[:port] in lower case. Throws PhoneError.
    static QUrl validatedBase(const QString &text);
    // The text form in which origins are stored and compared.
    static QString originText(const QUrl &origin);

    // ---- Transport ----
    // The generic JSON call of the whole application: `path` below "/api" (starting with "/", query values
    // already encoded), decoded as T (a record, a list, a map, std::optional<T> or EmptyResponse).
    // Throws PhoneError (platform refusals, statuses), NetworkError (transfer failures), json::DecodeError
    // (a 2xx answer of another shape) or Cancelled (a session reset happened meanwhile).
    template <typename T>
    QCoro::Task<T> request(
        QString path, QString method = QStringLiteral("GET"), std::optional<QByteArray> body = std::nullopt)
    {
        const QByteArray answer = co_await requestBody(std::move(path), std::move(method), std::move(body));
        co_return answer::decode<T>(answer);
    }

    // Raw body of a resource below "/api" of the signed-in session (photo, recorded name, recording).
    QCoro::Task<QByteArray> requestData(QString path);

    // ---- Session operations ----
    // Switches the platform origin. Throws PhoneError (busy, invalid origin).
    QCoro::Task<> selectServer(QString text);
    // Refreshes `companies`; never throws.
    QCoro::Task<> loadCompanies();
    // The sign-in sequence; never throws: the outcome is in user, error and loginStatus.
    QCoro::Task<> login(QString username, QString password, QString company, bool takeover);
    // Signs out on the platform and locally; never throws.
    QCoro::Task<> logout();
    // Stops the live operations stream, if any.
    void stopOperations();

    // ---- The signed-in user ----
    // Folds the account page's edits into `user` in one write; signed out: nothing. For `email` and `avatar`
    // the outer optional says whether to change it, the inner value is the new one (none removes it).
    void mergeUser(std::optional<QString> name, std::optional<std::optional<QString>> email,
        std::optional<std::optional<QString>> avatar);

    // ---- SIP line provisioning ----
    // The signed-in user's extension as a validated managed line, with its SIP password (handed over, never
    // kept). Throws PhoneError, or the transport's and the decoder's errors unchanged.
    QCoro::Task<std::pair<SIPProfile, QString>> provisioning();
    // Called before a line connects: a managed line must still belong to this session and no other phone may
    // be registered on its extension; any other line passes without a request. Throws PhoneError or the
    // transport's errors.
    QCoro::Task<> verifyLineAvailable(SIPProfile profile);

    // ---- Call hold, transfer and phone snapshot ----
    // Thin calls on the platform's record of the current call; they keep and publish nothing. A platform
    // refusal by status arrives as PBXStatusError (platform/pbxstatuserror.h), which carries the status.
    QCoro::Task<> hold(QString callID, bool held);
    QCoro::Task<> transfer(QString callID, QString extension);
    QCoro::Task<> cancelTransfer(QString callID);
    // The user's live platform calls and the agents that can take a transfer.
    QCoro::Task<PhoneSnapshot> phone();

    // ---- Forms and form drafts ----
    // Publishes in `forms` the active, published forms offered to the user's role; never throws (a failure
    // empties `forms` and goes to `error`).
    QCoro::Task<> loadForms();
    // The user's drafts of a form (at most 1000), tagged with the current session scope.
    QCoro::Task<QList<FormEntrySummary>> savedDrafts(DynamicForm form);
    // The one draft linked to a platform call, or none when a new one may be started.
    QCoro::Task<std::optional<FormEntry>> resume(DynamicForm form, QString callID);
    // The full draft of a summary of this session, checked against it.
    QCoro::Task<FormEntry> savedDraftDetail(FormEntrySummary summary, DynamicForm form);
    // Stores a draft of this session; returns the platform's copy tagged with the current session scope.
    QCoro::Task<FormEntry> save(FormEntry entry);

    // ---- Announcements and callbacks refresh ----
    // Background loaders: they never throw and publish no error.
    QCoro::Task<> refreshAnnouncements();
    // The requests not listed before, in the platform's order; none when nothing was stored.
    QCoro::Task<std::optional<QList<WorkspaceCallbackEntry>>> refreshCallbacks();

    // ---- Agent workspace ----
    // Loads one page of the agent workspace into its published lists; failures go to `agentWorkspaceError`.
    QCoro::Task<> loadAgentWorkspace(AgentWorkspacePage page, QString search = QString());

    // ---- Live operations stream ----
    // Follows the platform's live operations stream into `operations` until the run ends for good: a refusal,
    // a changed session, stopOperations() or a newer run; failed connections are retried after a growing
    // pause. Never throws; its state is in operations, operationsConnected, operationsReceivedAt, operationsError.
    QCoro::Task<> runOperations();

    // ---- Supervisor reports and exports ----
    // The five report sections of `query`, requested at once; values and per-section failures are published.
    QCoro::Task<> loadSupervisorReports(ReportQuery query);
    // The workbook bytes of one export kind. `scope` is the supervisionKey() read when the user asked for it.
    // Throws PhoneError, the transport's errors, or Cancelled when the session changed during the download.
    QCoro::Task<QByteArray> exportReport(ReportExport kind, ReportQuery query, QString scope);
    // Today's call report into `report`; a failure goes to `error`. Never throws.
    QCoro::Task<> loadReport();

    // ---- Agenda slot cache ----
    // The slots of a range of "yyyy-MM-dd" days (both included) of the given specialty and doctor (empty: any),
    // from the cache while it is fresh (three minutes) unless `force`. An answer that arrives in another session
    // gives an empty list. Throws PhoneError (days that are not day texts) and the transport's errors.
    QCoro::Task<QList<WizSlot>> agendaSlots(
        QString from, QString to, QString specialty, QString doctor, bool force = false);
    // Fetches the rest of this month and the whole next month into the cache for users who may book; renews
    // `agendaVersion` when that stored anything new. Never throws.
    QCoro::Task<> prefetchAgenda(bool force = false);
    // Every cached range becomes stale; `agendaVersion` is renewed.
    void invalidateAgenda();

    // ---- Appointments catalogue and schedule ----
    // Loads catalogue, slots and (for managers) templates and blocks; the newest load alone publishes. A failure
    // goes to `appointmentError`. Never throws.
    QCoro::Task<> loadAppointments(AppointmentQuery query);
    // Creates (empty id) or replaces a catalogue item or template in `collection` ("specialties", "sites",
    // "doctors", "templates"). `scope` is the sessionScope() the editing view loaded its data in; a write in
    // another session is refused. Throws PhoneError and the transport's errors.
    template <typename Item> QCoro::Task<> saveAppointment(Item item, QString collection, QString scope)
    {
        const QString path = appointmentItemPath(collection, item.id, scope);
        const QString method = item.id.isEmpty() ? QStringLiteral("POST") : QStringLiteral("PUT");
        co_await request<Item>(path, method, item.toJson().serialize());
    }
    // Adds an agenda block; returns the platform's block. Same scope rule and errors.
    QCoro::Task<AppointmentBlock> createAppointmentBlock(AppointmentBlockInput input, QString scope);
    // Withdraws an agenda block. Same scope rule and errors.
    QCoro::Task<> removeAppointmentBlock(QString id, QString scope);

    // ---- Call wizard ----
    // Thin calls of the appointment service for the call wizard: one request each, nothing published or cached,
    // no retry; the request's failures pass through unchanged. Identifiers from outside are percent-encoded
    // in paths, letters and digits kept.
    // The patients whose document, name or phone matches the text.
    QCoro::Task<QList<WizPatient>> wizSearch(QString text);
    // A patient with its bookings.
    QCoro::Task<WizFile> wizFile(QString patientID);
    // Registers (empty id) or corrects a patient; returns the platform's copy.
    QCoro::Task<WizPatient> wizSave(WizPatient patient);
    // Runs a booking action ("cancel", "reschedule") with the booking's version and the extra fields.
    QCoro::Task<WizBooking> wizChange(WizBooking booking, QString action, QMap<QString, QString> extra);
    // The SMS reminders of a booking.
    QCoro::Task<QList<WizReminder>> wizReminders(QString bookingID);
    // Sends the booking's confirmation SMS; returns the reminders after it.
    QCoro::Task<QList<WizReminder>> wizSendSMS(QString bookingID);
    // Registers a typification; entries whose value is the empty text are not sent.
    QCoro::Task<WizTypified> wizTypify(QJsonObject fields);
    // Replaces the notes of a registered typification (sent unchanged; empty clears them).
    QCoro::Task<> wizTypifyNotes(QString typificationID, QString notes);

private:
    // Tests set the signed-in origin of a preset they cannot serve (tests/platform).
    friend struct PBXClientTestAccess;

    QCoro::Task<QByteArray> requestBody(QString path, QString method, std::optional<QByteArray> body);
    QCoro::Task<> loadAvatar();
    // Drops the whole platform session (see the .cpp for the order).
    void reset();
    // reset() for a session the platform refused, remembering its text for the session watch when one was held.
    void expireSession(const QString &text);
    void userWritten(const std::optional<PBXUser> &previous);
    bool userCan(const QString &permission) const;
    bool tenantAllows(const QString &module) const;
    QUrl apiURL(const QUrl &origin, const QString &path) const;
    TransferLimits answerLimits() const;
    void storeBaseURL();
    std::unique_ptr<QSettings> settings() const;

    PBXClientOptions m_options;
    ChangeNotifier m_anyChange;
    qint64 m_loginStatus = 0;
    bool m_loginCancelled = false;

    // The agenda's slot lists by requested range, when each was fetched, the ranges being fetched.
    QMap<QString, QList<WizSlot>> m_agendaCache;
    QMap<QString, QDateTime> m_agendaFetchedAt;
    QSet<QString> m_agendaLoading;

    QUuid m_reportRevision = QUuid::createUuid();
    QUuid m_operationsToken = QUuid::createUuid();
    QPointer<QNetworkReply> m_operationsConnection;
    QUuid m_appointmentsRevision = QUuid::createUuid();
    PlatformSession *m_session = nullptr;
    QUuid m_generation = QUuid::createUuid();
    std::optional<QString> m_authenticatedOrigin;
    std::optional<QString> m_lostSession;

    // ---- Live operations stream ----
    struct OperationsRun;
    // How one connection of a run ended: with the failure to retry after, or with none when the run ends.
    struct OperationsEnd {
        std::exception_ptr failure;
    };
    QCoro::Task<OperationsEnd> operationsConnection(OperationsRun *run);

    // ---- Supervisor reports, agenda and appointments ----
    // The options' clock, else the system's.
    QDateTime currentTime() const;
    // The path of a catalogue item or template; throws the refusal when this session may not write it.
    QString appointmentItemPath(const QString &collection, const QString &id, const QString &scope) const;
};

} // namespace tarnel
