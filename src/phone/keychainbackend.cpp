#include "phone/keychainbackend.h"

#include "buildconfig.h"

#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace tarnel {

namespace {

// Runs one keychain job and waits for it in a local event loop, so that callers see a synchronous operation.
// `onFinished` reads the job's result while the job still exists (a finished job deletes itself). Returns
// false when the job did not finish in time; the job then ends on its own later and nobody listens to it.
template <typename Job, typename OnFinished>
bool runJob(Job *job, std::chrono::milliseconds timeout, OnFinished onFinished)
{
    // Never a clear-text copy in a settings file when no keychain answers.
    job->setInsecureFallback(false);
    job->setAutoDelete(true);

    bool finished = false;
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job *) {
        finished = true;
        onFinished(job);
        loop.quit();
    });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    job->start();
    // User input waits until the keychain has answered, so no second operation starts from the window meanwhile.
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return finished;
}

} // namespace

KeychainSecureStoreBackend::KeychainSecureStoreBackend(QString service, std::chrono::milliseconds timeout)
    : m_service(std::move(service))
    , m_timeout(timeout)
{
}

QString KeychainSecureStoreBackend::defaultService()
{
    return QStringLiteral(TARNEL_KEYCHAIN_SERVICE);
}

SecureStoreBackend::WriteResult KeychainSecureStoreBackend::write(const QString &account, const QByteArray &value)
{
    // The Secret Service takes the value as a C string: a NUL byte would silently cut the stored password.
    if (value.contains('\0'))
        return WriteResult::failed;

    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(account);
    // Text mode stores the UTF-8 bytes as they are (binary mode would store Base64).
    job->setTextData(QString::fromUtf8(value));

    QKeychain::Error error = QKeychain::OtherError;
    if (!runJob(job, m_timeout, [&](QKeychain::WritePasswordJob *done) { error = done->error(); }))
        return WriteResult::failed;
    switch (error) {
    case QKeychain::NoError:
        return WriteResult::stored;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return WriteResult::refused;
    default:
        return WriteResult::failed;
    }
}

std::optional<QByteArray> KeychainSecureStoreBackend::read(const QString &account)
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(account);

    std::optional<QByteArray> value;
    runJob(job, m_timeout, [&](QKeychain::ReadPasswordJob *done) {
        if (done->error() == QKeychain::NoError)
            value = done->binaryData();
    });
    return value;
}

void KeychainSecureStoreBackend::remove(const QString &account)
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(account);
    runJob(job, m_timeout, [](QKeychain::DeletePasswordJob *) {});
}

} // namespace tarnel
