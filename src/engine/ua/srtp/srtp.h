#pragma once

// Media encryption of one call: SRTP and SRTCP keyed by SDES ("a=crypto" lines, RFC 4568), on top of
// the call's RTP and RTCP sockets. Every packet that leaves through those sockets is encrypted, and
// every packet that arrives must authenticate, or it is dropped: on a line where SRTP is mandatory
// nothing travels in clear. Engine thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct mbuf;
struct rtp_sock;
struct sa;
struct sdp_media;
struct srtp;
struct udp_helper;

namespace tarnel::ua {

// UDP helper layers on the media sockets. Sending runs the highest layer first, receiving the lowest:
// encryption sits above ICE, TURN and STUN, so that what they carry is already protected and what they
// hand up is SRTP again.
constexpr int kLayerSrtp = 20;
constexpr int kLayerIce = -10;
constexpr int kLayerTurn = -20;
constexpr int kLayerStun = -30;

struct CryptoSuiteInfo {
    const char *name; // as written in "a=crypto"
    int suite; // libre's srtp_suite
    size_t keySaltLen; // master key and salt, in bytes
};

// One "a=crypto" line: "<tag> <suite> inline:<base64 key and salt>[|lifetime]".
struct CryptoLine {
    uint32_t tag = 0;
    const CryptoSuiteInfo *suite = nullptr;
    std::vector<uint8_t> keySalt;

    CryptoLine() = default;
    CryptoLine(const CryptoLine &) = default;
    CryptoLine &operator=(const CryptoLine &) = default;
    ~CryptoLine();
};

// Parses the value of an "a=crypto" attribute (what follows "crypto:"). Nothing for a garbled line and
// for what this build does not do: an unknown suite, a key of the wrong length, several keys, a
// master key identifier, session parameters.
std::optional<CryptoLine> parseCryptoLine(std::string_view value);

class SdesSrtp {
public:
    // Registers the encryption on the RTP and RTCP sockets of `rtp` and offers its keys in `media`.
    static int create(std::unique_ptr<SdesSrtp> &out, struct rtp_sock *rtp, sdp_media *media);
    ~SdesSrtp();
    SdesSrtp(const SdesSrtp &) = delete;
    SdesSrtp &operator=(const SdesSrtp &) = delete;

    // The peer's offer was decoded into `media`: picks the first of its crypto lines we can use,
    // answers it with our key and starts both directions. EPROTO when no line is usable.
    int acceptOffer();
    // The peer's answer to our offer: one crypto line with a tag and suite we offered. EPROTO otherwise.
    int acceptAnswer();
    // Both directions have their keys.
    bool active() const { return m_tx && m_rx; }

private:
    struct LocalKey {
        const CryptoSuiteInfo *suite = nullptr;
        uint32_t tag = 0;
        std::vector<uint8_t> keySalt;
        ~LocalKey();
    };

    SdesSrtp() = default;
    const LocalKey &localKeyFor(const CryptoSuiteInfo *suite);
    int start(const CryptoSuiteInfo *suite, const std::vector<uint8_t> &txKey, const CryptoLine &remote);
    std::vector<CryptoLine> remoteLines() const;
    int setLocalLines(const std::vector<const LocalKey *> &keys);

    static bool sendHandler(int *err, ::sa *dst, ::mbuf *mb, void *arg);
    static bool recvHandler(::sa *src, ::mbuf *mb, void *arg);

    sdp_media *m_media = nullptr;
    std::vector<std::unique_ptr<LocalKey>> m_local; // our keys, one per suite, in offer order
    std::vector<LocalKey> m_lines; // the crypto lines of our last description
    struct srtp *m_tx = nullptr;
    struct srtp *m_rx = nullptr;
    const CryptoSuiteInfo *m_txSuite = nullptr;
    std::vector<uint8_t> m_txKey;
    std::vector<uint8_t> m_rxKey;
    int m_rxSuite = -1;
    udp_helper *m_rtpHelper = nullptr;
    udp_helper *m_rtcpHelper = nullptr;
};

} // namespace tarnel::ua
