// Session operations: server choice, company list, sign-in and sign-out.

#include "platform/pbxclient.h"

#include "common/keyedtask.h"
#include "common/networkerror.h"
#include "platform/errortext.h"

namespace tarnel {

QCoro::Task<> PBXClient::selectServer(QString text)
{
    if (busy.get())
        throw PhoneError(QStringLiteral("Espera a que termine la conexión actual."));
    const QString normalised = originText(validatedBase(text));
    if (normalised == baseURL.get())
        co_return;

    busy.set(true);
    const KeyGuard alive(this);
    if (m_authenticatedOrigin) {
        co_await logout();
        if (!alive.ownerAlive())
            co_return;
    }
    reset();
    companies.set({});
    error.set(QString());
    baseURL.set(normalised);
    storeBaseURL();
    co_await loadCompanies();
    if (!alive.ownerAlive())
        co_return;
    busy.set(false);
}

QCoro::Task<> PBXClient::loadCompanies()
{
    const KeyGuard sameGeneration(this, [this] { return m_generation; });
    QList<PBXCompanyOption> answer;
    bool loaded = false;
    try {
        answer = co_await request<QList<PBXCompanyOption>>(QStringLiteral("/companies"));
        loaded = true;
    } catch (...) {
        // The picker simply offers nothing; the sign-in screen has its own messages.
    }
    if (!sameGeneration.current())
        co_return;
    companies.set(loaded ? answer : QList<PBXCompanyOption>());
}

QCoro::Task<> PBXClient::login(QString username, QString password, QString company, bool takeover)
{
    // The last attempt's outcome never answers for this one: a sign-in refused while another operation runs
    // reports no status and counts as overtaken, so its caller says nothing.
    m_loginStatus = 0;
    m_loginCancelled = busy.get();
    if (busy.get())
        co_return;
    busy.set(true);
    error.set(QString());
    reset();
    // Any later reset that is not this sign-in's own overtakes it.
    const QUuid started = m_generation;

    const KeyGuard alive(this);
    std::exception_ptr failure;
    try {
        const QString origin = originText(validatedBase(baseURL.get()));
        baseURL.set(origin);
        const QByteArray body = json::Writer()
                                    .add("username", username)
                                    .add("password", password)
                                    .add("company", company)
                                    .add("remember", false)
                                    .add("takeover", takeover)
                                    .value()
                                    .serialize();
        co_await request<PBXUser>(QStringLiteral("/auth/login"), QStringLiteral("POST"), body);
        const PBXUser me = co_await request<PBXUser>(QStringLiteral("/auth/me"));

        user.set(me);
        m_authenticatedOrigin = origin;
        companySlug.set(me.company ? me.company->slug : company);
        isDemo.set(me.company && me.company->mode == QLatin1String("demo"));
        storeBaseURL();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive.ownerAlive())
        co_return;
    if (failure) {
        // A sign-in overtaken by a reset (a sign-out elsewhere) ends quietly.
        m_loginCancelled = isCancelled(failure);
        if (!m_loginCancelled)
            error.set(errorDescription(failure));
        busy.set(false);
        co_return;
    }

    std::exception_ptr capabilitiesFailure;
    try {
        capabilities.set(co_await request<std::optional<PBXCapabilities>>(QStringLiteral("/capabilities")));
    } catch (...) {
        capabilitiesFailure = std::current_exception();
    }
    if (!alive.ownerAlive())
        co_return;
    if (capabilitiesFailure && !isCancelled(capabilitiesFailure))
        error.set(QStringLiteral("No se pudieron consultar los módulos de esta cuenta: ")
            + errorDescription(capabilitiesFailure));
    if (formsAllowed()) {
        co_await loadForms();
        if (!alive.ownerAlive())
            co_return;
    }
    // A reset while the modules or forms were loading signed the session out again.
    m_loginCancelled = m_generation != started;
    busy.set(false);
}

QCoro::Task<> PBXClient::logout()
{
    const KeyGuard alive(this);
    bool confirmed = false;
    try {
        co_await request<EmptyResponse>(
            QStringLiteral("/auth/logout"), QStringLiteral("POST"), QByteArrayLiteral("{}"));
        confirmed = true;
    } catch (...) {
    }
    if (!alive.ownerAlive())
        co_return;
    if (!confirmed)
        error.set(QStringLiteral("Sesión local cerrada. No se pudo confirmar la revocación en PBX."));
    reset();
}

} // namespace tarnel
