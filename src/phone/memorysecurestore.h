#pragma once

// An in-memory SecureStore backend for tests: nothing leaves the process.

#include "phone/securestore.h"

#include <QHash>
#include <QStringList>

namespace tarnel {

class MemorySecureStoreBackend : public SecureStoreBackend {
public:
    WriteResult write(const QString &account, const QByteArray &value) override
    {
        if (m_writeResult != WriteResult::stored)
            return m_writeResult;
        m_items.insert(account, value);
        return WriteResult::stored;
    }

    std::optional<QByteArray> read(const QString &account) override
    {
        const auto it = m_items.constFind(account);
        if (it == m_items.constEnd())
            return std::nullopt;
        return *it;
    }

    void remove(const QString &account) override { m_items.remove(account); }

    // Every later write answers `result`; anything other than `stored` stores nothing, like a refusing keychain.
    void setWriteResult(WriteResult result) { m_writeResult = result; }

    QStringList accounts() const { return m_items.keys(); }

private:
    QHash<QString, QByteArray> m_items;
    WriteResult m_writeResult = WriteResult::stored;
};

} // namespace tarnel
