// The life of the platform session outside the sign-in itself: the silent restore at start-up and on behalf of
// the line connection, the 10-second session watch, the two sign-outs, and stopping the engine. Also the
// bodies of the repeating timers that only forward to the platform client.

#include "phone/phonemodel.h"

#include "common/detach.h"
#include "common/keyedtask.h"
#include "phone/enginebridge.h"
#include "phone/securestore.h"
#include "phone/sessionpreferences.h"
#include "platform/pbxstatuserror.h"

#include <QCoroTimer>

#include <algorithm>

namespace tarnel {

namespace {

// This device's wording ("este equipo") of the platform's notice.
const QString kSessionTaken
    = QStringLiteral("Tu sesión se abrió en otro dispositivo. Este equipo se desconectó de la extensión.");

} // namespace

const QString PhoneModel::signOutRefusal
    = QStringLiteral("Termina la llamada y guarda los cambios antes de cerrar sesión.");

QString PhoneModel::preferredWorkspaceSection() const
{
    if (m_pbx->reportsAllowed())
        return QStringLiteral("summary");
    if (m_pbx->operationsAllowed())
        return QStringLiteral("operations");
    if (m_pbx->appointmentsAllowed() || m_pbx->formsAllowed())
        return QStringLiteral("attentions");
    if (m_pbx->callbacksAllowed())
        return QStringLiteral("callbacks");
    if (m_pbx->historyAllowed())
        return QStringLiteral("history");
    return QStringLiteral("phone");
}

QCoro::Task<> PhoneModel::restoreWorkspaceSession(PBXInstance instance)
{
    const std::optional<sessionprefs::RememberedAccount> remembered = sessionprefs::rememberedAccount(instance);
    const QString username = remembered ? remembered->username : QString();
    const QString company = remembered ? remembered->company : instance.company();

    if (username.isEmpty()) {
        section.set(QStringLiteral("pbx"));
        message.set(QStringLiteral("La línea SIP se conectará. Inicia sesión una vez en ") + instance.title()
            + QStringLiteral(" para sincronizar su espacio de trabajo."));
        co_return;
    }
    const std::optional<QString> secret
        = SecureStore::read(SecureStore::webAccount(instance.origin(), company, username));
    if (!secret) {
        section.set(QStringLiteral("pbx"));
        message.set(QStringLiteral("La línea SIP se conectará. Usa la contraseña de ") + instance.title()
            + QStringLiteral(" una vez para sincronizar el espacio de trabajo."));
        co_return;
    }

    // The client's sign-in alone: the line connection that called this keeps its own line and state.
    const KeyGuard alive(this);
    co_await m_pbx->login(username, *secret, company, false);
    if (!alive.ownerAlive())
        co_return;
    section.set(m_pbx->user->has_value() ? preferredWorkspaceSection() : QStringLiteral("pbx"));
}

QCoro::Task<> PhoneModel::restoreLastSession()
{
    if (!rememberLogin())
        co_return;
    if (m_pbx->user->has_value() || signingIn.get())
        co_return;
    const std::optional<PBXInstance> instance = sessionprefs::storedInstance(sessionprefs::lastInstanceKey);
    if (!instance)
        co_return;
    const std::optional<sessionprefs::RememberedAccount> remembered = sessionprefs::rememberedAccount(*instance);
    if (!remembered || remembered->isEmpty || remembered->username.isEmpty())
        co_return;
    const std::optional<QString> secret
        = SecureStore::read(SecureStore::webAccount(instance->origin(), remembered->company, remembered->username));
    if (!secret)
        co_return;

    const KeyGuard alive(this);
    restoringSession.set(true);
    co_await signIn(remembered->username, *secret, false);
    if (!alive.ownerAlive())
        co_return;
    // A silent restore that failed leaves the sign-in screen clean; a 409 keeps its text and the take-over.
    if (!m_pbx->user->has_value() && !signInConflict.get())
        signInError.set(QString());
    restoringSession.set(false);
}

QCoro::Task<> PhoneModel::watchSession()
{
    // A session refused while another request ran (the announcements, a report, the live stream) has no user
    // left to check, but this tick still says why it ended.
    if (watchingSession || m_pbx->busy.get() || signingIn.get())
        co_return;
    if (!m_pbx->user->has_value() && !m_pbx->sessionLost())
        co_return;
    watchingSession = true;

    // Only the transport's rule matters here: a 401 resets the client's session. The answer's content and
    // any other failure are dropped; the next tick asks again.
    const KeyGuard alive(this);
    if (m_pbx->user->has_value()) {
        try {
            co_await m_pbx->request<PBXUser>(QStringLiteral("/auth/me"));
        } catch (...) {
        }
        if (!alive.ownerAlive())
            co_return;
    }

    if (!m_pbx->user->has_value()) {
        // The client's own words for a session it lost on a 401.
        const std::optional<QString> expired = m_pbx->takeLostSession();
        if (profile->pbxManaged) {
            // With a managed line the extension now belongs to the device that took the session.
            if (engineRunning.get())
                disconnect();
            clearPBXContext();
            section.set(QStringLiteral("phone"));
            signInError.set(kSessionTaken);
        } else if (expired) {
            // A manual line keeps running; the sign-in screen and the instance page say why the session is gone.
            m_pbx->error.set(*expired);
            signInError.set(*expired);
        }
    }
    watchingSession = false;
}

QCoro::Task<> PhoneModel::logoutPBX()
{
    if (engineRunning.get() || callState.get() != u"idle" || formDirty.get() || workspaceDirty.get()) {
        message.set(QStringLiteral("Desconecta la línea y guarda los cambios antes de cerrar la sesión."));
        co_return;
    }
    const KeyGuard alive(this);
    co_await m_pbx->logout();
    if (!alive.ownerAlive())
        co_return;
    clearPBXContext();
    // A managed line belongs to the session that just ended; a manual line is the user's and stays.
    if (profile->pbxManaged) {
        profile.set(SIPProfile());
        password.set(QString());
    }
}

QCoro::Task<> PhoneModel::signOut()
{
    if (callState.get() != u"idle" || formDirty.get() || workspaceDirty.get()) {
        message.set(signOutRefusal);
        co_return;
    }
    const KeyGuard alive(this);
    if (engineRunning.get()) {
        disconnect();
        co_await waitForEngineStop();
        if (!alive.ownerAlive())
            co_return;
    }

    // The remembered account and its password go first, whatever the platform answers afterwards.
    if (const std::optional<PBXInstance> instance = sessionprefs::storedInstance(sessionprefs::lastInstanceKey)) {
        sessionprefs::Accounts accounts = sessionprefs::lastAccounts();
        const auto entry = accounts.constFind(instance->origin());
        if (entry != accounts.constEnd() && entry->contains(QStringLiteral("username"))) {
            const QString company = entry->value(QStringLiteral("company"), instance->company());
            SecureStore::remove(
                SecureStore::webAccount(instance->origin(), company, entry->value(QStringLiteral("username"))));
        }
        accounts.remove(instance->origin());
        sessionprefs::storeLastAccounts(accounts);
    }
    sessionprefs::removeKey(sessionprefs::lastInstanceKey);

    co_await logoutPBX();
    if (!alive.ownerAlive())
        co_return;
    section.set(QStringLiteral("phone"));
}

void PhoneModel::prepareManualIdentityChange()
{
    // Nothing is saved: the edited line is stored later under its new key, and the managed line and its
    // keychain item stay as they were.
    profile.modify([](SIPProfile &line) {
        line.id = SIPProfile::newID();
        line.pbxManaged = false;
        line.pbxOrigin.clear();
        line.pbxUserID.clear();
        line.pbxCompany.reset();
    });
    password.set(QString());
}

void PhoneModel::disconnect()
{
    if (!engineRunning.get()) {
        // Nothing runs: the stop still goes to the bridge (an engine may be on its way up), but its refusal is
        // expected and not worth a notice, and the line's state stays as it is.
        if (m_engine->command(7, "") != 0)
            return;
    } else if (!command(7, QString())) {
        return;
    }
    // `engineRunning` follows the engine's own "stopped".
    ready.set(false);
    registered.set(false);
    registration.set(QStringLiteral("Desconectando…"));
    // The user took the line down: a notice about it (a refused registration) no longer applies.
    if (!message.get().isEmpty())
        message.set(QString());
}

QCoro::Task<> PhoneModel::waitForEngineStop(std::chrono::milliseconds limit)
{
    // Checks every 150 ms, so engine events and other work go on meanwhile; the callers decide by
    // `engineRunning` what follows.
    constexpr std::chrono::milliseconds pass(150);
    const KeyGuard alive(this);
    std::chrono::milliseconds waited(0);
    while (engineRunning.get() && waited < limit) {
        const std::chrono::milliseconds step = std::min(pass, limit - waited);
        co_await QCoro::sleepFor(step);
        if (!alive.ownerAlive())
            co_return;
        waited += step;
    }
}

void PhoneModel::refreshAnnouncementsTick()
{
    // Every condition lives in the client's operation.
    detach(m_pbx->refreshAnnouncements());
}

void PhoneModel::prefetchAgendaTick()
{
    detach(m_pbx->prefetchAgenda(true));
}

} // namespace tarnel
