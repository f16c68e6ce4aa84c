#pragma once

// Internals of the signalling half of the user agent: the SIP stack, the account, the user agent and
// its calls. Shared by the ua/ sources only; everything here runs on the engine thread.

#include <re.h>

#include "engine/ua/core/config.h"
#include "engine/ua/core/ua.h"
#include "engine/ua/media/media.h"

#include <list>
#include <string>
#include <vector>

namespace tarnel::ua {

struct Event {
    EventType type;
    Call *call = nullptr;
    int value = 0;
};

// Delivers one event to every registered handler, in registration order.
void raiseEvent(EventType type, Call *call, int value = 0);

// A password or other secret: wiped when replaced or released.
class SecretString {
public:
    SecretString() = default;
    SecretString(const SecretString &) = delete;
    SecretString &operator=(const SecretString &) = delete;
    ~SecretString() { clear(); }
    void assign(const char *text);
    void clear();
    bool empty() const { return value_.empty(); }
    const char *c_str() const { return value_.c_str(); }

private:
    std::string value_;
};

struct Account {
    std::string aor; // "sip:user@host:port;transport=x", as given between the angle brackets
    std::string scheme; // "sip" or "sips"
    std::string user;
    std::string host; // without brackets for IPv6
    std::string hostport; // as written in the address ("[::1]:5060")
    uint16_t port = 0;
    sip_transp transport = SIP_TRANSP_UDP;
    uint32_t regint = 0;
    std::string answermode; // "manual" unless the string says otherwise
    MediaParams media;
    std::string authUser;
    SecretString authPass;
    std::string outbound[2];

    // The registrar address: "sip:host:port;transport=x".
    std::string registrarUri() const;
    // Route set for requests: the outbound proxies that are set.
    std::vector<const char *> routes() const;
};

// Parses "<sip:user@host:port;transport=x>;regint=0;answermode=manual;audio_codecs=...;mediaenc=...;medianat=...".
int account_parse(Account &account, const char *text);

// Digest credentials for libre; the copies handed over wipe themselves when libre releases them.
int account_auth_handler(char **username, char **password, const char *realm, void *arg);

struct Registration;

struct UserAgent {
    Account account;
    Registration *reg = nullptr;
    std::list<Call *> calls; // live calls, owned through their reference count
};

struct Call {
    int refs = 1;
    UserAgent *ua = nullptr;
    sipsess *sess = nullptr;
    sdp_session *sdp = nullptr;
    Audio *audio = nullptr;
    std::string peerUri;
    std::string callId;
    bool incoming = false;
    bool answered = false; // incoming: ua_answer sent 200
    bool established = false; // the dialog is confirmed (ACK sent or received)
    bool onHold = false; // local hold by re-INVITE
    bool closed = false; // ended: no more events, released when the last reference goes
    bool remoteOffer = false; // incoming INVITE carried an offer, answered in our 200
    bool sessionEnded = false; // libre ended the session itself: nothing left to send
    int audioCallbacks = 0; // nesting of media handler calls: audio_free waits for them
    // Media NAT traversal still finding its addresses: the INVITE (outgoing) or the 200 (incoming,
    // answered) waits for it.
    bool inviteWaiting = false;
    bool answerWaiting = false;
    std::string inviteFrom;
    // Incoming, while CALL_INCOMING runs: the INVITE, not yet answered by anything (valid only then).
    const sip_msg *invite = nullptr;
    bool answerOnAccept = false; // answered from inside CALL_INCOMING
    // The peer's description the media runs on, restored when a later offer is refused.
    std::string remoteDescription;
    bool remoteWasOffer = false;
    // The media could not be set up: the call ends from the loop (holds a reference while set).
    tmr endTimer{};
    bool endPending = false;
    // The registration's connection the dialog's Contact named (unset when the dialog does not use it).
    sip_transp flowTp = SIP_TRANSP_NONE;
    sa flowLocal{};
    // Watches the media of the confirmed call for the configured silence.
    tmr mediaTimer{};
    // Incoming: ends the call as missed when it has rung too long; and where its INVITE came from (a
    // closed TCP or TLS connection there takes the caller with it).
    tmr ringTimer{};
    sip_transp inviteTp = SIP_TRANSP_NONE;
    sa inviteSource{};
    // What the dialog's Contact is made of: a URI, or a user name that libre completes with the address
    // the request leaves from.
    std::string contactUser;
    // Our re-INVITEs (hold, resume, and the new Contact once the registration's connection changed) are
    // requests of our own beside libre's session, which says nothing when one fails; one at a time, and
    // whatever is asked meanwhile goes in the next. `onHold` is the state asked for; `holdOffered` what
    // the request on its way offers; `holdAgreed` what the far end last took; `contactOwed` says that
    // the far end has still to learn the Contact of a new connection.
    struct sip_request *reinvite = nullptr;
    sip_transp reinviteTp = SIP_TRANSP_NONE; // where it went
    sa reinviteDst{};
    sip_auth *reinviteAuth = nullptr;
    int reinviteChallenges = 0;
    int reinviteGlares = 0;
    bool reinviteRetrying = false; // waiting after the far end's 491
    bool holdOffered = false;
    bool holdAgreed = false;
    bool contactOwed = false;
    tmr reinviteTimer{}; // the wait after a 491; after the hang-up, how long its answer is waited for
    struct sip_request *reinviteAck = nullptr; // the ACK of the last accepted one
    uint32_t reinviteAckCseq = 0;
    // Hung up while one was on its way: the dialog its answer is acknowledged in (the session is gone).
    sip_dialog *lingerDialog = nullptr;
    // Why the call ended when the far end no longer has the dialog (the status of the answer to our
    // re-INVITE, or the error number when none came); 0 for any other end.
    int endReason = 0;
};

void call_ref(Call *call);
void call_unref(Call *call);

// Keeps a call alive across an event dispatch (the handler may end it).
class CallGuard {
public:
    explicit CallGuard(Call *call)
        : call_(call)
    {
        call_ref(call_);
    }
    ~CallGuard() { call_unref(call_); }
    CallGuard(const CallGuard &) = delete;
    CallGuard &operator=(const CallGuard &) = delete;

private:
    Call *call_;
};

// The process-wide SIP stack, built by baresip_init and ua_init.
struct Stack {
    const Config *config = nullptr;
    dnsc *dns = nullptr;
    sip *sipStack = nullptr;
    sipsess_sock *sessSock = nullptr;
    sip_lsnr *glareCatcher = nullptr;
    sip_lsnr *requestCatcher = nullptr;
    sip_lsnr *responseCatcher = nullptr;
    tls *tlsContext = nullptr;
    sa localAddress{}; // address of the SIP listeners (the "any" address replaced by a real one)
    std::string software;
    std::list<UserAgent *> agents;
};

Stack &stack();

// Builds the SIP stack and its listeners from the configuration (ua_init).
int transport_open(const char *software, bool udp, bool tcp, bool tls);
void transport_close();
// When requests to `uri` (the registrar, the outbound proxy or a call target) travel over TLS, adds its
// host, port and addresses to the TLS destinations: a server's certificate must name the host that its
// connection's address and port stand for.
void transport_expect_tls_for(const std::string &uri);

// The local address of a TCP or TLS connection to `peer` (one the registration uses): the Via and
// Contact of requests to `peer` name it from now on, until the connection goes down.
void transport_connection_up(sip_transp tp, const sa &peer, const sa &local);
void transport_connection_down(sip_transp tp, const sa &peer);

struct RouteBinding;
// When the configuration left the listeners' address open, binds them to the local address of the route
// to `uri`'s host (the registrar or the outbound proxy), so that Contact and Via carry an address the
// server can reach (a VPN's, the loopback's) rather than the default interface's. 0: done (or nothing to
// do); EINPROGRESS: the host name is being resolved and `ready` follows (mem_deref(*bindingp) calls it
// off).
int transport_bind_toward(RouteBinding **bindingp, const std::string &uri, void (*ready)(void *arg), void *arg);

int reg_start(UserAgent *ua);
// The Contact for a dialog whose requests travel over the registration's connection (arriving at, or
// sent from, `local` over `tp`): while the registrar keeps that connection as our way in, a URI with
// "ob", so that proxies keep the dialog's requests on it as well. Empty otherwise (the user name does,
// and libre adds the address the request leaves from).
std::string reg_dialog_contact(const UserAgent *ua, const sa &local, sip_transp tp);
// How long until the registration's next REGISTER (a refresh or a retry), in ms; 0 when none is set.
uint64_t reg_next_attempt_ms(const UserAgent *ua);
// The local address of the registration's TCP or TLS connection while it is up.
bool reg_connection_address(const UserAgent *ua, sip_transp tp, sa &local);
// A TCP or TLS connection libre opened to `peer` has closed (after libre has handled it).
void reg_connection_closed(const sa &peer);
// Ends the registration: a line that is (or may be about to be) registered sends the REGISTER with
// expires 0, answers the registrar's challenge and waits for its final answer (see ua_stop_wait).
void reg_stop(UserAgent *ua);
// Releases the un-registrations of `ua` still waiting for an answer (the agent is going away).
void reg_abandon(UserAgent *ua);

int call_connect(UserAgent *ua, Call **callp, const char *fromUri, const char *requestUri);
int call_answer(Call *call);
// Ends the call on the SIP side and releases its media; raises CALL_CLOSED when `notify` is set.
void call_end(Call *call, uint16_t scode, const char *reason, bool notify);
// Lets go at once of the re-INVITEs that ended calls still wait an answer for (a forced stop), and of
// those calls.
void call_release_lingering();
// Releases audio whose release was deferred (at close, when no media handler can be running), and
// whatever call_release_lingering releases.
void call_release_retired();
// Incoming INVITE outside a dialog.
void call_incoming(const sip_msg *msg, void *arg);
// A response that matched no transaction: a 200 to a re-INVITE of ours sent again (our ACK was lost)
// gets the ACK again. True when it was one.
bool call_response_again(const sip_msg *msg);
// A re-INVITE from the far end of a call whose own re-INVITE is on its way (both would change the
// session at once) is refused with 491, before libre's session would accept it. True when it was one.
bool call_request_glare(const sip_msg *msg);
// A TCP or TLS connection with `peer` has closed: a call still ringing in that came over it ends as
// missed (its caller can neither cancel nor be answered any more), and a re-INVITE sent over it has
// failed (libre would wait half a minute for an answer that cannot come).
void call_connection_closed(const sa &peer);
// The registration is up over the connection whose local address is `local`: every confirmed call whose
// Contact named another connection of the registration tells its peer the new one (a re-INVITE with
// the media as it is).
void call_follow_connection(UserAgent *ua, sip_transp tp, const sa &local);

} // namespace tarnel::ua
