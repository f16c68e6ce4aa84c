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
#include "engine/phoneerror.h"
#include "forms/dynamicform.h"
#include "models/appointmentbooking.h"
#include "models/appointmentcatalog.h"
#include "models/appointmentpatient.h"
#include "models/appointmentslot.h"
#include "models/pbxannouncement.h"
#include "models/pbxcapabilities.h"
#include "models/pbxuser.h"
#include "models/workspacecallback.h"
#include "models/workspacecontact.h"
#include "models/workspacehistory.h"
#include "platform/answer.h"
#include "platform/platformsession.h"
#include "supervisor/operationssnapshot.h"
#include "supervisor/report.h"
#include "supervisor/reportquery.h"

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
#include <memory>
#include <optional>

class QNetworkReply;
class QSettings;

namespace tarnel {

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
    QCoro::Task<T> request(QString path, QString method = QStringLiteral("GET"),
                           std::optional<QByteArray> body = std::nullopt)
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

private:
    // Tests set the signed-in origin of a preset they cannot serve (tests/platform).
    friend struct PBXClientTestAccess;

    QCoro::Task<QByteArray> requestBody(QString path, QString method, std::optional<QByteArray> body);
    QCoro::Task<> loadAvatar();
    // Drops the whole platform session (see the .cpp for the order).
    void reset();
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
};

} // namespace tarnel
