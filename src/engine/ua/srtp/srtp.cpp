// SDES-keyed SRTP for one call (see srtp.h).

#include "engine/ua/srtp/srtp.h"

#include <re.h>

#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tarnel::ua {

namespace {

// Suites are passed around as pointers into this table and compared by address, so each entry must
// stay unique and in place. The first kOfferedSuites entries make up the offer; the others are
// used only when a peer's offer names them. The last column counts master key plus salt: 16 + 14 =
// 30 bytes, or 32 + 14 = 46.
constexpr CryptoSuiteInfo kSuites[] = {
    {"AES_CM_128_HMAC_SHA1_80", SRTP_AES_CM_128_HMAC_SHA1_80, 30},
    {"AES_CM_128_HMAC_SHA1_32", SRTP_AES_CM_128_HMAC_SHA1_32, 30},
    {"AES_256_CM_HMAC_SHA1_80", SRTP_AES_256_CM_HMAC_SHA1_80, 46},
    {"AES_256_CM_HMAC_SHA1_32", SRTP_AES_256_CM_HMAC_SHA1_32, 46},
};
// What we offer, in order of preference.
constexpr size_t kOfferedSuites = 2;

const CryptoSuiteInfo *suiteByName(std::string_view name)
{
    for (const CryptoSuiteInfo &s : kSuites) {
        if (name == s.name)
            return &s;
    }
    return nullptr;
}

// The bytes are overwritten before clear(), which only resets the size and would leave key
// material in the heap. explicit_bzero is used because the compiler may not drop it as a dead
// store.
void wipe(std::vector<uint8_t> &bytes)
{
    if (!bytes.empty())
        explicit_bzero(bytes.data(), bytes.size());
    bytes.clear();
}

int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Strict base64: whole groups of four, padding only at the end.
bool base64Decode(std::string_view text, std::vector<uint8_t> &out)
{
    out.clear();
    if (text.empty() || text.size() % 4 != 0)
        return false;
    size_t padding = 0;
    while (padding < 2 && text[text.size() - 1 - padding] == '=')
        ++padding;
    // Room for the whole result up front keeps push_back from reallocating, which would leave
    // unwiped pieces of a key in freed memory.
    out.reserve(text.size() / 4 * 3);
    uint32_t group = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Padding counts as zero bits, so the last group is still written as three bytes and the
        // surplus is cut off after the loop. A '=' anywhere else gets -1 from base64Value and
        // fails the whole text.
        const bool pad = i >= text.size() - padding;
        const int v = pad ? 0 : base64Value(text[i]);
        if (v < 0) {
            wipe(out);
            return false;
        }
        group = (group << 6) | uint32_t(v);
        if (i % 4 == 3) {
            out.push_back(uint8_t(group >> 16));
            out.push_back(uint8_t(group >> 8));
            out.push_back(uint8_t(group));
            group = 0;
        }
    }
    // A 46-byte key arrives as 64 characters ending in "==": 16 groups give 48 bytes, less 2 for
    // the padding.
    out.resize(out.size() - padding);
    return true;
}

std::string base64Encode(const std::vector<uint8_t> &bytes)
{
    // The slack covers the rounding up to whole groups: 46 bytes need 64 characters, while 46 * 4
    // / 3 gives only 61. The encoder reports the real length in len.
    std::string out(bytes.size() * 4 / 3 + 8, '\0');
    size_t len = out.size();
    if (base64_encode(bytes.data(), bytes.size(), out.data(), &len) != 0)
        return {};
    out.resize(len);
    return out;
}

bool allDigits(std::string_view text, size_t maxLen)
{
    return !text.empty() && text.size() <= maxLen
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "2^31" or "1048576".
bool validLifetime(std::string_view text)
{
    // A bare "2^" is too short for this branch and then fails below, because '^' is not a digit.
    if (text.size() > 2 && text[0] == '2' && text[1] == '^')
        return allDigits(text.substr(2), 2);
    return allDigits(text, 20);
}

// Reads the second byte, so callers check the length first. In RTP that byte is the marker bit and
// payload type: type 96 gives 96 or 224, both outside the range, but types 64 to 95 with the
// marker set would be taken for RTCP.
bool isRtcp(const uint8_t *p)
{
    return p[1] >= 192 && p[1] <= 223; // RTCP packet types (RFC 5761)
}

struct AttrList {
    std::vector<std::string> values;
};

bool collectAttr(const char *name, const char *value, void *arg)
{
    (void)name;
    static_cast<AttrList *>(arg)->values.emplace_back(value ? value : "");
    return false; // go on
}

} // namespace

// Copies are allowed, and each one wipes its own bytes when it goes.
CryptoLine::~CryptoLine()
{
    wipe(keySalt);
}

SdesSrtp::LocalKey::~LocalKey()
{
    wipe(keySalt);
}

std::optional<CryptoLine> parseCryptoLine(std::string_view value)
{
    // Tokens separated by blanks: tag, suite, key parameters, and nothing else (session parameters
    // change the packet format in ways we do not follow).
    std::vector<std::string_view> tokens;
    size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t'))
            ++i;
        const size_t start = i;
        while (i < value.size() && value[i] != ' ' && value[i] != '\t')
            ++i;
        if (i > start)
            tokens.push_back(value.substr(start, i - start));
    }
    // Nine digits at most keep the tag within 32 bits, so std::stoul cannot throw and the cast
    // loses nothing.
    if (tokens.size() != 3 || !allDigits(tokens[0], 9))
        return std::nullopt;

    CryptoLine line;
    line.tag = uint32_t(std::stoul(std::string(tokens[0])));
    line.suite = suiteByName(tokens[1]);
    if (!line.suite)
        return std::nullopt;

    std::string_view keyParams = tokens[2];
    constexpr std::string_view kInline = "inline:";
    if (keyParams.substr(0, kInline.size()) != kInline || keyParams.find(';') != std::string_view::npos)
        return std::nullopt; // another key method, or several keys
    keyParams.remove_prefix(kInline.size());

    const size_t bar = keyParams.find('|');
    // Without a bar the count is npos, and substr takes everything that is left.
    const std::string_view key = keyParams.substr(0, bar);
    if (bar != std::string_view::npos) {
        const std::string_view rest = keyParams.substr(bar + 1);
        // One optional lifetime; a master key identifier ("value:length") is not supported.
        if (rest.find('|') != std::string_view::npos || rest.find(':') != std::string_view::npos
            || !validLifetime(rest))
            return std::nullopt;
    }
    // The decoded length must match the suite exactly, since key and salt are handed on as one
    // block.
    if (!base64Decode(key, line.keySalt) || line.keySalt.size() != line.suite->keySaltLen)
        return std::nullopt;
    return line;
}

int SdesSrtp::create(std::unique_ptr<SdesSrtp> &out, struct rtp_sock *rtp, sdp_media *media)
{
    if (!rtp || !media)
        return EINVAL;
    std::unique_ptr<SdesSrtp> s(new SdesSrtp);
    s->m_media = media;
    // Pointers to the keys stay valid while localKeyFor adds more, because m_local holds each key
    // in its own allocation.
    std::vector<const LocalKey *> offer;
    for (size_t n = 0; n < kOfferedSuites; ++n) {
        const LocalKey &key = s->localKeyFor(&kSuites[n]);
        if (key.keySalt.empty())
            return ENOMEM;
        offer.push_back(&key);
    }
    int err = s->setLocalLines(offer);
    // The helpers keep a raw pointer to this object, so it must outlive them. On any error the
    // unique_ptr destroys it, which releases whatever was registered, and out stays untouched.
    if (!err)
        err = udp_register_helper(
            &s->m_rtpHelper, static_cast<udp_sock *>(rtp_sock(rtp)), kLayerSrtp, sendHandler, recvHandler, s.get());
    if (!err && rtcp_sock(rtp))
        err = udp_register_helper(
            &s->m_rtcpHelper, static_cast<udp_sock *>(rtcp_sock(rtp)), kLayerSrtp, sendHandler, recvHandler, s.get());
    if (err)
        return err;
    out = std::move(s);
    return 0;
}

SdesSrtp::~SdesSrtp()
{
    // The helpers go first, so that no packet can reach a handler once the contexts and keys are
    // released.
    mem_deref(m_rtpHelper);
    mem_deref(m_rtcpHelper);
    mem_deref(m_tx);
    mem_deref(m_rx);
    wipe(m_txKey);
    wipe(m_rxKey);
}

// Returns the same key for a suite throughout the call, making it on first use. Tags count from 1,
// so the offer gets 1 and 2 and a suite added later gets 3. When no random bytes can be had,
// keySalt comes back empty, and callers must check for that.
const SdesSrtp::LocalKey &SdesSrtp::localKeyFor(const CryptoSuiteInfo *suite)
{
    for (const auto &k : m_local) {
        if (k->suite == suite)
            return *k;
    }
    auto key = std::make_unique<LocalKey>();
    key->suite = suite;
    key->tag = uint32_t(m_local.size() + 1);
    key->keySalt.resize(suite->keySaltLen);
    if (RAND_bytes(key->keySalt.data(), int(key->keySalt.size())) != 1)
        wipe(key->keySalt);
    m_local.push_back(std::move(key));
    return *m_local.back();
}

int SdesSrtp::setLocalLines(const std::vector<const LocalKey *> &keys)
{
    // Lines of an earlier description must go first, because the new ones are added without
    // replacing: with replacement, the second offered suite would overwrite the first.
    sdp_media_del_lattr(m_media, "crypto");
    m_lines.clear();
    for (const LocalKey *k : keys) {
        // Stored as a copy, since acceptOffer passes a local object. acceptAnswer later looks up
        // the peer's choice here.
        m_lines.push_back(*k);
        std::string b64 = base64Encode(k->keySalt);
        const int err = b64.empty()
            ? ENOMEM
            : sdp_media_set_lattr(m_media, false, "crypto", "%u %s inline:%s", k->tag, k->suite->name, b64.c_str());
        explicit_bzero(b64.data(), b64.size());
        if (err)
            return err;
    }
    return 0;
}

std::vector<CryptoLine> SdesSrtp::remoteLines() const
{
    AttrList attrs;
    sdp_media_rattr_apply(m_media, "crypto", collectAttr, &attrs);
    std::vector<CryptoLine> lines;
    for (std::string &value : attrs.values) {
        // Lines that do not parse are skipped, so one unknown suite does not spoil the others. The
        // peer's order is kept.
        if (std::optional<CryptoLine> line = parseCryptoLine(value))
            lines.push_back(*line);
        explicit_bzero(value.data(), value.size());
    }
    return lines;
}

int SdesSrtp::acceptOffer()
{
    const std::vector<CryptoLine> lines = remoteLines();
    if (lines.empty())
        return EPROTO;
    // The first usable line wins, which leaves the preference to the peer.
    const CryptoLine &remote = lines.front();
    const LocalKey &ours = localKeyFor(remote.suite);
    if (ours.keySalt.empty())
        return ENOMEM;
    // The answer carries the offer's tag and suite with our own key.
    LocalKey answer;
    answer.suite = remote.suite;
    // The tag is the peer's, not ours: an offer of tag 5 with AES_256_CM_HMAC_SHA1_80 is answered
    // with 5, even though our key for that suite was numbered 3.
    answer.tag = remote.tag;
    answer.keySalt = ours.keySalt;
    // The contexts come first, so a failure here leaves our previous crypto lines in the
    // description.
    int err = start(remote.suite, ours.keySalt, remote);
    if (!err)
        err = setLocalLines({&answer});
    return err;
}

int SdesSrtp::acceptAnswer()
{
    // One line with a tag and suite of our last description; its key is the peer's for its packets.
    const std::vector<CryptoLine> lines = remoteLines();
    for (const CryptoLine &remote : lines) {
        for (const LocalKey &line : m_lines) {
            // Both must match. After the initial offer, an answer with tag 2 and
            // AES_CM_128_HMAC_SHA1_32 selects our second key for sending.
            if (line.suite == remote.suite && line.tag == remote.tag)
                return start(remote.suite, line.keySalt, remote);
        }
    }
    return EPROTO;
}

// Sets up each direction on its own: txKey is ours and protects what we send, the key in remote is
// the peer's and opens what we receive.
int SdesSrtp::start(const CryptoSuiteInfo *suite, const std::vector<uint8_t> &txKey, const CryptoLine &remote)
{
    // An unchanged suite and key keep the running context. A new one would lose its packet
    // counters and replay state in the middle of the stream.
    if (!m_tx || m_txSuite != suite || m_txKey != txKey) {
        struct srtp *tx = nullptr;
        const int err = srtp_alloc(&tx, srtp_suite(suite->suite), txKey.data(), txKey.size(), 0);
        if (err)
            return err;
        // The old context is released only once the new one exists, so a failed allocation leaves
        // this direction as it was.
        mem_deref(m_tx);
        m_tx = tx;
        m_txSuite = suite;
        const std::vector<uint8_t> copy = txKey; // txKey may be m_txKey itself
        wipe(m_txKey);
        m_txKey = copy;
    }
    if (!m_rx || m_rxSuite != remote.suite->suite || m_rxKey != remote.keySalt) {
        struct srtp *rx = nullptr;
        const int err
            = srtp_alloc(&rx, srtp_suite(remote.suite->suite), remote.keySalt.data(), remote.keySalt.size(), 0);
        if (err)
            return err;
        mem_deref(m_rx);
        m_rx = rx;
        m_rxSuite = remote.suite->suite;
        wipe(m_rxKey);
        m_rxKey = remote.keySalt;
    }
    return 0;
}

// Returning true ends the packet's way here, with *err as the result for the sender; false lets it
// go on to the layers below.
bool SdesSrtp::sendHandler(int *err, ::sa *dst, ::mbuf *mb, void *arg)
{
    (void)dst;
    auto *self = static_cast<SdesSrtp *>(arg);
    const size_t len = mbuf_get_left(mb);
    const uint8_t *p = mbuf_buf(mb);
    if (len < 1 || (p[0] & 0xc0) != 0x80)
        return false; // STUN and TURN messages of the layers below
    // The length check also covers the read of the second byte in isRtcp; 8 bytes are an RTCP
    // header with its SSRC.
    if (!self->m_tx || len < 8) {
        *err = EPERM; // never in clear
        return true;
    }
    const size_t start = mb->pos;
    const int e = isRtcp(p) ? srtcp_encrypt(self->m_tx, mb) : srtp_encrypt(self->m_tx, mb);
    // Encryption works in place and moves the position, so it is put back for the lower layers to
    // send the packet from its first byte.
    mb->pos = start;
    if (e) {
        *err = e;
        return true;
    }
    return false;
}

// True swallows the packet; false hands the buffer, now decrypted, up to the RTP or RTCP code.
// Until start has set m_rx, everything is dropped.
bool SdesSrtp::recvHandler(::sa *src, ::mbuf *mb, void *arg)
{
    (void)src;
    auto *self = static_cast<SdesSrtp *>(arg);
    const size_t len = mbuf_get_left(mb);
    const uint8_t *p = mbuf_buf(mb);
    // Whatever does not authenticate goes no further: plain RTP, forged or replayed packets.
    if (!self->m_rx || len < 12 || (p[0] & 0xc0) != 0x80)
        return true;
    const size_t start = mb->pos;
    const int e = isRtcp(p) ? srtcp_decrypt(self->m_rx, mb) : srtp_decrypt(self->m_rx, mb);
    // The reader above must find the packet at its header, not where decryption stopped.
    mb->pos = start;
    return e != 0;
}

} // namespace tarnel::ua
