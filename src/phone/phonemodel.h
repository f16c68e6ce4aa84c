#pragma once

// The softphone's central observable model: the SIP line and its password, the engine and registration
// state, the current call and its link to the platform's record of it, the in-call form, the platform
// sign-in state, the page shown in the main window and the recent calls of this device. It owns the one
// platform client `pbx`.
//
// One instance per process, created by the application at start-up with stored state loaded; views receive
// it (and its `pbx`) as an argument and observe its published properties (common/observable.h: read with
// `get()`, write with `set()`/`modify()`; every write notifies, equal values included). Main thread only.
//
// The engine runs on its own thread; its callback (`engineCallback`) copies each event and posts it to the
// main thread, where the live model (`active()`) handles it in `receive`, one event at a time, in the order
// the engine emitted them.
//
// Preferences are the application's QSettings: "recentCalls.v1", "sipProfiles.v2", "sipLastProfiles.v2",
// the legacy "sipProfile" (read only), "pbxURL" (read at start-up) and "pbxRememberLogin" (read only).
// Passwords live only in the keychain (SecureStore).

#include "common/observable.h"
#include "engine/bridge.h"
#include "models/callkind.h"
#include "models/forms/formentry.h"
#include "models/ivrchoice.h"
#include "models/pbxcall.h"
#include "models/pbxinstance.h"
#include "models/sipprofile.h"
#include "phone/callrecords.h"
#include "platform/pbxclient.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QSettings;
class QTimer;

namespace tarnel {

class EngineBridge;
class Ringer;

// Holds the dial field's text. Its change is announced to the pad's observers only, never to the model's.
class DialPad : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    Observable<QString> text;
};

// Build and test settings of the model; the defaults are the application's.
struct PhoneModelOptions {
    // Read the stored line profile, its password and the recent calls at creation.
    bool loadStored = true;
    // Settings of the owned platform client.
    PBXClientOptions client;
    // The engine; null means the real one (EngineBridge::system()).
    std::shared_ptr<EngineBridge> engine;
    // The sound player; null means Ringer::shared().
    Ringer *ringer = nullptr;
    // Whether the microphone may be used; null means "the sound server offers an input device".
    std::function<bool()> microphoneAvailable;
};

class PhoneModel : public QObject {
    Q_OBJECT
public:
    explicit PhoneModel(PhoneModelOptions options = {}, QObject *parent = nullptr);
    ~PhoneModel() override;

    // ---- Published state, in declaration order ----
    Observable<SIPProfile> profile;
    Observable<QString> password;
    Observable<QString> registration{QStringLiteral("Sin conectar")};
    Observable<bool> engineRunning{false};
    Observable<bool> registered{false};
    Observable<bool> ready{false};
    // "idle", "incoming", "dialing", "ringing" or "active".
    Observable<QString> callState{QStringLiteral("idle")};
    Observable<QString> peer;
    Observable<QString> sipID;
    Observable<bool> inbound{false};
    Observable<bool> muted{false};
    Observable<bool> held{false};
    Observable<std::optional<QDateTime>> startedAt;
    Observable<QString> message;
    // Newest first, at most 100.
    Observable<QList<RecentCall>> history;
    Observable<QString> pbxCallID;
    Observable<std::optional<IVRChoice>> ivrChoice;
    Observable<CallKind> callKind{CallKind::external};
    Observable<bool> callPriority{false};
    Observable<std::optional<FormEntry>> entry;
    Observable<bool> formDirty{false};
    // True while any page holds typed work that no save has kept (see `setUnsavedWork`).
    Observable<bool> workspaceDirty{false};
    Observable<QString> formStatus;
    Observable<bool> formBusy{false};
    // The DTMF keys sent in the current call, the last 16.
    Observable<QString> dtmfTrail;
    Observable<QList<PBXAgent>> pbxAgents;
    // Agent display name by extension.
    Observable<QMap<QString, QString>> agentNames;
    Observable<bool> transferBusy{false};
    Observable<QString> transferTarget;
    Observable<QString> transferMessage;
    Observable<QString> section{QStringLiteral("phone")};
    Observable<bool> holdBusy{false};
    Observable<std::optional<Consult>> consult;
    Observable<bool> consultBusy{false};
    Observable<QUuid> attentionResetToken{QUuid::createUuid()};
    Observable<bool> hangupGateOpen{false};
    Observable<QString> resolvedCallID;
    Observable<std::optional<EndedCall>> lastEnded;
    Observable<bool> signingIn{false};
    Observable<QString> signInError;
    Observable<bool> signInConflict{false};
    Observable<bool> restoringSession{false};

    // Notified after a write to any published property above.
    const ChangeNotifier *anyChange() const { return &m_anyChange; }

    // ---- Owned objects ----
    PBXClient &pbx() const { return *m_pbx; }
    DialPad &dialPad() const { return *m_dialPad; }

    // ---- Static members ----
    // The live phone model; null before the first one is created and once it is gone.
    static PhoneModel *active();
    // The preference "pbxRememberLogin": true when absent or not a Boolean.
    static bool rememberLogin();
    // The instances that sign-in tries in turn.
    static const QList<PBXInstance> &signInInstances();

    // ---- Derived properties ----
    QString dial() const { return m_dialPad->text.get(); }
    // Assigns the pad's text only when it differs, so writing the same text announces nothing.
    void setDial(const QString &text);
    // A page (or one editor of it) reports whether it holds typed work that no save has kept. The pages stay
    // alive off screen, so each reports for itself and `workspaceDirty` holds while any of them does; an
    // editor that goes away takes its report with it.
    void setUnsavedWork(const QObject *owner, bool unsaved);
    bool connected() const { return callState.get() == u"active"; }
    bool inCall() const { return callState.get() != u"idle"; }
    std::optional<QString> peerName() const;
    QList<IVRChoice::Chip> ivrChips() const;
    QString wizardPeer() const;
    QString wizardSipID() const;
    QString wizardCallID() const;
    std::optional<IVRChoice> wizardIVR() const;
    CallKind wizardKind() const;
    // The current call must be typified in the call wizard before it is hung up.
    bool mustTypifyBeforeHangup() const;

    // ---- Line connection and engine events ----
    // Brings the SIP line up; never throws: every failure ends in `message` with the engine stopped.
    QCoro::Task<> connect();
    // The event handler on the main thread.
    void receive(const QString &name, const QString &peer, const QString &id, int32_t code);
    // The callback handed to the engine: copies the event and posts it to the main thread, where the live
    // model receives it. Called on the engine thread.
    static void engineCallback(const char *name, const char *peer, const char *callId, int32_t value);

    // ---- Call control ----
    // Queues an engine command; false (with a notice) when the engine refused it.
    bool command(int32_t id, const QString &argument);
    void call();
    void answer();
    void toggleMute();
    void toggleHold();
    void digit(const QString &key);
    // Hangs up unless the call must be typified first; then opens the hang-up gate instead.
    void requestHangup();
    // Hangs up at once (the call wizard, once the gate is released).
    void hangup();

    // ---- Consult, park and transfer ----
    // None of these throws; failures go to `message` (consult) or `transferMessage` (transfer).
    // Holds the caller on the platform, parks the call and dials the colleague's extension.
    void startConsult(const PBXAgent &agent);
    // Hangs up the consult call; the engine then gives the parked caller back.
    void returnToCaller();
    // Asks the platform to hand the linked call to the colleague.
    QCoro::Task<> transfer(PBXAgent agent);
    // Withdraws the pending platform transfer.
    QCoro::Task<> cancelTransfer();

    // ---- Stored lists ----
    void recordRecent(const RecentCall &call);
    void clearRecents();
    // Validates and stores the line and its password; throws PhoneError.
    void saveProfile();
    // The stored profiles by keychain account name; unreadable entries left out.
    static QMap<QString, SIPProfile> profiles();
    // The profile last saved for the origin (exact text), when it can be found.
    static std::optional<SIPProfile> lastProfile(const QString &origin);

    // ---- In-call form ----
    // At most one draft is open (`entry`). None of these throws: every failure ends in `formStatus`, and an
    // open draft with unsaved answers is never replaced nor dropped by them.
    // Opens the call's draft from the platform, or a new draft of the form with its default answers.
    QCoro::Task<> openForm(DynamicForm form);
    // Records an answer of the open draft (no check of the field); marks the draft unsaved.
    void setAnswer(const QString &key, const QString &value);
    // Opens a saved draft; true when it was opened.
    QCoro::Task<bool> openSavedDraft(FormEntrySummary summary, DynamicForm form);
    // Saves the open draft on the platform; on a failure the draft and its answers stay as they were.
    QCoro::Task<> saveForm();
    // Closes the open draft unless it has unsaved answers.
    void closeForm();
    // Closes the open draft and drops its unsaved answers: only once the user has said so. A save in flight
    // is left to end (its answer no longer comes back as the open draft).
    void discardForm();

    // ---- Platform session ----
    // None of these throws: the outcome is in `signInError`/`signInConflict`, `message`, `section` or the
    // client's `error`. Passwords go to the keychain only (SecureStore); a pending take-over keeps the
    // password in memory until it is used.
    // The sign-in screen's sign-in: tries the built-in instances in turn (the last one that worked first).
    QCoro::Task<> signIn(QString username, QString password, bool takeover = false);
    // Takes over the session that the last sign-in found open on another device.
    QCoro::Task<> takeOver();
    // Signs in to the current instance only (the instance sign-in page).
    QCoro::Task<> loginPBX(QString username, QString password, QString company, bool takeover = false);
    // Switches the platform instance, keeping or replacing the line as the new origin needs.
    QCoro::Task<> selectPBXServer(QString server);
    // The silent sign-in at start-up from the remembered account and the keychain.
    QCoro::Task<> restoreLastSession();
    // Leaves the platform session; the remembered account stays.
    QCoro::Task<> logoutPBX();
    // Leaves the platform session and forgets the remembered account and its password.
    QCoro::Task<> signOut();
    // Why `signOut` refuses while a call is up or changes are unsaved.
    static const QString signOutRefusal;
    // Gives the line a new identity, so that a manual edit makes a new manual line instead of changing a
    // managed one. Saves nothing.
    void prepareManualIdentityChange();
    // The line settings' edits, which live here beyond the sheet until `saveProfile` stores them. `editLine` runs
    // one edit of the line or its password; the line as it stood before the first edit not yet stored is kept, and
    // while the line differs from it the edits are the model's own unsaved work. An edit that brings back every
    // value the sheet shows is no change: the kept line (its identity and password too) stands again.
    void editLine(const std::function<void()> &edit);
    // Puts back the line as it stood before the edits not yet stored; nothing when there are none.
    void discardLineEdits();
    bool lineEdited() const { return m_lineBeforeEdits.has_value(); }
    // Asks the engine to stop (command 7). Hides QObject::disconnect on purpose: a model's signals are never
    // disconnected wholesale.
    void disconnect();
    // Returns once the engine is not running, or after about `limit` with it still running (the default
    // is the sign-in's and sign-out's wait; quitting waits 2 s). Reports nothing.
    QCoro::Task<> waitForEngineStop(std::chrono::milliseconds limit = std::chrono::milliseconds(6000));
    // Replaces the line with the one the platform provisions for the signed-in user, and stores it.
    QCoro::Task<> importPBX();

    // ---- Periodic work (bodies of the repeating timers) ----
    QCoro::Task<> pollPBX();
    QCoro::Task<> watchSession();
    QCoro::Task<> syncCallbacks();

private:
    friend struct PhoneModelTestAccess;

    void publishUnsavedWork();
    // Start-up loading: the line profile first, then (once `active` is set) its password and the recent calls.
    void chooseStoredProfile();
    void loadStoredSecrets();
    void startTimers();
    QTimer *makeTimer(int seconds, std::function<void()> tick);
    // The two ticks that only forward to the platform client.
    void refreshAnnouncementsTick();
    void prefetchAgendaTick();

    bool acceptsCallEvent(const QString &id) const;
    void startRingtone();
    void stopRingtone();
    void endCall();
    // The record of a call that ends now.
    EndedCall endedRecord(const QString &callID, const QString &phone) const;
    void resumeParked();
    void newCall(const QString &name, const QString &peer, const QString &id);
    void callClosed();
    void parkedClosed();
    void requestAttention();
    QCoro::Task<> platformHold(bool target);
    void startPoll();
    bool microphoneAvailable() const;
    // ---- Consult, park and transfer ----
    // Who holds a parked caller besides the park itself; the hold is lifted again when the caller comes back.
    enum class ParkedHold { none, platform, engine };
    QCoro::Task<> holdAndPark(QString callID, PBXAgent agent, QString target);
    void parkAndDial(const PBXAgent &agent, const QString &target, ParkedHold hold);
    // Lifts the platform's hold of `callID` (when `release`), then polls the platform.
    QCoro::Task<> afterResume(QString callID, bool release);
    // The platform's answer to a transfer or its cancellation: the notice, the pending hand-off, a fresh poll.
    QCoro::Task<> settleTransfer(QCoro::Task<> request, QString handoff, QString notice);
    // ---- Platform session ----
    QCoro::Task<> restoreWorkspaceSession(PBXInstance instance);
    QString preferredWorkspaceSection() const;
    void clearPBXContext();
    QCoro::Task<> finishSignIn();
    QCoro::Task<> refreshManagedLine();
    Ringer &ringer() const;

    ChangeNotifier m_anyChange;
    QSet<const QObject *> m_unsavedWork;
    struct KeptLine {
        SIPProfile profile;
        QString password;
    };
    std::optional<KeptLine> m_lineBeforeEdits;
    PhoneModelOptions m_options;
    std::shared_ptr<EngineBridge> m_engine;
    DialPad *m_dialPad = nullptr;
    PBXClient *m_pbx = nullptr;

    // ---- Unpublished state ----
    QString handoffCallID;
    bool handoffSeen = false;
    bool mutedForHold = false;
    std::optional<ParkedCall> parked;
    QTimer *timer = nullptr;
    QTimer *sessionTimer = nullptr;
    QTimer *callbackTimer = nullptr;
    QTimer *announcementTimer = nullptr;
    QTimer *agendaTimer = nullptr;
    QString callbacksPrimedScope;
    struct Takeover {
        QString username;
        QString secret;
    };
    std::optional<Takeover> pendingTakeover;
    bool watchingSession = false;
    bool polling = false;
    bool correlationError = false;
    bool beginning = false;
    QStringList endedCallIDs;
    // ---- Consult, park and transfer ----
    // The platform call this model last held on the platform (the hold toggle or a consult) and did not resume.
    QString platformHeldCallID;
    ParkedHold parkedHold = ParkedHold::none;
};

} // namespace tarnel
