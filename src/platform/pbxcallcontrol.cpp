// The platform's side of the current call: hold, transfer, cancelling a transfer, and the phone snapshot.

#include "platform/pbxclient.h"

#include "common/percent.h"

namespace tarnel {

namespace {

const QString phoneUse = QStringLiteral("phone.use");

// The id is encoded so that a character such as "/" cannot split it into further path segments. Id
// "a1" with "hold" gives "/calls/a1/hold".
QString callPath(const QString &callID, const char *action)
{
    return QStringLiteral("/calls/") + percent::encodeKeepingLettersAndNumbers(callID) + QLatin1Char('/')
        + QLatin1String(action);
}

} // namespace

// One call serves both directions: the body {"held":true} holds the call and {"held":false} takes
// it back.
QCoro::Task<> PBXClient::hold(QString callID, bool held)
{
    if (!userCan(phoneUse) || callID.isEmpty())
        throw PhoneError(QStringLiteral("No hay una llamada PBX vinculada para poner en espera."));
    const QByteArray body = json::Writer().add("held", held).value().serialize();
    co_await request<QMap<QString, bool>>(callPath(callID, "hold"), QStringLiteral("POST"), body);
}

QCoro::Task<> PBXClient::transfer(QString callID, QString extension)
{
    if (!userCan(phoneUse) || callID.isEmpty())
        throw PhoneError(QStringLiteral("No hay una llamada PBX autorizada para transferir."));
    const QByteArray body = json::Writer().add("extension", extension).value().serialize();
    // The decoded map is dropped, but decoding still happens, so a successful answer that is not a
    // map of texts fails here.
    co_await request<QMap<QString, QString>>(callPath(callID, "transfer"), QStringLiteral("POST"), body);
}

// Uses the same path as transfer(); the method alone, DELETE instead of POST, tells the two apart.
QCoro::Task<> PBXClient::cancelTransfer(QString callID)
{
    if (!userCan(phoneUse) || callID.isEmpty())
        throw PhoneError(QStringLiteral("No hay transferencia autorizada."));
    co_await request<QMap<QString, QString>>(
        callPath(callID, "transfer"), QStringLiteral("DELETE"), QByteArrayLiteral("{}"));
}

// Needs no call id, unlike the calls above, so the permission is its only condition.
QCoro::Task<PhoneSnapshot> PBXClient::phone()
{
    if (!userCan(phoneUse))
        throw PhoneError(QStringLiteral("Sin permiso phone.use."));
    co_return co_await request<PhoneSnapshot>(QStringLiteral("/phone"));
}

} // namespace tarnel
