// The phone model's state, creation and repeating timers.

#include "phone/phonemodel.h"

#include "common/detach.h"
#include "models/callmatching.h"
#include "phone/enginebridge.h"
#include "phone/ringer.h"

#include <QSettings>
#include <QTimer>
#include <QVariant>

namespace tarnel {

namespace {

// QPointer goes null by itself when the model is destroyed, which is why the destructor clears
// nothing and active() can still be asked afterwards. A second model would take over this slot.
QPointer<PhoneModel> activeModel;

} // namespace

// The engine choice reads m_options, not the moved-from parameter. This holds because m_options is
// declared before m_engine in the class, so keep that order.
PhoneModel::PhoneModel(PhoneModelOptions options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_engine(m_options.engine ? m_options.engine : EngineBridge::system())
{
    m_dialPad = new DialPad(this);
    m_pbx = new PBXClient(m_options.client, this);

    // A property missing from this list would still notify its own observers, but not those of
    // anyChange(). The links come before the loading below, so writes made while loading are
    // announced too.
    profile.alsoNotify(&m_anyChange);
    password.alsoNotify(&m_anyChange);
    registration.alsoNotify(&m_anyChange);
    engineRunning.alsoNotify(&m_anyChange);
    registered.alsoNotify(&m_anyChange);
    ready.alsoNotify(&m_anyChange);
    callState.alsoNotify(&m_anyChange);
    peer.alsoNotify(&m_anyChange);
    sipID.alsoNotify(&m_anyChange);
    inbound.alsoNotify(&m_anyChange);
    muted.alsoNotify(&m_anyChange);
    held.alsoNotify(&m_anyChange);
    startedAt.alsoNotify(&m_anyChange);
    message.alsoNotify(&m_anyChange);
    history.alsoNotify(&m_anyChange);
    pbxCallID.alsoNotify(&m_anyChange);
    ivrChoice.alsoNotify(&m_anyChange);
    callKind.alsoNotify(&m_anyChange);
    callPriority.alsoNotify(&m_anyChange);
    entry.alsoNotify(&m_anyChange);
    formDirty.alsoNotify(&m_anyChange);
    workspaceDirty.alsoNotify(&m_anyChange);
    formStatus.alsoNotify(&m_anyChange);
    formBusy.alsoNotify(&m_anyChange);
    dtmfTrail.alsoNotify(&m_anyChange);
    pbxAgents.alsoNotify(&m_anyChange);
    agentNames.alsoNotify(&m_anyChange);
    transferBusy.alsoNotify(&m_anyChange);
    transferTarget.alsoNotify(&m_anyChange);
    transferMessage.alsoNotify(&m_anyChange);
    section.alsoNotify(&m_anyChange);
    holdBusy.alsoNotify(&m_anyChange);
    consult.alsoNotify(&m_anyChange);
    consultBusy.alsoNotify(&m_anyChange);
    attentionResetToken.alsoNotify(&m_anyChange);
    hangupGateOpen.alsoNotify(&m_anyChange);
    resolvedCallID.alsoNotify(&m_anyChange);
    lastEnded.alsoNotify(&m_anyChange);
    signingIn.alsoNotify(&m_anyChange);
    signInError.alsoNotify(&m_anyChange);
    signInConflict.alsoNotify(&m_anyChange);
    restoringSession.alsoNotify(&m_anyChange);

    if (m_options.loadStored)
        chooseStoredProfile();
    activeModel = this;
    if (m_options.loadStored)
        loadStoredSecrets();
    startTimers();
}

PhoneModel::~PhoneModel() = default;

PhoneModel *PhoneModel::active()
{
    return activeModel.data();
}

bool PhoneModel::rememberLogin()
{
    const QVariant value = QSettings().value(QStringLiteral("pbxRememberLogin"));
    // An absent key gives an invalid QVariant, which matches neither branch and ends at the final
    // true.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // A Boolean written to a settings file reads back as its text.
    if (value.typeId() == QMetaType::QString) {
        // The match is exact: "False" or "0" is not taken as a refusal and yields true.
        if (value.toString() == u"false")
            return false;
        if (value.toString() == u"true")
            return true;
    }
    return true;
}

const QList<PBXInstance> &PhoneModel::signInInstances()
{
    static const QList<PBXInstance> instances = {PBXInstance::brisolda, PBXInstance::kelvast};
    return instances;
}

void PhoneModel::setDial(const QString &text)
{
    if (m_dialPad->text.get() != text)
        m_dialPad->text.set(text);
}

void PhoneModel::setUnsavedWork(const QObject *owner, bool unsaved)
{
    // Repeated reports stop here, so an owner has at most one destroyed connection however often
    // it reports true.
    if (!owner || unsaved == m_unsavedWork.contains(owner))
        return;
    if (unsaved) {
        m_unsavedWork.insert(owner);
        // The model's own work (the line as edited) ends with the model itself.
        if (owner == this) {
            publishUnsavedWork();
            return;
        }
        // The report ends with its editor, whoever deletes it. The flag is written on the next turn: the
        // editor is half torn down by then, and views around it may still be listening to the model.
        QObject::connect(owner, &QObject::destroyed, this, [this, owner] {
            // The pointer serves only as a key here. Removing it at once keeps a new object at the
            // same address from passing for one that has already reported.
            m_unsavedWork.remove(owner);
            // The flag is worked out from the set when the queued call runs, so reports made in
            // between count. With the model as context, the call is dropped if the model goes
            // first.
            QMetaObject::invokeMethod(
                this, [this] { publishUnsavedWork(); }, Qt::QueuedConnection);
        });
    } else {
        m_unsavedWork.remove(owner);
        // Without this, an owner going true, false, true would gather a second connection. The
        // model itself never got one.
        if (owner != this)
            QObject::disconnect(owner, &QObject::destroyed, this, nullptr);
    }
    publishUnsavedWork();
}

void PhoneModel::publishUnsavedWork()
{
    // With two owners reporting, the flag stays true when the first clears and drops only when the
    // second does.
    const bool dirty = !m_unsavedWork.isEmpty();
    if (workspaceDirty.get() != dirty)
        workspaceDirty.set(dirty);
}

std::optional<QString> PhoneModel::peerName() const
{
    const QString number = normalizedPeer(peer.get());
    if (number.isEmpty())
        return std::nullopt;
    const auto it = agentNames->constFind(number);
    if (it == agentNames->constEnd())
        return std::nullopt;
    return *it;
}

QList<IVRChoice::Chip> PhoneModel::ivrChips() const
{
    // An idle line shows no chips, even if a choice is still stored.
    if (callState.get() == u"idle")
        return {};
    return IVRChoice::chips(ivrChoice.get(), callPriority.get());
}

QString PhoneModel::wizardPeer() const
{
    // During a consult the current call is the one to the colleague, so the wizard keeps to the
    // parked caller. The four accessors below follow the same rule.
    return parked ? parked->peer : peer.get();
}

QString PhoneModel::wizardSipID() const
{
    return parked ? parked->sipID : sipID.get();
}

QString PhoneModel::wizardCallID() const
{
    return parked ? parked->pbxCallID : pbxCallID.get();
}

std::optional<IVRChoice> PhoneModel::wizardIVR() const
{
    // A parked call without a choice gives an empty result; it does not fall back to the current
    // call's choice.
    return parked ? parked->ivrChoice : ivrChoice.get();
}

CallKind PhoneModel::wizardKind() const
{
    return parked ? parked->kind : callKind.get();
}

Ringer &PhoneModel::ringer() const
{
    return m_options.ringer ? *m_options.ringer : Ringer::shared();
}

void PhoneModel::startTimers()
{
    // Each tick starts its body as a task of its own; a tick never waits for the previous one.
    timer = makeTimer(2, [this] { detach(pollPBX()); });
    // watchSession returns early while an earlier run is still waiting, so overlapping ticks do
    // not double the request.
    sessionTimer = makeTimer(10, [this] { detach(watchSession()); });
    callbackTimer = makeTimer(15, [this] { detach(syncCallbacks()); });
    announcementTimer = makeTimer(30, [this] { refreshAnnouncementsTick(); });
    agendaTimer = makeTimer(180, [this] { prefetchAgendaTick(); });
}

QTimer *PhoneModel::makeTimer(int seconds, std::function<void()> tick)
{
    // A child of the model: its ticks end with the model, never reaching a model that is gone.
    auto *repeating = new QTimer(this);
    // Qt's default coarse timers may drift by 5%, which would be 9 s on the 180 s timer.
    repeating->setTimerType(Qt::PreciseTimer);
    repeating->setInterval(seconds * 1000);
    QObject::connect(repeating, &QTimer::timeout, this, std::move(tick));
    // The first tick comes after one full interval, not at once: 2 s for the poll, 180 s for the
    // agenda.
    repeating->start();
    return repeating;
}

} // namespace tarnel
