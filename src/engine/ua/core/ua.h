#pragma once

// Our own SIP user agent over libre. The engine bridge drives it through these functions, whose
// names and behaviour follow the user-agent library interface the bridge was designed against.
// Everything here runs on the engine thread (the thread that called libre_init and runs re_main),
// except where a function says otherwise.

#include <cstddef>
#include <cstdint>

struct sdp_session;

namespace tarnel::ua {

struct Config;
struct UserAgent;
struct Account;
struct Call;
struct Audio;
struct Stream;
struct Event;

// Library event numbers; the bridge relies on these exact values.
enum class EventType : int {
    REGISTERING = 0,
    REGISTER_OK = 1,
    REGISTER_FAIL = 2,
    UNREGISTERING = 3,
    CALL_INCOMING = 10,
    CALL_OUTGOING = 11,
    CALL_RINGING = 12,
    CALL_PROGRESS = 13,
    CALL_ANSWERED = 14,
    CALL_ESTABLISHED = 15,
    // Its value is 0, except for a call whose far end no longer has the dialog: our re-INVITE was
    // answered 481 or 408 (the value), or got no final answer at all (the error number).
    CALL_CLOSED = 16,
    CALL_RTPESTAB = 22,
    AUDIO_ERROR = 27,
    // Ours, beyond the library's table: a hold or resume the far end did not take (refused, or its
    // connection lost). The call is back in the state it had before; the event's value is the SIP
    // status, or the error number when no answer came.
    CALL_HOLD_FAILED = 64,
};

// Configuration text: "key value" lines, parsed with libre's conf functions. Unknown module names in
// "module" lines make conf_modules fail (engine_error at start-up).
int conf_configure_buf(const uint8_t *buf, size_t size);
Config *conf_config();
int conf_modules();
void mod_close();
void conf_close();

// The pool of worker threads for blocking work (DNS and the like).
int re_thread_async_init(uint16_t workers);
void re_thread_async_close();

int baresip_init(Config *config);
void baresip_close();

// User-Agent header text and which SIP transports may be used.
// The first use of OpenSSL (its configuration, providers, random generator, digests, TLS methods)
// costs milliseconds; this pays for it up front, from any thread, once per process. Safe to run
// beside an engine that is starting.
void tls_prepare();
// Frees what OpenSSL keeps for the calling thread (its random generators). OpenSSL would do it when the
// thread exits, but the engine's thread is detached and reports "stopped" before it exits: a process
// that ends right then would end before it, with that state never freed.
void tls_thread_end();

int ua_init(const char *software, bool udp, bool tcp, bool tls);
void ua_close();
// Creates the one user agent from the account string ("<sip:user@host:port;transport=x>;regint=0;...").
int ua_alloc(UserAgent **uap, const char *accountString);
Account *ua_account(const UserAgent *ua);
// Starts registering with the account's interval; REGISTERING is raised.
int ua_register(UserAgent *ua);
// Ends every call and un-registers every agent (forced: do not wait for the answers to BYE and CANCEL).
void ua_stop_all(bool forced);
// Calls `done` once every un-registration that ua_stop_all started has its final answer (a challenge of
// the registrar answered first) or has failed, or when `timeoutMs` has passed, whichever comes first;
// at once when none is under way. The loop must run meanwhile.
void ua_stop_wait(uint32_t timeoutMs, void (*done)(void *arg), void *arg);

// Places an audio-only call; CALL_OUTGOING is raised before it returns; *callp is the new call.
// With media NAT traversal still finding its addresses, the INVITE, CALL_OUTGOING and the Call-ID
// follow once they are found (or the server's time is up); ending the call before that sends nothing.
int ua_connect(UserAgent *ua, Call **callp, const char *fromUri, const char *requestUri, bool video);
int ua_answer(UserAgent *ua, Call *call, bool video);
// Ends or rejects a call; CALL_CLOSED is raised before it returns, then the call is released.
// scode 0 means a normal end (CANCEL or BYE as the state requires).
void ua_hangup(UserAgent *ua, Call *call, uint16_t scode, const char *reason);

int account_set_auth_user(Account *account, const char *user);
int account_set_auth_pass(Account *account, const char *pass);
int account_set_outbound(Account *account, const char *uri, unsigned index);
int account_set_stun_uri(Account *account, const char *uri);
int account_set_regint(Account *account, uint32_t seconds);

using bevent_h = void (*)(EventType type, Event *event, void *arg);
int bevent_register(bevent_h handler, void *arg);
void bevent_unregister(bevent_h handler);
Call *bevent_get_call(const Event *event);
// The event's number, where it carries one (CALL_HOLD_FAILED, CALL_CLOSED); 0 otherwise.
int bevent_get_value(const Event *event);

Audio *call_audio(const Call *call);
int audio_mute(Audio *audio, bool muted);
// Hold and resume by re-INVITE (sendonly / sendrecv). The call counts as held (and sends silence) from
// the request on; when the far end does not take it, the call goes back to the state the far end last
// took and CALL_HOLD_FAILED follows; an answer that says the dialog is gone (481, 408, none at all)
// ends the call instead. A change asked for while a re-INVITE is on its way is offered after it.
int call_hold(Call *call, bool hold);
bool call_is_onhold(const Call *call);
// RFC 4733 telephone event; key 4 (the key-release code) ends the tone that is playing.
int call_send_digit(Call *call, char key);
Stream *audio_strm(const Audio *audio);
uint32_t stream_metric_get_tx_n_packets(const Stream *stream);
uint32_t stream_metric_get_rx_n_packets(const Stream *stream);
// Captured audio frames lost because the capture buffer was full, and frames sent as silence because
// the capture had not delivered in time (outside mute and hold).
uint32_t stream_metric_get_tx_n_dropped(const Stream *stream);
uint32_t stream_metric_get_tx_n_concealed(const Stream *stream);
// True for a call placed by ua_connect, false for an incoming one.
bool call_is_outgoing(const Call *call);
const char *call_peeruri(const Call *call);
const char *call_id(const Call *call);

} // namespace tarnel::ua
