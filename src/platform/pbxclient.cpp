/*
 * Sets up the client's observable state and holds what its other operations lean on: the stored
 * origin, the permission checks, the session keys and the user's photo. The constructor fills the
 * first values, ties the published members to one shared notifier and hooks writes of the user.
 * Such a write passes through userWritten, which queues loadAvatar when the id or the avatar
 * changed. The permission checks read the user and the capabilities afresh, so nothing has to be
 * recomputed when either changes. The session keys turn the current state into text that a caller
 * keeps and compares later to learn whether its session still stands.
 */
#include "platform/pbxclient.h"

#include "common/keyedtask.h"
#include "common/percent.h"
#include "models/pbxinstance.h"
#include "platform/errortext.h"

#include <QSettings>

#include <algorithm>

namespace tarnel {

namespace {

const QString preferenceBaseURL = QStringLiteral("pbxURL");

// Gives none both for no user and for a user without a photo, which is why userWritten compares
// the ids as well.
std::optional<QString> avatarToken(const std::optional<PBXUser> &user)
{
    return user ? user->avatar : std::nullopt;
}

std::optional<QString> userID(const std::optional<PBXUser> &user)
{
    return user ? std::optional<QString>(user->id) : std::nullopt;
}

// Ascending Unicode code-point order (QString's own order compares UTF-16 units).
bool codePointLess(const QString &a, const QString &b)
{
    // The two orders differ beyond U+FFFF: U+1F600 is stored as D83D DE00, so by UTF-16 units it
    // sorts before U+FF5E, while by code point it comes after.
    const QList<uint> ua = a.toUcs4();
    const QList<uint> ub = b.toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
}

} // namespace

PBXClient::PBXClient(PBXClientOptions options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    // A stored origin is taken as it is; it is validated only when used.
    const std::unique_ptr<QSettings> prefs = settings();
    const QVariant stored = prefs->value(preferenceBaseURL);
    // Only a missing key falls back to the preset; a stored text is kept whatever it holds.
    baseURL.set(stored.isValid() ? stored.toString() : PBXInstance(PBXInstance::brisolda).origin());
    agendaVersion.set(QUuid::createUuid());
    m_session = new PlatformSession(m_options.trustedCertificates);

    // A published member has to be tied here one by one; one left out would still notify its own
    // observers but not those of anyChange().
    announcements.alsoNotify(&m_anyChange);
    baseURL.alsoNotify(&m_anyChange);
    companies.alsoNotify(&m_anyChange);
    user.alsoNotify(&m_anyChange);
    avatarImage.alsoNotify(&m_anyChange);
    forms.alsoNotify(&m_anyChange);
    report.alsoNotify(&m_anyChange);
    error.alsoNotify(&m_anyChange);
    busy.alsoNotify(&m_anyChange);
    isDemo.alsoNotify(&m_anyChange);
    capabilities.alsoNotify(&m_anyChange);
    companySlug.alsoNotify(&m_anyChange);
    appointmentCatalog.alsoNotify(&m_anyChange);
    appointmentSlots.alsoNotify(&m_anyChange);
    agendaVersion.alsoNotify(&m_anyChange);
    appointmentTemplates.alsoNotify(&m_anyChange);
    appointmentBlocks.alsoNotify(&m_anyChange);
    appointmentsBusy.alsoNotify(&m_anyChange);
    appointmentError.alsoNotify(&m_anyChange);
    appointmentBookings.alsoNotify(&m_anyChange);
    workspaceCallbacks.alsoNotify(&m_anyChange);
    pendingCallbackKeys.alsoNotify(&m_anyChange);
    workspaceHistory.alsoNotify(&m_anyChange);
    appointmentPatients.alsoNotify(&m_anyChange);
    workspaceContacts.alsoNotify(&m_anyChange);
    agentWorkspaceBusy.alsoNotify(&m_anyChange);
    agentWorkspaceError.alsoNotify(&m_anyChange);
    operations.alsoNotify(&m_anyChange);
    operationsConnected.alsoNotify(&m_anyChange);
    operationsReceivedAt.alsoNotify(&m_anyChange);
    operationsError.alsoNotify(&m_anyChange);
    reportAgents.alsoNotify(&m_anyChange);
    agentStates.alsoNotify(&m_anyChange);
    overflows.alsoNotify(&m_anyChange);
    reportsLoading.alsoNotify(&m_anyChange);
    reportErrors.alsoNotify(&m_anyChange);
    reportsUpdatedAt.alsoNotify(&m_anyChange);
    appliedReportQuery.alsoNotify(&m_anyChange);
    supervisorSIP.alsoNotify(&m_anyChange);

    // The hook sits on the property itself, so code that writes the user, mergeUser for one, need
    // not think of the photo.
    user.setWriteHook([this](const std::optional<PBXUser> &previous) { userWritten(previous); });
}

PBXClient::~PBXClient()
{
    // Transfers still running end as cancelled from the event loop; their coroutines find the client gone.
    m_session->retire();
}

std::unique_ptr<QSettings> PBXClient::settings() const
{
    if (m_options.settingsFile.isEmpty())
        return std::make_unique<QSettings>();
    return std::make_unique<QSettings>(m_options.settingsFile, QSettings::IniFormat);
}

void PBXClient::storeBaseURL()
{
    // The temporary QSettings writes its pending change out when it is destroyed at the end of
    // this statement.
    settings()->setValue(preferenceBaseURL, baseURL.get());
}

// ---- Permission flags ----

bool PBXClient::userCan(const QString &permission) const
{
    return user.get() && user->value().can(permission);
}

bool PBXClient::tenantAllows(const QString &module) const
{
    // False until the capabilities have arrived, so a module that depends on them stays closed
    // even for a user who holds the permission.
    return capabilities.get() && capabilities->value().allows(module);
}

bool PBXClient::operationsAllowed() const
{
    return userCan(QStringLiteral("operations.read"));
}

bool PBXClient::reportsAllowed() const
{
    return userCan(QStringLiteral("reports.read"));
}

bool PBXClient::reportExportAllowed() const
{
    return reportsAllowed() && userCan(QStringLiteral("reports.export"));
}

bool PBXClient::formsAllowed() const
{
    return userCan(QStringLiteral("crm.read")) && tenantAllows(QStringLiteral("forms"));
}

bool PBXClient::appointmentsAllowed() const
{
    // Both sides must agree: the user's permission and the tenant's module. The manage and book
    // checks build on this one, so losing either side closes them too.
    return userCan(QStringLiteral("appointments.read")) && tenantAllows(QStringLiteral("appointments"));
}

bool PBXClient::appointmentsManageAllowed() const
{
    return appointmentsAllowed() && userCan(QStringLiteral("appointments.manage"));
}

bool PBXClient::appointmentsBookAllowed() const
{
    return appointmentsAllowed() && userCan(QStringLiteral("appointments.book"));
}

bool PBXClient::callbacksAllowed() const
{
    return userCan(QStringLiteral("callbacks.read"));
}

bool PBXClient::historyAllowed() const
{
    return userCan(QStringLiteral("history.read"));
}

bool PBXClient::contactsAllowed() const
{
    // Permission to book is enough on its own; crm.read is the other way in.
    return appointmentsBookAllowed() || userCan(QStringLiteral("crm.read"));
}

bool PBXClient::agentWorkspaceAllowed() const
{
    return appointmentsAllowed() || callbacksAllowed() || historyAllowed() || contactsAllowed();
}

// With only one of the two modules allowed, that one is chosen. With both, forms win, except on
// the one preset origin tested below, where appointments do.
WorkspaceModule PBXClient::workspaceModule() const
{
    if (appointmentsAllowed()) {
        if (!formsAllowed())
            return WorkspaceModule::appointments;
        if (PBXInstance::matching(m_authenticatedOrigin.value_or(QString())) == PBXInstance::kelvast)
            return WorkspaceModule::appointments;
    }
    if (formsAllowed())
        return WorkspaceModule::forms;
    return WorkspaceModule::unavailable;
}

// ---- Session keys ----

QString PBXClient::origin() const
{
    // This is the origin of the sign-in, not baseURL, so editing the address field does not alter
    // the session keys.
    return m_authenticatedOrigin.value_or(QString());
}

QString PBXClient::sessionScope() const
{
    const QString id = user.get() ? user->value().id : QString();
    // Company "acme" and user "7" give the origin followed by "|acme|7". With all three parts
    // empty the result is "||", not an empty text.
    return origin() + QLatin1Char('|') + companySlug.get() + QLatin1Char('|') + id;
}

QString PBXClient::supervisionKey() const
{
    QStringList permissions;
    if (user.get() && user->value().permissions)
        permissions = *user->value().permissions;
    // Sorts a copy, so the same permissions listed in another order give the same key: "b","a" and
    // "a","b" both end as "a,b".
    std::sort(permissions.begin(), permissions.end(), codePointLess);
    // The generation changes with every reset, so the key differs even when the same user signs in
    // again with the same permissions.
    return m_generation.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('|') + sessionScope() + QLatin1Char('|')
        + permissions.join(QLatin1Char(','));
}

// ---- The signed-in user and its photo ----

void PBXClient::userWritten(const std::optional<PBXUser> &previous)
{
    const std::optional<PBXUser> &now = user.get();
    bool changed = avatarToken(previous) != avatarToken(now);
    if (!changed)
        changed = userID(previous) != userID(now);
    if (!changed)
        return;
    // Emptied at once, so the previous user's photo is not shown while the next one loads or after
    // a sign-out.
    avatarImage.set(QImage());
    // Started from the event loop, as a separate task: the write does not wait for it, and a sign-in
    // finishes its own steps (the signed-in origin among them) before the download asks for it.
    QMetaObject::invokeMethod(
        this, [this] { loadAvatar(); }, Qt::QueuedConnection);
}

QCoro::Task<> PBXClient::loadAvatar()
{
    const std::optional<PBXUser> current = user.get();
    if (!current || !current->avatar || current->avatar->isEmpty()) {
        avatarImage.set(QImage());
        co_return;
    }
    // The id and token are copied before the wait to be compared after it. If the avatar goes from
    // "a" to "b" meanwhile, the answer for "a" is dropped.
    const QString requestingID = current->id;
    const QString requestingToken = *current->avatar;
    const QString path = QStringLiteral("/users/") + percent::encodeKeepingLettersAndNumbers(requestingID)
        + QStringLiteral("/avatar?v=") + percent::encodeKeepingLettersAndNumbers(*current->avatar);

    const KeyGuard alive(this);
    QByteArray bytes;
    bool downloaded = false;
    try {
        bytes = co_await requestData(path);
        downloaded = true;
    } catch (...) {
        // A photo that cannot be fetched is simply not shown.
    }
    if (!downloaded || !alive.ownerAlive())
        co_return;
    // Only the photo the user holds now: an older, slower download never replaces a newer one.
    if (!user.get() || user->value().id != requestingID || avatarToken(user.get()) != requestingToken)
        co_return;
    // Bytes that are not a readable image give a null QImage, which observers already take as no
    // photo.
    avatarImage.set(QImage::fromData(bytes));
}

// For the avatar, an empty outer optional keeps the photo, an outer one holding none removes it,
// and a held text replaces it.
void PBXClient::mergeUser(std::optional<QString> name, std::optional<std::optional<QString>> email,
    std::optional<std::optional<QString>> avatar)
{
    if (!user.get())
        return;
    // The edits gather in a copy and go out in one set(), so observers never see half of them and
    // the write hook runs once. A change of name alone does not reload the photo.
    PBXUser copy = *user.get();
    if (name)
        copy.name = *name;
    if (email)
        copy.email = *email;
    if (avatar)
        copy.avatar = *avatar;
    user.set(copy);
}

} // namespace tarnel
