#pragma once

// Media NAT traversal of one call, as the account's "medianat" asks:
//  - "stun": the RTP and RTCP sockets learn their server-reflexive (public) addresses from the STUN
//    server; those go into the description, and Binding requests keep the NAT bindings open;
//  - "ice": full ICE (libre's ICE engine) with host and server-reflexive candidates; the
//    connectivity checks pick the address media goes to;
//  - "turn": a relayed address allocated on the TURN server (libre's TURN client) stands in the
//    description, and media to and from the peer travels through the relay.
// Finding the addresses takes a round trip to the server: until ready() the description carries the
// host addresses only, and the call layer waits before it sends an offer or an answer. A server that
// does not answer in time leaves the host addresses in place: the call goes on as it would without NAT
// traversal. Engine thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct rtp_sock;
struct sa;
struct sdp_media;
struct sdp_session;

namespace tarnel::ua {

enum class NatKind { None, Stun, Ice, Turn };

// "", "stun", "ice" or "turn"; false for anything else.
bool parseNatKind(const std::string &text, NatKind &out);

// A "stun:", "stuns:", "turn:" or "turns:" URI: host (a name, an IPv4 address or a bracketed IPv6
// address), optional port, and for TURN an optional "?transport=udp".
struct NatServer {
    std::string host;
    uint16_t port = 0; // the scheme's default when the URI names none
    bool turn = false;
    bool secure = false; // stuns/turns: over TLS, which media over UDP cannot use
};
bool parseNatServer(const std::string &uri, NatServer &out);

// Timings; tests shorten them.
struct NatTimings {
    uint32_t gatherTimeoutMs = 2000; // how long a call waits for the server's answers
    uint32_t keepaliveSeconds = 15; // STUN Binding keep-alive interval ("stun")
};
NatTimings &natTimings();

class MediaNat {
public:
    struct Handlers {
        std::function<void()> ready; // gathering ended (only when create() left it pending)
        std::function<void()> updated; // ICE picked or changed the remote address media goes to
    };

    // Starts gathering for the sockets of `rtp` whose local description is `media`.
    static int create(std::unique_ptr<MediaNat> &out, NatKind kind, const std::string &serverUri, struct rtp_sock *rtp,
        sdp_session *session, sdp_media *media, Handlers handlers);
    virtual ~MediaNat() = default;

    bool ready() const { return m_ready; }
    // A remote description was decoded; `offer`: it was the peer's offer (we answer).
    virtual int remoteDescription(bool offer) = 0;
    // After each completed offer and answer: starts what needs both descriptions (ICE checks, TURN
    // permissions).
    virtual void start() = 0;
    // Where media goes when NAT traversal knows better than the description (ICE's selected pair).
    virtual bool remoteAddress(unsigned component, sa *out) const;

protected:
    MediaNat() = default;

    Handlers m_handlers;
    bool m_ready = false;
    bool m_notify = false; // create() has returned: readiness is reported through the handler
};

} // namespace tarnel::ua
