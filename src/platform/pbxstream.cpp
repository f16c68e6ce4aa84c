// The live operations stream: one long GET of the platform's server-sent events, read in order into the
// stream parser, reconnected after failures with a growing pause until the run ends for good.
//
// The main thread only frames the bytes into events; the data of each snapshot is decoded on a worker thread
// (a large tenant's snapshot takes milliseconds) while the run waits for it with the event loop free. The run
// reads no further bytes until that snapshot is published, so snapshots keep their order and an error stops
// the stream exactly where it stood. The worker sees nothing but the bytes it decodes and hands back a plain
// value or an exception: no object of this thread is touched there.
//
// A run is current while its token is still `m_operationsToken`, the supervision key is the one it started
// with and the user may still read operations. Every wait of a run (response head, more bytes, the pause)
// also ends as soon as the run stops being current, so a stop, a reset or a changed session ends it at once
// rather than at its next byte or after its pause.

#include "platform/pbxclient.h"

#include "common/keyedtask.h"
#include "common/networkerror.h"
#include "models/supervisor/operationsparser.h"
#include "platform/errortext.h"

#include <QFutureInterface>
#include <QFutureWatcher>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

namespace tarnel {

namespace {

const QString connectionFailed = QStringLiteral("No se pudo conectar con PBX. Se reintentará automáticamente.");
const QString invalidEvent = QStringLiteral("PBX entregó un evento de operación inválido. Reintentando conexión…");
const QString notAStream = QStringLiteral("El servidor no entregó un stream de operación válido.");
const QString streamClosed = QStringLiteral("El stream se cerró. Reintentando conexión…");

// A level-triggered wake-up for one wait of the run's coroutine: `signal()` marks it and, when the coroutine
// waits, resumes it from the event loop (never inside the code that signalled, which may be a reset). A mark
// left before the wait makes the next wait return at once; the coroutine then looks at everything again.
class Wakeup {
public:
    void signal()
    {
        m_signalled = true;
        if (std::coroutine_handle<> waiting = std::exchange(m_waiting, {}))
            QTimer::singleShot(0, [waiting] { waiting.resume(); });
    }

    struct Awaiter {
        std::shared_ptr<Wakeup> wakeup;
        bool await_ready() const noexcept { return wakeup->m_signalled; }
        void await_suspend(std::coroutine_handle<> waiting) noexcept { wakeup->m_waiting = waiting; }
        void await_resume() noexcept { wakeup->m_signalled = false; }
    };

private:
    bool m_signalled = false;
    std::coroutine_handle<> m_waiting;
};

Wakeup::Awaiter wait(const std::shared_ptr<Wakeup> &wakeup)
{
    return Wakeup::Awaiter{wakeup};
}

// The reconnection wait after `attempt` failures in a row: 1, 2, 4, 8, 16, 16 ... seconds.
std::chrono::milliseconds reconnectPause(int attempt)
{
    const int exponent = std::clamp(attempt, 0, 4);
    return std::chrono::seconds(std::min(1 << exponent, 16));
}

// The text a failed connection leaves in `operationsError`.
QString failureText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const NetworkError &) {
        return connectionFailed;
    } catch (const Cancelled &) {
        return connectionFailed;
    } catch (const json::DecodeError &) {
        return invalidEvent;
    } catch (...) {
    }
    return errorDescription(failure);
}

// One worker thread for the snapshots of every stream of the process: jobs run one at a time, in the order they
// were posted. Jobs and results cross threads under standard mutexes only (whose ordering ThreadSanitizer sees,
// unlike that of Qt's own pools).
class SnapshotWorker {
public:
    static SnapshotWorker &instance()
    {
        static SnapshotWorker worker;
        return worker;
    }

    void post(std::function<void()> job)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

    ~SnapshotWorker()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

private:
    SnapshotWorker()
        : m_thread([this] { work(); })
    {
    }

    void work()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                if (m_stopping)
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};

// A snapshot decoded on the worker, or what its decoding threw; `done` finishes once it is here.
struct DecodedSnapshot {
    std::mutex mutex;
    std::optional<OperationsSnapshot> snapshot;
    std::exception_ptr failure;
};

QFuture<void> decodeOffThread(QByteArray data, std::shared_ptr<DecodedSnapshot> decoded)
{
    QFutureInterface<void> done;
    done.reportStarted();
    SnapshotWorker::instance().post([data = std::move(data), decoded = std::move(decoded), done]() mutable {
        std::optional<OperationsSnapshot> snapshot;
        std::exception_ptr failure;
        try {
            snapshot = OperationsEventParser::decode(data);
        } catch (...) {
            failure = std::current_exception();
        }
        {
            const std::lock_guard lock(decoded->mutex);
            decoded->snapshot = std::move(snapshot);
            decoded->failure = failure;
        }
        done.reportFinished();
    });
    return done.future();
}

// Freeing a replaced snapshot (thousands of records) is no work for the main thread either: the worker drops
// the last reference to it, unless an observer still holds one.
void releaseOffThread(std::optional<OperationsSnapshot> replaced)
{
    if (replaced)
        SnapshotWorker::instance().post([replaced = std::move(replaced)]() mutable { replaced.reset(); });
}

std::optional<QString> companyOf(const PBXUser &user)
{
    return user.company ? std::optional<QString>(user.company->slug) : std::nullopt;
}

} // namespace

// State of one run, kept by runOperations() while the run lasts.
struct PBXClient::OperationsRun {
    QUuid token;
    QString key;
    int attempt = 0;
    KeyGuard<bool> alive;
    // The wait in progress; replaced for every wait so that late signals of an earlier one do not cut it short.
    std::shared_ptr<Wakeup> wakeup = std::make_shared<Wakeup>();

    bool current(const PBXClient *client) const
    {
        return alive.ownerAlive() && client->m_operationsToken == token && client->supervisionKey() == key
            && client->operationsAllowed();
    }
};

QCoro::Task<> PBXClient::runOperations()
{
    if (!operationsAllowed()) {
        operations.set(std::nullopt);
        operationsReceivedAt.set(std::nullopt);
        stopOperations();
        co_return;
    }
    stopOperations();
    OperationsRun run{QUuid::createUuid(), supervisionKey(), 0, KeyGuard<bool>(this)};
    m_operationsToken = run.token;

    // Any published change may end the run (a reset, another user, other permissions, a stop): wake its wait.
    QObject watcher;
    connect(anyChange(), &ChangeNotifier::changed, &watcher, [this, &run] {
        if (!run.current(this))
            run.wakeup->signal();
    });
    connect(this, &QObject::destroyed, &watcher, [&run] { run.wakeup->signal(); });

    while (run.current(this)) {
        const std::exception_ptr failure = (co_await operationsConnection(&run)).failure;
        if (!failure || !run.current(this))
            break;

        operationsConnected.set(false);
        operationsError.set(failureText(failure));

        // Whose session is this now? A failed check is not shown: the connection's message stays.
        std::optional<PBXUser> me;
        try {
            me = co_await request<PBXUser>(QStringLiteral("/auth/me"));
        } catch (...) {
        }
        if (!run.current(this))
            break;
        if (me) {
            const std::optional<PBXUser> &known = user.get();
            if (!known || known->id != me->id || companyOf(*known) != companyOf(*me)) {
                reset();
                break;
            }
            if (known->permissions != me->permissions) {
                // Same person, other rights: take them over and let the supervisor pages start again.
                user.set(*me);
                operations.set(std::nullopt);
                operationsReceivedAt.set(std::nullopt);
                report.set(std::nullopt);
                reportAgents.set({});
                agentStates.set(std::nullopt);
                overflows.set(std::nullopt);
                supervisorSIP.set(std::nullopt);
                reportErrors.set({});
                reportsUpdatedAt.set(std::nullopt);
                m_reportRevision = QUuid::createUuid();
                reportsLoading.set(false);
                appliedReportQuery.set(std::nullopt);
                break;
            }
        }

        const std::chrono::milliseconds pause = reconnectPause(run.attempt);
        ++run.attempt;
        run.wakeup = std::make_shared<Wakeup>();
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        connect(&timer, &QTimer::timeout, &timer, [wakeup = run.wakeup] { wakeup->signal(); });
        timer.start(m_options.operationsPause ? m_options.operationsPause(pause) : pause);
        co_await wait(run.wakeup);
    }

    // End of the run: only a run that still owns the stream closes it.
    if (run.alive.ownerAlive() && m_operationsToken == run.token) {
        cancelRunning(m_operationsConnection.data());
        m_operationsConnection = nullptr;
        operationsConnected.set(false);
    }
}

QCoro::Task<PBXClient::OperationsEnd> PBXClient::operationsConnection(OperationsRun *run)
{
    QNetworkRequest httpRequest;
    try {
        httpRequest.setUrl(
            apiURL(validatedBase(m_authenticatedOrigin.value_or(QString())), QStringLiteral("/operations/events")));
    } catch (...) {
        co_return OperationsEnd{std::current_exception()};
    }
    httpRequest.setRawHeader("Accept", "text/event-stream");
    httpRequest.setRawHeader("X-PBX-Request", "1");
    // A stream has no end to wait for: no deadline and no size limit of its own (the parser bounds its lines
    // and events); only a silence longer than the request time-out fails it.
    const TransferLimits limits{
        std::chrono::milliseconds(0), m_options.requestTimeout, std::numeric_limits<qint64>::max()};

    run->wakeup = std::make_shared<Wakeup>();
    QNetworkReply *reply = m_session->start(httpRequest, QByteArrayLiteral("GET"), std::nullopt, limits);
    const QPointer<QNetworkReply> watched(reply);
    const auto wake = [wakeup = run->wakeup] { wakeup->signal(); };
    connect(reply, &QNetworkReply::metaDataChanged, reply, wake);
    connect(reply, &QNetworkReply::readyRead, reply, wake);
    connect(reply, &QNetworkReply::finished, reply, wake);

    // However the connection ends, its transfer is cancelled and dropped.
    const QPointer<PBXClient> client(this);
    const auto close = [watched, client] {
        if (!watched)
            return;
        if (client && client->m_operationsConnection == watched)
            client->m_operationsConnection = nullptr;
        cancelRunning(watched);
        watched->deleteLater();
    };
    const auto closeOnExit = qScopeGuard(close);
    const auto lost = [] { return std::make_exception_ptr(NetworkError(QNetworkReply::OperationCanceledError)); };

    // The response head.
    for (;;) {
        co_await wait(run->wakeup);
        if (!run->current(this))
            co_return OperationsEnd{};
        if (!watched)
            co_return OperationsEnd{lost()};
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            break;
        if (reply->isFinished())
            co_return OperationsEnd{std::make_exception_ptr(NetworkError(reply->error()))};
    }

    m_operationsConnection = reply;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) {
        close();
        if (status == 401) {
            const QString expired = QStringLiteral("La sesión de PBX venció. Inicia sesión de nuevo.");
            expireSession(expired);
            error.set(expired);
            co_return OperationsEnd{};
        }
        if (status == 403) {
            operations.set(std::nullopt);
            operationsReceivedAt.set(std::nullopt);
            operationsError.set(QStringLiteral("Tu sesión ya no permite ver la operación."));
            co_return OperationsEnd{};
        }
        co_return OperationsEnd{
            std::make_exception_ptr(PhoneError(QStringLiteral("La operación respondió HTTP %1.").arg(status)))};
    }
    if (!reply->hasRawHeader("Content-Type")
        || !QString::fromLatin1(reply->rawHeader("Content-Type"))
                .toLower()
                .contains(QLatin1String("text/event-stream")))
        co_return OperationsEnd{std::make_exception_ptr(PhoneError(notAStream))};

    // The body, in the order of its bytes. Nothing else can run between two bytes of one read, so the run is
    // checked before each read, after each wait for a decoded snapshot and after each published snapshot (whose
    // observers may stop it).
    OperationsByteParser parser;
    for (;;) {
        while (watched && reply->bytesAvailable() > 0) {
            if (!run->current(this))
                co_return OperationsEnd{};
            const QByteArray received = reply->read(64 * 1024);
            // The bytes in order, stopping after each one that completes a snapshot.
            for (qsizetype at = 0; at < received.size();) {
                std::optional<QByteArray> data;
                qsizetype used = 0;
                try {
                    data = parser.frame(received.constData() + at, received.size() - at, used);
                } catch (...) {
                    co_return OperationsEnd{std::current_exception()};
                }
                at += used;
                if (!data)
                    continue;

                const auto decoded = std::make_shared<DecodedSnapshot>();
                QFutureWatcher<void> decoding;
                connect(&decoding, &QFutureWatcherBase::finished, &decoding, wake);
                decoding.setFuture(decodeOffThread(std::move(*data), decoded));
                // Other wake-ups (more bytes, the end of the transfer) only bring the run back to this wait.
                while (!decoding.isFinished()) {
                    co_await wait(run->wakeup);
                    if (!run->current(this))
                        co_return OperationsEnd{};
                }
                std::optional<OperationsSnapshot> snapshot;
                std::exception_ptr failure;
                {
                    const std::lock_guard lock(decoded->mutex);
                    snapshot = std::move(decoded->snapshot);
                    failure = decoded->failure;
                }
                if (failure)
                    co_return OperationsEnd{failure};
                std::optional<OperationsSnapshot> replaced = operations.get();
                operations.set(std::move(*snapshot));
                releaseOffThread(std::move(replaced));
                operationsReceivedAt.set(currentTime());
                operationsConnected.set(true);
                operationsError.set(QString());
                run->attempt = 0;
                if (!run->current(this))
                    co_return OperationsEnd{};
            }
        }
        if (!watched)
            co_return OperationsEnd{lost()};
        if (reply->isFinished()) {
            if (reply->error() != QNetworkReply::NoError)
                co_return OperationsEnd{std::make_exception_ptr(NetworkError(reply->error()))};
            co_return OperationsEnd{std::make_exception_ptr(PhoneError(streamClosed))};
        }
        co_await wait(run->wakeup);
        if (!run->current(this))
            co_return OperationsEnd{};
        if (!watched)
            co_return OperationsEnd{lost()};
    }
}

} // namespace tarnel
