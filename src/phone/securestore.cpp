/*
 * Turns password operations into byte operations on one replaceable backend. Text goes out as
 * UTF-8 and is checked on the way back; write failures become PhoneError, while read failures
 * become an empty optional.
 */
#include "phone/securestore.h"

#include "common/phoneerror.h"
#include "phone/keychainbackend.h"

#include <QStringDecoder>

namespace tarnel {

namespace {

std::shared_ptr<SecureStoreBackend> &installedBackend()
{
    static std::shared_ptr<SecureStoreBackend> backend;
    return backend;
}

} // namespace

QString SecureStore::webAccount(const QString &origin, const QString &company, const QString &username)
{
    // For example, " Ana " ends the key as "|ana", while the company keeps its case and spaces.
    return QStringLiteral("pbx-web|") + origin + u'|' + company + u'|' + username.trimmed().toLower();
}

void SecureStore::save(const QString &password, const QString &account)
{
    switch (backend()->write(account, password.toUtf8())) {
    case SecureStoreBackend::WriteResult::stored:
        return;
    case SecureStoreBackend::WriteResult::refused:
        throw PhoneError(QStringLiteral("El llavero del sistema no autorizó guardar la contraseña."));
    case SecureStoreBackend::WriteResult::failed:
        // Leaves the switch for the general error below, so only a stored result returns normally.
        break;
    }
    throw PhoneError(QStringLiteral("No se pudo guardar la contraseña en el llavero del sistema."));
}

std::optional<QString> SecureStore::read(const QString &account)
{
    const std::optional<QByteArray> bytes = backend()->read(account);
    if (!bytes)
        return std::nullopt;
    // Stateless makes a sequence cut off at the end count as an error instead of being held for a
    // next call. hasError() is meaningful only after the conversion to QString.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    // An empty value is a stored empty password, not an absent one.
    if (text.isNull())
        text = QStringLiteral("");
    return text;
}

void SecureStore::remove(const QString &account)
{
    backend()->remove(account);
}

void SecureStore::setBackend(std::shared_ptr<SecureStoreBackend> backend)
{
    installedBackend() = std::move(backend);
}

std::shared_ptr<SecureStoreBackend> SecureStore::backend()
{
    // A reference to the shared slot, so the keychain backend created on first use, or after a
    // null was set, is kept for later calls.
    std::shared_ptr<SecureStoreBackend> &backend = installedBackend();
    if (!backend)
        backend = std::make_shared<KeychainSecureStoreBackend>();
    return backend;
}

} // namespace tarnel
