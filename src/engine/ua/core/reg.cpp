// Registration of the account: REGISTER with digest authentication, refresh before the binding runs
// out, and un-registration. Our own client over libre's dialog, request and digest layers rather than
// libre's sipreg, whose un-registration neither answers a new challenge nor says when it has ended.
//
// Over TCP and TLS the registration's connection is the line's way in: a desktop client has no server
// certificate, so a registrar that opened a new connection to us could not complete a handshake. The
// REGISTER asks the registrar to keep using our connection (SIP outbound: "ob", reg-id and a stable
// instance id); when the registrar keeps flows, CRLF keep-alives watch the connection and a broken
// one is replaced by registering again at once.

#include "engine/ua/core/uasig.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>

namespace tarnel::ua {

struct Registration {
    UserAgent *ua = nullptr;
    sip_dialog *dialog = nullptr; // Call-ID, tags, CSeq and route set of every REGISTER of the line
    sip_auth *auth = nullptr;
    struct sip_request *request = nullptr; // the REGISTER on its way, if any
    sip_keepalive *keepalive = nullptr; // watches the connection the registrar keeps for us
    uint64_t flowSince = 0; // when the watched connection was registered
    uint32_t flowFailures = 0; // connections lost soon after registering, in a row
    std::string instance; // "urn:uuid:…", the same for this line on this machine
    RouteBinding *binding = nullptr; // the listeners' move toward the registrar, while its name resolves
    bool routePending = false; // the first REGISTER waits for that move
    tmr timer{}; // refresh, or the next attempt after a failure
    sa contactAddress{}; // the address our Contact carried in the last REGISTER
    uint32_t expires = 0; // asked for; 0 while leaving
    uint32_t failures = 0;
    int challenges = 0; // challenges answered for the request on its way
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
    r->keepalive = static_cast<sip_keepalive *>(mem_deref(r->keepalive));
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

// Failed attempts are tried again after 30 s, doubling up to half an hour, a little earlier at random
// so that many agents do not come back at once.
uint64_t failureWaitMs(uint32_t failures)
{
    const uint64_t seconds = std::min<uint64_t>(1800, 30ull << std::min<uint32_t>(failures > 0 ? failures - 1 : 0, 6));
    return seconds * (500 + rand_u16() % 501);
}

bool connectionTransport(sip_transp tp)
{
    return tp == SIP_TRANSP_TCP || tp == SIP_TRANSP_TLS;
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

int sendHandler(enum sip_transp tp, const sa *src, const sa *, mbuf *mb, void *arg)
{
    Registration *r = static_cast<Registration *>(arg);
    r->contactAddress = *src;
    if (!connectionTransport(tp))
        return mbuf_printf(mb, "Contact: <sip:%s@%J%s>;expires=%u\r\n", r->ua->account.user.c_str(), src,
            sip_transp_param(tp), r->expires);
    return mbuf_printf(mb,
        "Contact: <sip:%s@%J%s;ob>;reg-id=1;+sip.instance=\"<%s>\";expires=%u\r\n"
        "Supported: outbound, path\r\n",
        r->ua->account.user.c_str(), src, sip_transp_param(tp), r->instance.c_str(), r->expires);
}

void onResponse(int err, const sip_msg *msg, void *arg);

int sendRequest(Registration *r, bool fresh)
{
    if (fresh)
        r->challenges = 0;
    return sip_drequestf(&r->request, stack().sipStack, true, "REGISTER", r->dialog, 0, r->auth, sendHandler,
        onResponse, r, "%sContent-Length: 0\r\n\r\n", kAllow);
}

// A registrar may challenge every REGISTER, refreshes and the un-registration included, with a fresh
// nonce: each request gets one answer to a challenge; a second challenge means the credentials failed.
bool answerChallenge(Registration *r, const sip_msg *msg)
{
    if (r->challenges >= 1)
        return false;
    ++r->challenges;
    sip_auth_reset(r->auth);
    if (sip_auth_authenticate(r->auth, msg) != 0)
        return false;
    return sendRequest(r, false) == 0;
}

struct ContactMatch {
    const Registration *registration;
    uint32_t expires;
    bool found;
};

bool contactHandler(const sip_hdr *hdr, const sip_msg *, void *arg)
{
    ContactMatch *match = static_cast<ContactMatch *>(arg);
    sip_addr addr{};
    if (sip_addr_decode(&addr, &hdr->val) != 0)
        return false;
    if (pl_strcmp(&addr.uri.user, match->registration->ua->account.user.c_str()) != 0)
        return false;
    sa contactAddr{};
    if (sa_set(&contactAddr, &addr.uri.host, addr.uri.port) != 0
        || !sa_cmp(&contactAddr, &match->registration->contactAddress, SA_ALL))
        return false;
    pl value{};
    if (msg_param_decode(&addr.params, "expires", &value) != 0)
        return false;
    match->expires = pl_u32(&value);
    match->found = true;
    return true;
}

// The seconds the registrar granted our binding: its Contact's expires, else the Expires header, else
// what we asked for.
uint32_t grantedSeconds(const Registration *r, const sip_msg *msg)
{
    ContactMatch match{r, 0, false};
    sip_msg_hdr_apply(msg, true, SIP_HDR_CONTACT, contactHandler, &match);
    if (match.found)
        return match.expires;
    if (pl_isset(&msg->expires))
        return pl_u32(&msg->expires);
    return r->expires;
}

void onTimer(void *arg);

// The connection the registrar kept for us is gone: nothing can reach the line until it registers
// again, over a new connection; from the loop, outside libre's handling of the closed one. At once after
// a connection that lasted; one that keeps breaking soon after registering waits as failures do.
void onFlowLost(int, void *arg)
{
    constexpr uint64_t kSteadyMs = 120000;
    Registration *r = static_cast<Registration *>(arg);
    if (r->leaving || r->request || r->routePending || r->failures > 0)
        return;
    if (tmr_jiffies() - r->flowSince >= kSteadyMs)
        r->flowFailures = 0;
    const uint64_t wait = r->flowFailures == 0 ? 0 : failureWaitMs(r->flowFailures);
    ++r->flowFailures;
    tmr_start(&r->timer, wait, onTimer, r);
}

// A registrar that keeps flows says so in its answer (outbound required or supported, or a flow
// timer); only then does it answer keep-alives, and only then are they sent.
void watchFlow(Registration *r, const sip_msg *msg)
{
    if (r->keepalive || !connectionTransport(msg->tp))
        return;
    const sip_hdr *timer = sip_msg_hdr(msg, SIP_HDR_FLOW_TIMER);
    if (!timer && !sip_msg_hdr_has_value(msg, SIP_HDR_REQUIRE, "outbound")
        && !sip_msg_hdr_has_value(msg, SIP_HDR_SUPPORTED, "outbound"))
        return;
    if (sip_keepalive_start(&r->keepalive, stack().sipStack, msg, timer ? pl_u32(&timer->val) : 0, onFlowLost, r) == 0)
        r->flowSince = tmr_jiffies();
}

void scheduleRetry(Registration *r)
{
    r->registered = false;
    ++r->failures;
    tmr_start(&r->timer, failureWaitMs(r->failures), onTimer, r);
}

void onResponse(int err, const sip_msg *msg, void *arg)
{
    Registration *r = static_cast<Registration *>(arg);
    if (!err && msg && msg->scode < 200)
        return;
    r->request = nullptr; // libre has let go of it already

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
        watchFlow(r, msg);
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
    // Refused (after the credentials were tried), unanswered or unreachable: tried again later.
    scheduleRetry(r);
    raiseEvent(EventType::REGISTER_FAIL, nullptr);
}

void onRouteBound(void *arg)
{
    Registration *r = static_cast<Registration *>(arg);
    r->routePending = false;
    if (sendRequest(r, true) != 0) {
        scheduleRetry(r);
        raiseEvent(EventType::REGISTER_FAIL, nullptr);
    }
}

void onTimer(void *arg)
{
    Registration *r = static_cast<Registration *>(arg);
    if (sendRequest(r, true) != 0) {
        scheduleRetry(r);
        raiseEvent(EventType::REGISTER_FAIL, nullptr);
    }
}

} // namespace

std::string reg_dialog_contact(const UserAgent *ua, const sa &local, sip_transp tp)
{
    if (!ua || !ua->reg || !ua->reg->keepalive || !connectionTransport(tp))
        return {};
    char text[256];
    re_snprintf(text, sizeof text, "sip:%s@%J%s;ob", ua->account.user.c_str(), &local, sip_transp_param(tp));
    return text;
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
    r->keepalive = static_cast<sip_keepalive *>(mem_deref(r->keepalive));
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
