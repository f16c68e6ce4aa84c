#pragma once

// The system keychain (Secret Service, KWallet, ... through QtKeychain) behind SecureStore.

#include "phone/securestore.h"

#include <chrono>

namespace tarnel {

class KeychainSecureStoreBackend : public SecureStoreBackend {
public:
    // Long enough for the desktop's unlock prompt of a locked keychain to be answered.
    static constexpr std::chrono::milliseconds defaultTimeout{30000};

    // The service is one fixed identifier for every item of the application; it must never change between
    // versions, or the stored passwords are no longer found.
    explicit KeychainSecureStoreBackend(
        QString service = defaultService(), std::chrono::milliseconds timeout = defaultTimeout);

    static QString defaultService();

    WriteResult write(const QString &account, const QByteArray &value) override;
    std::optional<QByteArray> read(const QString &account) override;
    void remove(const QString &account) override;

private:
    QString m_service;
    std::chrono::milliseconds m_timeout;
};

} // namespace tarnel
