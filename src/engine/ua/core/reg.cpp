// Registration of the account: REGISTER with digest authentication, refresh before the binding runs
// out, and un-registration. Our own client over libre's dialog, request and digest layers rather than
// libre's sipreg, whose un-registration neither answers a new challenge nor says when it has ended.
//
// Over TCP and TLS the registration's connection is the line's way in: a desktop client has no server
// certificate, so a registrar that opened a new connection to us could not complete a handshake. The
// REGISTER asks the registrar to keep using our connection (SIP outbound: "ob", reg-id and a stable
// instance id), and its Contact names that connection's own address, so that a registrar without
// outbound that reuses connections by address finds it too. The connection is watched whatever the
// registrar advertises (with CRLF keep-alives only when it keeps flows), and a close before the answer
// to a REGISTER it carried is noticed as well: when it closes, the line is reported lost and registers
// again over a new one, at once and then in short steps. Calls whose Contact named the old connection
// then tell their peers the new one.

#include "engine/ua/core/uasig.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>
#include <utility>

namespace tarnel::ua {

struct Registration {
    UserAgent *ua = nullptr;
    sip_dialog *dialog = nullptr; // Call-ID, tags, CSeq and route set of every REGISTER of the line
    sip_auth *auth = nullptr;
    struct sip_request *request = nullptr; // the REGISTER on its way, if any
    sip_keepalive *watch = nullptr; // tells when the registration's TCP or TLS connection closes
    const void *watched = nullptr; // libre's connection under the watch (compared, never used)
    bool outbound = false; // the registrar keeps that connection as our way in (it answers keep-alives)
    sip_transp flowTp = SIP_TRANSP_NONE; // the connection the last answer came over: transport,
    sa flowPeer{}; // the registrar's end
    sa flowLocal{}; // and ours
    uint64_t flowSince = 0; // when the watched connection was registered
    uint32_t connectionFailures = 0; // connections lost soon after registering, or not made, in a row
    // The loss of the connection has been reported: the attempt that follows it, should it not reach the
    // registrar either, is the same failure.
    bool lossReported = false;
    sa boundContact{}; // the address of the Contact the registrar last accepted
    bool correcting = false; // a REGISTER moving the binding to its connection's address is out
    std::string instance; // "urn:uuid:…", the same for this line on this machine
    RouteBinding *binding = nullptr; // the listeners' move toward the registrar, while its name resolves
    bool routePending = false; // the first REGISTER waits for that move
    tmr timer{}; // refresh, or the next attempt after a failure
    sa contactAddress{}; // the address our Contact carried in the last REGISTER
    sip_transp requestTp = SIP_TRANSP_NONE; // where the last REGISTER went
    sa requestDst{};
    uint32_t expires = 0; // asked for; 0 while leaving
    uint32_t failures = 0;
    int challenges = 0; // challenges answered for the request on its way
    int staleAnswers = 0; // of which because the nonce had run out
    bool registered = false;
    bool leaving = false; // un-registering
};

namespace {

const char kAllow[] = "Allow: INVITE,ACK,BYE,CANCEL\r\n";

// Un-registrations still waiting for their final answer, and who waits for them to end.
std::list<Registration *> g_leaving;
tmr g_leaveTimer{};
void (*g_leaveDone)(void *) = nullptr;
void *g_leaveArg = nullptr;

void releaseRegistration(Registration *r)
{
    tmr_cancel(&r->timer);
    // A request released before its answer stays with libre until it ends, without calling us again.
    r->request = static_cast<struct sip_request *>(mem_deref(r->request));
    r->watch = static_cast<sip_keepalive *>(mem_deref(r->watch));
    if (r->flowTp != SIP_TRANSP_NONE)
        transport_connection_down(r->flowTp, r->flowPeer);
    r->binding = static_cast<RouteBinding *>(mem_deref(r->binding));
    r->dialog = static_cast<sip_dialog *>(mem_deref(r->dialog));
    r->auth = static_cast<sip_auth *>(mem_deref(r->auth));
    delete r;
}

void leaveWaitOver()
{
    tmr_cancel(&g_leaveTimer);
    void (*done)(void *) = g_leaveDone;
    void *arg = g_leaveArg;
    g_leaveDone = nullptr;
    g_leaveArg = nullptr;
    if (done)
        done(arg);
}

void leaveTimeout(void *)
{
    leaveWaitOver();
}

void finishLeaving(Registration *r)
{
    g_leaving.remove(r);
    releaseRegistration(r);
    if (g_leaving.empty())
        leaveWaitOver();
}

// The longest wait between attempts, the registrar's Retry-After included: no answer silences the line
// for longer.
constexpr uint64_t kLongestWaitSeconds = 1800;

// Refused or unanswered attempts (a TCP or TLS connection that failed aside) are tried again after 30 s,
// doubling up to half an hour, a little earlier at random so that many agents do not come back at once.
uint64_t failureWaitMs(uint32_t failures)
{
    const uint64_t seconds
        = std::min<uint64_t>(kLongestWaitSeconds, 30ull << std::min<uint32_t>(failures > 0 ? failures - 1 : 0, 6));
    return seconds * (500 + rand_u16() % 501);
}

bool connectionTransport(sip_transp tp)
{
    return tp == SIP_TRANSP_TCP || tp == SIP_TRANSP_TLS;
}

// A TCP or TLS line that lost its connection, or cannot make one, tries again in short steps (5 s
// doubling up to a minute, a little earlier at random): soon enough for a desk phone, never a stream of
// REGISTERs to a registrar that drops every connection.
uint64_t connectionWaitMs(uint32_t failures)
{
    const uint64_t seconds = std::min<uint64_t>(60, 5ull << std::min<uint32_t>(failures > 0 ? failures - 1 : 0, 4));
    return seconds * (800 + rand_u16() % 201);
}

// A name-based identifier for this line on this machine: the same at every start (a registrar that
// keeps flows replaces our old binding with the new one) without storing anything.
std::string instanceId(const Account &account)
{
    std::string machine;
    std::ifstream file("/etc/machine-id");
    if (!(file >> machine)) {
        uint8_t random[16];
        rand_bytes(random, sizeof random);
        machine.assign(reinterpret_cast<const char *>(random), sizeof random);
    }
    const std::string name = "tarnel-line:" + machine + ":" + account.aor;
    uint8_t id[16];
    md5(reinterpret_cast<const uint8_t *>(name.data()), name.size(), id);
    id[6] = uint8_t((id[6] & 0x0f) | 0x30); // version 3: from a name, by MD5
    id[8] = uint8_t((id[8] & 0x3f) | 0x80);
    char text[64];
    re_snprintf(text, sizeof text, "urn:uuid:%w-%w-%w-%w-%w", id, size_t(4), id + 4, size_t(2), id + 6, size_t(2),
        id + 8, size_t(2), id + 10, size_t(6));
    return text;
}

// `src` is the address the request leaves from: over TCP and TLS the connection's own once its address
// is known (transport.cpp), else the listener's.
// Every Contact we register carries our instance id: a registrar that stored one binding without it
// would keep it beside the next, as a second binding of the same address.
int sendHandler(enum sip_transp tp, const sa *src, const sa *dst, mbuf *mb, void *arg)
{
    Registration *r = static_cast<Registration *>(arg);
    r->contactAddress = *src;
    r->requestTp = tp;
    r->requestDst = dst ? *dst : sa{};
    if (!connectionTransport(tp))
        return mbuf_printf(mb, "Contact: <sip:%s@%J%s>;+sip.instance=\"<%s>\";expires=%u\r\n",
            r->ua->account.user.c_str(), src, sip_transp_param(tp), r->instance.c_str(), r->expires);
    // A binding on an address that no longer leads to us (the listener's, an earlier connection's) would
    // have calls tried there first: it goes in the same request. A registrar that keeps flows replaces
    // it by itself.
    int err = 0;
    if (!r->outbound && sa_isset(&r->boundContact, SA_ALL) && !sa_cmp(&r->boundContact, src, SA_ALL))
        err = mbuf_printf(mb, "Contact: <sip:%s@%J%s;ob>;+sip.instance=\"<%s>\";expires=0\r\n",
            r->ua->account.user.c_str(), &r->boundContact, sip_transp_param(tp), r->instance.c_str());
    return err
        | mbuf_printf(mb,
            "Contact: <sip:%s@%J%s;ob>;reg-id=1;+sip.instance=\"<%s>\";expires=%u\r\n"
            "Supported: outbound, path\r\n",
            r->ua->account.user.c_str(), src, sip_transp_param(tp), r->instance.c_str(), r->expires);
}

void onResponse(int err, const sip_msg *msg, void *arg);

int sendRequest(Registration *r, bool fresh)
{
    if (fresh) {
        r->challenges = 0;
        r->staleAnswers = 0;
    }
    return sip_drequestf(&r->request, stack().sipStack, true, "REGISTER", r->dialog, 0, r->auth, sendHandler,
        onResponse, r, "%sContent-Length: 0\r\n\r\n", kAllow);
}

bool staleHeader(const sip_hdr *hdr, const sip_msg *, void *arg)
{
    httpauth_digest_chall challenge{};
    if (httpauth_digest_challenge_decode(&challenge, &hdr->val) != 0 || pl_strcasecmp(&challenge.stale, "true") != 0)
        return false;
    *static_cast<bool *>(arg) = true;
    return true;
}

// The challenge says that only the nonce ran out (stale=true): the credentials were right.
bool staleChallenge(const sip_msg *msg)
{
    bool stale = false;
    sip_msg_hdr_apply(msg, true, SIP_HDR_WWW_AUTHENTICATE, staleHeader, &stale);
    if (!stale)
        sip_msg_hdr_apply(msg, true, SIP_HDR_PROXY_AUTHENTICATE, staleHeader, &stale);
    return stale;
}

// A registrar may challenge every REGISTER, refreshes and the un-registration included, with a fresh
// nonce: each request gets one answer to a challenge. A second challenge means the credentials failed,
// unless it only says the nonce ran out: then the same credentials go again with the new nonce (a few
// times at most, should a registrar say so forever).
bool answerChallenge(Registration *r, const sip_msg *msg)
{
    constexpr int kStaleAnswers = 3;
    if (r->challenges >= 1) {
        if (r->staleAnswers >= kStaleAnswers || !staleChallenge(msg))
            return false;
        ++r->staleAnswers;
    }
    ++r->challenges;
    sip_auth_reset(r->auth);
    if (sip_auth_authenticate(r->auth, msg) != 0)
        return false;
    return sendRequest(r, false) == 0;
}

struct ContactMatch {
    const Registration *registration;
    uint32_t expires;
    int rank; // of the best binding so far; 0: none
};

// "\"<urn:uuid:…>\"" as the registrar wrote it: the id without the quotes and angle brackets.
bool sameInstance(pl value, const std::string &instance)
{
    if (value.l >= 2 && value.p[0] == '"' && value.p[value.l - 1] == '"') {
        ++value.p;
        value.l -= 2;
    }
    if (value.l >= 2 && value.p[0] == '<' && value.p[value.l - 1] == '>') {
        ++value.p;
        value.l -= 2;
    }
    return pl_strcasecmp(&value, instance.c_str()) == 0;
}

// The URI is the one our last REGISTER named: the same user, address and transport.
bool ourContactUri(const uri &contact, const Registration *r)
{
    if (pl_strcmp(&contact.user, r->ua->account.user.c_str()) != 0)
        return false;
    sa address{};
    if (sa_set(&address, &contact.host, contact.port) != 0 || !sa_cmp(&address, &r->contactAddress, SA_ALL))
        return false;
    pl transport{};
    const bool named = msg_param_decode(&contact.params, "transport", &transport) == 0;
    if (r->requestTp == SIP_TRANSP_UDP)
        return !named || pl_strcasecmp(&transport, "udp") == 0;
    return named && pl_strcasecmp(&transport, sip_transp_name(r->requestTp)) == 0;
}

// A registrar may list bindings beside ours: another device's at our address, one it stored from an
// older REGISTER (without our instance id, or without our reg-id, about to run out). Ours is the one
// with our instance id and our reg-id (connections carry one), else the one with the URI we named,
// with our instance id before one without.
bool contactHandler(const sip_hdr *hdr, const sip_msg *, void *arg)
{
    ContactMatch *match = static_cast<ContactMatch *>(arg);
    const Registration *r = match->registration;
    sip_addr addr{};
    pl value{};
    if (sip_addr_decode(&addr, &hdr->val) != 0 || msg_param_decode(&addr.params, "expires", &value) != 0)
        return false;
    pl instance{};
    const bool named = msg_param_decode(&addr.params, "+sip.instance", &instance) == 0;
    if (named && !sameInstance(instance, r->instance))
        return false; // another device's binding
    pl regId{};
    const bool hasRegId = msg_param_decode(&addr.params, "reg-id", &regId) == 0;
    const bool sentRegId = connectionTransport(r->requestTp);
    if (named && hasRegId && (!sentRegId || pl_strcmp(&regId, "1") != 0))
        return false; // another flow of ours, from an earlier REGISTER
    const bool byId = named && hasRegId;
    const bool byUri = ourContactUri(addr.uri, r);
    if (!byId && !byUri)
        return false;
    const int rank = (byId ? 4 : 0) + (byUri ? 2 : 0) + (named ? 1 : 0);
    if (rank > match->rank) {
        match->rank = rank;
        match->expires = pl_u32(&value);
    }
    return false;
}

// The seconds the registrar granted our binding: its Contact's expires, else the Expires header, else
// what we asked for.
uint32_t grantedSeconds(const Registration *r, const sip_msg *msg)
{
    ContactMatch match{r, 0, 0};
    sip_msg_hdr_apply(msg, true, SIP_HDR_CONTACT, contactHandler, &match);
    if (match.rank > 0)
        return match.expires;
    if (pl_isset(&msg->expires))
        return pl_u32(&msg->expires);
    return r->expires;
}

void onTimer(void *arg);

void forgetConnection(Registration *r)
{
    if (r->flowTp != SIP_TRANSP_NONE)
        transport_connection_down(r->flowTp, r->flowPeer);
    r->flowTp = SIP_TRANSP_NONE;
    r->watch = static_cast<sip_keepalive *>(mem_deref(r->watch));
    r->watched = nullptr;
}

// An answer came over a TCP or TLS connection: its address is what our Contact and Via name from now on.
void noteConnection(Registration *r, const sip_msg *msg)
{
    const tcp_conn *conn = connectionTransport(msg->tp) ? sip_msg_tcpconn(msg) : nullptr;
    sa local{};
    sa peer{};
    if (!conn || tcp_conn_local_get(conn, &local) != 0 || tcp_conn_peer_get(conn, &peer) != 0)
        return;
    if (r->flowTp != SIP_TRANSP_NONE
        && (r->flowTp != msg->tp || !sa_cmp(&r->flowPeer, &peer, SA_ALL) || !sa_cmp(&r->flowLocal, &local, SA_ALL)))
        forgetConnection(r);
    r->flowTp = msg->tp;
    r->flowPeer = peer;
    r->flowLocal = local;
    transport_connection_up(msg->tp, peer, local);
}

// The registration's connection is gone: nothing reaches the line until it registers again over a new
// one. The application hears that the registration is lost; the next REGISTER leaves from the loop,
// outside libre's handling of the closed connection: at once after a connection that lasted, in short
// steps while connections keep breaking soon after registering.
void onConnectionLost(int, void *arg)
{
    constexpr uint64_t kSteadyMs = 120000;
    Registration *r = static_cast<Registration *>(arg);
    r->watch = nullptr; // libre has let go of it
    forgetConnection(r);
    const bool wasRegistered = std::exchange(r->registered, false);
    if (r->leaving || r->routePending)
        return;
    // A REGISTER sent over the closed connection would only time out (libre waits half a minute for its
    // answer): it is given up, and the line registers again as after any loss.
    const bool pending = r->request != nullptr;
    r->request = static_cast<struct sip_request *>(mem_deref(r->request));
    r->correcting = false;
    if (!pending && r->failures > 0)
        return; // the next attempt is already set
    if (tmr_jiffies() - r->flowSince >= kSteadyMs)
        r->connectionFailures = 0;
    const uint64_t wait = r->connectionFailures == 0 ? 0 : connectionWaitMs(r->connectionFailures);
    ++r->connectionFailures;
    tmr_start(&r->timer, wait, onTimer, r);
    if (wasRegistered || pending) {
        r->lossReported = true;
        raiseEvent(EventType::REGISTER_FAIL, nullptr);
    }
}

// A registrar that keeps flows says so in its answer (outbound required or supported, or a flow
// timer); only then does it answer keep-alives.
bool keepsFlows(const sip_msg *msg)
{
    return sip_msg_hdr(msg, SIP_HDR_FLOW_TIMER) || sip_msg_hdr_has_value(msg, SIP_HDR_REQUIRE, "outbound")
        || sip_msg_hdr_has_value(msg, SIP_HDR_SUPPORTED, "outbound");
}

// Watches the connection the registration was accepted over. Keep-alives go only to a registrar that
// answers them; for any other the watch only listens for the close (its first keep-alive would be
// weeks away, and a connection closed for want of an answer is replaced like any other).
void watchConnection(Registration *r, const sip_msg *msg)
{
    constexpr uint32_t kNoKeepAliveSeconds = 4000000; // libre's wait is this times 800 to 1000, in 32 bits
    if (r->watch && r->watched == msg->sock)
        return;
    r->watch = static_cast<sip_keepalive *>(mem_deref(r->watch));
    const sip_hdr *timer = sip_msg_hdr(msg, SIP_HDR_FLOW_TIMER);
    const uint32_t interval = !r->outbound ? kNoKeepAliveSeconds : timer ? pl_u32(&timer->val) : 0;
    if (sip_keepalive_start(&r->watch, stack().sipStack, msg, interval, onConnectionLost, r) == 0) {
        r->watched = msg->sock;
        r->flowSince = tmr_jiffies();
    }
}

// The wait a refusal asks for ("Retry-After: 60", maybe with a comment or parameters), in ms, at most
// the longest wait; 0 for none.
uint64_t retryAfterMs(const sip_msg *msg)
{
    const sip_hdr *hdr = msg ? sip_msg_hdr(msg, SIP_HDR_RETRY_AFTER) : nullptr;
    pl digits{};
    if (!hdr || re_regex(hdr->val.p, hdr->val.l, "[0-9]+", &digits) != 0 || digits.p != hdr->val.p)
        return 0;
    // Read with a ceiling rather than into 32 bits, where a larger number would wrap to any wait.
    uint64_t seconds = 0;
    for (size_t i = 0; i < digits.l; ++i)
        seconds = std::min<uint64_t>(seconds * 10 + uint64_t(digits.p[i] - '0'), kLongestWaitSeconds);
    return seconds * 1000;
}

// A failed attempt is reported, unless it is the one that followed a reported loss of the connection
// and it did not reach the registrar either.
void reportFailure(Registration *r)
{
    if (!std::exchange(r->lossReported, false))
        raiseEvent(EventType::REGISTER_FAIL, nullptr);
}

// Refused, unanswered or unreachable: tried again later, never sooner than `minimumMs` (what the
// registrar asked for). A TCP or TLS line that could not make its connection (or lost it on the way)
// tries again in the short steps of a lost connection.
void scheduleRetry(Registration *r, bool connectionFailed, uint64_t minimumMs = 0)
{
    r->registered = false;
    r->correcting = false;
    ++r->failures;
    uint64_t wait = failureWaitMs(r->failures);
    if (connectionFailed) {
        forgetConnection(r);
        wait = connectionWaitMs(std::max<uint32_t>(r->connectionFailures, 1));
        ++r->connectionFailures;
    }
    tmr_start(&r->timer, std::max(wait, minimumMs), onTimer, r);
}

void onResponse(int err, const sip_msg *msg, void *arg)
{
    Registration *r = static_cast<Registration *>(arg);
    if (!err && msg && msg->scode < 200)
        return;
    r->request = nullptr; // libre has let go of it already
    if (!err && msg) {
        r->lossReported = false; // the registrar answered: whatever follows is news
        noteConnection(r, msg);
    }

    const bool challenged = !err && msg && (msg->scode == 401 || msg->scode == 407);
    if (r->leaving) {
        if (challenged && answerChallenge(r, msg))
            return;
        finishLeaving(r);
        return;
    }

    if (!err && msg && msg->scode < 300) {
        r->registered = true;
        r->failures = 0;
        const uint32_t granted = std::max<uint32_t>(grantedSeconds(r, msg), 1);
        tmr_start(&r->timer, granted * 900ull, onTimer, r); // refresh at 90 %
        if (connectionTransport(msg->tp)) {
            r->outbound = keepsFlows(msg);
            r->boundContact = r->contactAddress;
            watchConnection(r, msg);
            // The first REGISTER over a new connection could only name the listener: the binding moves
            // to the connection's own address at once, over the same connection.
            const bool elsewhere = r->flowTp == msg->tp && !sa_cmp(&r->flowLocal, &r->contactAddress, SA_ALL);
            if (elsewhere && !r->outbound && r->watch && !std::exchange(r->correcting, true)
                && sendRequest(r, true) == 0)
                return;
        }
        r->correcting = false;
        // Calls whose Contact named an earlier connection can be reached again only at this one.
        if (r->watch && r->flowTp != SIP_TRANSP_NONE)
            call_follow_connection(r->ua, r->flowTp, r->flowLocal);
        raiseEvent(EventType::REGISTER_OK, nullptr);
        return;
    }
    if (challenged && answerChallenge(r, msg))
        return;
    if (!err && msg && msg->scode == 423) {
        // Interval too brief: ask again with the registrar's minimum.
        const sip_hdr *minimum = sip_msg_hdr(msg, SIP_HDR_MIN_EXPIRES);
        const uint32_t seconds = minimum ? pl_u32(&minimum->val) : 0;
        if (seconds > r->expires) {
            r->expires = seconds;
            if (sendRequest(r, true) == 0)
                return;
        }
    }
    // Refused (after the credentials were tried), unanswered or unreachable: tried again later, and not
    // before the registrar said it would take a REGISTER again.
    scheduleRetry(r, err != 0 && connectionTransport(r->ua->account.transport), err ? 0 : retryAfterMs(msg));
    reportFailure(r);
}

void onRouteBound(void *arg)
{
    Registration *r = static_cast<Registration *>(arg);
    r->routePending = false;
    if (sendRequest(r, true) != 0) {
        scheduleRetry(r, false);
        raiseEvent(EventType::REGISTER_FAIL, nullptr);
    }
}

void onTimer(void *arg)
{
    Registration *r = static_cast<Registration *>(arg);
    if (sendRequest(r, true) != 0) {
        scheduleRetry(r, false);
        reportFailure(r);
    }
}

} // namespace

void reg_connection_closed(const sa &peer)
{
    for (UserAgent *ua : stack().agents) {
        Registration *r = ua->reg;
        // A connection that closes before the answer to the REGISTER it carried came back: the answer
        // never will (a watched connection's loss is handled by its watch, before this).
        if (!r || !r->request || r->leaving || !connectionTransport(r->requestTp)
            || !sa_cmp(&r->requestDst, &peer, SA_ALL))
            continue;
        r->request = static_cast<struct sip_request *>(mem_deref(r->request));
        scheduleRetry(r, true);
        reportFailure(r);
    }
}

std::string reg_dialog_contact(const UserAgent *ua, const sa &local, sip_transp tp)
{
    if (!ua || !ua->reg || !ua->reg->outbound || !ua->reg->watch || !connectionTransport(tp))
        return {};
    char text[256];
    re_snprintf(text, sizeof text, "sip:%s@%J%s;ob", ua->account.user.c_str(), &local, sip_transp_param(tp));
    return text;
}

uint64_t reg_next_attempt_ms(const UserAgent *ua)
{
    return ua && ua->reg ? tmr_get_expire(&ua->reg->timer) : 0;
}

bool reg_connection_address(const UserAgent *ua, sip_transp tp, sa &local)
{
    if (!ua || !ua->reg || !ua->reg->watch || ua->reg->flowTp != tp)
        return false;
    local = ua->reg->flowLocal;
    return true;
}

int reg_start(UserAgent *ua)
{
    if (!ua || !stack().sipStack)
        return EINVAL;
    const Account &account = ua->account;
    if (account.regint == 0) {
        reg_stop(ua);
        return 0;
    }

    Registration *r = ua->reg;
    if (r) {
        // Registering again: the same dialog goes on; a REGISTER already on its way is enough.
        r->expires = account.regint;
        r->failures = 0;
        r->connectionFailures = 0;
        if (!r->request && !r->routePending) {
            tmr_cancel(&r->timer);
            const int err = sendRequest(r, true);
            if (err)
                return err;
        }
        raiseEvent(EventType::REGISTERING, nullptr);
        return 0;
    }

    r = new Registration;
    r->ua = ua;
    r->expires = account.regint;
    r->instance = instanceId(account);
    tmr_init(&r->timer);
    const std::vector<const char *> routes = account.routes();
    const std::string registrar = account.registrarUri();
    const std::string firstHop = routes.empty() ? registrar : std::string(routes.front());
    transport_expect_tls_for(firstHop);
    int err = sip_dialog_alloc(&r->dialog, registrar.c_str(), account.aor.c_str(), nullptr, account.aor.c_str(),
        routes.empty() ? nullptr : const_cast<const char **>(routes.data()), static_cast<uint32_t>(routes.size()));
    if (!err)
        err = sip_auth_alloc(&r->auth, account_auth_handler, &ua->account, false);
    bool routeResolving = false;
    if (!err) {
        err = transport_bind_toward(&r->binding, firstHop, onRouteBound, r);
        routeResolving = err == EINPROGRESS;
        r->routePending = routeResolving;
        if (routeResolving)
            err = 0;
    }
    // The first REGISTER leaves now, or once the listeners are on the route's address.
    if (!err && !routeResolving)
        err = sendRequest(r, true);
    if (err) {
        releaseRegistration(r);
        return err;
    }
    ua->reg = r;
    raiseEvent(EventType::REGISTERING, nullptr);
    return 0;
}

void reg_stop(UserAgent *ua)
{
    if (!ua || !ua->reg)
        return;
    Registration *r = ua->reg;
    ua->reg = nullptr;
    tmr_cancel(&r->timer);
    // The un-registration still leaves over the connection (its address known), but is no longer
    // watched: its loss now ends nothing.
    r->watch = static_cast<sip_keepalive *>(mem_deref(r->watch));
    r->watched = nullptr;
    // A REGISTER still on its way may yet create the binding: it is removed all the same.
    const bool bound = r->registered || r->request;
    r->request = static_cast<struct sip_request *>(mem_deref(r->request));
    if (!bound || !stack().sipStack) {
        releaseRegistration(r);
        return;
    }
    const bool wasRegistered = r->registered;
    r->leaving = true;
    r->registered = false;
    r->expires = 0;
    if (sendRequest(r, true) != 0) {
        releaseRegistration(r);
    } else {
        g_leaving.push_back(r);
    }
    if (wasRegistered)
        raiseEvent(EventType::UNREGISTERING, nullptr);
}

void reg_abandon(UserAgent *ua)
{
    for (auto it = g_leaving.begin(); it != g_leaving.end();) {
        if ((*it)->ua == ua) {
            releaseRegistration(*it);
            it = g_leaving.erase(it);
        } else {
            ++it;
        }
    }
    if (g_leaving.empty())
        leaveWaitOver();
}

void ua_stop_wait(uint32_t timeoutMs, void (*done)(void *arg), void *arg)
{
    if (g_leaving.empty()) {
        if (done)
            done(arg);
        return;
    }
    g_leaveDone = done;
    g_leaveArg = arg;
    tmr_start(&g_leaveTimer, timeoutMs, leaveTimeout, nullptr);
}

} // namespace tarnel::ua
