// Media NAT traversal of one call (see mnat.h).

#include "engine/ua/nat/mnat.h"

#include "engine/ua/core/uasig.h"
#include "engine/ua/srtp/srtp.h"

#include <re.h>

#include <netinet/in.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace tarnel::ua {

namespace {

constexpr unsigned kComponents = 2; // RTP and RTCP
constexpr uint16_t kStunPort = 3478;
constexpr uint16_t kStunsPort = 5349;

// parseNatServer() relies on this before std::stoul, which would throw on letters and accept a
// sign or leading spaces.
bool allDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ICE user fragment and password: letters and digits from a strong source.
std::string iceToken(size_t length)
{
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out(length, 'x');
    std::vector<uint8_t> bytes(length);
    if (RAND_bytes(bytes.data(), int(bytes.size())) != 1)
        rand_bytes(bytes.data(), bytes.size());
    for (size_t i = 0; i < length; ++i)
        out[i] = kChars[bytes[i] % (sizeof(kChars) - 1)];
    return out;
}

struct stun_conf gatherConf()
{
    // Retransmissions within the gathering time; the deadline ends the wait in any case.
    struct stun_conf conf { };
    // With the interval doubling each time, the 4 transmissions go out at 0, 250, 750 and 1750 ms,
    // all before the default gathering deadline of 2000 ms.
    conf.rto = 250;
    conf.rc = 4;
    conf.rm = 4;
    conf.ti = 2000;
    conf.tos = 0;
    return conf;
}

// The XOR form comes first because some NATs rewrite plain addresses they find inside a packet;
// the plain attribute serves servers that send only that. The result points into `msg`, so it must
// be copied to outlive the message.
const sa *mappedAddress(const stun_msg *msg)
{
    const stun_attr *attr = stun_msg_attr(msg, STUN_ATTR_XOR_MAPPED_ADDR);
    if (!attr)
        attr = stun_msg_attr(msg, STUN_ATTR_MAPPED_ADDR);
    return attr ? &attr->v.sa : nullptr;
}

} // namespace

bool parseNatKind(const std::string &text, NatKind &out)
{
    if (text.empty())
        out = NatKind::None;
    else if (text == "stun")
        out = NatKind::Stun;
    else if (text == "ice")
        out = NatKind::Ice;
    else if (text == "turn")
        out = NatKind::Turn;
    else
        return false;
    return true;
}

// Builds the result in a local and assigns `out` only at the end, so a refused URI leaves the
// caller's value alone. For "turn:[::1]:3479?transport=udp" the query is cut off first, then the
// brackets give host ::1 and the rest gives port 3479.
bool parseNatServer(const std::string &uri, NatServer &out)
{
    const size_t colon = uri.find(':');
    if (colon == std::string::npos)
        return false;
    const std::string scheme = uri.substr(0, colon);
    NatServer server;
    if (scheme == "stun" || scheme == "stuns")
        server.turn = false;
    else if (scheme == "turn" || scheme == "turns")
        server.turn = true;
    else
        return false;
    server.secure = scheme.back() == 's';
    std::string_view rest = std::string_view(uri).substr(colon + 1);
    const size_t query = rest.find('?');
    if (query != std::string_view::npos) {
        // Only TURN knows a query, and only the transport we can use.
        if (!server.turn || rest.substr(query) != "?transport=udp")
            return false;
        rest = rest.substr(0, query);
    }
    std::string_view portText;
    if (!rest.empty() && rest.front() == '[') {
        const size_t close = rest.find(']');
        if (close == std::string_view::npos || close < 2)
            return false;
        server.host = std::string(rest.substr(1, close - 1));
        rest = rest.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return false;
            portText = rest.substr(1);
            if (portText.empty())
                return false;
        }
    } else {
        // Without brackets the last colon starts the port, so an IPv6 address has to be bracketed.
        const size_t portColon = rest.rfind(':');
        if (portColon != std::string_view::npos) {
            portText = rest.substr(portColon + 1);
            rest = rest.substr(0, portColon);
            if (portText.empty())
                return false;
        }
        server.host = std::string(rest);
    }
    if (server.host.empty() || server.host.find_first_of("@/ \t") != std::string::npos)
        return false;
    if (!portText.empty()) {
        // Five digits at most keep std::stoul far from overflow; 99999 still gets through to the
        // range check below, which refuses it.
        if (!allDigits(portText) || portText.size() > 5)
            return false;
        const unsigned long port = std::stoul(std::string(portText));
        if (port == 0 || port > 65535)
            return false;
        server.port = uint16_t(port);
    } else {
        server.port = server.secure ? kStunsPort : kStunPort;
    }
    out = std::move(server);
    return true;
}

NatTimings &natTimings()
{
    static NatTimings timings;
    return timings;
}

bool MediaNat::remoteAddress(unsigned component, sa *out) const
{
    (void)component;
    (void)out;
    return false;
}

namespace {

// What the three kinds share: the two sockets, the server's address (resolved by DNS when it is a
// name), the deadline, and the ready report from the loop rather than from inside a socket handler.
class NatBase : public MediaNat {
public:
    // Callback argument for one socket, from which a static handler finds both its object and its
    // component. `id` is 1-based, as ICE counts components, so arrays are indexed with id - 1.
    // `done` means the component no longer holds up gathering, whether or not it got an address.
    struct Component {
        NatBase *owner = nullptr;
        unsigned id = 0;
        udp_sock *sock = nullptr;
        sa local{};
        bool done = false;
    };

    // Derived destructors run first and release the requests and helpers whose callbacks point
    // into m_comps, which still exists then. The timers and the DNS query hold a bare `this`, so
    // they must go before the object does.
    ~NatBase() override
    {
        tmr_cancel(&m_deadline);
        tmr_cancel(&m_report);
        mem_deref(m_dns);
    }

    // Checks both sockets, then takes one of three ways: end at once with host addresses, ask a
    // server given as a numeric address, or resolve its name first. Errors come only from the
    // sockets or prepare(); a missing or failing server still returns 0.
    int init(
        const std::string &serverUri, struct rtp_sock *rtp, sdp_session *session, sdp_media *media, Handlers handlers)
    {
        m_handlers = std::move(handlers);
        m_session = session;
        m_media = media;
        tmr_init(&m_deadline);
        tmr_init(&m_report);
        void *socks[kComponents] = {rtp_sock(rtp), rtcp_sock(rtp)};
        for (unsigned i = 0; i < kComponents; ++i) {
            m_comps[i].owner = this;
            m_comps[i].id = i + 1;
            m_comps[i].sock = static_cast<udp_sock *>(socks[i]);
            if (!m_comps[i].sock || udp_local_get(m_comps[i].sock, &m_comps[i].local) != 0)
                return EINVAL;
        }
        int err = prepare();
        if (err)
            return err;
        NatServer server;
        if (serverUri.empty() || !parseNatServer(serverUri, server) || server.secure) {
            // Nothing to ask (or a server over TLS, of no use for media over UDP): host addresses only.
            complete();
            return 0;
        }
        // Started before any request so that it covers the DNS lookup as well, and so that
        // complete() can cancel it if serverKnown() fails for both components on the spot.
        tmr_start(&m_deadline, natTimings().gatherTimeoutMs, deadline, this);
        if (sa_set_str(&m_server, server.host.c_str(), server.port) == 0) {
            serverKnown();
            return 0;
        }
        dnsc *dns = stack().dns;
        const char *usage = server.turn ? stun_usage_relay : stun_usage_binding;
        if (!dns
            || stun_server_discover(&m_dns, dns, usage, stun_proto_udp, sa_af(&m_comps[0].local), server.host.c_str(),
                   server.port, dnsResolved, this)
                != 0)
            complete();
        return 0;
    }

    // A failure counts as done too. If RTP is answered and RTCP is not, the wait lasts until the
    // deadline.
    void componentDone(Component &comp)
    {
        comp.done = true;
        if (!m_ready && std::all_of(std::begin(m_comps), std::end(m_comps), [](const Component &c) { return c.done; }))
            complete();
    }

protected:
    // Kind-specific: set-up before gathering, the requests to the server, and the end of gathering
    // (also when the deadline cut it short).
    virtual int prepare() { return 0; }
    virtual void serverKnown() = 0;
    virtual void gathered() = 0;

    // Reached from the last componentDone(), the deadline, a failed lookup or init(); the first
    // call wins and later ones return. gathered() runs before m_ready is set, so whoever sees
    // ready() finds the addresses already in the description.
    void complete()
    {
        if (m_ready)
            return;
        tmr_cancel(&m_deadline);
        gathered();
        finishGathering();
    }

    // m_notify is still false while init() runs, so gathering that ends there gives no ready()
    // call: the creator has to look at ready() after create() returns.
    void finishGathering()
    {
        m_ready = true;
        if (m_notify)
            tmr_start(&m_report, 0, report, this);
    }

    static void report(void *arg)
    {
        auto *self = static_cast<NatBase *>(arg);
        if (self->m_handlers.ready)
            self->m_handlers.ready();
    }

    static void deadline(void *arg) { static_cast<NatBase *>(arg)->complete(); }

    // The answer can come after the deadline has ended gathering. serverKnown() then still runs,
    // and the kinds look at m_ready to decide what a late address may change.
    static void dnsResolved(int err, const sa *srv, void *arg)
    {
        auto *self = static_cast<NatBase *>(arg);
        if (err || !srv) {
            self->complete();
            return;
        }
        sa_cpy(&self->m_server, srv);
        self->serverKnown();
    }

    sdp_session *m_session = nullptr;
    sdp_media *m_media = nullptr;
    Component m_comps[kComponents];
    sa m_server{};
    stun_dns *m_dns = nullptr;
    tmr m_deadline{};
    tmr m_report{};
};

// --- "stun": server-reflexive addresses in the description, kept open by Binding requests ---

class StunNat : public NatBase {
public:
    ~StunNat() override
    {
        for (stun_keepalive *&ska : m_keepalive)
            ska = static_cast<stun_keepalive *>(mem_deref(ska));
    }

    int remoteDescription(bool) override { return 0; }
    void start() override { }

private:
    void serverKnown() override
    {
        struct stun_conf conf = gatherConf();
        for (unsigned i = 0; i < kComponents; ++i) {
            // The keep-alive's first Binding request also tells the mapped address.
            if (stun_keepalive_alloc(
                    &m_keepalive[i], IPPROTO_UDP, m_comps[i].sock, kLayerStun, &m_server, &conf, mapped, &m_comps[i])
                != 0) {
                // Without a keep-alive no callback will come for this component, so it is reported
                // done here instead of holding the call until the deadline.
                componentDone(m_comps[i]);
                continue;
            }
            stun_keepalive_enable(m_keepalive[i], natTimings().keepaliveSeconds);
        }
    }

    // Handles the first answer and later ones alike. An error keeps any mapped address learnt
    // before, yet still marks the component done, so that the call can proceed with its host
    // address.
    static void mapped(int err, const sa *map, void *arg)
    {
        auto *comp = static_cast<Component *>(arg);
        auto *self = static_cast<StunNat *>(comp->owner);
        const unsigned i = comp->id - 1;
        if (!err && map && sa_isset(map, SA_ALL)) {
            sa_cpy(&self->m_mapped[i], map);
            self->m_hasMapped[i] = true;
            if (self->m_ready)
                self->apply(i); // a later change goes into the next description
        }
        if (!comp->done)
            self->componentDone(*comp);
    }

    void gathered() override
    {
        for (unsigned i = 0; i < kComponents; ++i)
            apply(i);
    }

    void apply(unsigned i)
    {
        if (!m_hasMapped[i])
            return;
        if (i == 0)
            sdp_media_set_laddr(m_media, &m_mapped[0]);
        else
            sdp_media_set_laddr_rtcp(m_media, &m_mapped[1]);
    }

    stun_keepalive *m_keepalive[kComponents] = {};
    sa m_mapped[kComponents]{};
    bool m_hasMapped[kComponents] = {};
};

// --- "ice": host and server-reflexive candidates, connectivity checks ---

class IceNat : public NatBase {
public:
    ~IceNat() override
    {
        // poll() reads m_icem and the transactions were sent through its STUN instance, so both go
        // before it. An open transaction would also call back with a pointer into this object.
        tmr_cancel(&m_poll);
        for (stun_ctrans *&ct : m_requests)
            ct = static_cast<stun_ctrans *>(mem_deref(ct));
        mem_deref(m_icem);
    }

    int remoteDescription(bool offer) override
    {
        if (m_remoteSeen)
            return 0; // the first description fixes the session; ICE restarts are not supported
        m_remoteSeen = true;
        // The side that sent the offer is controlling, so we are controlled when the peer offered.
        // This replaces the provisional role given in prepare().
        icem_set_role(m_icem, offer ? ICE_ROLE_CONTROLLED : ICE_ROLE_CONTROLLING);
        // Both passes must run before the tests below, which read the remote candidates they
        // store. The callbacks return false so that libre goes on to the next attribute.
        sdp_session_rattr_apply(m_session, nullptr, sessionAttr, this);
        sdp_media_rattr_apply(m_media, nullptr, mediaAttr, this);
        // A peer without ICE, or a description rewritten on the way (its default address is none of
        // its candidates): plain media to the described address.
        sa rtcp{};
        sdp_media_raddr_rtcp(m_media, &rtcp);
        const sa *rtp = sdp_media_raddr(m_media);
        // The user fragment may stand at media or session level. ICE also needs at least one
        // decoded remote candidate and a described RTP address that is among them.
        m_remoteIce = sdp_media_rattr(m_media, ice_attr_ufrag) || sdp_session_rattr(m_session, ice_attr_ufrag);
        m_remoteIce = m_remoteIce && !list_isempty(icem_rcandl(m_icem)) && rtp
            && icem_verify_support(m_icem, ICE_COMPID_RTP, rtp);
        if (m_remoteIce && sa_isset(&rtcp, SA_ALL))
            (void)icem_verify_support(m_icem, ICE_COMPID_RTCP, &rtcp);
        return 0;
    }

    void start() override
    {
        // start() runs after each completed exchange, so m_checking keeps the checks from starting
        // twice. If starting them fails it stays false, and the next exchange tries again.
        if (!m_remoteIce || m_checking)
            return;
        m_checking = icem_conncheck_start(m_icem) == 0;
        if (m_checking)
            tmr_start(&m_poll, kPollMs, poll, this);
    }

    // Takes the 1-based component id and writes `out` only when it returns true. Until a pair is
    // selected, the caller has to use the address from the description.
    bool remoteAddress(unsigned component, sa *out) const override
    {
        if (!m_selected)
            return false;
        const ice_cand *cand = icem_selected_rcand(m_icem, component);
        const sa *addr = cand ? icem_lcand_addr(cand) : nullptr;
        if (!addr || !sa_isset(addr, SA_ALL))
            return false;
        sa_cpy(out, addr);
        return true;
    }

private:
    int prepare() override
    {
        tmr_init(&m_poll);
        // The lengths are above ICE's minimum of 4 characters for the fragment and 22 for the
        // password. The random 64-bit number below is the tie-breaker for two agents that claim
        // the same role.
        m_ufrag = iceToken(8);
        m_pwd = iceToken(24);
        int err = icem_alloc(&m_icem, ICE_MODE_FULL, ICE_ROLE_CONTROLLING, IPPROTO_UDP, kLayerIce, rand_u64(),
            m_ufrag.c_str(), m_pwd.c_str(), checked, this);
        if (err)
            return err;
        icem_set_name(m_icem, "audio");
        for (Component &c : m_comps) {
            if ((err = icem_comp_add(m_icem, c.id, c.sock)))
                return err;
            if ((err = icem_cand_add(m_icem, c.id, 0xffff, "host", &c.local)))
                return err;
        }
        return 0;
    }

    // The requests leave from the media sockets themselves, because a NAT maps each local port
    // separately: an address learnt through another socket would not lead the peer to this one.
    void serverKnown() override
    {
        for (unsigned i = 0; i < kComponents; ++i) {
            if (stun_request(&m_requests[i], icem_stun(m_icem), IPPROTO_UDP, m_comps[i].sock, &m_server, 0,
                    STUN_METHOD_BINDING, nullptr, 0, false, bindingAnswered, &m_comps[i], 1, STUN_ATTR_SOFTWARE,
                    stun_software)
                != 0)
                componentDone(m_comps[i]);
        }
    }

    static void bindingAnswered(int err, uint16_t scode, const char *reason, const stun_msg *msg, void *arg)
    {
        (void)reason;
        auto *comp = static_cast<Component *>(arg);
        auto *self = static_cast<IceNat *>(comp->owner);
        // The transaction is over. The pointer must be cleared before componentDone(), which may
        // run gathered() and release whatever m_requests still holds.
        self->m_requests[comp->id - 1] = nullptr;
        const sa *map = !err && scode == 0 && msg ? mappedAddress(msg) : nullptr;
        // After gathering, the candidates are already in the description, so a late address is
        // ignored. A reflexive candidate needs a base, the local address it was seen from: that of
        // the host candidate prepare() added for this component.
        if (map && !self->m_ready) {
            ice_cand *host = icem_cand_find(icem_lcandl(self->m_icem), comp->id, nullptr);
            if (host)
                (void)icem_lcand_add(self->m_icem, icem_lcand_base(host), ICE_CAND_TYPE_SRFLX, map);
        }
        if (!comp->done)
            self->componentDone(*comp);
    }

    // The order matters. Requests still open at the deadline are dropped first. Redundant
    // candidates go next, such as a reflexive one equal to the host address when there is no NAT,
    // so that neither the default choice nor the attributes include them.
    void gathered() override
    {
        for (stun_ctrans *&ct : m_requests)
            ct = static_cast<stun_ctrans *>(mem_deref(ct));
        icem_cand_redund_elim(m_icem);
        (void)icem_comps_set_default_cand(m_icem);
        sdp_media_set_lattr(m_media, true, ice_attr_ufrag, "%s", m_ufrag.c_str());
        sdp_media_set_lattr(m_media, true, ice_attr_pwd, "%s", m_pwd.c_str());
        // Candidate attributes are appended, not replaced, so old ones are deleted first. With
        // both server answers there can be four: host and reflexive, for RTP and for RTCP.
        sdp_media_del_lattr(m_media, ice_attr_cand);
        for (le *e = list_head(icem_lcandl(m_icem)); e; e = e->next)
            sdp_media_set_lattr(m_media, false, ice_attr_cand, "%H", encodeCandidate, e->data);
        if (const sa *def = icem_cand_default(m_icem, ICE_COMPID_RTP))
            sdp_media_set_laddr(m_media, def);
        if (const sa *def = icem_cand_default(m_icem, ICE_COMPID_RTCP))
            sdp_media_set_laddr_rtcp(m_media, def);
    }

    static int encodeCandidate(struct re_printf *pf, void *arg)
    {
        return ice_cand_encode(pf, static_cast<const ice_cand *>(arg));
    }

    static bool sessionAttr(const char *name, const char *value, void *arg)
    {
        auto *self = static_cast<IceNat *>(arg);
        if (name && value)
            (void)ice_sdp_decode(self->m_icem, name, value);
        return false;
    }

    static bool mediaAttr(const char *name, const char *value, void *arg)
    {
        auto *self = static_cast<IceNat *>(arg);
        if (name && value)
            (void)icem_sdp_decode(self->m_icem, name, value);
        return false;
    }

    // Called by the ICE engine when the checks end. On success updated() is called even if poll()
    // has already reported the same address, so the handler must cope with repeats.
    static void checked(int err, bool update, void *arg)
    {
        (void)update;
        auto *self = static_cast<IceNat *>(arg);
        self->m_concluded = true;
        tmr_cancel(&self->m_poll);
        if (err)
            return; // no pair worked: media stays on the described addresses
        self->m_selected = true;
        if (self->m_handlers.updated)
            self->m_handlers.updated();
    }

    // libre reports the end of the checks only once every pair is done, which takes seconds while a
    // candidate does not answer; media moves to a nominated pair as soon as there is one.
    static constexpr uint64_t kPollMs = 20;
    // m_polled holds the last reported RTP address, so updated() fires for a first or changed
    // selection and not every 20 ms. The timer is one-shot: each round arms the next until
    // checked() has set m_concluded.
    static void poll(void *arg)
    {
        auto *self = static_cast<IceNat *>(arg);
        const ice_cand *cand = icem_selected_rcand(self->m_icem, ICE_COMPID_RTP);
        const sa *addr = cand ? icem_lcand_addr(cand) : nullptr;
        if (addr && sa_isset(addr, SA_ALL) && !sa_cmp(addr, &self->m_polled, SA_ALL)) {
            sa_cpy(&self->m_polled, addr);
            self->m_selected = true;
            if (self->m_handlers.updated)
                self->m_handlers.updated();
        }
        if (!self->m_concluded)
            tmr_start(&self->m_poll, kPollMs, poll, self);
    }

    tmr m_poll{};
    sa m_polled{};
    bool m_concluded = false;
    icem *m_icem = nullptr;
    std::string m_ufrag;
    std::string m_pwd;
    stun_ctrans *m_requests[kComponents] = {};
    bool m_remoteSeen = false;
    bool m_remoteIce = false;
    bool m_checking = false;
    bool m_selected = false;
};

// --- "turn": a relayed address in the description, media through the relay ---

class TurnNat : public NatBase {
public:
    // The helpers go first so that nothing sent while the clients are released enters
    // sendViaRelay(), which uses m_turn.
    ~TurnNat() override
    {
        for (udp_helper *&h : m_sendHelpers)
            h = static_cast<udp_helper *>(mem_deref(h));
        for (turnc *&t : m_turn)
            t = static_cast<turnc *>(mem_deref(t));
    }

    int remoteDescription(bool) override { return 0; }

    void start() override
    {
        // Bind a channel (which also grants the permission) to where the peer's media comes from.
        sa peers[kComponents]{};
        if (const sa *rtp = sdp_media_raddr(m_media))
            sa_cpy(&peers[0], rtp);
        sdp_media_raddr_rtcp(m_media, &peers[1]);
        for (unsigned i = 0; i < kComponents; ++i) {
            if (!m_relayed[i] || !sa_isset(&peers[i], SA_ALL) || sa_is_any(&peers[i])
                || sa_cmp(&peers[i], &m_peer[i], SA_ALL))
                continue;
            if (turnc_add_chan(m_turn[i], &peers[i], nullptr, nullptr) == 0)
                sa_cpy(&m_peer[i], &peers[i]);
        }
    }

private:
    // libre's TURN client unwraps what the relay delivers, but sending through the relay is ours: a
    // helper just above the client's layer hands every packet for the peer to it. The client's own
    // requests to the server pass by.
    static constexpr int kLayerRelaySend = kLayerTurn + 1;

    int prepare() override
    {
        for (unsigned i = 0; i < kComponents; ++i) {
            const int err = udp_register_helper(
                &m_sendHelpers[i], m_comps[i].sock, kLayerRelaySend, sendViaRelay, nullptr, &m_comps[i]);
            if (err)
                return err;
        }
        return 0;
    }

    // Returning false lets the packet go on unchanged, as happens until a relay address is
    // granted; true means it was taken over, with the outcome in `*err`. Packets for the server
    // itself must pass, or the client's own requests would be wrapped for the relay.
    static bool sendViaRelay(int *err, sa *dst, mbuf *mb, void *arg)
    {
        auto *comp = static_cast<Component *>(arg);
        auto *self = static_cast<TurnNat *>(comp->owner);
        const unsigned i = comp->id - 1;
        if (!self->m_relayed[i] || !self->m_turn[i] || sa_cmp(dst, &self->m_server, SA_ALL))
            return false;
        // A channel header goes in front of the packet: send a copy with room for it.
        constexpr size_t kHeadroom = 4;
        const size_t len = mbuf_get_left(mb);
        mbuf *copy = mbuf_alloc(kHeadroom + len);
        if (!copy) {
            *err = ENOMEM;
            return true;
        }
        // A 172-byte packet gets a 176-byte buffer, with position and end at 4 so that writing
        // starts behind the headroom.
        copy->pos = copy->end = kHeadroom;
        (void)mbuf_write_mem(copy, mbuf_buf(mb), len);
        // Writing moved the position to the end. Back at 4, the packet's bytes are what is left to
        // send, and the 4 before them are free for the header.
        copy->pos = kHeadroom;
        *err = turnc_send(self->m_turn[i], dst, copy);
        mem_deref(copy);
        return true;
    }

    void serverKnown() override
    {
        for (unsigned i = 0; i < kComponents; ++i) {
            // No credentials are configured for the relay: an allocation the server grants without them.
            if (turnc_alloc(&m_turn[i], nullptr, IPPROTO_UDP, m_comps[i].sock, kLayerTurn, &m_server, "", "",
                    TURN_DEFAULT_LIFETIME, allocated, &m_comps[i])
                != 0)
                componentDone(m_comps[i]);
        }
    }

    // Settles one component. A relay address granted after gathering is given up too, because the
    // description already carries the host address and media sent through the relay would not
    // match it.
    static void allocated(
        int err, uint16_t scode, const char *reason, const sa *relay, const sa *mapped, const stun_msg *msg, void *arg)
    {
        (void)reason;
        (void)mapped;
        (void)msg;
        auto *comp = static_cast<Component *>(arg);
        auto *self = static_cast<TurnNat *>(comp->owner);
        const unsigned i = comp->id - 1;
        if (comp->done)
            return; // a refresh: nothing to report
        if (!err && scode == 0 && relay && sa_isset(relay, SA_ALL) && !self->m_ready) {
            sa_cpy(&self->m_relay[i], relay);
            self->m_relayed[i] = true;
        } else {
            // Refused or failed: the host address stays; release the client so that nothing goes
            // through a relay we do not have.
            self->m_turn[i] = static_cast<turnc *>(mem_deref(self->m_turn[i]));
        }
        self->componentDone(*comp);
    }

    // An allocation still unanswered at the deadline is released here. Each component stands
    // alone: RTP can be relayed while RTCP keeps its host address.
    void gathered() override
    {
        for (unsigned i = 0; i < kComponents; ++i) {
            if (!m_relayed[i]) {
                m_turn[i] = static_cast<turnc *>(mem_deref(m_turn[i]));
                continue;
            }
            if (i == 0)
                sdp_media_set_laddr(m_media, &m_relay[0]);
            else
                sdp_media_set_laddr_rtcp(m_media, &m_relay[1]);
        }
    }

    turnc *m_turn[kComponents] = {};
    udp_helper *m_sendHelpers[kComponents] = {};
    sa m_relay[kComponents]{};
    bool m_relayed[kComponents] = {};
    sa m_peer[kComponents]{};
};

} // namespace

// On any error `out` stays as it was and the half-built object is destroyed, which also releases
// what prepare() had set up. NatKind::None has no implementation and counts as an error, so a
// caller without NAT traversal must not call this.
int MediaNat::create(std::unique_ptr<MediaNat> &out, NatKind kind, const std::string &serverUri, struct rtp_sock *rtp,
    sdp_session *session, sdp_media *media, Handlers handlers)
{
    if (!rtp || !session || !media)
        return EINVAL;
    std::unique_ptr<NatBase> nat;
    switch (kind) {
    case NatKind::Stun:
        nat = std::make_unique<StunNat>();
        break;
    case NatKind::Ice:
        nat = std::make_unique<IceNat>();
        break;
    case NatKind::Turn:
        nat = std::make_unique<TurnNat>();
        break;
    case NatKind::None:
        return EINVAL;
    }
    const int err = nat->init(serverUri, rtp, session, media, std::move(handlers));
    if (err)
        return err;
    nat->m_notify = true;
    out = std::move(nat);
    return 0;
}

} // namespace tarnel::ua
