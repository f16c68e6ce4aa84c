// Managed SIP lines: importing the user's extension from the platform and checking it before it connects.

#include "platform/pbxclient.h"

namespace tarnel {

namespace {

const QString importRefused = QStringLiteral(
    "Esta cuenta necesita una extensión asignada para importar su línea PBX. Puedes configurar otro operador desde "
    "Ajustes.");
const QString serviceOff = QStringLiteral("PBX no tiene habilitado el servicio de llamadas SIP.");
const QString busyOnImport
    = QStringLiteral("Tu extensión ya tiene un teléfono SIP activo. Desconéctalo antes de importar esta cuenta para no "
                     "interrumpirlo.");
const QString extensionMismatch = QStringLiteral("La extensión recibida no coincide con la sesión.");
const QString lineOfAnotherSession
    = QStringLiteral("Inicia sesión en Tarnel con la cuenta de esta extensión antes de conectar.");
const QString sessionUnknown = QStringLiteral("PBX no pudo confirmar si tu extensión está libre.");
const QString busyOnConnect = QStringLiteral(
    "Tu extensión tiene un teléfono activo. Desconéctalo antes de conectar este equipo para no interrumpirlo.");

// The answer of GET "/sip/password". Held only as long as the import needs it.
struct SIPSecret {
    QString extension;
    QString password;

    static SIPSecret fromJson(const QJsonObject &object)
    {
        const json::Reader r(object);
        return {r.required<QString>("extension"), r.required<QString>("password")};
    }
};

} // namespace

// Permission and extension state are checked before the password is requested, so a refused import
// never asks for it. The password is returned beside the profile and is not stored in any of its
// fields.
QCoro::Task<std::pair<SIPProfile, QString>> PBXClient::provisioning()
{
    // A copy, because it is read again after both requests, when the user property may have
    // changed.
    const std::optional<PBXUser> current = user.get();
    if (!current || !current->can(QStringLiteral("sip.read")) || !current->can(QStringLiteral("phone.use"))
        || current->extension.isEmpty())
        throw PhoneError(importRefused);

    const SIPProvision provision = co_await request<SIPProvision>(QStringLiteral("/sip/extensions"));
    const SIPProvision::Server &server = provision.server;
    if (!server.status.enabled || server.host.isEmpty() || !server.callRouting)
        throw PhoneError(serviceOff);
    // A missing session does not stop the import; only one reported as connected does.
    // verifyLineAvailable is stricter and refuses a missing session too.
    if (provision.session && provision.session->connected)
        throw PhoneError(busyOnImport);

    const SIPSecret secret = co_await request<SIPSecret>(QStringLiteral("/sip/password"));
    // The password must belong to the extension of the user copied at the start, since that
    // extension becomes both the user name and the authentication name.
    if (secret.extension != current->extension)
        throw PhoneError(extensionMismatch);

    SIPProfile profile;
    profile.label = current->company ? current->company->name : QStringLiteral("Tarnel");
    profile.host = server.host;
    profile.port = server.port;
    // Normalised so that spelling does not matter: " TLS " becomes "tls".
    profile.transport = server.transport.trimmed().toLower();
    profile.username = secret.extension;
    profile.authUser = secret.extension;
    profile.proxy = server.outboundProxy.value_or(QString());
    profile.srtp = server.srtp;
    // These four fields bind the line to one server, user and company. verifyLineAvailable
    // compares them with the session, so a change in how they are filled must be made there as
    // well.
    profile.pbxManaged = true;
    profile.pbxOrigin = origin();
    profile.pbxUserID = current->id;
    profile.pbxCompany = companySlug.get();
    // Runs last, once every field it could look at has been filled.
    profile.validate(secret.password);
    co_return std::pair<SIPProfile, QString>(std::move(profile), secret.password);
}

// Compares the stored binding with the current session first, then asks the platform afresh
// whether the extension is in use. Returning normally means the line may connect; each refusal is
// thrown.
QCoro::Task<> PBXClient::verifyLineAvailable(SIPProfile profile)
{
    // Lines the user configured for another operator have no platform session to compare with and
    // pass without a request.
    if (!profile.pbxManaged)
        co_return;
    // Read only before the request below. Code that needs the user after the wait should take a
    // copy, as provisioning does.
    const std::optional<PBXUser> &current = user.get();
    if (!current || profile.pbxOrigin != origin() || profile.pbxUserID != current->id
        || profile.username != current->extension || !profile.pbxCompany || *profile.pbxCompany != companySlug.get())
        throw PhoneError(lineOfAnotherSession);

    const SIPProvision provision = co_await request<SIPProvision>(QStringLiteral("/sip/extensions"));
    // No session data means the extension's state is unknown, and unknown counts as a refusal
    // here.
    if (!provision.session)
        throw PhoneError(sessionUnknown);
    if (provision.session->connected)
        throw PhoneError(busyOnConnect);
}

} // namespace tarnel
