// The engine half of the phone model: bringing the SIP line up, and the engine's events on the main thread.

#include "phone/phonemodel.h"

#include "common/keyedtask.h"
#include "common/networkerror.h"
#include "models/callmatching.h"
#include "phone/enginebridge.h"
#include "phone/ringer.h"
#include "platform/errortext.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QWindow>

#include <cstring>

namespace tarnel {

namespace {

const QString kMicrophoneMessage
    = QStringLiteral("Autoriza el micrófono en la configuración de sonido del escritorio.");

QString withCode(const char *before, int32_t code, const char *after)
{
    return QString::fromUtf8(before) + QString::number(code) + QString::fromUtf8(after);
}

// Overwrites a temporary copy of a secret before it is released.
void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        explicit_bzero(bytes.data(), size_t(bytes.size()));
}

} // namespace

bool PhoneModel::microphoneAvailable() const
{
    if (m_options.microphoneAvailable)
        return m_options.microphoneAvailable();
    // Here the microphone is "authorised" when the sound server offers an input device; there is no
    // question to ask the user, so the answer is never "not yet determined".
    return !QMediaDevices::audioInputs().isEmpty();
}

QCoro::Task<> PhoneModel::connect()
{
    if (engineRunning.get() || beginning)
        co_return;
    beginning = true;

    const KeyGuard alive(this);
    std::exception_ptr failure;
    try {
        // The instance is taken once from the host the line had when the connect began.
        const PBXInstance instance = PBXInstance::matchingSIPHost(profile->host);
        if (instance != PBXInstance::custom) {
            if (m_pbx->baseURL.get() != instance.origin()) {
                co_await m_pbx->selectServer(instance.origin());
                if (!alive.ownerAlive())
                    co_return;
            }
            if (!m_pbx->user->has_value()) {
                co_await restoreWorkspaceSession(instance);
                if (!alive.ownerAlive())
                    co_return;
            }
        }
        if (profile->pbxManaged) {
            if (!m_pbx->user->has_value())
                section.set(QStringLiteral("pbx"));
            co_await m_pbx->verifyLineAvailable(profile.get());
            if (!alive.ownerAlive())
                co_return;
        }

        saveProfile();
        if (!microphoneAvailable())
            throw PhoneError(kMicrophoneMessage);

        // Nothing suspends from here to the end, so no event of the new engine is handled before the state
        // below is set.
        const SIPProfile line = profile.get();
        const QByteArray config = line.engineConfig().toUtf8();
        const QByteArray account = line.account().toUtf8();
        const QByteArray authUser = (line.authUser.isEmpty() ? line.username : line.authUser).toUtf8();
        QByteArray secret = password->toUtf8();
        const QByteArray outbound = line.proxy.toUtf8();
        const QByteArray stun = line.stun.toUtf8();
        const int32_t result = m_engine->start(config.constData(), account.constData(), authUser.constData(),
            secret.constData(), outbound.constData(), stun.constData(), &PhoneModel::engineCallback);
        wipe(secret);
        if (result != 0)
            throw PhoneError(withCode("No se pudo iniciar SIP (", result, ")."));
        engineRunning.set(true);
        registration.set(QStringLiteral("Conectando…"));
        message.set(QString());
        beginning = false;
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive.ownerAlive())
        co_return;
    // An answer dropped after a session reset ends the connect without a notice.
    if (!isCancelled(failure))
        message.set(errorDescription(failure));
    beginning = false;
}

void PhoneModel::engineCallback(const char *name, const char *peer, const char *callId, int32_t value)
{
    // Engine thread: copy the texts (valid only during this call), post one job, return at once.
    QString event = QString::fromUtf8(name ? name : "");
    QString remote = QString::fromUtf8(peer ? peer : "");
    QString id = QString::fromUtf8(callId ? callId : "");
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return;
    // Jobs posted to one receiver run one at a time, in the order they were posted.
    QMetaObject::invokeMethod(
        application,
        [event = std::move(event), remote = std::move(remote), id = std::move(id), value] {
            if (PhoneModel *model = PhoneModel::active())
                model->receive(event, remote, id, value);
        },
        Qt::QueuedConnection);
}

void PhoneModel::requestAttention()
{
    // The critical kind: the windows keep asking until the user activates the application.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    const QList<QWindow *> windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows) {
        if (window->isVisible())
            window->alert(0);
    }
}

void PhoneModel::receive(const QString &name, const QString &peer, const QString &id, int32_t code)
{
    if (name == u"ready") {
        ready.set(true);
    } else if (name == u"registering") {
        registration.set(QStringLiteral("Registrando…"));
        registered.set(false);
    } else if (name == u"registered") {
        registration.set(QStringLiteral("Disponible"));
        registered.set(true);
    } else if (name == u"registration_failed") {
        registration.set(QStringLiteral("Registro fallido"));
        registered.set(false);
        message.set(QStringLiteral("El proveedor rechazó el registro o no responde. Revisa cuenta, transporte, red y "
                                   "certificado TLS."));
    } else if (name == u"incoming" || name == u"outgoing") {
        if (!id.isEmpty() && !endedCallIDs.contains(id) && (callState.get() == u"idle" || sipID->isEmpty()))
            newCall(name, peer, id);
    } else if (name == u"ringing" || name == u"progress") {
        if (acceptsCallEvent(id) && callState.get() != u"active") {
            callState.set(QStringLiteral("ringing"));
            if (!inbound.get())
                ringer().ringback();
        }
    } else if (name == u"established") {
        if (acceptsCallEvent(id) && callState.get() != u"active") {
            callState.set(QStringLiteral("active"));
            startedAt.set(QDateTime::currentDateTimeUtc());
            stopRingtone();
            startPoll();
        }
    } else if (name == u"parked_closed") {
        if (parked && parked->sipID == id)
            parkedClosed();
    } else if (name == u"consult_resumed") {
        resumeParked();
    } else if (name == u"consult_failed") {
        resumeParked();
        message.set(withCode("No se pudo llamar al compañero (", code, "). Volviste a la llamada."));
    } else if (name == u"closed") {
        // An outgoing call closed before the engine could name it (its media was still waiting for the
        // NAT server) has no id; it can only be the call being dialled, which must not stay "dialing".
        const bool unnamedDial = id.isEmpty() && sipID->isEmpty() && callState.get() == u"dialing";
        if (!parked && (acceptsCallEvent(id) || unnamedDial))
            callClosed();
    } else if (name == u"stopped") {
        parked.reset();
        consult.set(std::nullopt);
        engineRunning.set(false);
        ready.set(false);
        registered.set(false);
        if (registration.get() != u"Error de SIP")
            registration.set(QStringLiteral("Sin conectar"));
        endCall();
    } else if (name == u"engine_error") {
        registration.set(QStringLiteral("Error de SIP"));
        message.set(withCode("No se pudo preparar el motor SIP (", code, "). Revisa puertos y configuración."));
    } else if (name == u"audio_error") {
        message.set(QStringLiteral("El dispositivo de audio no está disponible. Revisa el micrófono y la salida del "
                                   "sistema."));
    } else if (name == u"mute_state") {
        if (acceptsCallEvent(id))
            muted.set(code != 0);
    } else if (name == u"hold_state") {
        if (acceptsCallEvent(id))
            held.set(code != 0);
    } else if (name == u"command_error") {
        message.set(withCode("La operación SIP falló (", code, ")."));
    } else if (name == u"dial_failed") {
        if (callState.get() != u"idle" && (id.isEmpty() || id == sipID.get())) {
            message.set(withCode("No se pudo iniciar la llamada SIP (", code, ")."));
            endCall();
        }
    }
    // "media_received", "media_tx", "media_rx" and any other name change nothing.
}

void PhoneModel::newCall(const QString &name, const QString &remote, const QString &id)
{
    const bool incoming = name == u"incoming";
    peer.set(remote);
    sipID.set(id);
    inbound.set(incoming);
    callState.set(incoming ? QStringLiteral("incoming") : QStringLiteral("dialing"));

    dtmfTrail.set(QString());
    pbxAgents.set({});
    transferTarget.set(QString());
    transferMessage.set(QString());
    pbxCallID.set(QString());
    ivrChoice.set(std::nullopt);
    callPriority.set(false);
    muted.set(false);
    held.set(false);
    startedAt.set(std::nullopt);
    correlationError = false;

    callKind.set(isExtension(normalizedPeer(remote)) ? CallKind::internal : CallKind::external);
    handoffCallID.clear();
    handoffSeen = false;

    if (incoming) {
        requestAttention();
        startRingtone();
    }
    startPoll();
}

void PhoneModel::callClosed()
{
    const bool answered = startedAt->has_value();
    RecentCall entry;
    entry.peer = peer.get();
    entry.inbound = inbound.get();
    entry.answered = answered;
    entry.date = QDateTime::currentDateTimeUtc();
    recordRecent(entry);

    const bool wasInbound = inbound.get();
    endCall();
    // A missed or refused incoming call ends without a tone.
    if (answered || !wasInbound)
        ringer().hangupTone();
}

void PhoneModel::parkedClosed()
{
    const ParkedCall gone = *parked;
    parked.reset();
    if (gone.kind == CallKind::external && gone.startedAt && !gone.pbxCallID.isEmpty()) {
        QString phone;
        for (const QChar c : normalizedPeer(gone.peer)) {
            if (c.isDigit())
                phone.append(c);
        }
        lastEnded.set(endedRecord(gone.pbxCallID, phone));
    }
    if (consult->has_value())
        consult.modify([](std::optional<Consult> &shown) { shown->callerLeft = true; });
    message.set(QStringLiteral("La persona en espera colgó mientras consultabas."));
}

} // namespace tarnel
