// The phone model's side of the platform session that the line connection needs, and the bodies of the
// repeating timers.

#include "phone/phonemodel.h"

#include "common/keyedtask.h"
#include "phone/securestore.h"

#include <QSettings>
#include <QVariant>
#include <QVariantMap>

namespace tarnel {

namespace {

void detach(QCoro::Task<> task)
{
    Q_UNUSED(task);
}

} // namespace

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
    // The remembered account of the instance: "pbxLastAccounts" maps an origin to {"username", "company"};
    // a value of any other shape counts as absent.
    QString username;
    QString company = instance.company();
    const QVariant accounts = QSettings().value(QStringLiteral("pbxLastAccounts"));
    if (accounts.typeId() == QMetaType::QVariantMap) {
        const QVariant remembered = accounts.toMap().value(instance.origin());
        if (remembered.typeId() == QMetaType::QVariantMap) {
            const QVariantMap entry = remembered.toMap();
            const QVariant name = entry.value(QStringLiteral("username"));
            if (name.typeId() == QMetaType::QString)
                username = name.toString();
            const QVariant slug = entry.value(QStringLiteral("company"));
            if (slug.typeId() == QMetaType::QString)
                company = slug.toString();
        }
    }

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

    const KeyGuard alive(this);
    co_await m_pbx->login(username, *secret, company, false);
    if (!alive.ownerAlive())
        co_return;
    section.set(m_pbx->user->has_value() ? preferredWorkspaceSection() : QStringLiteral("pbx"));
}

QCoro::Task<> PhoneModel::pollPBX()
{
    co_return;
}

QCoro::Task<> PhoneModel::watchSession()
{
    co_return;
}

QCoro::Task<> PhoneModel::syncCallbacks()
{
    co_return;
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
