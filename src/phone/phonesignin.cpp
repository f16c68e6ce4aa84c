// The phone model's sign-in to the platform: the sign-in screen's walk over the built-in instances, the
// take-over of a session open elsewhere, the single-instance sign-in and the instance switch, and what follows
// a successful sign-in (the managed line, the first page, callbacks, the agenda cache).

#include "phone/phonemodel.h"

#include "common/attempt.h"
#include "common/detach.h"
#include "common/keyedtask.h"
#include "common/networkerror.h"
#include "phone/securestore.h"
#include "phone/sessionpreferences.h"
#include "platform/errortext.h"

#include <QTimer>

#include <cstring>

namespace tarnel {

namespace {

const QString kUnsavedBeforeSwitch
    = QStringLiteral("Guarda los cambios y desconecta la línea antes de cambiar de instancia.");
const QString kBusyBeforeLogin
    = QStringLiteral("Termina la llamada y guarda los cambios antes de iniciar otra sesión.");
const QString kMissingCredentials = QStringLiteral("Escribe tu correo y contraseña.");
const QString kWrongCredentials = QStringLiteral("Correo, usuario o contraseña incorrectos.");
const QString kUnverified = QStringLiteral("No pudimos verificar tu cuenta. ");
const QString kRetypePassword = QStringLiteral("Vuelve a escribir tu contraseña.");
const QString kNoExtension = QStringLiteral(
    "Tu cuenta no tiene una extensión asignada. Pide a un administrador que te asigne una en Usuarios.");

// A copy of the text in a buffer of its own, so that it can be overwritten later without touching the
// caller's string (which may be a widget's text).
QString privateCopy(const QString &text)
{
    return QString(text.constData(), text.size());
}

// Overwrites the pending take-over password in place before it is released. Its buffer is private to the
// model (privateCopy), shared at most with the finished sign-in's own copies.
template <typename Pending> void forget(std::optional<Pending> &pending)
{
    if (pending && !pending->secret.isEmpty())
        explicit_bzero(
            const_cast<QChar *>(pending->secret.constData()), size_t(pending->secret.size()) * sizeof(QChar));
    pending.reset();
}

} // namespace

void PhoneModel::clearPBXContext()
{
    entry.set(std::nullopt);
    formDirty.set(false);
    formStatus.set(QString());
    pbxCallID.set(QString());
    ivrChoice.set(std::nullopt);
    callPriority.set(false);
    pbxAgents.set({});
    callKind.set(CallKind::external);
    handoffCallID.clear();
    handoffSeen = false;
    transferTarget.set(QString());
    transferMessage.set(QString());
    message.set(QString());
}

QCoro::Task<> PhoneModel::selectPBXServer(QString server)
{
    // Already there: nothing to check, even during a call. An invalid text goes on, so that the client
    // reports it.
    try {
        if (PBXClient::originText(PBXClient::validatedBase(server)) == m_pbx->baseURL.get())
            co_return;
    } catch (const PhoneError &) {
    }

    if (engineRunning.get() || beginning || callState.get() != u"idle" || formDirty.get() || workspaceDirty.get()) {
        message.set(kUnsavedBeforeSwitch);
        co_return;
    }
    // The line stays stored under the origin it was used with.
    if (!profile->host.isEmpty() && !password->isEmpty()) {
        try {
            saveProfile();
        } catch (...) {
            message.set(errorDescription(std::current_exception()));
            co_return;
        }
    }
    const bool replaceLine = profile->pbxManaged || profile->host.isEmpty();

    const KeyGuard alive(this);
    const std::exception_ptr failure = (co_await attempt(m_pbx->selectServer(server))).failure;
    if (!alive.ownerAlive())
        co_return;
    if (failure) {
        if (!isCancelled(failure))
            message.set(errorDescription(failure));
        co_return;
    }

    clearPBXContext();
    if (replaceLine) {
        profile.set(lastProfile(m_pbx->baseURL.get()).value_or(SIPProfile()));
        password.set(SecureStore::read(profile->credentialAccount()).value_or(QString()));
    }
}

QCoro::Task<> PhoneModel::loginPBX(QString username, QString password, QString company, bool takeover)
{
    if (callState.get() != u"idle" || formDirty.get() || workspaceDirty.get()) {
        message.set(kBusyBeforeLogin);
        co_return;
    }
    clearPBXContext();

    const KeyGuard alive(this);
    co_await m_pbx->login(username, password, company, takeover);
    if (!alive.ownerAlive())
        co_return;
    if (!m_pbx->user->has_value())
        co_return; // the client holds the reason in `error` and `loginStatus`
    const PBXUser me = *m_pbx->user.get();

    // A running line on another extension must not be driven by this account's workspace.
    if (engineRunning.get() && !me.extension.isEmpty() && me.extension != profile->username) {
        const QString lineUser = profile->username;
        co_await m_pbx->logout();
        if (!alive.ownerAlive())
            co_return;
        m_pbx->error.set(QStringLiteral("La cuenta de PBX pertenece a la extensión ") + me.extension
            + QStringLiteral(", pero esta línea usa la ") + lineUser
            + QStringLiteral(". Inicia sesión con la cuenta de esta línea."));
        co_return;
    }

    const QString origin = m_pbx->origin();
    const QString slug = m_pbx->companySlug.get();
    // A manual line with a host is the user's own choice and stays; otherwise the line follows the account.
    if (profile->pbxManaged || profile->host.isEmpty()) {
        std::optional<SIPProfile> stored;
        const QMap<QString, SIPProfile> all = profiles();
        for (const SIPProfile &p : all) {
            if (p.pbxOrigin == origin && p.pbxCompany && *p.pbxCompany == slug && p.pbxUserID == me.id
                && p.username == me.extension) {
                stored = p;
                break;
            }
        }
        if (stored) {
            profile.set(*stored);
            this->password.set(SecureStore::read(stored->credentialAccount()).value_or(QString()));
        } else if (profile->pbxOrigin == origin && profile->pbxUserID == me.id && profile->username == me.extension
            && !profile->pbxCompany) {
            // A line imported before lines carried their company: it gains this session's company.
            profile.modify([&slug](SIPProfile &line) { line.pbxCompany = slug; });
            if (!this->password->isEmpty()) {
                try {
                    saveProfile();
                } catch (...) {
                }
            }
        } else {
            profile.set(SIPProfile());
            this->password.set(QString());
        }
    }

    const QString base = m_pbx->baseURL.get();
    sessionprefs::Accounts accounts = sessionprefs::lastAccounts();
    accounts.insert(base, {{QStringLiteral("username"), username}, {QStringLiteral("company"), slug}});
    sessionprefs::storeLastAccounts(accounts);

    try {
        const QString key
            = SecureStore::webAccount(PBXClient::originText(PBXClient::validatedBase(base)), slug, username);
        if (rememberLogin()) {
            try {
                SecureStore::save(password, key);
            } catch (...) {
            }
        } else {
            SecureStore::remove(key);
        }
    } catch (const PhoneError &) {
    }

    section.set(preferredWorkspaceSection());
}

QCoro::Task<> PhoneModel::signIn(QString username, QString password, bool takeover)
{
    const QString name = username.trimmed();
    // The password is used exactly as typed.
    if (name.isEmpty() || password.isEmpty()) {
        signInError.set(kMissingCredentials);
        co_return;
    }
    if (signingIn.get() || callState.get() != u"idle")
        co_return;
    signingIn.set(true);
    signInError.set(QString());
    signInConflict.set(false);

    QList<PBXInstance> order = signInInstances();
    if (const std::optional<PBXInstance> last = sessionprefs::storedInstance(sessionprefs::lastInstanceKey)) {
        const qsizetype at = order.indexOf(*last);
        if (at > 0)
            order.move(at, 0);
    }
    if (takeover) {
        if (const std::optional<PBXInstance> conflict = sessionprefs::storedInstance(sessionprefs::conflictInstanceKey))
            order = {*conflict};
    }

    const KeyGuard alive(this);
    QStringList errors;
    for (const PBXInstance instance : order) {
        if (engineRunning.get() && PBXInstance::matchingSIPHost(profile->host) != instance) {
            disconnect();
            co_await waitForEngineStop();
            if (!alive.ownerAlive())
                co_return;
        }

        co_await selectPBXServer(instance.origin());
        if (!alive.ownerAlive())
            co_return;
        if (m_pbx->baseURL.get() != instance.origin()) {
            errors.append(message.get());
            continue;
        }

        co_await loginPBX(name, password, instance.company(), takeover);
        if (!alive.ownerAlive())
            co_return;
        if (m_pbx->user->has_value()) {
            forget(pendingTakeover);
            sessionprefs::storeInstance(sessionprefs::lastInstanceKey, instance);
            co_await finishSignIn();
            if (!alive.ownerAlive())
                co_return;
            signingIn.set(false);
            co_return;
        }

        if (m_pbx->loginCancelled()) {
            // Overtaken by a session reset (a sign-out meanwhile): not an answer about the credentials, so
            // nothing is said and no other instance is tried.
            signingIn.set(false);
            co_return;
        }
        const qint64 status = m_pbx->loginStatus();
        const QString text = m_pbx->error.get();
        m_pbx->error.set(QString());
        if (status == 429) {
            signInError.set(text);
            signingIn.set(false);
            co_return;
        }
        if (status == 409) {
            sessionprefs::storeInstance(sessionprefs::conflictInstanceKey, instance);
            // The password waits in memory only, in a buffer of the model's own that is wiped once used.
            Takeover next{name, privateCopy(password)};
            forget(pendingTakeover);
            pendingTakeover = std::move(next);
            signInConflict.set(true);
            signInError.set(text);
            signingIn.set(false);
            co_return;
        }
        // A rejection of the credentials leaves an empty entry; any other failure its text.
        errors.append(status == 401 ? QString() : text);
    }

    QString firstText;
    for (const QString &text : std::as_const(errors)) {
        if (!text.isEmpty()) {
            firstText = text;
            break;
        }
    }
    if (errors.contains(QString()) || firstText.isEmpty())
        signInError.set(kWrongCredentials);
    else
        signInError.set(kUnverified + firstText);
    signingIn.set(false);
}

QCoro::Task<> PhoneModel::takeOver()
{
    if (!pendingTakeover) {
        signInConflict.set(false);
        signInError.set(kRetypePassword);
        co_return;
    }
    // Kept until a sign-in succeeds, so that a failed take-over can be tried again.
    const Takeover pending = *pendingTakeover;
    co_await signIn(pending.username, pending.secret, true);
}

QCoro::Task<> PhoneModel::finishSignIn()
{
    if (!m_pbx->user->has_value())
        co_return;
    message.set(QString());
    const PBXUser me = *m_pbx->user.get();

    const KeyGuard alive(this);
    if (!engineRunning.get() && me.can(QStringLiteral("sip.read")) && !me.extension.isEmpty()) {
        if (profile->pbxManaged && profile->pbxOrigin == m_pbx->origin() && profile->username == me.extension
            && !password->isEmpty()) {
            co_await refreshManagedLine();
            if (!alive.ownerAlive())
                co_return;
        } else {
            const SIPProfile kept = profile.get();
            const QString keptPassword = password.get();
            co_await importPBX();
            if (!alive.ownerAlive())
                co_return;
            // A failed import does not throw away the account's own managed line.
            if (profile->host.isEmpty() && kept.pbxManaged && kept.username == me.extension) {
                profile.set(kept);
                password.set(keptPassword);
            }
        }
        // The import's notice is kept only when the line still has no host.
        if (!profile->host.isEmpty())
            message.set(QString());
    } else if (!engineRunning.get() && me.extension.isEmpty()) {
        message.set(kNoExtension);
    }

    if (!engineRunning.get() && !profile->host.isEmpty() && !password->isEmpty()) {
        co_await connect();
        if (!alive.ownerAlive())
            co_return;
    }
    section.set(preferredWorkspaceSection());
    co_await syncCallbacks();
    if (!alive.ownerAlive())
        co_return;
    // Warms the agenda cache as a task of its own, once the sign-in has ended.
    PBXClient *client = m_pbx;
    QTimer::singleShot(0, client, [client] { detach(client->prefetchAgenda(false)); });
}

} // namespace tarnel
