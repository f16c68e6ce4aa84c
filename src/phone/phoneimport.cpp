// The managed line: importing the line the platform provisions for the signed-in user, and keeping an
// imported line in step with the platform's server settings.

#include "phone/phonemodel.h"

#include "common/keyedtask.h"
#include "common/networkerror.h"
#include "platform/errortext.h"

namespace tarnel {

QCoro::Task<> PhoneModel::importPBX()
{
    if (engineRunning.get()) {
        message.set(QStringLiteral("Desconecta SIP antes de cambiar de cuenta."));
        co_return;
    }

    const KeyGuard alive(this);
    std::optional<std::pair<SIPProfile, QString>> provisioned;
    std::exception_ptr failure;
    try {
        provisioned = co_await m_pbx->provisioning();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive.ownerAlive())
        co_return;
    if (failure) {
        // The current line stays as it was; an answer of a replaced session is dropped without a notice.
        if (!isCancelled(failure))
            message.set(errorDescription(failure));
        co_return;
    }

    profile.set(provisioned->first);
    password.set(provisioned->second);
    try {
        saveProfile();
    } catch (...) {
        // The imported line stays in place, unsaved.
        message.set(errorDescription(std::current_exception()));
        co_return;
    }
    message.set(QStringLiteral("Cuenta de PBX importada. Conecta SIP para registrar la extensión."));
}

QCoro::Task<> PhoneModel::refreshManagedLine()
{
    const KeyGuard alive(this);
    std::optional<SIPProvision> answer;
    try {
        answer = co_await m_pbx->request<SIPProvision>(QStringLiteral("/sip/extensions"));
    } catch (...) {
        // Nothing shown, nothing changed: the line keeps the settings it has.
    }
    if (!alive.ownerAlive() || !answer)
        co_return;

    const SIPProvision::Server &server = answer->server;
    if (!server.status.enabled || server.host.isEmpty())
        co_return;
    const QString transport = server.transport.trimmed().toLower();
    const QString proxy = server.outboundProxy.value_or(QString());
    const SIPProfile &line = profile.get();
    if (line.host == server.host && line.port == server.port && line.transport == transport && line.srtp == server.srtp
        && line.proxy == proxy)
        co_return;

    // Only the server settings follow the platform; identity, user names and password stay.
    const QString host = server.host;
    const qint64 port = server.port;
    const bool srtp = server.srtp;
    profile.modify([&host](SIPProfile &p) { p.host = host; });
    profile.modify([port](SIPProfile &p) { p.port = port; });
    profile.modify([&transport](SIPProfile &p) { p.transport = transport; });
    profile.modify([srtp](SIPProfile &p) { p.srtp = srtp; });
    profile.modify([&proxy](SIPProfile &p) { p.proxy = proxy; });
    try {
        saveProfile();
    } catch (...) {
        // The refreshed values stay in memory; the stored line is refreshed at the next successful save.
    }
}

} // namespace tarnel
