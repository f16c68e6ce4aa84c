#include "platform/platformsession.h"

#include "common/networkerror.h"
#include "common/phoneerror.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QNetworkCookieJar>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QTimer>

#include <memory>

namespace tarnel {

namespace {

const char *const cancelledProperty = "tarnelCancelled";
const char *const timedOutProperty = "tarnelTimedOut";
const char *const tooLargeProperty = "tarnelTooLarge";

QTimer *singleShotTimer(QObject *parent, std::chrono::milliseconds interval)
{
    auto *timer = new QTimer(parent);
    timer->setSingleShot(true);
    timer->setInterval(interval);
    return timer;
}

} // namespace

PlatformSession::PlatformSession(const QList<QSslCertificate> &trusted)
    : m_trusted(trusted)
{
    // Cookies in memory only, in this object's own jar; no cache is installed, so nothing is kept on disk.
    m_manager.setCookieJar(new QNetworkCookieJar(&m_manager));
    m_manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_manager.setStrictTransportSecurityEnabled(false);
    m_manager.setAutoDeleteReplies(false);
}

PlatformSession::~PlatformSession()
{
    // A transfer must finish before its reply goes, or the coroutine awaiting it would never resume.
    abortAll();
}

QNetworkCookieJar *PlatformSession::cookieJar() const
{
    return m_manager.cookieJar();
}

QNetworkReply *PlatformSession::start(QNetworkRequest request, const QByteArray &method,
    const std::optional<QByteArray> &body, const TransferLimits &limits)
{
    Q_ASSERT(!m_retired);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Certificates are always verified; a test server is trusted only by adding its certificate here.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!m_trusted.isEmpty())
        tls.addCaCertificates(m_trusted);
    request.setSslConfiguration(tls);

    QNetworkReply *reply
        = body ? m_manager.sendCustomRequest(request, method, *body) : m_manager.sendCustomRequest(request, method);
    m_running.append(reply);
    // Every connection made here is dropped on this thread once the reply finished. Left to the reply, Qt's network
    // thread may drop them when it lets go of its side of the transfer, beside whatever this thread does then.
    QList<QMetaObject::Connection> ours;
    ours << connect(reply, &QNetworkReply::finished, this, [this, reply] { m_running.removeAll(reply); });

    QTimer *idle = singleShotTimer(reply, limits.idle);
    QTimer *deadline = singleShotTimer(reply, limits.deadline);
    const auto expire = [reply] { cancelRunning(reply, timedOutProperty); };
    ours << connect(idle, &QTimer::timeout, reply, expire);
    ours << connect(deadline, &QTimer::timeout, reply, expire);
    const auto activity = [idle] { idle->start(); };
    ours << connect(reply, &QNetworkReply::metaDataChanged, idle, activity);
    ours << connect(reply, &QNetworkReply::uploadProgress, idle, activity);
    ours << connect(reply, &QNetworkReply::readyRead, idle, activity);
    ours << connect(reply, &QNetworkReply::finished, reply, [idle, deadline] {
        idle->stop();
        deadline->stop();
    });

    const qint64 maxBytes = limits.maxBytes;
    // Inside the reply's own signals, while it is receiving: plainly aborted.
    const auto refuseIfTooLarge = [reply, maxBytes](qint64 size) {
        if (size <= maxBytes || reply->isFinished())
            return;
        reply->setProperty(tooLargeProperty, true);
        reply->abort();
    };
    ours << connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, refuseIfTooLarge] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            refuseIfTooLarge(length.toLongLong());
    });
    ours << connect(reply, &QNetworkReply::downloadProgress, reply,
        [refuseIfTooLarge](qint64 received, qint64) { refuseIfTooLarge(received); });
    // Last, so that the handlers above have run for this signal.
    auto dropOurs = std::make_shared<QMetaObject::Connection>();
    *dropOurs = connect(reply, &QNetworkReply::finished, reply, [ours, dropOurs] {
        for (const QMetaObject::Connection &connection : ours)
            QObject::disconnect(connection);
        QObject::disconnect(*dropOurs);
    });

    idle->start();
    if (limits.deadline.count() > 0)
        deadline->start();
    return reply;
}

void PlatformSession::retire()
{
    if (m_retired)
        return;
    m_retired = true;
    // Queued: the cancelled transfers resume their coroutines from the event loop, not in the middle of the
    // reset that retired this session.
    QMetaObject::invokeMethod(
        this,
        [this] {
            abortAll();
            deleteLater();
        },
        Qt::QueuedConnection);
}

void PlatformSession::abortAll()
{
    const QList<QPointer<QNetworkReply>> running = std::exchange(m_running, {});
    for (const QPointer<QNetworkReply> &reply : running) {
        if (!reply || reply->isFinished())
            continue;
        // Whatever it ends with, its waiter hears of the cancellation.
        reply->setProperty(cancelledProperty, true);
        cancelRunning(reply);
    }
}

bool cancelRunning(QNetworkReply *reply, const char *why)
{
    if (!reply)
        return false;
    // The network thread posts its news of the transfer to the reply; one posted before the cancellation would
    // reach it after it, as a second failure.
    QCoreApplication::sendPostedEvents(reply, QEvent::MetaCall);
    if (reply->isFinished() || reply->error() != QNetworkReply::NoError)
        return false;
    if (why)
        reply->setProperty(why, true);
    reply->abort();
    return true;
}

QCoro::Task<HttpExchange> finishTransfer(QNetworkReply *reply)
{
    QPointer<QNetworkReply> watched(reply);
    co_await reply;
    if (!watched)
        throw Cancelled();
    const auto cleanup = qScopeGuard([watched] {
        if (watched)
            watched->deleteLater();
    });

    if (reply->property(cancelledProperty).toBool())
        throw Cancelled();
    if (reply->property(timedOutProperty).toBool())
        throw NetworkError(QNetworkReply::TimeoutError);
    if (reply->property(tooLargeProperty).toBool())
        throw PhoneError(QStringLiteral("La respuesta del servidor es demasiado grande."));

    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::OperationCanceledError)
        throw Cancelled();
    if (error != QNetworkReply::NoError && !isHttpStatusError(error))
        throw NetworkError(error);

    HttpExchange exchange;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    exchange.http = status.isValid();
    exchange.status = status.toInt();
    exchange.body = reply->readAll();
    co_return exchange;
}

} // namespace tarnel
