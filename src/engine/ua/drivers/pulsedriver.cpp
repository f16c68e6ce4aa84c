// The "pulse" audio driver.
//
// Every device has its own main loop and connection to the sound server: devices open and close
// independently and a failing one takes no other down. Opening runs the loop on the caller's thread
// and waits for the server under one deadline, so a server that never answers costs a bounded wait,
// not a hung engine. Once open, the loop is run by a thread paced at the engine's frame time (one for
// all devices, see Ticker), which takes everything the server sent since the last frame in one go:
// the server sends capture in pieces as small as its source's period (often a few ms), and waking
// for each piece cost more than the audio itself. Closing takes the device off that thread first, so
// no callback runs once a device is gone.
//
// The engine's format is asked of the server as is, except where the device runs at a whole
// multiple of the engine's rate: then the stream runs at the device's rate and the device converts
// (RateConverter), so the server does not resample a second time.

#include "engine/ua/drivers/pulsedriver.h"
#include "engine/ua/core/config.h"
#include "engine/ua/core/ua.h"
#include "engine/ua/drivers/audiodrivers.h"
#include "engine/ua/drivers/pulseloop.h"
#include "engine/ua/drivers/voiceprocessing.h"
#include "engine/ua/media/pacedthread.h"
#include "engine/ua/media/rateconverter.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace tarnel::ua {

namespace {

constexpr std::chrono::seconds kOpenTimeout{2};
constexpr int kMaxVoiceDelayMs = 500;
constexpr size_t kMaxCapturedFrames = 50; // converted capture waiting to be handed over
constexpr int kMaxDispatches = 256; // per paced tick: a loop that never runs dry must not hold the thread

// Capture streams open with voice processing: without any, players need not keep the echo reference.
std::atomic<int> g_processedStreams{0};

// One mixed timeline of played audio per sample rate, shared by all players and capture streams.
std::shared_ptr<EchoReference> echoReference(uint32_t rate)
{
    static std::mutex lock;
    static std::map<uint32_t, std::shared_ptr<EchoReference>> references;
    std::lock_guard guard(lock);
    auto &ref = references[rate];
    if (!ref)
        ref = std::make_shared<EchoReference>(rate);
    return ref;
}

// Runs the open devices of one frame time, one after another, on one paced thread: a call's player
// and capture cost one wake-up per frame between them.
class Ticker {
public:
    class Client {
    public:
        virtual ~Client() = default;
        // False once the device has nothing more to do (its server went away).
        virtual bool tickOnce() = 0;
    };

    static Ticker &forPeriod(uint32_t ms)
    {
        static std::mutex lock;
        // Never freed: a device may still be open while the process exits.
        static auto *tickers = new std::map<uint32_t, std::unique_ptr<Ticker>>;
        std::lock_guard guard(lock);
        auto &ticker = (*tickers)[ms];
        if (!ticker)
            ticker.reset(new Ticker(ms));
        return *ticker;
    }

    void add(Client *client)
    {
        std::lock_guard guard(m_lock);
        m_clients.push_back({client, true});
        if (!m_thread)
            m_thread = std::make_unique<PacedThread>(m_period, [this] { return run(); });
    }

    // Once this returns the client is not ticked again.
    void remove(Client *client)
    {
        std::unique_ptr<PacedThread> ended;
        {
            std::lock_guard guard(m_lock);
            std::erase_if(m_clients, [client](const Entry &e) { return e.client == client; });
            if (m_clients.empty())
                ended = std::move(m_thread);
        }
        // Joined outside the lock, which its last tick may be waiting for.
        ended.reset();
    }

private:
    struct Entry {
        Client *client;
        bool live;
    };

    explicit Ticker(uint32_t ms)
        : m_period(std::chrono::milliseconds(ms))
    {
    }

    bool run()
    {
        std::lock_guard guard(m_lock);
        for (Entry &e : m_clients) {
            if (e.live)
                e.live = e.client->tickOnce();
        }
        return true;
    }

    const std::chrono::microseconds m_period;
    std::mutex m_lock; // held while the clients are ticked
    std::vector<Entry> m_clients;
    std::unique_ptr<PacedThread> m_thread;
};

bool isDefaultDevice(const std::string &device)
{
    return device.empty() || device == "default";
}

// What one device has in common: the main loop, the connection, one stream, and the waits of the
// open under one deadline.
class PulseDevice : private Ticker::Client {
public:
    PulseDevice(const AudioFormat &format, DeviceErrorHandler error)
        : m_format(format)
        , m_error(std::move(error))
    {
    }
    virtual ~PulseDevice() { close(); }

    PulseDevice(const PulseDevice &) = delete;
    PulseDevice &operator=(const PulseDevice &) = delete;

protected:
    // Connects and creates the stream at the rate it should run at; the caller connects it.
    // Runs the loop on the calling thread; the device is handed to the ticker once open.
    int prepare(bool playback, const std::string &device, const char *streamName)
    {
        m_deadline = std::chrono::steady_clock::now() + kOpenTimeout;
        m_loop = std::make_unique<PulseLoop>();
        m_context = pa_context_new(m_loop->api(), "Tarnel");
        if (!m_context)
            return ENOMEM;
        pa_context_set_state_callback(m_context, onContextState, this);

        // Never start a sound server of our own: with none running there is no audio.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return ENODEV;
        waitFor([this] {
            const pa_context_state_t s = pa_context_get_state(m_context);
            return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        });
        if (pa_context_get_state(m_context) != PA_CONTEXT_READY)
            return ENODEV;

        uint32_t deviceRate = 0;
        if (int err = queryDeviceRate(playback, device, deviceRate))
            return err;
        m_streamRate = m_format.sampleRate;
        if (m_format.channels == 1 && deviceRate > m_format.sampleRate && deviceRate % m_format.sampleRate == 0) {
            m_converter.emplace(playback ? RateConverter::Direction::up : RateConverter::Direction::down,
                deviceRate / m_format.sampleRate);
            if (m_converter->valid()) {
                m_streamRate = deviceRate;
                m_ratio = m_converter->factor();
            } else {
                m_converter.reset();
            }
        }

        const pa_sample_spec spec{PA_SAMPLE_S16NE, m_streamRate, m_format.channels};
        pa_channel_map map;
        if (!pa_sample_spec_valid(&spec) || !pa_channel_map_init_auto(&map, m_format.channels, PA_CHANNEL_MAP_DEFAULT))
            return ENOTSUP;
        m_stream = pa_stream_new(m_context, streamName, &spec, &map);
        if (!m_stream)
            return ENOMEM;
        pa_stream_set_state_callback(m_stream, onStreamState, this);
        return 0;
    }

    int finishOpen()
    {
        waitFor([this] {
            const pa_stream_state_t s = pa_stream_get_state(m_stream);
            return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
        });
        if (pa_stream_get_state(m_stream) != PA_STREAM_READY)
            return ENODEV;
        if (const pa_buffer_attr *granted = pa_stream_get_buffer_attr(m_stream))
            m_granted = *granted;
        m_open = true;
        m_ticker = &Ticker::forPeriod(m_format.ptimeMs);
        m_ticker->add(this);
        return 0;
    }

    // Once per frame time on the paced thread, after everything the server sent was taken in.
    virtual void tick(pa_stream *stream) = 0;

    // Everything left to the server but what the caller sets.
    static pa_buffer_attr serverDefaults()
    {
        pa_buffer_attr attr;
        attr.maxlength = attr.tlength = attr.prebuf = attr.minreq = attr.fragsize = uint32_t(-1);
        return attr;
    }

    uint32_t streamBytes(uint32_t ms) const
    {
        const pa_sample_spec spec{PA_SAMPLE_S16NE, m_streamRate, m_format.channels};
        return uint32_t(pa_usec_to_bytes(pa_usec_t(ms) * PA_USEC_PER_MSEC, &spec));
    }

    static constexpr pa_stream_flags_t kStreamFlags
        = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);

    // Called from the loop's thread for a failure after the open.
    void reportFailure(const char *reason)
    {
        if (!m_open || m_reported.exchange(true))
            return;
        if (m_error)
            m_error(ENODEV, reason);
    }

    // Stops the thread, then detaches every callback. Safe on a half-opened device. Called by the
    // most derived destructor, while what tick() uses is still there.
    void close()
    {
        if (m_ticker)
            m_ticker->remove(this);
        m_ticker = nullptr;
        if (m_stream) {
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_set_write_callback(m_stream, nullptr, nullptr);
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
            m_stream = nullptr;
        }
        if (m_context) {
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
            m_context = nullptr;
        }
        m_loop.reset();
        m_open = false;
    }

    const AudioFormat m_format;
    DeviceErrorHandler m_error;
    std::unique_ptr<PulseLoop> m_loop;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    uint32_t m_streamRate = 0;
    unsigned m_ratio = 1; // device rate ÷ engine rate when the device converts, else 1
    pa_buffer_attr m_granted{}; // what the server granted the stream (its fragment size above all)
    std::optional<RateConverter> m_converter;

private:
    bool tickOnce() override
    {
        dispatchAll();
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)) || !PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)))
            return false; // reported by the state callbacks; nothing more will come
        tick(m_stream);
        dispatchAll(); // what tick() wrote leaves now, not a frame later
        return true;
    }

    void dispatchAll()
    {
        for (int n = 0; n < kMaxDispatches && m_loop->iterate(0) > 0; ++n) { }
    }

    // Runs the loop on this thread until `done` holds or the open's deadline passed.
    template <typename Pred> void waitFor(Pred done)
    {
        while (!done() && !m_expired) {
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || m_loop->iterate(int(left.count()) + 1) < 0)
                m_expired = true;
        }
    }

    int queryDeviceRate(bool playback, const std::string &device, uint32_t &rate)
    {
        const std::string name
            = isDefaultDevice(device) ? std::string(playback ? "@DEFAULT_SINK@" : "@DEFAULT_SOURCE@") : device;
        m_queryDone = false;
        m_queryRate = 0;
        pa_operation *op = playback ? pa_context_get_sink_info_by_name(m_context, name.c_str(), onSinkInfo, this)
                                    : pa_context_get_source_info_by_name(m_context, name.c_str(), onSourceInfo, this);
        if (!op)
            return ENODEV;
        waitFor([this] { return m_queryDone || !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)); });
        if (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
            pa_operation_cancel(op);
        pa_operation_unref(op);
        if (m_queryRate == 0)
            return ENODEV; // no such device, or no answer
        rate = m_queryRate;
        return 0;
    }

    static void onContextState(pa_context *c, void *userdata)
    {
        auto *self = static_cast<PulseDevice *>(userdata);
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c)))
            self->reportFailure("sound server connection lost");
    }

    static void onStreamState(pa_stream *s, void *userdata)
    {
        auto *self = static_cast<PulseDevice *>(userdata);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s)))
            self->reportFailure("audio stream ended by the sound server");
    }

    template <typename Info> void infoArrived(const Info *info, int eol)
    {
        if (info && m_queryRate == 0)
            m_queryRate = info->sample_spec.rate;
        if (eol != 0)
            m_queryDone = true;
    }
    static void onSinkInfo(pa_context *, const pa_sink_info *info, int eol, void *userdata)
    {
        static_cast<PulseDevice *>(userdata)->infoArrived(info, eol);
    }
    static void onSourceInfo(pa_context *, const pa_source_info *info, int eol, void *userdata)
    {
        static_cast<PulseDevice *>(userdata)->infoArrived(info, eol);
    }

    std::chrono::steady_clock::time_point m_deadline;
    Ticker *m_ticker = nullptr; // runs the loop once the device is open
    bool m_expired = false; // the open's deadline passed
    bool m_open = false; // the stream reached READY: later failures are reported
    std::atomic<bool> m_reported{false};
    bool m_queryDone = false;
    uint32_t m_queryRate = 0;
};

class PulsePlayer : public AudioPlayer, private PulseDevice {
public:
    PulsePlayer(const AudioFormat &format, PlayerReadHandler read, DeviceErrorHandler error)
        : PulseDevice(format, std::move(error))
        , m_read(std::move(read))
        , m_frame(frameSamples(format))
        , m_reference(echoReference(format.sampleRate))
    {
    }
    ~PulsePlayer() override { close(); }

    int open(const std::string &device)
    {
        if (int err = prepare(true, device, "Llamada"))
            return err;
        m_staged.reserve(m_frame.size() * m_ratio * 4);
        pa_buffer_attr attr = serverDefaults();
        // Three frames queued at the server, refilled a frame at a time.
        attr.tlength = streamBytes(3 * m_format.ptimeMs);
        attr.minreq = streamBytes(m_format.ptimeMs);
        // Started corked and uncorked by the first write: the uncork makes the server take the
        // new audio at once instead of after what it had already mixed ahead for the device.
        if (pa_stream_connect_playback(m_stream, isDefaultDevice(device) ? nullptr : device.c_str(), &attr,
                pa_stream_flags_t(kStreamFlags | PA_STREAM_START_CORKED), nullptr, nullptr)
            < 0)
            return ENODEV;
        return finishOpen();
    }

private:
    // Tops the server's queue up to what it asked for.
    void tick(pa_stream *s) override
    {
        const size_t nbytes = pa_stream_writable_size(s);
        if (nbytes == size_t(-1) || nbytes == 0)
            return;
        const size_t want = nbytes / sizeof(int16_t) / m_format.channels * m_format.channels;
        while (m_staged.size() < want) {
            m_read(m_frame.data(), m_frame.size());
            if (g_processedStreams.load(std::memory_order_relaxed) > 0)
                m_reference->write(m_referenceCursor, m_frame.data(), m_frame.size(), m_format.channels);
            const size_t at = m_staged.size();
            if (m_converter) {
                m_staged.resize(at + m_frame.size() * m_ratio);
                m_staged.resize(at + m_converter->process(m_frame.data(), m_frame.size(), m_staged.data() + at));
            } else {
                m_staged.insert(m_staged.end(), m_frame.begin(), m_frame.end());
            }
        }
        const size_t n = std::min(want, m_staged.size());
        if (n == 0)
            return;
        pa_stream_write(s, m_staged.data(), n * sizeof(int16_t), nullptr, 0, PA_SEEK_RELATIVE);
        m_staged.erase(m_staged.begin(), m_staged.begin() + ptrdiff_t(n));
        if (m_corked) {
            m_corked = false;
            if (pa_operation *op = pa_stream_cork(s, 0, nullptr, nullptr))
                pa_operation_unref(op);
        }
    }

    PlayerReadHandler m_read;
    std::vector<int16_t> m_frame; // one engine frame
    std::vector<int16_t> m_staged; // stream-rate samples not yet handed to the server
    std::shared_ptr<EchoReference> m_reference;
    int64_t m_referenceCursor = -1;
    bool m_corked = true;
};

class PulseSource : public AudioSource, private PulseDevice {
public:
    PulseSource(const AudioFormat &format, SourceWriteHandler write, DeviceErrorHandler error)
        : PulseDevice(format, std::move(error))
        , m_write(std::move(write))
        , m_frameSize(frameSamples(format))
    {
    }
    ~PulseSource() override
    {
        close();
        if (m_processor)
            g_processedStreams.fetch_sub(1);
    }

    bool voiceProcessing() const { return m_processor != nullptr; }

    // The server hands over its capture a fragment at a time, whatever size was asked for.
    size_t blockSamples() const override
    {
        const uint32_t bytes = m_granted.fragsize;
        return bytes == uint32_t(-1) ? 0 : bytes / sizeof(int16_t) / m_ratio;
    }

    int open(const std::string &device, bool voiceProcessingWanted)
    {
        // Processing that cannot be set up leaves the stream capturing plainly.
        if (voiceProcessingWanted) {
            m_processor = VoiceProcessor::create(m_format.sampleRate, m_format.channels);
            if (m_processor) {
                g_processedStreams.fetch_add(1);
                m_reference = echoReference(m_format.sampleRate);
                m_played.resize(m_processor->chunkSamples());
            }
        }
        m_chunk = m_processor ? m_processor->chunkSamples() : m_frameSize;

        if (int err = prepare(false, device, "Llamada"))
            return err;
        m_captured.reserve(m_frameSize * 8);
        pa_buffer_attr attr = serverDefaults();
        attr.fragsize = streamBytes(m_format.ptimeMs);
        if (pa_stream_connect_record(m_stream, isDefaultDevice(device) ? nullptr : device.c_str(), &attr, kStreamFlags)
            < 0)
            return ENODEV;
        return finishOpen();
    }

private:
    // Takes what arrived since the last frame time, converts it, and hands whole frames over: in
    // pieces well below the bound of what waits here, so that a large fragment loses nothing.
    void tick(pa_stream *s) override
    {
        const size_t piece = kMaxCapturedFrames / 2 * m_frameSize * m_ratio;
        while (pa_stream_readable_size(s) > 0) {
            const void *data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0)
                break;
            const auto *samples = static_cast<const int16_t *>(data);
            const size_t count = bytes / sizeof(int16_t) / m_format.channels * m_format.channels;
            if (!samples) {
                take(nullptr, count); // a hole: at most the bound of silence, whatever its length
            } else {
                for (size_t at = 0; at < count; at += piece) {
                    take(samples + at, std::min(piece, count - at));
                    deliver(s);
                }
            }
            pa_stream_drop(s);
        }
        deliver(s);
    }

    // Stream-rate samples in; `in` null is a hole in the stream (silence).
    void take(const int16_t *in, size_t count)
    {
        // Beyond the bound new samples are refused: a stalled reader must not grow memory.
        if (m_captured.size() >= kMaxCapturedFrames * m_frameSize)
            return;
        if (!in) {
            m_silence.assign(std::min(count, kMaxCapturedFrames * m_frameSize * m_ratio), int16_t(0));
            in = m_silence.data();
            count = m_silence.size();
        }
        if (!m_converter) {
            m_captured.insert(m_captured.end(), in, in + count);
            return;
        }
        // The converter takes whole groups of `m_ratio` samples; a split group waits in m_partial.
        if (!m_partial.empty()) {
            const size_t n = std::min(count, m_ratio - m_partial.size());
            m_partial.insert(m_partial.end(), in, in + n);
            in += n;
            count -= n;
            if (m_partial.size() < m_ratio)
                return;
            convert(m_partial.data(), m_ratio);
            m_partial.clear();
        }
        const size_t whole = count - count % m_ratio;
        convert(in, whole);
        m_partial.assign(in + whole, in + count);
    }

    void convert(const int16_t *in, size_t count)
    {
        const size_t at = m_captured.size();
        m_captured.resize(at + count / m_ratio);
        m_converter->process(in, count, m_captured.data() + at);
    }

    void deliver(pa_stream *s)
    {
        if (m_processor && m_captured.size() - m_processed >= m_chunk) {
            const int delay = captureDelayMs(s);
            for (; m_captured.size() - m_processed >= m_chunk; m_processed += m_chunk) {
                m_reference->read(m_referenceCursor, m_played.data(), m_played.size());
                m_processor->process(m_played.data(), m_captured.data() + m_processed, delay);
            }
        }
        const size_t ready = m_processor ? m_processed : m_captured.size();
        size_t sent = 0;
        for (; ready - sent >= m_frameSize; sent += m_frameSize)
            m_write(m_captured.data() + sent, m_frameSize);
        m_captured.erase(m_captured.begin(), m_captured.begin() + ptrdiff_t(sent));
        m_processed -= std::min(m_processed, sent);
    }

    int captureDelayMs(pa_stream *s) const
    {
        pa_usec_t latency = 0;
        int negative = 0;
        if (pa_stream_get_latency(s, &latency, &negative) < 0 || negative)
            return 0;
        return int(std::min<pa_usec_t>(latency / PA_USEC_PER_MSEC, kMaxVoiceDelayMs));
    }

    SourceWriteHandler m_write;
    size_t m_frameSize;
    size_t m_chunk = 0; // engine samples processed at a time
    std::vector<int16_t> m_captured; // engine-rate samples not yet handed over, bounded
    size_t m_processed = 0; // of m_captured, how many went through voice processing
    std::vector<int16_t> m_partial; // stream-rate samples short of a whole group for the converter
    std::vector<int16_t> m_silence;
    std::unique_ptr<VoiceProcessor> m_processor;
    std::shared_ptr<EchoReference> m_reference;
    std::vector<int16_t> m_played;
    int64_t m_referenceCursor = -1;
};

class PulseDriver : public AudioDriver {
public:
    const char *name() const override { return "pulse"; }

    int openPlayer(std::unique_ptr<AudioPlayer> &out, const AudioFormat &format, const std::string &device,
        PlayerReadHandler read, DeviceErrorHandler error) override
    {
        if (!read)
            return EINVAL;
        if (frameSamples(format) == 0)
            return ENOTSUP;
        try {
            auto player = std::make_unique<PulsePlayer>(format, std::move(read), std::move(error));
            if (int err = player->open(device))
                return err;
            out = std::move(player);
            return 0;
        } catch (const std::bad_alloc &) {
            return ENOMEM;
        }
    }

    int openSource(std::unique_ptr<AudioSource> &out, const AudioFormat &format, const std::string &device,
        SourceWriteHandler write, DeviceErrorHandler error) override
    {
        if (!write)
            return EINVAL;
        if (frameSamples(format) == 0)
            return ENOTSUP;
        // Read anew for every stream: the configuration of the running engine decides.
        const Config *config = conf_config();
        const bool voiceProcessing = config && config->pulseVoiceProcessing;
        try {
            auto source = std::make_unique<PulseSource>(format, std::move(write), std::move(error));
            if (int err = source->open(device, voiceProcessing))
                return err;
            out = std::move(source);
            return 0;
        } catch (const std::bad_alloc &) {
            return ENOMEM;
        }
    }
};

} // namespace

std::unique_ptr<AudioDriver> makePulseAudioDriver()
{
    return std::make_unique<PulseDriver>();
}

bool pulseSourceUsesVoiceProcessing(const AudioSource *source)
{
    const auto *pulse = dynamic_cast<const PulseSource *>(source);
    return pulse && pulse->voiceProcessing();
}

} // namespace tarnel::ua
