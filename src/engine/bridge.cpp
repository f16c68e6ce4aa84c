#include "engine/bridge.h"

#include "engine/ua/core/ua.h"

#include <re.h>
// re_dbg.h wants these before it is included; the bridge itself prints nothing.
#define DEBUG_MODULE "bridge"
#define DEBUG_LEVEL 0
#include <re_dbg.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace tarnel {
namespace {

// ---- Process-wide state: one engine at a time ----

// Guards running, callback (writes) and queue. Never held while the loop runs or the callback is called.
pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
bool running = false;
// Written under lock before the thread starts; read by emit without the lock, hence atomic.
std::atomic<cc_event_callback> callback{nullptr};
// Present only from the end of start-up until the loop has ended.
mqueue *queue = nullptr;

// Engine thread only.
ua::UserAgent *agent = nullptr;
ua::Call *current = nullptr;
ua::Call *parked = nullptr;
// Set by command 7: the loop still runs while the line un-registers, but runs no command and reports no
// event any more.
bool stopping = false;

// The first engine of the process prepares OpenSSL on a thread beside its own (ua::tls_prepare), so
// that the registration does not wait for the library's first use; the engine thread joins it before
// its teardown. Under lock.
bool tlsPrepareStarted = false;
bool tlsPrepareJoinable = false;
pthread_t tlsPrepareThread;

void *prepareTls(void *)
{
    ua::tls_prepare();
    return nullptr;
}

void joinTlsPrepare()
{
    pthread_mutex_lock(&lock);
    const bool join = std::exchange(tlsPrepareJoinable, false);
    pthread_mutex_unlock(&lock);
    if (join)
        pthread_join(tlsPrepareThread, nullptr);
}

// How long command 7 waits for the registrar's final answer to the un-registration: the application
// waits 2 seconds for "stopped", and the teardown after the loop needs its share of them.
constexpr uint32_t kUnregisterWaitMs = 1200;

struct StartRecord {
    char *config = nullptr;
    char *account = nullptr;
    char *authUser = nullptr;
    char *password = nullptr;
    char *outbound = nullptr;
    char *stun = nullptr;
    // Lengths kept so that the secrets can be wiped again after the first wipe left them empty.
    size_t accountLength = 0;
    size_t passwordLength = 0;
};

// A posted command. Messages still in the pipe when the loop ends are never delivered, so every message
// also sits on this list until on_command takes it; the teardown frees what is left.
struct Message {
    char *text = nullptr;
    Message *prev = nullptr;
    Message *next = nullptr;
};

pthread_mutex_t pendingLock = PTHREAD_MUTEX_INITIALIZER;
Message *pending = nullptr;

char *copyText(const char *text, size_t *length = nullptr)
{
    const size_t n = std::strlen(text);
    char *copy = static_cast<char *>(std::malloc(n + 1));
    if (copy)
        std::memcpy(copy, text, n + 1);
    if (length)
        *length = n;
    return copy;
}

void freeRecord(StartRecord *record)
{
    if (!record)
        return;
    if (record->account)
        explicit_bzero(record->account, record->accountLength);
    if (record->password)
        explicit_bzero(record->password, record->passwordLength);
    std::free(record->config);
    std::free(record->account);
    std::free(record->authUser);
    std::free(record->password);
    std::free(record->outbound);
    std::free(record->stun);
    std::free(record);
}

void freeMessage(Message *message)
{
    std::free(message->text);
    std::free(message);
}

void addPending(Message *message)
{
    pthread_mutex_lock(&pendingLock);
    message->next = pending;
    if (pending)
        pending->prev = message;
    pending = message;
    pthread_mutex_unlock(&pendingLock);
}

void removePending(Message *message)
{
    pthread_mutex_lock(&pendingLock);
    if (message->prev)
        message->prev->next = message->next;
    else
        pending = message->next;
    if (message->next)
        message->next->prev = message->prev;
    message->prev = message->next = nullptr;
    pthread_mutex_unlock(&pendingLock);
}

void freeAllPending()
{
    pthread_mutex_lock(&pendingLock);
    Message *list = pending;
    pending = nullptr;
    pthread_mutex_unlock(&pendingLock);
    while (list) {
        Message *next = list->next;
        freeMessage(list);
        list = next;
    }
}

// The engine writes no log: libre's debug output is dropped instead of going to the console.
void discardLog(int, const char *, size_t, void *) { }

void log_enable_stdout(bool enable)
{
    if (enable)
        dbg_handler_set(nullptr, nullptr);
    else
        dbg_handler_set(discardLog, nullptr);
}

const char *orEmpty(const char *text)
{
    return text ? text : "";
}

void emit(const char *name, const ua::Call *call, int32_t value)
{
    const cc_event_callback cb = callback.load(std::memory_order_acquire);
    if (!cb)
        return;
    cb(name, call ? orEmpty(ua::call_peeruri(call)) : "", call ? orEmpty(ua::call_id(call)) : "", value);
}

int setMute(ua::Call *call, bool on)
{
    ua::Audio *audio = ua::call_audio(call);
    return audio ? ua::audio_mute(audio, on) : CC_ENOTCONN;
}

// ---- Library events ----

void onCallClosed(ua::Call *call, int reason)
{
    // A call whose far end no longer has the dialog ends with the reason first (the answer to our
    // re-INVITE, or the error number when none came), as a failed command reports it.
    if (reason != 0 && (call == current || call == parked))
        emit("command_error", call, reason);
    if (call == current) {
        emit("closed", call, 0);
        current = nullptr;
        if (parked) {
            current = parked;
            parked = nullptr;
            setMute(current, false);
            emit("consult_resumed", current, 0);
        }
    } else if (call == parked) {
        parked = nullptr;
        emit("parked_closed", call, 0);
    }
}

void on_event(ua::EventType type, ua::Event *event, void *)
{
    using ua::EventType;
    ua::Call *call = event ? ua::bevent_get_call(event) : nullptr;
    if (stopping) {
        // A call offered while the line leaves is turned away unseen.
        if (type == EventType::CALL_INCOMING && call)
            ua::ua_hangup(agent, call, 480, "Temporarily Unavailable");
        return;
    }
    switch (type) {
    case EventType::REGISTERING:
        emit("registering", nullptr, 0);
        break;
    case EventType::REGISTER_OK:
        emit("registered", nullptr, 0);
        break;
    case EventType::REGISTER_FAIL:
        emit("registration_failed", nullptr, 0);
        break;
    case EventType::CALL_INCOMING:
        if (!call)
            break;
        if (parked || (current && current != call)) {
            // Busy: the application never hears of this call, nor of its close.
            ua::ua_hangup(agent, call, 486, "Busy Here");
            break;
        }
        current = call;
        emit("incoming", call, 0);
        break;
    case EventType::CALL_OUTGOING:
        emit("outgoing", call, 0);
        break;
    case EventType::CALL_RINGING:
        emit("ringing", call, 0);
        break;
    case EventType::CALL_PROGRESS:
        emit("progress", call, 0);
        break;
    case EventType::CALL_ESTABLISHED:
        emit("established", call, 0);
        break;
    case EventType::CALL_RTPESTAB:
        emit("media_received", call, 0);
        break;
    case EventType::CALL_CLOSED:
        if (call)
            onCallClosed(call, ua::bevent_get_value(event));
        break;
    case EventType::AUDIO_ERROR:
        emit("audio_error", call, 0);
        break;
    case EventType::CALL_HOLD_FAILED:
        // The far end did not take a hold or resume (command 5): the call's real state, then the failure.
        if (call && (call == current || call == parked)) {
            emit("hold_state", call, ua::call_is_onhold(call) ? 1 : 0);
            emit("command_error", call, ua::bevent_get_value(event));
        }
        break;
    default:
        break;
    }
}

// ---- Commands, run on the engine thread in posting order ----

void on_command(int id, void *data, void *)
{
    auto *message = static_cast<Message *>(data);
    removePending(message);
    if (stopping) {
        // Posted after command 7: dropped unrun, as if the loop had ended already.
        freeMessage(message);
        return;
    }
    const char *text = message->text;
    int err = 0;

    switch (id) {
    case 1: // dial
        if (current) {
            err = CC_EBUSY;
        } else {
            ua::Call *call = nullptr;
            err = ua::ua_connect(agent, &call, nullptr, text, false);
            current = err ? nullptr : call;
        }
        break;
    case 2: // answer
        err = current ? ua::ua_answer(agent, current, false) : CC_ENOTCONN;
        if (err && current && !ua::call_is_outgoing(current)) {
            if (err == EALREADY) {
                // Answered already, its 200 on the way: nothing failed (the caller's ACK confirms the
                // call, or the call ends when it never comes).
                err = 0;
            } else {
                // A call that could not be answered must not go on ringing: it ends, and the code follows.
                ua::ua_hangup(agent, current, 500, "Server Internal Error");
            }
        }
        break;
    case 3: // hang up: the close is reported (and the slots moved) before ua_hangup returns
        if (current)
            ua::ua_hangup(agent, current, 0, nullptr);
        else
            err = CC_ENOTCONN;
        break;
    case 4: { // mute
        if (!current) {
            err = CC_ENOTCONN;
            break;
        }
        const bool on = text[0] == '1';
        err = setMute(current, on);
        emit("mute_state", current, on ? 1 : 0);
        break;
    }
    case 5: { // hold
        if (!current) {
            err = CC_ENOTCONN;
            break;
        }
        err = ua::call_hold(current, text[0] == '1');
        emit("hold_state", current, ua::call_is_onhold(current) ? 1 : 0);
        break;
    }
    case 6: // DTMF; without a call nothing happens and nothing is reported
        if (current) {
            err = ua::call_send_digit(current, text[0]);
            if (!err)
                err = ua::call_send_digit(current, 4); // key release ends the tone
        }
        break;
    case 7: // stop: the loop ends once the line is un-registered, and the teardown follows
        stopping = true;
        ua::ua_stop_all(true);
        // Forced stop released every call; the slots must not point at them any more.
        current = nullptr;
        parked = nullptr;
        // The binding at the registrar is removed for real: the loop keeps running until the
        // un-registration has its final answer, within a bound that leaves the quit its time.
        ua::ua_stop_wait(
            kUnregisterWaitMs, [](void *) { re_cancel(); }, nullptr);
        break;
    case 8: // media statistics
        if (current) {
            const ua::Audio *audio = ua::call_audio(current);
            const ua::Stream *stream = audio ? ua::audio_strm(audio) : nullptr;
            const uint32_t tx = stream ? ua::stream_metric_get_tx_n_packets(stream) : 0;
            const uint32_t rx = stream ? ua::stream_metric_get_rx_n_packets(stream) : 0;
            emit("media_tx", current, static_cast<int32_t>(tx));
            emit("media_rx", current, static_cast<int32_t>(rx));
        }
        break;
    case 9: // consult with park
        if (parked) {
            err = CC_EBUSY;
        } else if (!current) {
            err = CC_ENOTCONN;
        } else {
            parked = current;
            setMute(parked, true); // stays connected, without SIP hold
            ua::Call *call = nullptr;
            err = ua::ua_connect(agent, &call, nullptr, text, false);
            if (!err) {
                current = call;
            } else {
                current = parked;
                parked = nullptr;
                setMute(current, false);
            }
        }
        if (err)
            emit("consult_failed", current, err);
        break;
    default:
        err = CC_EINVAL;
        break;
    }

    if (err && id != 9)
        emit(id == 1 ? "dial_failed" : "command_error", current, err);
    freeMessage(message);
}

// ---- The engine thread ----

void *worker(void *arg)
{
    auto *record = static_cast<StartRecord *>(arg);
    stopping = false;
    int err = libre_init();
    const bool libreUp = err == 0;

    if (!err) {
        log_enable_stdout(false);
        err = ua::conf_configure_buf(reinterpret_cast<const uint8_t *>(record->config), std::strlen(record->config));
    }
    if (!err)
        err = ua::re_thread_async_init(2);
    if (!err)
        err = ua::baresip_init(ua::conf_config());
    if (!err)
        err = ua::ua_init(cc_user_agent, true, true, true);
    if (!err)
        err = ua::conf_modules();
    if (!err)
        err = ua::bevent_register(on_event, nullptr);
    if (!err) {
        err = ua::ua_alloc(&agent, record->account);
        explicit_bzero(record->account, record->accountLength);
    }
    ua::Account *account = nullptr;
    if (!err) {
        account = ua::ua_account(agent);
        err = ua::account_set_auth_user(account, record->authUser);
        if (!err)
            err = ua::account_set_auth_pass(account, record->password);
        explicit_bzero(record->password, record->passwordLength);
    }
    if (!err && record->outbound[0])
        err = ua::account_set_outbound(account, record->outbound, 0);
    if (!err && record->stun[0])
        err = ua::account_set_stun_uri(account, record->stun);
    if (!err)
        err = ua::account_set_regint(account, 300);
    mqueue *q = nullptr;
    if (!err)
        err = mqueue_alloc(&q, on_command, nullptr);
    if (!err) {
        pthread_mutex_lock(&lock);
        queue = q;
        pthread_mutex_unlock(&lock);
        emit("ready", nullptr, 0);
        err = ua::ua_register(agent);
    }
    if (!err)
        err = re_main(nullptr);

    // Teardown, always, in this order.
    if (err)
        emit("engine_error", nullptr, err);
    joinTlsPrepare();

    pthread_mutex_lock(&lock);
    q = queue;
    queue = nullptr;
    pthread_mutex_unlock(&lock);
    mem_deref(q);
    // From here nothing can be posted; what was left in the pipe is discarded unrun.
    freeAllPending();

    if (libreUp) {
        ua::bevent_unregister(on_event);
        ua::ua_stop_all(true);
        ua::ua_close();
        agent = nullptr;
        current = nullptr;
        parked = nullptr;
        ua::conf_close();
        ua::baresip_close();
        ua::mod_close();
        ua::re_thread_async_close();
        libre_close();
    }
    ua::tls_thread_end();

    freeRecord(record);

    pthread_mutex_lock(&lock);
    running = false;
    pthread_mutex_unlock(&lock);

    emit("stopped", nullptr, 0);
    return nullptr;
}

int32_t start(const char *config, const char *account, const char *auth_user, const char *password,
    const char *outbound, const char *stun, cc_event_callback callbackArg)
{
    if (!config || !account || !auth_user || !password || !outbound || !stun || !callbackArg)
        return CC_EINVAL;

    pthread_mutex_lock(&lock);
    if (running) {
        pthread_mutex_unlock(&lock);
        return CC_EBUSY;
    }

    auto *record = static_cast<StartRecord *>(std::calloc(1, sizeof(StartRecord)));
    if (record) {
        record->config = copyText(config);
        record->account = copyText(account, &record->accountLength);
        record->authUser = copyText(auth_user);
        record->password = copyText(password, &record->passwordLength);
        record->outbound = copyText(outbound);
        record->stun = copyText(stun);
    }
    if (!record || !record->config || !record->account || !record->authUser || !record->password || !record->outbound
        || !record->stun) {
        freeRecord(record);
        pthread_mutex_unlock(&lock);
        return CC_ENOMEM;
    }

    callback.store(callbackArg, std::memory_order_release);
    running = true;
    if (!tlsPrepareStarted) {
        tlsPrepareStarted = true;
        tlsPrepareJoinable = pthread_create(&tlsPrepareThread, nullptr, prepareTls, nullptr) == 0;
    }
    pthread_t thread;
    const int err = pthread_create(&thread, nullptr, worker, record);
    if (err == 0) {
        pthread_detach(thread);
    } else {
        running = false;
        freeRecord(record); // wipes the password copy
    }
    pthread_mutex_unlock(&lock);
    return err;
}

int32_t post(int32_t id, const char *text)
{
    pthread_mutex_lock(&lock);
    if (!queue) {
        pthread_mutex_unlock(&lock);
        return CC_ENOTCONN;
    }
    auto *message = static_cast<Message *>(std::calloc(1, sizeof(Message)));
    if (message)
        message->text = copyText(text ? text : "");
    if (!message || !message->text) {
        std::free(message);
        pthread_mutex_unlock(&lock);
        return CC_ENOMEM;
    }
    addPending(message);
    const int err = mqueue_push(queue, id, message);
    if (err) {
        removePending(message);
        freeMessage(message);
    }
    pthread_mutex_unlock(&lock);
    return err;
}

} // namespace
} // namespace tarnel

extern "C" int32_t cc_start(const char *config, const char *account, const char *auth_user, const char *password,
    const char *outbound, const char *stun, cc_event_callback callback)
{
    return tarnel::start(config, account, auth_user, password, outbound, stun, callback);
}

extern "C" int32_t cc_command(int32_t id, const char *text)
{
    return tarnel::post(id, text);
}
