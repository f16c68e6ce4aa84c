#pragma once

// Helpers for the media encryption and NAT traversal tests: a call side of our own audio that also
// counts its "ready" reports, the offer/answer exchange the call layer performs (with the checks of
// the remote description), a small STUN server on 127.0.0.1 and SRTP helpers for a hand-made peer.

#include "mediatestkit.h"

#include "engine/ua/nat/mnat.h"
#include "engine/ua/srtp/srtp.h"

// re_dbg.h wants these before it is included; the tests print nothing through it.
#ifndef DEBUG_MODULE
#define DEBUG_MODULE "nattest"
#define DEBUG_LEVEL 0
#endif
extern "C" {
#include <re_dbg.h>
}

#include <openssl/rand.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnel::nattest {

using namespace tarnel::mediatest;

// libre's own diagnostics (the engine switches them off when it starts its SIP stack).
inline void quietLibrary()
{
    dbg_init(DBG_EMERG, DBG_NONE);
}

// One side of a call: our audio with the given account parameters.
struct NatSide {
    sdp_session *sdp = nullptr;
    Audio *audio = nullptr;
    Config config;
    int established = 0;
    int readyReports = 0;
    int allocError = 0;

    NatSide(const Config &c, MediaParams params)
        : config(c)
    {
        sa laddr = loopback();
        sdp_session_alloc(&sdp, &laddr);
        params.localAddress = "127.0.0.1";
        AudioHandlers handlers;
        handlers.rtpEstablished = [this] { ++established; };
        handlers.ready = [this] { ++readyReports; };
        allocError = audio_alloc(&audio, &config, params, sdp, handlers);
    }
    ~NatSide()
    {
        if (audio) {
            audio_stop(audio);
            audio_free(audio);
        }
        mem_deref(sdp);
    }
    bool ready() const { return audio_ready(audio); }
    uint32_t tx() const { return stream_metric_get_tx_n_packets(audio_strm(audio)); }
    uint32_t rx() const { return stream_metric_get_rx_n_packets(audio_strm(audio)); }
    std::string offer() const { return sdpText(sdp, true); }
};

inline MediaParams params(
    const std::string &mediaenc, const std::string &medianat = {}, const std::string &stunUri = {})
{
    MediaParams p;
    p.mediaenc = mediaenc;
    p.medianat = medianat;
    p.stunUri = stunUri;
    return p;
}

// The call layer's offer and answer: `a` offers, `b` answers; both check what they received and start.
// Returns the first error, or 0.
inline int negotiate(NatSide &a, NatSide &b)
{
    int err = exchange(a.sdp, b.sdp, true);
    if (!err)
        err = audio_accept_remote(b.audio, true);
    if (!err)
        err = exchange(b.sdp, a.sdp, false);
    if (!err)
        err = audio_accept_remote(a.audio, false);
    if (!err)
        err = audio_update(b.audio);
    if (!err)
        err = audio_update(a.audio);
    return err;
}

inline int decodeText(sdp_session *sess, const std::string &text, bool offer)
{
    mbuf *mb = mbuf_alloc(text.size() + 1);
    mbuf_write_str(mb, text.c_str());
    mb->pos = 0;
    const int err = sdp_decode(sess, mb, offer);
    mem_deref(mb);
    return err;
}

// The text after "prefix" up to the end of its line, for each line that starts with it.
inline std::vector<std::string> sdpLines(const std::string &sdp, const std::string &prefix)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while ((pos = sdp.find(prefix, pos)) != std::string::npos) {
        if (pos == 0 || sdp[pos - 1] == '\n') {
            const size_t end = sdp.find("\r\n", pos);
            out.push_back(sdp.substr(pos + prefix.size(), end - pos - prefix.size()));
        }
        pos += prefix.size();
    }
    return out;
}

// --- A STUN server: answers Binding requests with the address it is told (by default the sender's) ---

struct StunServer {
    udp_sock *sock = nullptr;
    sa local{};
    bool silent = false; // receives but never answers
    bool hold = false; // keeps the requests until release()
    std::map<uint16_t, sa> mapping; // source port -> address to report
    std::map<uint16_t, int> requests; // Binding requests by source port

    struct Held {
        sa src;
        std::vector<uint8_t> bytes;
    };
    std::vector<Held> held;

    StunServer()
    {
        sa laddr = loopback();
        udp_listen(&sock, &laddr, receive, this);
        udp_local_get(sock, &local);
    }
    ~StunServer() { mem_deref(sock); }

    uint16_t port() const { return sa_port(&local); }
    std::string uri() const { return "stun:127.0.0.1:" + std::to_string(port()); }
    int requestsFrom(uint16_t port) const
    {
        const auto it = requests.find(port);
        return it == requests.end() ? 0 : it->second;
    }

    static void receive(const sa *src, mbuf *mb, void *arg)
    {
        auto *self = static_cast<StunServer *>(arg);
        if (self->hold) {
            self->held.push_back({*src, std::vector<uint8_t>(mbuf_buf(mb), mbuf_buf(mb) + mbuf_get_left(mb))});
            return;
        }
        self->answer(src, mb);
    }

    void release()
    {
        hold = false;
        std::vector<Held> list;
        list.swap(held);
        for (Held &h : list) {
            mbuf *mb = mbuf_alloc(h.bytes.size());
            mbuf_write_mem(mb, h.bytes.data(), h.bytes.size());
            mb->pos = 0;
            answer(&h.src, mb);
            mem_deref(mb);
        }
    }

    void answer(const sa *src, mbuf *mb)
    {
        stun_msg *msg = nullptr;
        if (stun_msg_decode(&msg, mb, nullptr) != 0)
            return;
        if (stun_msg_method(msg) == STUN_METHOD_BINDING && stun_msg_class(msg) == STUN_CLASS_REQUEST) {
            ++requests[sa_port(src)];
            if (!silent) {
                sa mapped = *src;
                const auto it = mapping.find(sa_port(src));
                if (it != mapping.end())
                    mapped = it->second;
                stun_reply(IPPROTO_UDP, sock, src, 0, msg, nullptr, 0, false, 1, STUN_ATTR_XOR_MAPPED_ADDR, &mapped);
            }
        }
        mem_deref(msg);
    }
};

// --- SRTP for a hand-made peer ---

inline std::vector<uint8_t> randomKey(size_t n = 30)
{
    std::vector<uint8_t> key(n);
    RAND_bytes(key.data(), int(key.size()));
    return key;
}

inline std::string base64(const std::vector<uint8_t> &bytes)
{
    char out[128];
    size_t len = sizeof(out);
    base64_encode(bytes.data(), bytes.size(), out, &len);
    return std::string(out, len);
}

// The key of our side's crypto line with `tag` in its description.
inline std::optional<tarnel::ua::CryptoLine> cryptoOf(const std::string &sdp, uint32_t tag)
{
    for (const std::string &value : sdpLines(sdp, "a=crypto:")) {
        std::optional<tarnel::ua::CryptoLine> line = tarnel::ua::parseCryptoLine(value);
        if (line && line->tag == tag)
            return line;
    }
    return std::nullopt;
}

// Encrypts or decrypts one packet in place with a context; returns the result code.
inline int srtpApply(struct srtp *ctx, std::vector<uint8_t> &packet, bool encrypt)
{
    mbuf *mb = mbuf_alloc(packet.size() + 32);
    mbuf_write_mem(mb, packet.data(), packet.size());
    mb->pos = 0;
    const int err = encrypt ? srtp_encrypt(ctx, mb) : srtp_decrypt(ctx, mb);
    if (!err)
        packet.assign(mb->buf, mb->buf + mb->end);
    mem_deref(mb);
    return err;
}

} // namespace tarnel::nattest
