#pragma once

// The preferences of the platform session that the phone model keeps:
//   "pbxLastInstance"     raw value of the instance that accepted the last sign-in of the sign-in screen;
//   "pbxLastAccounts"     origin -> {"username", "company"} of the last successful sign-in there;
//   "pbxConflictInstance" raw value of the instance that last answered 409.
// No password is ever kept here: the remembered web password lives in the keychain only (SecureStore).

#include "models/pbxinstance.h"

#include <QMap>
#include <QString>

#include <optional>

namespace tarnel::sessionprefs {

inline const QString lastInstanceKey = QStringLiteral("pbxLastInstance");
inline const QString lastAccountsKey = QStringLiteral("pbxLastAccounts");
inline const QString conflictInstanceKey = QStringLiteral("pbxConflictInstance");

// One remembered account's members ("username", "company"), as stored.
using AccountEntry = QMap<QString, QString>;
// "pbxLastAccounts" by origin text.
using Accounts = QMap<QString, AccountEntry>;

// The stored accounts; empty when the value is absent or not a dictionary of dictionaries of texts.
Accounts lastAccounts();
void storeLastAccounts(const Accounts &accounts);

// The instance whose raw value is stored under `key` (custom included); none for any other value.
std::optional<PBXInstance> storedInstance(const QString &key);
void storeInstance(const QString &key, PBXInstance instance);
void removeKey(const QString &key);

// The remembered account of an instance: the entry under its origin, with the instance's own company slug in
// place of an absent "company" member. None when there is no entry.
struct RememberedAccount {
    // Empty when the entry has no "username" member.
    QString username;
    bool hasUsername = false;
    QString company;
    bool isEmpty = true; // the entry has no members at all
};
std::optional<RememberedAccount> rememberedAccount(PBXInstance instance);

} // namespace tarnel::sessionprefs
