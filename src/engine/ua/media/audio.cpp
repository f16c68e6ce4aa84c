// One call's audio: SDP media, RTP/RTCP socket, G.711, jitter buffer, telephone events and devices.
//
// Threads: everything libre runs on the engine thread (SDP, RTP socket, telephone events, the
// sending timer). The audio devices run on their own threads and meet the engine thread only in
// two places: the capture FIFO (source thread writes, sending timer reads) and the jitter buffer
// (engine thread puts decoded frames, player thread takes them), both under their own locks.
// Device errors and the first received packet are reported on the engine thread by the sending
// timer, outside any libre socket handler.
//
// Opening the devices means talking to the sound server (a few ms, up to its time-out when it does
// not answer): it runs on a thread of its own, so that neither the answer nor "established" waits
// for it. The sending timer starts at once and sends silence until the capture delivers; stopping
// waits for the opening to end before it closes what was opened.

#include "engine/ua/core/config.h"
#include "engine/ua/core/ua.h"
#include "engine/ua/drivers/audiodrivers.h"
#include "engine/ua/media/audiodevice.h"
#include "engine/ua/media/g711.h"
#include "engine/ua/media/media.h"
#include "engine/ua/media/rtpsource.h"
#include "engine/ua/media/samplefifo.h"
#include "engine/ua/nat/mnat.h"
#include "engine/ua/srtp/srtp.h"

#include <re.h>
#include <rem.h>

#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <strings.h>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tarnel::ua {

struct Stream {
    uint32_t txPackets = 0; // RTP packets sent (audio and telephone events)
    uint32_t rxPackets = 0; // RTP packets received and accepted
    // Captured frames lost because the capture buffer was full, and frames sent as silence because
    // the capture had not delivered in time (outside mute and hold, once it had begun to deliver).
    uint32_t txDropped = 0;
    uint32_t txConcealed = 0;
};

namespace {

constexpr uint32_t kSampleRate = 8000;
constexpr uint32_t kPtimeMs = 20;
constexpr size_t kFrameSamples = kSampleRate * kPtimeMs / 1000;
constexpr size_t kMaxPayload = 1600; // 200 ms of G.711: anything larger is not a voice packet
constexpr unsigned kMaxCatchUp = 10; // frames sent at once after the loop was held up
// The capture buffer holds at least this much, and up to two of the source's blocks (a sound server
// hands over a fragment at a time) plus this much, within the bound.
constexpr size_t kCaptureMarginSamples = kSampleRate * 300 / 1000;
constexpr size_t kCaptureBoundSamples = kSampleRate * 5;
constexpr const char *kTelevPt = "101";

struct CodecInfo {
    const char *name;
    const char *pt; // static payload type
    g711::Law law;
};

constexpr CodecInfo kCodecs[] = {{"PCMU", "0", g711::Law::Mu}, {"PCMA", "8", g711::Law::A}};

const CodecInfo *codecByName(const char *name, size_t len)
{
    for (const CodecInfo &c : kCodecs) {
        if (len == std::strlen(c.name) && strncasecmp(name, c.name, len) == 0)
            return &c;
    }
    return nullptr;
}

// "PCMU/8000/1,PCMA/8000/1": the supported entries in the order given. An empty text means all.
std::vector<const CodecInfo *> parseCodecs(const std::string &text)
{
    std::vector<const CodecInfo *> out;
    if (text.empty()) {
        for (const CodecInfo &c : kCodecs)
            out.push_back(&c);
        return out;
    }
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = text.substr(start, end - start);
        const size_t slash = item.find('/');
        const std::string name = item.substr(0, slash);
        bool ok = true;
        if (slash != std::string::npos) {
            const std::string rest = item.substr(slash + 1);
            ok = rest == "8000" || rest == "8000/1";
        }
        const CodecInfo *codec = ok ? codecByName(name.c_str(), name.size()) : nullptr;
        if (codec && std::find(out.begin(), out.end(), codec) == out.end())
            out.push_back(codec);
        start = end + 1;
    }
    return out;
}

int resolveLocalAddress(const MediaParams &params, const Config &config, sa *out)
{
    if (!params.localAddress.empty()) {
        std::string addr = params.localAddress;
        if (addr.size() > 2 && addr.front() == '[' && addr.back() == ']')
            addr = addr.substr(1, addr.size() - 2);
        return sa_set_str(out, addr.c_str(), 0);
    }
    if (!config.sipListen.empty() && sa_decode(out, config.sipListen.c_str(), config.sipListen.size()) == 0) {
        sa_set_port(out, 0);
        return 0;
    }
    return sa_set_str(out, "0.0.0.0", 0);
}

// The codec of one of the peer's formats: the one its a=rtpmap names (at our rate), or, for the
// static payload types, which many phones list without an a=rtpmap line, their standard encoding.
const CodecInfo *remoteCodec(const sdp_format *fmt)
{
    if (!fmt->sup || fmt->pt < 0 || fmt->pt > 127)
        return nullptr;
    if (fmt->name)
        return fmt->srate == kSampleRate ? codecByName(fmt->name, std::strlen(fmt->name)) : nullptr;
    for (const CodecInfo &c : kCodecs) {
        if (fmt->id && std::strcmp(fmt->id, c.pt) == 0)
            return &c;
    }
    return nullptr;
}

// The first format of the peer's list that we can send, or none.
const sdp_format *sendableFormat(const sdp_media *media, const CodecInfo **codec)
{
    for (le *e = list_head(sdp_media_format_lst(media, false)); e; e = e->next) {
        const sdp_format *fmt = static_cast<const sdp_format *>(e->data);
        if (const CodecInfo *c = remoteCodec(fmt)) {
            if (codec)
                *codec = c;
            return fmt;
        }
    }
    return nullptr;
}

} // namespace

struct Audio {
    Config config;
    MediaParams params;
    AudioHandlers handlers;
    std::shared_ptr<int> life = std::make_shared<int>(0); // expires when the audio is freed

    sdp_media *media = nullptr; // one reference of ours; the session holds its own
    struct rtp_sock *rtp = nullptr; // "struct": libre has a function of the same name
    telev *tel = nullptr;
    mbuf *txBuf = nullptr;
    tmr txTimer{};
    Stream stream;
    std::string cname;

    // Engine thread only.
    bool started = false;
    bool stopped = false;
    bool sending = false;
    bool receiving = false;
    bool twoWay = false; // the negotiated direction is sendrecv: the call is held neither here nor there
    uint64_t lastHeard = 0; // when RTP or RTCP last came in, or the peer began to be expected to send
    std::optional<g711::Law> txLaw;
    int txPt = -1;
    int txTelevPt = -1;
    int rxMuPt = -1;
    int rxAPt = -1;
    int rxTelevPt = -1;
    sa raddr{};
    uint32_t txTs = 0;
    uint32_t televTs = 0;
    bool txMarker = true;
    uint64_t nextDue = 0;
    bool rtpEstablished = false;
    bool establishedPending = false;
    char currentKey = 0;
    RtpSourceFilter rxFilter;

    std::atomic<bool> muted{false};
    bool held = false; // our side holds the call: what we send is silence (engine thread)
    SampleFifo capture{kCaptureMarginSamples, kFrameSamples * 2};
    bool captureStarted = false; // the source has delivered (engine thread)

    // The jitter buffer and the frame being played; the mem references inside are counted without
    // atomics, so every put, get and release happens under this lock.
    std::mutex rxLock;
    jbuf *jb = nullptr;
    std::vector<int16_t> pending;
    size_t pendingPos = 0;

    std::mutex errorLock;
    std::vector<std::pair<int, std::string>> errors;

    // Written by the opening thread until it is joined (joinDevices), then by the engine thread only.
    std::unique_ptr<AudioPlayer> player;
    std::unique_ptr<AudioSource> source;
    std::thread opener;

    // Encryption and NAT traversal sit on the RTP socket's helpers: they go before its UDP sockets
    // (but after the RTP session, see ~Audio).
    std::unique_ptr<SdesSrtp> srtp;
    std::unique_ptr<MediaNat> nat;

    ~Audio()
    {
        tmr_cancel(&txTimer);
        joinOpener();
        player.reset();
        source.reset();
        // libre's RTCP session sends its BYE when the RTP socket goes: the UDP sockets, with the
        // encryption and NAT traversal on them, must outlive it, or the BYE leaves in clear.
        void *rtpUdp = mem_ref(rtp ? rtp_sock(rtp) : nullptr);
        void *rtcpUdp = mem_ref(rtp ? rtcp_sock(rtp) : nullptr);
        rtp = static_cast<struct rtp_sock *>(mem_deref(rtp));
        nat.reset();
        srtp.reset();
        mem_deref(rtpUdp);
        mem_deref(rtcpUdp);
        mem_deref(tel);
        mem_deref(txBuf);
        {
            std::lock_guard guard(rxLock);
            mem_deref(jb);
        }
        mem_deref(media);
    }

    void joinOpener()
    {
        if (opener.joinable())
            opener.join();
    }

    void queueError(int err, const char *reason)
    {
        std::lock_guard guard(errorLock);
        if (errors.size() < 16) // a device repeating its failure must not grow memory
            errors.emplace_back(err, reason ? reason : "");
    }

    void flushReceived()
    {
        std::lock_guard guard(rxLock);
        jbuf_flush(jb);
        pending.clear();
        pendingPos = 0;
    }

    // Player thread: the next `count` samples to play, silence where nothing arrived.
    void playerRead(int16_t *out, size_t count)
    {
        size_t done = 0;
        {
            std::lock_guard guard(rxLock);
            while (done < count) {
                if (pendingPos < pending.size()) {
                    const size_t n = std::min(count - done, pending.size() - pendingPos);
                    std::memcpy(out + done, pending.data() + pendingPos, n * sizeof(int16_t));
                    pendingPos += n;
                    done += n;
                    continue;
                }
                pending.clear();
                pendingPos = 0;
                rtp_header hdr{};
                void *mem = nullptr;
                jbuf_get(jb, &hdr, &mem); // a frame comes with 0 and with EAGAIN (after a loss)
                if (!mem)
                    break;
                const mbuf *frame = static_cast<const mbuf *>(mem);
                pending.resize(frame->end / sizeof(int16_t));
                std::memcpy(pending.data(), frame->buf, pending.size() * sizeof(int16_t));
                mem_deref(mem);
            }
        }
        std::fill(out + done, out + count, int16_t(0));
    }
};

namespace {

void sendPacket(Audio *a, bool marker, int pt, uint32_t ts, mbuf *mb)
{
    mb->pos = RTP_HEADER_SIZE;
    if (rtp_send(a->rtp, &a->raddr, false, marker, uint8_t(pt), ts, mb) == 0)
        ++a->stream.txPackets;
}

void sendFrame(Audio *a)
{
    int16_t pcm[kFrameSamples];
    // Keeps the FIFO drained even while nothing is sent.
    const size_t captured = a->capture.read(pcm, kFrameSamples);
    a->captureStarted = a->captureStarted || captured > 0;
    const bool silenced = a->muted.load() || a->held;
    if (silenced)
        std::fill(std::begin(pcm), std::end(pcm), int16_t(0));
    else if (captured < kFrameSamples && a->captureStarted)
        ++a->stream.txConcealed;
    a->stream.txDropped = uint32_t(a->capture.dropped() / kFrameSamples);

    mbuf *mb = a->txBuf;
    mb->pos = mb->end = RTP_HEADER_SIZE;
    bool marker = false;
    // A telephone event, while one is due, takes the place of the audio frame.
    if (telev_poll(a->tel, &marker, mb) == 0 && mb->end > RTP_HEADER_SIZE) {
        if (marker)
            a->televTs = a->txTs;
        if (a->sending && a->txTelevPt >= 0)
            sendPacket(a, marker, a->txTelevPt, a->televTs, mb);
    } else if (a->sending && a->txLaw) {
        uint8_t coded[kFrameSamples];
        g711::encode(*a->txLaw, pcm, coded, kFrameSamples);
        mb->pos = mb->end = RTP_HEADER_SIZE;
        mbuf_write_mem(mb, coded, sizeof(coded));
        sendPacket(a, a->txMarker, a->txPt, a->txTs, mb);
        a->txMarker = false;
    }
    a->txTs += kFrameSamples;
}

// Reports what happened since the last frame. A handler may end the call and free this audio:
// from the first call on, only copies are used.
void deliverEvents(Audio *a)
{
    std::vector<std::pair<int, std::string>> list;
    {
        std::lock_guard guard(a->errorLock);
        list.swap(a->errors);
    }
    const bool established = std::exchange(a->establishedPending, false);
    const std::weak_ptr<int> alive = a->life;
    const auto onEstablished = a->handlers.rtpEstablished;
    const auto onError = a->handlers.error;
    if (established && onEstablished)
        onEstablished();
    for (const auto &[err, reason] : list) {
        if (alive.expired() || !onError)
            return;
        onError(err, reason.c_str());
    }
}

void txTick(void *arg)
{
    Audio *a = static_cast<Audio *>(arg);
    const uint64_t now = tmr_jiffies();
    for (unsigned n = 0; now >= a->nextDue && n < kMaxCatchUp; ++n) {
        sendFrame(a);
        a->nextDue += kPtimeMs;
    }
    if (now >= a->nextDue) {
        // Held up for longer: skip the lost time rather than sending a longer burst, and the audio
        // captured for it, so that what is sent does not fall behind for good.
        const uint64_t missed = (now - a->nextDue) / kPtimeMs + 1;
        a->txTs += uint32_t(missed * kFrameSamples);
        a->nextDue += missed * kPtimeMs;
        a->capture.discard(size_t(missed) * kFrameSamples, 2 * kFrameSamples);
    }
    tmr_start(&a->txTimer, a->nextDue - now, txTick, a);
    deliverEvents(a);
}

void rtpReceive(const sa *, const rtp_header *hdr, mbuf *mb, void *arg)
{
    Audio *a = static_cast<Audio *>(arg);
    if (!hdr || !mb || !a->started || a->stopped || !a->receiving || hdr->ver != RTP_VERSION)
        return;
    a->lastHeard = tmr_jiffies();
    size_t len = mbuf_get_left(mb);
    if (hdr->pad) {
        // libre leaves the padding in the payload; its last byte counts the padding bytes.
        const size_t pad = len ? mbuf_buf(mb)[len - 1] : 0;
        if (pad == 0 || pad > len)
            return;
        len -= pad;
    }
    if (len == 0 || len > kMaxPayload)
        return;
    const bool isEvent = a->rxTelevPt >= 0 && hdr->pt == a->rxTelevPt;
    std::optional<g711::Law> law;
    if (a->rxMuPt >= 0 && hdr->pt == a->rxMuPt)
        law = g711::Law::Mu;
    else if (a->rxAPt >= 0 && hdr->pt == a->rxAPt)
        law = g711::Law::A;
    if (!law && !(isEvent && len >= 4))
        return;

    const RtpSourceFilter::Verdict verdict = a->rxFilter.check(hdr->ssrc, hdr->seq);
    if (verdict == RtpSourceFilter::Verdict::drop)
        return;
    if (verdict == RtpSourceFilter::Verdict::restart)
        a->flushReceived();
    if (law) {
        int16_t pcm[kMaxPayload];
        g711::decode(*law, mbuf_buf(mb), pcm, len);
        std::lock_guard guard(a->rxLock);
        mbuf *frame = mbuf_alloc(len * sizeof(int16_t));
        if (!frame)
            return;
        mbuf_write_mem(frame, reinterpret_cast<const uint8_t *>(pcm), len * sizeof(int16_t));
        jbuf_put(a->jb, hdr, frame); // refuses duplicates and late frames by itself
        mem_deref(frame);
    }
    ++a->stream.rxPackets;
    if (!a->rtpEstablished) {
        // Reported from the sending timer, not from inside libre's socket handler: the handler may
        // end the call and free this audio with its socket.
        a->rtpEstablished = true;
        a->establishedPending = true;
    }
}

void rtcpReceive(const sa *, rtcp_msg *, void *arg)
{
    // Reports are kept by libre's RTCP session; they only tell that the peer is there.
    Audio *a = static_cast<Audio *>(arg);
    if (a && a->started && !a->stopped)
        a->lastHeard = tmr_jiffies();
}

// Where RTP and RTCP go: the described addresses, unless ICE has found the pair that works.
bool applyDestination(Audio *a)
{
    sa rtpPeer{};
    const sa *described = sdp_media_raddr(a->media);
    if (described)
        sa_cpy(&rtpPeer, described);
    sa rtcpPeer{};
    sdp_media_raddr_rtcp(a->media, &rtcpPeer);
    if (a->nat) {
        a->nat->remoteAddress(1, &rtpPeer);
        a->nat->remoteAddress(2, &rtcpPeer);
    }
    const bool known = sa_isset(&rtpPeer, SA_ALL) && !sa_is_any(&rtpPeer);
    if (!known)
        return false;
    sa_cpy(&a->raddr, &rtpPeer);
    rtcp_set_srate(a->rtp, kSampleRate, kSampleRate);
    rtcp_start(a->rtp, a->cname.c_str(), &rtcpPeer);
    return true;
}

// Room for what the source may hand over in one go, twice (a block can arrive just before the one
// the sender is still reading is used up), and a margin for a late one: audio is dropped only when the
// sender is truly behind.
size_t captureCapacity(size_t blockSamples)
{
    return std::clamp(2 * blockSamples + kCaptureMarginSamples, kCaptureMarginSamples, kCaptureBoundSamples);
}

void openDevices(Audio *a)
{
    const AudioFormat format{kSampleRate, 1, kPtimeMs};
    auto onError = [a](int err, const char *reason) { a->queueError(err, reason); };

    AudioDriver *playerDriver = findAudioDriver(a->config.audioPlayer.driver);
    int err = playerDriver ? playerDriver->openPlayer(
                  a->player, format, a->config.audioPlayer.device,
                  [a](int16_t *samples, size_t count) { a->playerRead(samples, count); }, onError)
                           : ENOENT;
    if (err) {
        a->player.reset();
        a->queueError(err, "audio player could not be opened");
    }

    AudioDriver *sourceDriver = findAudioDriver(a->config.audioSource.driver);
    err = sourceDriver ? sourceDriver->openSource(
              a->source, format, a->config.audioSource.device,
              [a](const int16_t *samples, size_t count) { a->capture.write(samples, count); }, onError)
                       : ENOENT;
    if (err) {
        a->source.reset();
        a->queueError(err, "audio source could not be opened");
    } else {
        const size_t block = a->source->blockSamples();
        a->capture.setCapacity(captureCapacity(block));
        // A source that hands over more than a frame at a time is read behind by up to the margin.
        if (block > kFrameSamples)
            a->capture.setStartDelay(std::min(block, kCaptureMarginSamples) / kFrameSamples);
    }
}

void openDevicesAside(Audio *a)
{
    try {
        a->opener = std::thread([a] { openDevices(a); });
    } catch (const std::system_error &) {
        openDevices(a); // no thread to spare: open here rather than not at all
    }
}

} // namespace

int audio_alloc(
    Audio **ap, const Config *config, const MediaParams &params, sdp_session *sdp, const AudioHandlers &handlers)
{
    if (!ap || !config || !sdp)
        return EINVAL;
    // Encryption other than mandatory SDES-SRTP, or an unknown NAT traversal: no call rather than a
    // call that does not do what the line asks.
    const bool encrypted = params.mediaenc == "srtp-mand";
    NatKind natKind = NatKind::None;
    if ((!params.mediaenc.empty() && !encrypted) || !parseNatKind(params.medianat, natKind))
        return ENOTSUP;
    const std::vector<const CodecInfo *> codecs = parseCodecs(params.audioCodecs);
    if (codecs.empty())
        return ENOTSUP;

    auto a = std::make_unique<Audio>();
    a->config = *config;
    a->params = params;
    a->handlers = handlers;
    tmr_init(&a->txTimer);

    sa laddr{};
    int err = resolveLocalAddress(params, *config, &laddr);
    if (err)
        return err;
    uint32_t low = std::min(config->rtpPortMin, config->rtpPortMax);
    uint32_t high = std::max(config->rtpPortMin, config->rtpPortMax);
    low = (low + 1) & ~1u; // RTP on the even port, RTCP on the next one
    if (high <= low)
        high = low + 1;
    if (low == 0 || high > 65535)
        return EINVAL;
    err = rtp_listen(
        &a->rtp, IPPROTO_UDP, &laddr, uint16_t(low), uint16_t(high), true, rtpReceive, rtcpReceive, a.get());
    if (err)
        return err;

    const uint32_t jbMin = std::max<uint32_t>(1, config->audioBufferMinMs / kPtimeMs);
    const uint32_t jbMax = std::clamp<uint32_t>(config->audioBufferMaxMs / kPtimeMs, jbMin, 50);
    if ((err = jbuf_alloc(&a->jb, jbMin, jbMax)) || (err = telev_alloc(&a->tel, kPtimeMs))
        || (err = telev_set_srate(a->tel, kSampleRate)))
        return err;
    a->txBuf = mbuf_alloc(RTP_HEADER_SIZE + kMaxPayload);
    if (!a->txBuf)
        return ENOMEM;
    a->txTs = rand_u32();
    char cname[32];
    re_snprintf(cname, sizeof(cname), "%08x@tarnel", rand_u32());
    a->cname = cname;

    err = sdp_media_add(
        &a->media, sdp, sdp_media_audio, sa_port(rtp_local(a->rtp)), encrypted ? sdp_proto_rtpsavp : sdp_proto_rtpavp);
    if (err)
        return err;
    mem_ref(a->media);
    for (const CodecInfo *c : codecs) {
        if (!err)
            err = sdp_format_add(
                nullptr, a->media, false, c->pt, c->name, kSampleRate, 1, nullptr, nullptr, nullptr, false, nullptr);
    }
    if (!err)
        err = sdp_format_add(
            nullptr, a->media, false, kTelevPt, telev_rtpfmt, kSampleRate, 1, nullptr, nullptr, nullptr, false, "0-15");
    if (!err)
        err = sdp_media_set_lattr(a->media, true, sdp_attr_ptime, "%u", kPtimeMs);
    if (!err && encrypted)
        err = SdesSrtp::create(a->srtp, a->rtp, a->media);
    if (!err && natKind != NatKind::None) {
        Audio *self = a.get();
        MediaNat::Handlers natHandlers;
        natHandlers.ready = [self] {
            const auto onReady = self->handlers.ready; // the handler may end the call
            if (onReady)
                onReady();
        };
        natHandlers.updated = [self] {
            if (self->started && !self->stopped)
                applyDestination(self);
        };
        err = MediaNat::create(a->nat, natKind, params.stunUri, a->rtp, sdp, a->media, std::move(natHandlers));
    }
    if (err) {
        a->nat.reset();
        a->srtp.reset();
        // Take the half-built media out of the session: drop the session's reference as well as ours.
        mem_deref(a->media);
        return err;
    }
    *ap = a.release();
    return 0;
}

int audio_update(Audio *a)
{
    if (!a)
        return EINVAL;
    if (a->stopped)
        return 0;

    // Send with the first codec of the peer's list that we offered too, under the peer's number.
    a->txLaw.reset();
    a->txPt = -1;
    const CodecInfo *codec = nullptr;
    if (const sdp_format *fmt = sendableFormat(a->media, &codec)) {
        a->txLaw = codec->law;
        a->txPt = fmt->pt;
    }
    const sdp_format *event = sdp_media_rformat(a->media, telev_rtpfmt);
    a->txTelevPt = event && event->pt >= 0 && event->pt <= 127 ? event->pt : -1;

    // Receive under our own numbers.
    a->rxMuPt = a->rxAPt = a->rxTelevPt = -1;
    for (le *e = list_head(sdp_media_format_lst(a->media, true)); e; e = e->next) {
        const sdp_format *fmt = static_cast<const sdp_format *>(e->data);
        if (!fmt->name)
            continue;
        if (!strcasecmp(fmt->name, "PCMU"))
            a->rxMuPt = fmt->pt;
        else if (!strcasecmp(fmt->name, "PCMA"))
            a->rxAPt = fmt->pt;
        else if (!strcasecmp(fmt->name, telev_rtpfmt))
            a->rxTelevPt = fmt->pt;
    }

    if (a->nat)
        a->nat->start();
    const bool remoteKnown = applyDestination(a);
    const int dir = remoteKnown ? sdp_media_dir(a->media) : SDP_INACTIVE;
    a->sending = (dir & SDP_SENDONLY) && a->txLaw.has_value();
    const bool wasReceiving = a->receiving;
    a->receiving = dir & SDP_RECVONLY;
    if (wasReceiving && !a->receiving)
        a->flushReceived();
    // Held either way, the far end need send nothing (and many send nothing while they hold): its
    // silence counts only from the moment the call runs both ways again.
    const bool wasTwoWay = a->twoWay;
    a->twoWay = dir == SDP_SENDRECV;
    if ((a->receiving && !wasReceiving) || (a->twoWay && !wasTwoWay))
        a->lastHeard = tmr_jiffies();

    if (!a->started) {
        a->started = true;
        openDevicesAside(a);
        a->nextDue = tmr_jiffies() + kPtimeMs;
        tmr_start(&a->txTimer, kPtimeMs, txTick, a);
    }
    return remoteKnown && !a->txLaw ? ENOENT : 0; // no codec in common
}

bool audio_ready(const Audio *a)
{
    return !a || !a->nat || a->nat->ready();
}

int audio_accept_remote(Audio *a, bool offer)
{
    if (!a)
        return EINVAL;
    // Audio is all this call carries: a description that refuses it (port 0) or leaves no codec to send
    // cannot make the call work.
    if (sdp_media_rport(a->media) == 0 || !sendableFormat(a->media, nullptr))
        return ENOENT;
    if (a->srtp) {
        const int err = offer ? a->srtp->acceptOffer() : a->srtp->acceptAnswer();
        if (err)
            return err;
    }
    return a->nat ? a->nat->remoteDescription(offer) : 0;
}

void audio_set_hold(Audio *a, bool hold)
{
    if (!a)
        return;
    a->held = hold;
    if (a->media)
        sdp_media_set_ldir(a->media, hold ? SDP_SENDONLY : SDP_SENDRECV);
}

uint64_t audio_silence_ms(const Audio *a)
{
    if (!a || !a->started || a->stopped || !a->receiving || !a->twoWay)
        return 0;
    return tmr_jiffies() - a->lastHeard;
}

void audio_stop(Audio *a)
{
    if (!a || a->stopped)
        return;
    a->stopped = true;
    a->sending = a->receiving = false;
    tmr_cancel(&a->txTimer);
    a->joinOpener();
    a->player.reset(); // joins the device threads: no callback after this
    a->source.reset();
}

void audio_free(Audio *a)
{
    if (!a)
        return;
    audio_stop(a);
    delete a;
}

int audio_send_telephone_event(Audio *a, char key)
{
    if (!a || a->stopped)
        return EINVAL;
    if (a->started && a->txTelevPt < 0)
        return ENOTSUP; // the peer takes no telephone events
    if (key == 4) {
        if (!a->currentKey)
            return 0;
        const int code = telev_digit2code(a->currentKey);
        a->currentKey = 0;
        return telev_send(a->tel, code, true);
    }
    const int code = telev_digit2code(key);
    if (code < 0)
        return EINVAL;
    if (a->currentKey) {
        const int err = telev_send(a->tel, telev_digit2code(a->currentKey), true);
        a->currentKey = 0;
        if (err)
            return err;
    }
    const int err = telev_send(a->tel, code, false);
    if (!err)
        a->currentKey = key;
    return err;
}

int audio_mute(Audio *a, bool muted)
{
    if (!a)
        return EINVAL;
    a->muted.store(muted);
    return 0;
}

Stream *audio_strm(const Audio *a)
{
    return a ? const_cast<Stream *>(&a->stream) : nullptr;
}

uint32_t stream_metric_get_tx_n_packets(const Stream *stream)
{
    return stream ? stream->txPackets : 0;
}

uint32_t stream_metric_get_rx_n_packets(const Stream *stream)
{
    return stream ? stream->rxPackets : 0;
}

uint32_t stream_metric_get_tx_n_dropped(const Stream *stream)
{
    return stream ? stream->txDropped : 0;
}

uint32_t stream_metric_get_tx_n_concealed(const Stream *stream)
{
    return stream ? stream->txConcealed : 0;
}

} // namespace tarnel::ua
