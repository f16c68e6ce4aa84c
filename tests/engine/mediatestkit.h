#pragma once

// Helpers for the media tests: a libre loop on the test thread, free RTP ports on 127.0.0.1, a
// "probe" audio driver that plays a tone and records what it is given, a raw RTP peer on a libre
// UDP socket, and a tone detector.

#include "engine/ua/core/config.h"
#include "engine/ua/core/ua.h"
#include "engine/ua/media/audiodevice.h"
#include "engine/ua/media/media.h"
#include "engine/ua/media/pacedthread.h"

#include <re.h>
#include <rem.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tarnel::mediatest {

using namespace tarnel::ua;

// Runs the libre loop on this thread until `done` holds or `timeoutMs` passed; returns `done()`.
struct LoopWait {
    const std::function<bool()> *done;
    uint64_t deadline;
    tmr timer;

    static void tick(void *arg)
    {
        auto *self = static_cast<LoopWait *>(arg);
        if ((*self->done)() || tmr_jiffies() >= self->deadline) {
            re_cancel();
            return;
        }
        tmr_start(&self->timer, 5, tick, self);
    }
};

inline bool runUntil(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    LoopWait wait{&done, tmr_jiffies() + uint64_t(timeoutMs), {}};
    tmr_init(&wait.timer);
    tmr_start(&wait.timer, 5, LoopWait::tick, &wait);
    re_main(nullptr);
    tmr_cancel(&wait.timer);
    return done();
}

inline void runFor(int ms)
{
    runUntil([] { return false; }, ms);
}

// An even UDP port on 127.0.0.1 whose successor is free too (RTP and RTCP).
inline uint16_t freeRtpPort()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        int a = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (bind(a, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0
            || getsockname(a, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
            close(a);
            continue;
        }
        const uint16_t port = ntohs(addr.sin_port);
        if (port % 2 != 0 || port >= 65534) {
            close(a);
            continue;
        }
        int b = socket(AF_INET, SOCK_DGRAM, 0);
        addr.sin_port = htons(uint16_t(port + 1));
        const bool ok = bind(b, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0;
        close(a);
        close(b);
        if (ok)
            return port;
    }
    return 0;
}

// Samples recorded by probe players, by key.
struct Recorder {
    std::mutex lock;
    std::map<std::string, std::vector<int16_t>> data;

    static Recorder &instance()
    {
        static Recorder r;
        return r;
    }
    void append(const std::string &key, const int16_t *s, size_t n)
    {
        std::lock_guard g(lock);
        auto &v = data[key];
        v.insert(v.end(), s, s + n);
    }
    std::vector<int16_t> last(const std::string &key, size_t n)
    {
        std::lock_guard g(lock);
        const auto &v = data[key];
        if (v.size() <= n)
            return v;
        return std::vector<int16_t>(v.end() - long(n), v.end());
    }
    size_t size(const std::string &key)
    {
        std::lock_guard g(lock);
        return data[key].size();
    }
    void clear(const std::string &key)
    {
        std::lock_guard g(lock);
        data[key].clear();
    }
};

// Share of the energy of `s` at `hz` (1 for a pure tone on a whole number of cycles, ~0 for
// silence or another tone).
inline double toneShare(const std::vector<int16_t> &s, double hz, double rate = 8000)
{
    if (s.empty())
        return 0;
    const double coef = 2 * std::cos(2 * M_PI * hz / rate);
    double q1 = 0, q2 = 0, energy = 0;
    for (int16_t x : s) {
        const double q0 = coef * q1 - q2 + x;
        q2 = q1;
        q1 = q0;
        energy += double(x) * x;
    }
    if (energy <= 0)
        return 0;
    const double power = q1 * q1 + q2 * q2 - coef * q1 * q2;
    return power / (energy * double(s.size()) / 2);
}

// Of the last `count` stretches of `n` samples of `s`, the one where the tone at `hz` is clearest: a loaded
// machine may starve a sound server for a moment, which breaks the tone's phase in one stretch with no fault of
// ours, while a wrong rate, channel or route breaks every stretch.
inline std::vector<int16_t> clearestStretch(
    const std::vector<int16_t> &s, size_t n, size_t count, double hz, double rate = 8000)
{
    std::vector<int16_t> best;
    double bestShare = -1;
    for (size_t k = 0; k < count && (k + 1) * n <= s.size(); ++k) {
        const auto end = s.end() - std::ptrdiff_t(k * n);
        std::vector<int16_t> stretch(end - std::ptrdiff_t(n), end);
        const double share = toneShare(stretch, hz, rate);
        if (share > bestShare) {
            bestShare = share;
            best = std::move(stretch);
        }
    }
    return best;
}

inline double rms(const std::vector<int16_t> &s)
{
    if (s.empty())
        return 0;
    double e = 0;
    for (int16_t x : s)
        e += double(x) * x;
    return std::sqrt(e / double(s.size()));
}

inline int16_t toneSample(double hz, uint64_t n, double amplitude = 8000, double rate = 8000)
{
    return int16_t(std::lround(amplitude * std::sin(2 * M_PI * hz * double(n) / rate)));
}

// Test driver "probe". Source device texts: "tone:<hz>", "tone:<hz>/<ms>" (delivered in blocks of
// that many milliseconds, as a sound server with large fragments does), "silence", "fail" (open
// fails), "fail-later" (reports an error after a few frames and goes on with silence). Player device
// texts: "rec:<key>" (records into Recorder), "fail", "fail-later".
class ProbeDriver : public AudioDriver {
public:
    const char *name() const override { return "probe"; }

    int openPlayer(std::unique_ptr<AudioPlayer> &out, const AudioFormat &format, const std::string &device,
        PlayerReadHandler read, DeviceErrorHandler error) override
    {
        if (device == "fail")
            return EIO;
        out = std::make_unique<Player>(format, device, std::move(read), std::move(error));
        return 0;
    }

    int openSource(std::unique_ptr<AudioSource> &out, const AudioFormat &format, const std::string &device,
        SourceWriteHandler write, DeviceErrorHandler error) override
    {
        if (device == "fail")
            return EIO;
        out = std::make_unique<Source>(format, device, std::move(write), std::move(error));
        return 0;
    }

private:
    class Player : public AudioPlayer {
    public:
        Player(const AudioFormat &f, std::string device, PlayerReadHandler read, DeviceErrorHandler error)
            : m_device(std::move(device))
            , m_frame(f.sampleRate * f.ptimeMs / 1000 * f.channels)
            , m_read(std::move(read))
            , m_error(std::move(error))
        {
            m_thread = std::make_unique<PacedThread>(std::chrono::milliseconds(f.ptimeMs), [this] {
                m_read(m_frame.data(), m_frame.size());
                if (m_device.rfind("rec:", 0) == 0)
                    Recorder::instance().append(m_device.substr(4), m_frame.data(), m_frame.size());
                if (m_device == "fail-later" && ++m_ticks == 5)
                    m_error(EIO, "probe player failed");
                return true;
            });
        }
        ~Player() override { m_thread.reset(); }

    private:
        std::string m_device;
        std::vector<int16_t> m_frame;
        PlayerReadHandler m_read;
        DeviceErrorHandler m_error;
        int m_ticks = 0;
        std::unique_ptr<PacedThread> m_thread;
    };

    class Source : public AudioSource {
    public:
        Source(const AudioFormat &f, std::string device, SourceWriteHandler write, DeviceErrorHandler error)
            : m_device(std::move(device))
            , m_frame(f.sampleRate * f.ptimeMs / 1000 * f.channels)
            , m_write(std::move(write))
            , m_error(std::move(error))
        {
            if (m_device.rfind("tone:", 0) == 0) {
                m_hz = std::stod(m_device.substr(5));
                const size_t slash = m_device.find('/');
                if (slash != std::string::npos)
                    m_blockSamples = size_t(std::stoul(m_device.substr(slash + 1))) * f.sampleRate / 1000 * f.channels;
            }
            m_thread = std::make_unique<PacedThread>(std::chrono::milliseconds(f.ptimeMs), [this] {
                for (auto &s : m_frame)
                    s = m_hz > 0 ? toneSample(m_hz, m_n++) : 0;
                m_block.insert(m_block.end(), m_frame.begin(), m_frame.end());
                if (m_block.size() >= m_blockSamples) {
                    m_write(m_block.data(), m_block.size());
                    m_block.clear();
                }
                if (m_device == "fail-later" && ++m_ticks == 5)
                    m_error(EIO, "probe source failed");
                return true;
            });
        }
        ~Source() override { m_thread.reset(); }
        size_t blockSamples() const override { return m_blockSamples; }

    private:
        std::string m_device;
        std::vector<int16_t> m_frame;
        std::vector<int16_t> m_block;
        size_t m_blockSamples = 0;
        SourceWriteHandler m_write;
        DeviceErrorHandler m_error;
        double m_hz = 0;
        uint64_t m_n = 0;
        int m_ticks = 0;
        std::unique_ptr<PacedThread> m_thread;
    };
};

inline Config makeConfig(const std::string &playerDriver, const std::string &playerDevice,
    const std::string &sourceDriver, const std::string &sourceDevice)
{
    Config c;
    c.sipListen = "127.0.0.1:0";
    c.audioPlayer = {playerDriver, playerDevice};
    c.audioSource = {sourceDriver, sourceDevice};
    const uint16_t port = freeRtpPort();
    c.rtpPortMin = port;
    c.rtpPortMax = uint16_t(port + 1);
    return c;
}

inline sa loopback(uint16_t port = 0)
{
    sa a{};
    sa_set_str(&a, "127.0.0.1", port);
    return a;
}

// Encodes `from` as an offer (or answer) and decodes it into `to`.
inline int exchange(sdp_session *from, sdp_session *to, bool offer)
{
    mbuf *mb = nullptr;
    int err = sdp_encode(&mb, from, offer);
    if (!err) {
        mb->pos = 0;
        err = sdp_decode(to, mb, offer);
    }
    mem_deref(mb);
    return err;
}

inline std::string sdpText(sdp_session *sess, bool offer)
{
    mbuf *mb = nullptr;
    std::string text;
    if (sdp_encode(&mb, sess, offer) == 0)
        text.assign(reinterpret_cast<const char *>(mb->buf), mb->end);
    mem_deref(mb);
    return text;
}

// One side of a call made of our own Audio.
struct Side {
    sdp_session *sdp = nullptr;
    Audio *audio = nullptr;
    Config config;
    int established = 0;
    std::vector<std::pair<int, std::string>> errors;
    int allocError = 0;

    Side(const Config &c, MediaParams params = {})
        : config(c)
    {
        sa laddr = loopback();
        sdp_session_alloc(&sdp, &laddr);
        params.localAddress = "127.0.0.1";
        AudioHandlers handlers;
        handlers.rtpEstablished = [this] { ++established; };
        handlers.error = [this](int err, const char *reason) { errors.emplace_back(err, reason ? reason : ""); };
        allocError = audio_alloc(&audio, &config, params, sdp, handlers);
    }
    ~Side()
    {
        if (audio) {
            audio_stop(audio);
            audio_free(audio);
        }
        mem_deref(sdp);
    }
    uint32_t tx() const { return stream_metric_get_tx_n_packets(audio_strm(audio)); }
    uint32_t rx() const { return stream_metric_get_rx_n_packets(audio_strm(audio)); }
};

// Offer from `a`, answer from `b`, then both apply the result.
inline bool connectSides(Side &a, Side &b)
{
    return exchange(a.sdp, b.sdp, true) == 0 && exchange(b.sdp, a.sdp, false) == 0 && audio_update(b.audio) == 0
        && audio_update(a.audio) == 0;
}

struct RtpPacket {
    rtp_header hdr{};
    std::vector<uint8_t> payload;
};

// A peer made of a bare UDP socket: it answers with the formats it is given, records every RTP
// packet it receives and sends whatever bytes a test wants.
struct RawPeer {
    udp_sock *sock = nullptr;
    sa local{};
    sdp_session *sdp = nullptr;
    sdp_media *media = nullptr;
    std::vector<RtpPacket> packets;

    // `formats`: payload type and encoding name pairs, in the answer's order.
    using Formats = std::vector<std::pair<std::string, std::string>>;
    Formats formats;
    std::string direction = "sendrecv";

    explicit RawPeer(const Formats &answerFormats)
        : formats(answerFormats)
    {
        sa laddr = loopback();
        udp_listen(&sock, &laddr, receive, this);
        udp_local_get(sock, &local);
        sdp_session_alloc(&sdp, &local);
        sdp_media_add(&media, sdp, sdp_media_audio, sa_port(&local), sdp_proto_rtpavp);
        for (const auto &[pt, name] : formats)
            sdp_format_add(nullptr, media, false, pt.c_str(), name.c_str(), 8000, 1, nullptr, nullptr, nullptr, false,
                name == telev_rtpfmt ? "0-15" : nullptr);
    }
    // Where our audio receives, as learnt from its offer.
    sa remote() const
    {
        sa addr{};
        sa_cpy(&addr, sdp_media_raddr(media));
        return addr;
    }

    std::string answerText() const
    {
        char port[16];
        std::snprintf(port, sizeof(port), "%u", unsigned(sa_port(&local)));
        std::string m = std::string("m=audio ") + port + " RTP/AVP";
        std::string attrs;
        for (const auto &[pt, name] : formats) {
            m += " " + pt;
            attrs += "a=rtpmap:" + pt + " " + name + "/8000\r\n";
            if (name == telev_rtpfmt)
                attrs += "a=fmtp:" + pt + " 0-15\r\n";
        }
        return "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n" + m + "\r\n" + attrs
            + "a=" + direction + "\r\n";
    }

    ~RawPeer()
    {
        mem_deref(sdp);
        mem_deref(sock);
    }

    static void receive(const sa *, mbuf *mb, void *arg)
    {
        auto *self = static_cast<RawPeer *>(arg);
        RtpPacket p;
        if (rtp_hdr_decode(&p.hdr, mb) != 0)
            return;
        p.payload.assign(mbuf_buf(mb), mbuf_buf(mb) + mbuf_get_left(mb));
        self->packets.push_back(std::move(p));
    }

    void sendBytes(const sa &to, const std::vector<uint8_t> &bytes)
    {
        mbuf *mb = mbuf_alloc(bytes.size() + 1);
        mbuf_write_mem(mb, bytes.data(), bytes.size());
        mb->pos = 0;
        udp_send(sock, &to, mb);
        mem_deref(mb);
    }

    static std::vector<uint8_t> rtpBytes(
        uint8_t pt, uint16_t seq, uint32_t ts, uint32_t ssrc, const std::vector<uint8_t> &payload, bool marker = false)
    {
        std::vector<uint8_t> b = {0x80, uint8_t((marker ? 0x80 : 0) | (pt & 0x7f)), uint8_t(seq >> 8), uint8_t(seq),
            uint8_t(ts >> 24), uint8_t(ts >> 16), uint8_t(ts >> 8), uint8_t(ts), uint8_t(ssrc >> 24),
            uint8_t(ssrc >> 16), uint8_t(ssrc >> 8), uint8_t(ssrc)};
        for (uint8_t x : payload)
            b.push_back(x);
        return b;
    }
};

// Offer from our audio to the raw peer; the peer answers with its formats in its own order
// (written by hand: libre would follow the offer's order).
inline bool connectSides(Side &a, RawPeer &peer)
{
    if (exchange(a.sdp, peer.sdp, true) != 0)
        return false;
    const std::string answer = peer.answerText();
    mbuf *mb = mbuf_alloc(answer.size());
    mbuf_write_str(mb, answer.c_str());
    mb->pos = 0;
    const int err = sdp_decode(a.sdp, mb, false);
    mem_deref(mb);
    return err == 0 && audio_update(a.audio) == 0;
}

// 160 µ-law bytes of a tone, continuing from sample `n`.
inline std::vector<uint8_t> ulawTone(double hz, uint64_t n)
{
    std::vector<uint8_t> out(160);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = g711_pcm2ulaw(toneSample(hz, n + i));
    return out;
}

} // namespace tarnel::mediatest
