// The client's transport: origin rules, the generic JSON request, the raw download and the session reset.

#include "platform/pbxclient.h"

#include "common/keyedtask.h"
#include "common/networkerror.h"
#include "platform/pbxstatuserror.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkRequest>
#include <QStringList>

namespace tarnel {

namespace {

const QString originMessage
    = QStringLiteral("Indica el origen HTTPS de Tarnel, sin ruta ni credenciales. HTTP solo se admite en localhost.");

bool isLoopbackHost(const QString &host)
{
    static const QStringList names
        = {QStringLiteral("localhost"), QStringLiteral("127.0.0.1"), QStringLiteral("[::1]"), QStringLiteral("::1")};
    return names.contains(host);
}

// The "error" text of a platform error body, when the body is a JSON object whose "error" is a text that is not
// blank.
std::optional<QString> platformErrorText(const QByteArray &body)
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonValue value = doc.object().value(QLatin1String("error"));
    // A blank text says nothing: the fixed text stands in for it, or the refusal would reach the user silent.
    if (!value.isString() || value.toString().trimmed().isEmpty())
        return std::nullopt;
    return value.toString();
}

} // namespace

QUrl PBXClient::validatedBase(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        throw PhoneError(originMessage);
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        throw PhoneError(originMessage);
    // An empty user ("https://@host") is still a user part.
    if (!url.userInfo().isEmpty() || url.authority().contains(QLatin1Char('@')) || url.hasQuery() || url.hasFragment())
        throw PhoneError(originMessage);
    if (!url.path().isEmpty() && url.path() != QLatin1String("/"))
        throw PhoneError(originMessage);
    const QString scheme = url.scheme();
    const bool secure = scheme == QLatin1String("https");
    if (!secure && !(scheme == QLatin1String("http") && isLoopbackHost(url.host())))
        throw PhoneError(originMessage);

    QString host = url.host().toLower();
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    QString rebuilt = scheme.toLower() + QStringLiteral("://") + host;
    if (url.port() != -1)
        rebuilt += QLatin1Char(':') + QString::number(url.port());
    const QUrl normalised(rebuilt, QUrl::StrictMode);
    if (!normalised.isValid() || normalised.host().isEmpty())
        throw PhoneError(originMessage);
    return normalised;
}

QString PBXClient::originText(const QUrl &origin)
{
    return origin.toString();
}

QUrl PBXClient::apiURL(const QUrl &origin, const QString &path) const
{
    // Callers encode what they put in the path; here the result must still be one address on this origin.
    const QUrl url(originText(origin) + QStringLiteral("/api") + path, QUrl::StrictMode);
    if (!path.startsWith(QLatin1Char('/')) || !url.isValid() || url.hasFragment() || !url.userInfo().isEmpty()
        || url.scheme() != origin.scheme() || url.host() != origin.host() || url.port() != origin.port())
        throw PhoneError(QStringLiteral("La dirección pedida a PBX no es válida."));
    // An identifier of "." or ".." survives percent-encoding (QUrl decodes "%2E") and the network layer would
    // resolve it into another path: such an address is refused too.
    if (url.adjusted(QUrl::NormalizePathSegments).path(QUrl::FullyEncoded) != url.path(QUrl::FullyEncoded))
        throw PhoneError(QStringLiteral("La dirección pedida a PBX no es válida."));
    return url;
}

TransferLimits PBXClient::answerLimits() const
{
    return TransferLimits{m_options.requestTimeout, m_options.idleTimeout, m_options.maxAnswerBytes};
}

QCoro::Task<QByteArray> PBXClient::requestBody(QString path, QString method, std::optional<QByteArray> body)
{
    const QUrl base = validatedBase(baseURL.get());
    const QString baseText = originText(base);
    if (m_authenticatedOrigin && *m_authenticatedOrigin != baseText) {
        reset();
        throw PhoneError(QStringLiteral("Cambió el servidor. Inicia sesión de nuevo."));
    }
    QNetworkRequest httpRequest(apiURL(base, path));
    httpRequest.setRawHeader("Content-Type", "application/json");
    httpRequest.setRawHeader("X-PBX-Request", "1");

    const KeyGuard guard(this, [this] { return m_generation; });
    QNetworkReply *reply = m_session->start(httpRequest, method.toUtf8(), body, answerLimits());
    // Failures of the networking layer (and cancelled transfers) come out of here unchanged.
    const HttpExchange answer = co_await finishTransfer(reply);
    if (!guard.current())
        throw Cancelled();
    if (!answer.http)
        throw PhoneError(QStringLiteral("Respuesta de PBX inválida."));

    const bool loginPath = path == QLatin1String("/auth/login");
    if (loginPath)
        m_loginStatus = answer.status;
    if (answer.status == 401) {
        if (loginPath) {
            const std::optional<QString> own = platformErrorText(answer.body);
            throw PBXStatusError(answer.status,
                own.value_or(QStringLiteral("Usuario o contraseña de PBX incorrectos.")), own.has_value());
        }
        const QString expired = QStringLiteral("La sesión de PBX venció. Inicia sesión de nuevo.");
        expireSession(expired);
        throw PBXStatusError(answer.status, expired);
    }
    if (answer.status >= 200 && answer.status <= 299)
        co_return answer.status == 204 ? QByteArrayLiteral("{}") : answer.body;
    const std::optional<QString> own = platformErrorText(answer.body);
    throw PBXStatusError(
        answer.status, own.value_or(QStringLiteral("PBX respondió HTTP %1.").arg(answer.status)), own.has_value());
}

QCoro::Task<QByteArray> PBXClient::requestData(QString path)
{
    const QUrl base = validatedBase(baseURL.get());
    if (!m_authenticatedOrigin || *m_authenticatedOrigin != originText(base))
        throw PhoneError(QStringLiteral("Inicia sesión de nuevo."));
    QNetworkRequest httpRequest(apiURL(base, path));
    httpRequest.setRawHeader("X-PBX-Request", "1");
    const TransferLimits limits{m_options.requestTimeout, m_options.idleTimeout, m_options.maxDownloadBytes};
    QNetworkReply *reply = m_session->start(httpRequest, QByteArrayLiteral("GET"), std::nullopt, limits);
    const HttpExchange answer = co_await finishTransfer(reply);
    if (!answer.http || answer.status < 200 || answer.status > 299)
        throw PhoneError(QStringLiteral("No se pudo descargar el audio."));
    co_return answer.body;
}

void PBXClient::stopOperations()
{
    m_operationsToken = QUuid::createUuid();
    if (QNetworkReply *connection = m_operationsConnection.data()) {
        // From the event loop, so the stream's coroutine does not resume inside the caller (often a reset).
        QMetaObject::invokeMethod(
            connection, [connection] { cancelRunning(connection); }, Qt::QueuedConnection);
    }
    m_operationsConnection = nullptr;
    operationsConnected.set(false);
}

void PBXClient::expireSession(const QString &text)
{
    // Only a session that was held can be lost. A 401 to a request sent without one (the sign-in's own check before
    // it holds the session, a request after a reset) loses nothing, nor forgets a loss not yet told.
    std::optional<QString> lost = user->has_value() ? std::optional<QString>(text) : m_lostSession;
    reset();
    m_lostSession = std::move(lost);
}

void PBXClient::reset()
{
    m_lostSession.reset();
    stopOperations();
    operations.set(std::nullopt);
    operationsReceivedAt.set(std::nullopt);
    operationsError.set(QString());

    m_reportRevision = QUuid::createUuid();
    reportsLoading.set(false);
    reportAgents.set({});
    agentStates.set(std::nullopt);
    overflows.set(std::nullopt);
    reportErrors.set({});
    reportsUpdatedAt.set(std::nullopt);
    appliedReportQuery.set(std::nullopt);
    supervisorSIP.set(std::nullopt);

    // Every answer still on its way now belongs to an older generation.
    m_generation = QUuid::createUuid();
    m_authenticatedOrigin.reset();
    // The old session's transfers are cancelled and its cookies dropped with it.
    m_session->retire();
    m_session = new PlatformSession(m_options.trustedCertificates);

    user.set(std::nullopt);

    forms.set({});
    report.set(std::nullopt);
    isDemo.set(false);
    capabilities.set(std::nullopt);
    companySlug.set(QString());
    announcements.set({});

    m_appointmentsRevision = QUuid::createUuid();
    appointmentsBusy.set(false);
    appointmentError.set(QString());
    appointmentCatalog.set(AppointmentCatalog::empty());
    appointmentSlots.set({});
    appointmentTemplates.set({});
    appointmentBlocks.set({});

    m_agendaCache.clear();
    m_agendaFetchedAt.clear();
    m_agendaLoading.clear();

    appointmentBookings.set({});
    workspaceCallbacks.set({});
    pendingCallbackKeys.set({});
    workspaceHistory.set({});
    appointmentPatients.set({});
    workspaceContacts.set({});
    agentWorkspaceBusy.set(false);
    agentWorkspaceError.set(QString());
}

} // namespace tarnel
