#pragma once

// Passwords of the application: SIP line passwords and the remembered platform web password.
// They live only in the system keychain; nothing else writes a password anywhere.

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace tarnel {

// Where the items physically live. The application uses the system keychain (KeychainSecureStoreBackend);
// unit tests put an in-memory store in its place with SecureStore::setBackend.
class SecureStoreBackend {
public:
    enum class WriteResult {
        stored,
        refused, // the keychain denied access (locked, not authorised)
        failed, // anything else: no keychain, time-out, the item could not be written
    };

    virtual ~SecureStoreBackend() = default;

    // Stores the bytes under the account key, replacing what is stored there; never a second item per key.
    virtual WriteResult write(const QString &account, const QByteArray &value) = 0;
    // The exact bytes stored under the key; nothing when there is no item or it cannot be read.
    virtual std::optional<QByteArray> read(const QString &account) = 0;
    // Removes the item of the key if there is one; silent in every case.
    virtual void remove(const QString &account) = 0;
};

// Four static operations, no instances. Main thread only; each call blocks until the keychain answers.
class SecureStore {
public:
    SecureStore() = delete;

    // "pbx-web|" + origin + "|" + company + "|" + trimmed, lower-cased user name. Only the user name is
    // normalised, so callers pass the origin in one canonical form.
    static QString webAccount(const QString &origin, const QString &company, const QString &username);

    // Stores the password (UTF-8) under the key, replacing any value there. Throws PhoneError when the
    // keychain refuses or the item cannot be written.
    static void save(const QString &password, const QString &account);

    // The password stored under the key; nothing when there is none, it cannot be read or it is not UTF-8.
    static std::optional<QString> read(const QString &account);

    // Removes the item of the key if there is one. Reports nothing.
    static void remove(const QString &account);

    // The store behind the operations. Null puts the system keychain back (the default).
    static void setBackend(std::shared_ptr<SecureStoreBackend> backend);
    static std::shared_ptr<SecureStoreBackend> backend();
};

} // namespace tarnel
