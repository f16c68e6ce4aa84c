// Supervisor reports: the five report sections of one query, today's call report and the workbook exports.

#include "platform/pbxclient.h"

#include "common/keyedtask.h"
#include "common/networkerror.h"
#include "models/colombiatime.h"
#include "platform/errortext.h"
#include "platform/pbxstatuserror.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkRequest>

#include <limits>
#include <memory>

namespace tarnel {

namespace {

// What one of the concurrent requests of a load brought back.
template <typename T> struct Outcome {
    // After settle exactly one of the two is set, so the value may be dereferenced once the error
    // is found to be null.
    std::optional<T> value;
    std::exception_ptr error;
};

// Runs an already started request to its end, keeping a failure instead of throwing it.
template <typename T> QCoro::Task<Outcome<T>> settle(QCoro::Task<T> task)
{
    Outcome<T> outcome;
    try {
        outcome.value = co_await std::move(task);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

const QString exportRefused = QStringLiteral("Tu sesión no permite exportar este reporte.");
const QString notAWorkbook = QStringLiteral("PBX no entregó un archivo Excel válido dentro del límite de tamaño.");

} // namespace

// Each load takes a new revision, clears the old figures, starts its requests together and
// publishes section by section. An answer is published only while its load is the newest and the
// supervision key is unchanged.
QCoro::Task<> PBXClient::loadSupervisorReports(ReportQuery query)
{
    if (!reportsAllowed()) {
        report.set(std::nullopt);
        reportAgents.set({});
        agentStates.set(std::nullopt);
        overflows.set(std::nullopt);
        co_return;
    }

    // Two loads of the same query still get different revisions, so the older one's late answers
    // are dropped.
    const QUuid revision = QUuid::createUuid();
    const QString key = supervisionKey();
    m_reportRevision = revision;
    reportsLoading.set(true);
    // Cleared before any request, so old figures never stand beside the new query. The agent list
    // is not cleared here and stays until its own answer or failure arrives.
    reportErrors.set({});
    reportsUpdatedAt.set(std::nullopt);
    appliedReportQuery.set(std::nullopt);
    report.set(std::nullopt);
    agentStates.set(std::nullopt);
    overflows.set(std::nullopt);

    const KeyGuard alive(this);
    // Reads members through this, so after a wait it may be called only once alive has confirmed
    // that the client still exists.
    const auto sameLoad = [this, revision, key] { return m_reportRevision == revision && supervisionKey() == key; };

    QString parameters;
    // A query that cannot be turned into parameters throws here. The load then ends with a message
    // under "Consulta" and no request is sent.
    try {
        parameters = query.parameters();
    } catch (...) {
        if (sameLoad()) {
            const QString text = errorDescription(std::current_exception());
            reportErrors.modify(
                [&text](QMap<QString, QString> &errors) { errors.insert(QStringLiteral("Consulta"), text); });
        }
        if (m_reportRevision == revision)
            reportsLoading.set(false);
        co_return;
    }

    // The SIP directory is requested only with this permission; without it the load makes four
    // requests.
    const bool directory = userCan(QStringLiteral("sip.read_all"));
    // All five are on their way before the first wait.
    auto calls = settle(request<Report>(QStringLiteral("/reports?") + parameters));
    auto states = settle(request<AgentStatesReport>(QStringLiteral("/reports/agent-states?") + parameters));
    auto overflowed = settle(request<OverflowReport>(QStringLiteral("/reports/overflows?") + parameters));
    auto agents = settle(request<QList<ReportAgent>>(QStringLiteral("/reports/agents")));
    std::optional<QCoro::Task<Outcome<std::optional<SIPDirectorySummary>>>> sip;
    if (directory)
        sip.emplace(settle(request<std::optional<SIPDirectorySummary>>(QStringLiteral("/sip/extensions"))));

    // The waits are in sequence but the requests overlap: answers taking 2, 5 and 1 seconds are
    // all in after about 5, not 8.
    const Outcome<Report> callsOutcome = co_await std::move(calls);
    const Outcome<AgentStatesReport> statesOutcome = co_await std::move(states);
    const Outcome<OverflowReport> overflowsOutcome = co_await std::move(overflowed);
    const Outcome<QList<ReportAgent>> agentsOutcome = co_await std::move(agents);
    Outcome<std::optional<SIPDirectorySummary>> sipOutcome;
    // The outer optional holds an empty inner one, so without a SIP request the dereference
    // further down still finds a value and publishes no directory.
    sipOutcome.value.emplace(std::nullopt);
    if (sip)
        sipOutcome = co_await std::move(*sip);
    if (!alive.ownerAlive())
        co_return;

    // The permission is asked again because it may have been lost during the waits.
    if (sameLoad() && reportsAllowed()) {
        const auto failed = [this](const char *section, const std::exception_ptr &error) {
            const QString text = errorDescription(error);
            reportErrors.modify(
                [section, &text](QMap<QString, QString> &errors) { errors.insert(QString::fromUtf8(section), text); });
        };
        if (callsOutcome.error)
            failed("Indicadores", callsOutcome.error);
        else
            report.set(*callsOutcome.value);
        if (statesOutcome.error)
            failed("Tiempos de agentes", statesOutcome.error);
        else
            agentStates.set(*statesOutcome.value);
        if (overflowsOutcome.error)
            failed("Desbordes", overflowsOutcome.error);
        else
            overflows.set(*overflowsOutcome.value);
        if (agentsOutcome.error) {
            reportAgents.set({});
            failed("Agentes", agentsOutcome.error);
        } else {
            reportAgents.set(*agentsOutcome.value);
        }
        // A failed SIP request leaves the directory empty and adds no entry to the report errors.
        supervisorSIP.set(sipOutcome.error ? std::nullopt : *sipOutcome.value);
        // Set even when some sections failed: the query counts as applied, and the errors name
        // what is missing.
        appliedReportQuery.set(query);
        reportsUpdatedAt.set(currentTime());
    }
    // Only the revision is compared, not the key. After a session change the newest load must
    // still end the loading state, while an overtaken load must leave it to its successor.
    if (m_reportRevision == revision)
        reportsLoading.set(false);
}

// Starts the transfer on the session itself instead of through request, because the body is a
// workbook. Size, content type, an expired session and error texts are therefore all handled here.
QCoro::Task<QByteArray> PBXClient::exportReport(ReportExport kind, ReportQuery query, QString scope)
{
    // The caller passes the supervision key it started from; it is compared now and again after
    // the transfer.
    if (scope != supervisionKey() || !reportExportAllowed())
        throw PhoneError(exportRefused);
    const QUrl base = validatedBase(m_authenticatedOrigin.value_or(QString()));
    const QString parameters = query.parameters();

    QNetworkRequest httpRequest(apiURL(base, kind.path() + QLatin1Char('?') + parameters + kind.suffix()));
    httpRequest.setRawHeader("X-PBX-Request", "1");

    // The size limit holds while the body arrives: a declared or received size above it stops the transfer
    // at once, so an endless or oversized answer never fills memory.
    struct Seen {
        bool tooLarge = false;
        std::optional<QByteArray> contentType;
    };
    // Shared by this coroutine and the reply's handlers, so it lasts until the last of them is
    // gone.
    const auto seen = std::make_shared<Seen>();
    const qint64 limit = m_options.maxExportBytes;
    const TransferLimits limits{
        m_options.requestTimeout, m_options.exportIdleTimeout, std::numeric_limits<qint64>::max()};
    QNetworkReply *reply = m_session->start(httpRequest, QByteArrayLiteral("GET"), std::nullopt, limits);
    const auto refuse = [reply, seen] {
        // A finished reply cannot be stopped any more; its size is checked with the body below.
        if (reply->isFinished())
            return;
        // Set before the abort, so that code woken by the abort already sees why the transfer
        // ended.
        seen->tooLarge = true;
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, seen, limit, refuse] {
        if (reply->hasRawHeader("Content-Type"))
            seen->contentType = reply->rawHeader("Content-Type");
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // A body of exactly the limit passes; one byte more is refused. Without a declared length
        // the decision falls to the received counts.
        if (length.isValid() && length.toLongLong() > limit)
            refuse();
    });
    // Every arrival is checked (Qt throttles downloadProgress, so it alone could miss a burst that then stalls).
    connect(reply, &QNetworkReply::readyRead, reply, [reply, limit, refuse] {
        if (reply->bytesAvailable() > limit)
            refuse();
    });
    connect(reply, &QNetworkReply::downloadProgress, reply, [limit, refuse](qint64 received, qint64) {
        if (received > limit)
            refuse();
    });

    const KeyGuard alive(this);
    HttpExchange answer;
    std::exception_ptr failure;
    try {
        answer = co_await finishTransfer(reply);
    } catch (...) {
        failure = std::current_exception();
    }
    // Comes first after the wait, because every later check reads members of the client.
    if (!alive.ownerAlive())
        throw Cancelled();
    // A failure after an excess of size is only the echo of our own abort, so it is held back and
    // reported as an invalid workbook below.
    if (failure && !seen->tooLarge)
        std::rethrow_exception(failure);

    // The session changed while the file was arriving, so its content is dropped as a
    // cancellation, not shown as a refusal.
    if (scope != supervisionKey() || !reportExportAllowed())
        throw Cancelled();
    if (seen->tooLarge)
        throw PhoneError(notAWorkbook);
    if (!answer.http)
        throw PhoneError(QStringLiteral("Respuesta de exportación inválida."));
    if (answer.status == 401) {
        const QString expired = QStringLiteral("La sesión venció. Inicia sesión de nuevo.");
        expireSession(expired);
        throw PhoneError(expired);
    }
    if (answer.status == 200) {
        // The body is measured once more for a reply that finished before a handler could stop it.
        if (!seen->contentType || !seen->contentType->contains("spreadsheetml.sheet") || answer.body.size() > limit)
            throw PhoneError(notAWorkbook);
        co_return answer.body;
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(answer.body, &parseError);
    if (parseError.error == QJsonParseError::NoError && document.isObject()) {
        // A blank text explains nothing: the refusal reads as one without a text.
        const QString text = document.object().value(QLatin1String("error")).toString();
        if (!text.trimmed().isEmpty())
            throw PBXStatusError(answer.status, text, true);
    }
    // The status travels with the refusal, as with every refusal of the platform.
    throw PBXStatusError(answer.status, QStringLiteral("No se pudo exportar el reporte (HTTP %1).").arg(answer.status));
}

// Asks for a single day, with today in Colombia as both start and end.
QCoro::Task<> PBXClient::loadReport()
{
    if (!userCan(QStringLiteral("reports.read"))) {
        report.set(std::nullopt);
        error.set(QStringLiteral("Sin permiso reports.read."));
        co_return;
    }
    busy.set(true);
    error.set(QString());
    // Yesterday's or an earlier query's figures must not remain visible if this request fails.
    report.set(std::nullopt);

    const QString today = ColombiaTime::day(currentTime());
    const KeyGuard alive(this);
    std::optional<Report> answer;
    std::exception_ptr failure;
    try {
        answer = co_await request<std::optional<Report>>(
            QStringLiteral("/reports?from=") + today + QStringLiteral("&to=") + today + QStringLiteral("&group=day"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive.ownerAlive())
        co_return;
    // A call overtaken by a session reset ends without a message.
    if (!failure)
        report.set(answer);
    else if (!isCancelled(failure))
        error.set(errorDescription(failure));
    // Reached after success, failure and cancellation alike, so the busy mark is cleared whenever
    // the client still exists.
    busy.set(false);
}

} // namespace tarnel
