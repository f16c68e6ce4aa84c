/*
 * Reads and writes the session's preferences through short-lived QSettings objects, checking the
 * stored type before using a value. Accounts are kept as a map of maps under a single key, and
 * rememberedAccount looks one up by the instance's origin. Nothing is cached, so each lookup reads
 * the settings again.
 */
#include "phone/sessionpreferences.h"

#include <QSettings>
#include <QVariant>
#include <QVariantMap>

namespace tarnel::sessionprefs {

Accounts lastAccounts()
{
    // Read as a whole: a value of another shape counts as no entries at all, never as a partial list.
    const QVariant stored = QSettings().value(lastAccountsKey);
    // An absent value also ends here, since an invalid variant is not a map.
    if (stored.typeId() != QMetaType::QVariantMap)
        return {};
    Accounts accounts;
    const QVariantMap outer = stored.toMap();
    for (auto it = outer.constBegin(); it != outer.constEnd(); ++it) {
        if (it.value().typeId() != QMetaType::QVariantMap)
            return {};
        AccountEntry entry;
        const QVariantMap inner = it.value().toMap();
        for (auto member = inner.constBegin(); member != inner.constEnd(); ++member) {
            if (member.value().typeId() != QMetaType::QString)
                return {};
            entry.insert(member.key(), member.value().toString());
        }
        accounts.insert(it.key(), entry);
    }
    return accounts;
}

void storeLastAccounts(const Accounts &accounts)
{
    // Rebuilt as nested QVariantMaps because lastAccounts accepts only that shape. The write
    // replaces the whole dictionary, so a caller that changes one origin must pass the others
    // along.
    QVariantMap outer;
    for (auto it = accounts.constBegin(); it != accounts.constEnd(); ++it) {
        QVariantMap inner;
        for (auto member = it.value().constBegin(); member != it.value().constEnd(); ++member)
            inner.insert(member.key(), member.value());
        outer.insert(it.key(), inner);
    }
    QSettings().setValue(lastAccountsKey, outer);
}

std::optional<PBXInstance> storedInstance(const QString &key)
{
    const QVariant stored = QSettings().value(key);
    // Checked before toString(), which would also turn a number into text.
    if (stored.typeId() != QMetaType::QString)
        return std::nullopt;
    return PBXInstance::fromRawValue(stored.toString());
}

void storeInstance(const QString &key, PBXInstance instance)
{
    QSettings().setValue(key, instance.rawValue());
}

void removeKey(const QString &key)
{
    QSettings().remove(key);
}

std::optional<RememberedAccount> rememberedAccount(PBXInstance instance)
{
    const Accounts accounts = lastAccounts();
    const auto found = accounts.constFind(instance.origin());
    if (found == accounts.constEnd())
        return std::nullopt;
    RememberedAccount account;
    // Tells an entry without members from one that merely lacks a user name; in both cases
    // username is empty.
    account.isEmpty = found->isEmpty();
    account.hasUsername = found->contains(QStringLiteral("username"));
    account.username = found->value(QStringLiteral("username"));
    // The fallback applies only when the member is absent; a stored empty company is returned as
    // it is.
    account.company = found->value(QStringLiteral("company"), instance.company());
    return account;
}

} // namespace tarnel::sessionprefs
