// The "pulse" audio driver.
//
// Every device has its own threaded main loop and connection to the sound server: devices open
// and close independently and a failing one takes no other down. Opening runs on the engine
// thread and waits for the server under one deadline, so a server that never answers costs a
// bounded wait, not a hung engine. The device callbacks run on the main loop's thread, holding
// its lock; closing takes that lock, detaches the callbacks and stops the thread, so no callback
// runs once a device is gone.
//
// The engine's format is asked of the server as is, except where the device runs at a multiple
// of the engine's rate: then the stream runs at the device's rate and librem converts, so the
// server does not resample a second time.

#include "engine/ua/drivers/pulsedriver.h"
#include "engine/ua/core/config.h"
#include "engine/ua/core/ua.h"
#include "engine/ua/drivers/audiodrivers.h"
#include "engine/ua/drivers/voiceprocessing.h"

#include <re.h>
#include <rem.h>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace tarnel::ua {

namespace {

constexpr pa_usec_t kOpenTimeoutUs = 2 * PA_USEC_PER_SEC;
constexpr size_t kMaxPendingFrames = 4096; // captured frames waiting for conversion
constexpr int kMaxVoiceDelayMs = 500;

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

bool isDefaultDevice(const std::string &device)
{
    return device.empty() || device == "default";
}

// What one device has in common: the main loop, the connection, one stream, and the waits of the
// open under one deadline.
class PulseDevice {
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
    // Returns with the main loop locked on success.
    int prepare(bool playback, const std::string &device, const char *streamName)
    {
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop)
            return ENOMEM;
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Tarnel");
        if (!m_context)
            return ENOMEM;
        pa_context_set_state_callback(m_context, onContextState, this);
        if (pa_threaded_mainloop_start(m_loop) < 0)
            return ENODEV;
        pa_threaded_mainloop_lock(m_loop);
        m_locked = true;
        armDeadline();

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
        if (deviceRate != m_format.sampleRate) {
            auresamp_init(&m_resampler);
            const int err = playback
                ? auresamp_setup(&m_resampler, m_format.sampleRate, m_format.channels, deviceRate, m_format.channels)
                : auresamp_setup(&m_resampler, deviceRate, m_format.channels, m_format.sampleRate, m_format.channels);
            if (err == 0 && m_resampler.ratio > 1) {
                m_streamRate = deviceRate;
                m_ratio = m_resampler.ratio;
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
        disarmDeadline();
        m_open = true;
        pa_threaded_mainloop_unlock(m_loop);
        m_locked = false;
        return 0;
    }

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

    // Called with the main loop locked, from its thread, for a failure after the open.
    void reportFailure(const char *reason)
    {
        if (!m_open || m_reported.exchange(true))
            return;
        if (m_error)
            m_error(ENODEV, reason);
    }

    // Detaches every callback and stops the thread. Safe on a half-opened device.
    void close()
    {
        if (m_loop && !m_locked)
            pa_threaded_mainloop_lock(m_loop);
        disarmDeadline();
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
        if (m_loop) {
            pa_threaded_mainloop_unlock(m_loop);
            m_locked = false;
            pa_threaded_mainloop_stop(m_loop);
            pa_threaded_mainloop_free(m_loop);
            m_loop = nullptr;
        }
        m_open = false;
    }

    const AudioFormat m_format;
    DeviceErrorHandler m_error;
    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    uint32_t m_streamRate = 0;
    unsigned m_ratio = 1; // device rate ÷ engine rate when librem converts, else 1
    struct auresamp m_resampler { };

private:
    template <typename Pred> void waitFor(Pred done)
    {
        while (!done() && !m_expired)
            pa_threaded_mainloop_wait(m_loop);
    }

    void armDeadline()
    {
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_loop);
        timeval tv;
        pa_timeval_add(pa_gettimeofday(&tv), kOpenTimeoutUs);
        m_deadline = api->time_new(api, &tv, onDeadline, this);
    }

    void disarmDeadline()
    {
        if (m_deadline) {
            pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_loop);
            api->time_free(m_deadline);
            m_deadline = nullptr;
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

    static void onDeadline(pa_mainloop_api *, pa_time_event *, const timeval *, void *userdata)
    {
        auto *self = static_cast<PulseDevice *>(userdata);
        self->m_expired = true;
        pa_threaded_mainloop_signal(self->m_loop, 0);
    }

    static void onContextState(pa_context *c, void *userdata)
    {
        auto *self = static_cast<PulseDevice *>(userdata);
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c)))
            self->reportFailure("sound server connection lost");
        pa_threaded_mainloop_signal(self->m_loop, 0);
    }

    static void onStreamState(pa_stream *s, void *userdata)
    {
        auto *self = static_cast<PulseDevice *>(userdata);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s)))
            self->reportFailure("audio stream ended by the sound server");
        pa_threaded_mainloop_signal(self->m_loop, 0);
    }

    template <typename Info> void infoArrived(const Info *info, int eol)
    {
        if (info && m_queryRate == 0)
            m_queryRate = info->sample_spec.rate;
        if (eol != 0) {
            m_queryDone = true;
            pa_threaded_mainloop_signal(m_loop, 0);
        }
    }
    static void onSinkInfo(pa_context *, const pa_sink_info *info, int eol, void *userdata)
    {
        static_cast<PulseDevice *>(userdata)->infoArrived(info, eol);
    }
    static void onSourceInfo(pa_context *, const pa_source_info *info, int eol, void *userdata)
    {
        static_cast<PulseDevice *>(userdata)->infoArrived(info, eol);
    }

    pa_time_event *m_deadline = nullptr;
    bool m_locked = false; // the opening thread holds the main loop's lock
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
        pa_stream_set_write_callback(m_stream, onWrite, this);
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
    static void onWrite(pa_stream *s, size_t nbytes, void *userdata)
    {
        static_cast<PulsePlayer *>(userdata)->fill(s, nbytes);
    }

    void fill(pa_stream *s, size_t nbytes)
    {
        const size_t want = nbytes / sizeof(int16_t) / m_format.channels * m_format.channels;
        while (m_staged.size() < want) {
            m_read(m_frame.data(), m_frame.size());
            m_reference->write(m_referenceCursor, m_frame.data(), m_frame.size(), m_format.channels);
            if (m_ratio > 1) {
                const size_t at = m_staged.size();
                size_t produced = m_frame.size() * m_ratio;
                m_staged.resize(at + produced);
                if (auresamp(&m_resampler, m_staged.data() + at, &produced, m_frame.data(), m_frame.size()) != 0)
                    produced = 0;
                m_staged.resize(at + produced);
                if (produced == 0)
                    break;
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
        m_frame.reserve(m_frameSize);
    }
    ~PulseSource() override { close(); }

    bool voiceProcessing() const { return m_processor != nullptr; }

    int open(const std::string &device, bool voiceProcessingWanted)
    {
        // Processing that cannot be set up leaves the stream capturing plainly.
        if (voiceProcessingWanted) {
            m_processor = VoiceProcessor::create(m_format.sampleRate, m_format.channels);
            if (m_processor) {
                m_reference = echoReference(m_format.sampleRate);
                m_played.resize(m_processor->chunkSamples());
            }
        }
        m_chunk = m_processor ? m_processor->chunkSamples() : m_frameSize;

        if (int err = prepare(false, device, "Llamada"))
            return err;
        m_converted.resize(m_chunk * m_ratio); // the ratio is known once the device's rate is
        pa_stream_set_read_callback(m_stream, onRead, this);
        pa_buffer_attr attr = serverDefaults();
        attr.fragsize = streamBytes(m_format.ptimeMs);
        if (pa_stream_connect_record(m_stream, isDefaultDevice(device) ? nullptr : device.c_str(), &attr, kStreamFlags)
            < 0)
            return ENODEV;
        return finishOpen();
    }

private:
    static void onRead(pa_stream *s, size_t, void *userdata) { static_cast<PulseSource *>(userdata)->drain(s); }

    void drain(pa_stream *s)
    {
        const size_t frameBytes = sizeof(int16_t) * m_format.channels;
        const size_t capacity = kMaxPendingFrames * m_format.channels;
        while (pa_stream_readable_size(s) > 0) {
            const void *data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0)
                break;
            // Beyond the bound the new frames are refused: a stalled reader must not grow memory.
            const size_t samples = std::min(bytes / frameBytes * m_format.channels, capacity - m_pending.size());
            if (data) {
                const auto *in = static_cast<const int16_t *>(data);
                m_pending.insert(m_pending.end(), in, in + samples);
            } else {
                m_pending.insert(m_pending.end(), samples, int16_t(0)); // a hole in the stream
            }
            pa_stream_drop(s);
        }
        deliver(s);
    }

    void deliver(pa_stream *s)
    {
        const size_t need = m_chunk * m_ratio;
        size_t used = 0;
        while (m_pending.size() - used >= need) {
            if (m_ratio > 1) {
                // librem filters in the output buffer before it decimates: room for the whole input.
                size_t produced = m_converted.size();
                if (auresamp(&m_resampler, m_converted.data(), &produced, m_pending.data() + used, need) != 0
                    || produced != m_chunk)
                    std::fill(m_converted.begin(), m_converted.end(), int16_t(0));
            } else {
                std::copy_n(m_pending.data() + used, m_chunk, m_converted.data());
            }
            used += need;
            if (m_processor) {
                m_reference->read(m_referenceCursor, m_played.data(), m_played.size());
                m_processor->process(m_played.data(), m_converted.data(), captureDelayMs(s));
            }
            handOver(m_converted.data(), m_chunk);
        }
        m_pending.erase(m_pending.begin(), m_pending.begin() + ptrdiff_t(used));
    }

    // Hands the converted audio over in whole engine frames.
    void handOver(const int16_t *samples, size_t count)
    {
        while (count > 0) {
            const size_t n = std::min(count, m_frameSize - m_frame.size());
            m_frame.insert(m_frame.end(), samples, samples + n);
            samples += n;
            count -= n;
            if (m_frame.size() == m_frameSize) {
                m_write(m_frame.data(), m_frame.size());
                m_frame.clear();
            }
        }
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
    size_t m_chunk = 0; // engine samples converted (and processed) at a time
    std::vector<int16_t> m_pending; // stream-rate samples not yet converted, bounded
    std::vector<int16_t> m_converted;
    std::vector<int16_t> m_frame; // engine samples of the frame being filled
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
