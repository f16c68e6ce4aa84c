// What the phone model keeps in the preferences: the line profiles, the profile last used per platform origin
// and the recent calls of this device; and the start-up load of them.
//
// Stored lists are read entry by entry: an entry that cannot be read is left out and the others are kept.
// Writing replaces only the entry being saved (a keyed map) or adds the new one in front of the stored array
// (the recent calls), so an entry this version cannot read stays as it was stored instead of being dropped
// on a guess. Nothing is rewritten at read time.

#include "phone/phonemodel.h"

#include "phone/securestore.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QVariant>
#include <QVariantMap>

#include <utility>

namespace tarnel {

namespace {

const QString keyRecentCalls = QStringLiteral("recentCalls.v1");
const QString keyProfiles = QStringLiteral("sipProfiles.v2");
const QString keyLastProfiles = QStringLiteral("sipLastProfiles.v2");
const QString keyLegacyProfile = QStringLiteral("sipProfile");
const QString keyBaseURL = QStringLiteral("pbxURL");

constexpr qsizetype maxRecentCalls = 100;

// The bytes of a value stored as data (a text written by hand counts as its UTF-8 bytes).
std::optional<QByteArray> storedData(const QVariant &value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray();
    if (value.typeId() == QMetaType::QString)
        return value.toString().toUtf8();
    return std::nullopt;
}

// The JSON value stored as data under `key`; null when there is none or it is not JSON.
QJsonValue storedJson(const QString &key)
{
    const std::optional<QByteArray> data = storedData(QSettings().value(key));
    if (!data)
        return {};
    try {
        return json::parse(*data);
    } catch (const json::DecodeError &) {
        return {};
    }
}

// The stored JSON object of "sipProfiles.v2"; empty when there is none or it is not an object.
QJsonObject storedProfilesObject()
{
    return storedJson(keyProfiles).toObject();
}

// The stored array of "recentCalls.v1", every element as stored; empty when there is none or it is not an
// array.
QJsonArray storedRecentsArray()
{
    return storedJson(keyRecentCalls).toArray();
}

// "sipLastProfiles.v2" as stored; empty when absent or not a dictionary.
QVariantMap storedLastProfiles()
{
    const QVariant value = QSettings().value(keyLastProfiles);
    if (value.typeId() != QMetaType::QVariantMap)
        return {};
    return value.toMap();
}

} // namespace

void PhoneModel::chooseStoredProfile()
{
    const QVariant storedOrigin = QSettings().value(keyBaseURL);
    const QString origin = storedOrigin.typeId() == QMetaType::QString ? storedOrigin.toString()
                                                                       : PBXInstance(PBXInstance::brisolda).origin();
    if (std::optional<SIPProfile> last = lastProfile(origin)) {
        profile.set(std::move(*last));
        return;
    }
    // The single profile of earlier versions: only read, never converted or removed.
    const std::optional<QByteArray> legacy = storedData(QSettings().value(keyLegacyProfile));
    if (!legacy)
        return;
    try {
        const SIPProfile stored = json::decode<SIPProfile>(*legacy);
        if (!stored.pbxManaged || stored.pbxOrigin == origin)
            profile.set(stored);
    } catch (const json::DecodeError &) {
    }
}

void PhoneModel::loadStoredSecrets()
{
    // Earlier versions kept the password under the profile's id alone.
    std::optional<QString> secret = SecureStore::read(profile->credentialAccount());
    if (!secret)
        secret = SecureStore::read(profile->id);
    if (secret)
        password.set(*secret);

    QList<RecentCall> calls;
    for (const QJsonValue item : storedRecentsArray()) {
        if (!item.isObject())
            continue;
        try {
            calls.append(RecentCall::fromJson(item.toObject()));
        } catch (const json::DecodeError &) {
        }
    }
    if (!calls.isEmpty())
        history.set(std::move(calls));
}

void PhoneModel::recordRecent(const RecentCall &call)
{
    history.modify([&](QList<RecentCall> &calls) {
        calls.prepend(call);
        if (calls.size() > maxRecentCalls)
            calls.resize(maxRecentCalls);
    });
    // The new entry goes in front of the stored array as it is, so that an entry this version cannot read
    // stays where it was; the oldest entries beyond the limit go, readable or not.
    json::Value stored = json::Value::array();
    stored.append(call.toJson());
    for (const QJsonValue item : storedRecentsArray()) {
        if (qsizetype(stored.items().size()) >= maxRecentCalls)
            break;
        stored.append(json::Value::fromQJsonValue(item));
    }
    QSettings().setValue(keyRecentCalls, stored.serialize());
}

void PhoneModel::clearRecents()
{
    history.set({});
    QSettings().remove(keyRecentCalls);
}

void PhoneModel::saveProfile()
{
    const SIPProfile line = profile.get();
    line.validate(password.get());
    const QString account = line.credentialAccount();
    SecureStore::save(password.get(), account);

    // Every stored entry stays as stored; only this account's entry is added or replaced.
    json::Value stored = json::Value::object();
    const QJsonObject previous = storedProfilesObject();
    for (auto it = previous.constBegin(); it != previous.constEnd(); ++it)
        stored.insert(it.key(), json::Value::fromQJsonValue(it.value()));
    stored.insert(account, line.toJson());
    QSettings().setValue(keyProfiles, stored.serialize());

    QVariantMap last = storedLastProfiles();
    const QString origin = line.pbxManaged ? line.pbxOrigin : m_pbx->baseURL.get();
    last.insert(origin, account);
    QSettings().setValue(keyLastProfiles, last);
    // The line as edited is kept now.
    m_lineBeforeEdits.reset();
    setUnsavedWork(this, false);
}

void PhoneModel::editLine(const std::function<void()> &edit)
{
    if (!m_lineBeforeEdits)
        m_lineBeforeEdits = KeptLine{profile.get(), password.get()};
    edit();
    const KeptLine &kept = *m_lineBeforeEdits;
    // The identity fields are the manual-change rule's, never the user's: compared is what the sheet shows. The rule
    // also emptied the password; typed back, the line is the kept one and so is its password.
    SIPProfile shown = profile.get();
    const bool renewed = shown.id != kept.profile.id;
    shown.id = kept.profile.id;
    shown.pbxManaged = kept.profile.pbxManaged;
    shown.pbxOrigin = kept.profile.pbxOrigin;
    shown.pbxUserID = kept.profile.pbxUserID;
    shown.pbxCompany = kept.profile.pbxCompany;
    const bool samePassword = password.get() == kept.password || (renewed && password.get().isEmpty());
    if (shown == kept.profile && samePassword) {
        discardLineEdits();
        return;
    }
    setUnsavedWork(this, true);
}

void PhoneModel::discardLineEdits()
{
    if (!m_lineBeforeEdits)
        return;
    const KeptLine kept = *std::exchange(m_lineBeforeEdits, std::nullopt);
    if (profile.get() != kept.profile)
        profile.set(kept.profile);
    if (password.get() != kept.password)
        password.set(kept.password);
    setUnsavedWork(this, false);
}

QMap<QString, SIPProfile> PhoneModel::profiles()
{
    QMap<QString, SIPProfile> result;
    const QJsonObject stored = storedProfilesObject();
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
        if (!it.value().isObject())
            continue;
        try {
            result.insert(it.key(), SIPProfile::fromJson(it.value().toObject()));
        } catch (const json::DecodeError &) {
        }
    }
    return result;
}

std::optional<SIPProfile> PhoneModel::lastProfile(const QString &origin)
{
    const QVariant account = storedLastProfiles().value(origin);
    if (account.typeId() != QMetaType::QString)
        return std::nullopt;
    const QMap<QString, SIPProfile> stored = profiles();
    const auto it = stored.constFind(account.toString());
    if (it == stored.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace tarnel
