/*
 * Cleans captured speech with WebRTC audio processing and keeps the record of played audio it is
 * compared with. VoiceProcessor takes one 10 ms chunk at a time, the played audio first and then
 * the captured. EchoReference is a ring of 10 ms blocks addressed by sample position since its
 * creation: writers add their samples at their own cursors, and readers copy the sum out at
 * theirs. One mutex guards the ring, while each cursor stays with its caller.
 */
#include "engine/ua/drivers/voiceprocessing.h"

#include <webrtc/common.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <cstring>

namespace tarnel::ua {

struct VoiceProcessor::Impl {
    std::unique_ptr<webrtc::AudioProcessing> apm;
    int rate = 0;
    size_t chunk = 0;
    webrtc::AudioFrame render;
    webrtc::AudioFrame capture;
};

VoiceProcessor::VoiceProcessor(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

VoiceProcessor::~VoiceProcessor() = default;

std::unique_ptr<VoiceProcessor> VoiceProcessor::create(uint32_t sampleRate, uint8_t channels)
{
    // Any other format, such as 44100 Hz or stereo, ends here with nullptr.
    if (channels != 1 || (sampleRate != 8000 && sampleRate != 16000 && sampleRate != 32000 && sampleRate != 48000))
        return nullptr;

    auto impl = std::make_unique<Impl>();
    impl->rate = int(sampleRate);
    impl->chunk = sampleRate / 100;

    // The sound server's delays are not known exactly: let the canceller find the echo's delay by
    // itself, over the longer filter.
    webrtc::Config config;
    // The config takes ownership of the options passed to Set().
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    impl->apm.reset(webrtc::AudioProcessing::Create(config));
    if (!impl->apm)
        return nullptr;

    using AP = webrtc::AudioProcessing;
    // Without this the library stays at its default rate and refuses 8, 32 and 48 kHz chunks.
    if (impl->apm->Initialize(impl->rate, impl->rate, impl->rate, AP::kMono, AP::kMono, AP::kMono) != AP::kNoError)
        return nullptr;
    webrtc::EchoCancellation *aec = impl->apm->echo_cancellation();
    webrtc::NoiseSuppression *ns = impl->apm->noise_suppression();
    // The chain stops at the first setting that is refused, and the half-configured processor is
    // freed with impl.
    if (impl->apm->high_pass_filter()->Enable(true) != AP::kNoError
        || aec->enable_drift_compensation(false) != AP::kNoError
        || aec->set_suppression_level(webrtc::EchoCancellation::kHighSuppression) != AP::kNoError
        || aec->Enable(true) != AP::kNoError || ns->set_level(webrtc::NoiseSuppression::kModerate) != AP::kNoError
        || ns->Enable(true) != AP::kNoError)
        return nullptr;

    return std::unique_ptr<VoiceProcessor>(new VoiceProcessor(std::move(impl)));
}

size_t VoiceProcessor::chunkSamples() const
{
    return m_impl->chunk;
}

bool VoiceProcessor::process(const int16_t *played, int16_t *captured, int delayMs)
{
    Impl &d = *m_impl;
    using AP = webrtc::AudioProcessing;
    // UpdateFrame copies the samples into the frame, so the caller's buffers are not modified by
    // the library.
    d.render.UpdateFrame(
        0, 0, played, d.chunk, d.rate, webrtc::AudioFrame::kNormalSpeech, webrtc::AudioFrame::kVadUnknown, 1);
    if (d.apm->ProcessReverseStream(&d.render) != AP::kNoError)
        return false;
    d.capture.UpdateFrame(
        0, 0, captured, d.chunk, d.rate, webrtc::AudioFrame::kNormalSpeech, webrtc::AudioFrame::kVadUnknown, 1);
    // A delay outside the library's range only draws a warning; keep it within range anyway.
    d.apm->set_stream_delay_ms(std::clamp(delayMs, 0, 500));
    if (d.apm->ProcessStream(&d.capture) != AP::kNoError)
        return false;
    // Copying back only after success is what leaves `captured` untouched on every false return.
    std::memcpy(captured, d.capture.data_, d.chunk * sizeof(int16_t));
    return true;
}

// The minimum of one sample per block keeps the divisions by m_blockSamples valid for rates below
// 100.
EchoReference::EchoReference(uint32_t sampleRate)
    : m_rate(sampleRate)
    , m_blockSamples(std::max<size_t>(1, sampleRate / 100))
    , m_epoch(std::chrono::steady_clock::now())
    , m_mix(m_blockSamples * 400) // 4 s: far more than any cursor may lead or trail the clock
    , m_stamp(400, -1)
{
}

int64_t EchoReference::now() const
{
    const auto elapsed = std::chrono::steady_clock::now() - m_epoch;
    // Microseconds to samples: 250 ms at 8000 Hz is 250000 * 8000 / 1000000 = 2000.
    return std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() * int64_t(m_rate) / 1000000;
}

void EchoReference::resync(int64_t &cursor, int64_t behind, int64_t ahead) const
{
    const int64_t t = now();
    // Small drift is kept, so that successive calls join without gaps. At 8000 Hz with t = 80000,
    // write() accepts cursors from 79200 to 88000; 79000 would be set to 80000, as would the
    // initial -1.
    if (cursor < 0 || cursor < t - behind || cursor > t + ahead)
        cursor = t;
}

void EchoReference::write(int64_t &cursor, const int16_t *samples, size_t count, uint8_t channels)
{
    if (!samples || channels == 0)
        return;
    // `count` covers all channels; an incomplete last frame is ignored.
    const size_t frames = count / channels;
    const int64_t slots = int64_t(m_stamp.size());
    std::lock_guard guard(m_lock);
    // Players hand audio to the server ahead of its playing: up to a second ahead is kept.
    resync(cursor, m_rate / 10, m_rate);
    for (size_t i = 0; i < frames; ++i) {
        const int64_t pos = cursor + int64_t(i);
        const int64_t block = pos / int64_t(m_blockSamples);
        // At 8000 Hz a block has 80 samples: position 32100 is block 401, offset 20, and lands in
        // slot 401 % 400 = 1.
        const size_t slot = size_t(block % slots);
        int32_t *base = m_mix.data() + slot * m_blockSamples;
        // The slot still holds a block from an earlier turn of the ring, or none. It is cleared
        // once, by whoever writes the new block first; later writers add to it.
        if (m_stamp[slot] != block) {
            std::fill(base, base + m_blockSamples, 0);
            m_stamp[slot] = block;
        }
        int32_t sum = 0;
        for (uint8_t c = 0; c < channels; ++c)
            sum += samples[i * channels + c];
        // Channels are averaged, players are summed: stereo 1000 and 3000 adds 2000. The 32-bit
        // sum is limited only when read.
        base[size_t(pos % int64_t(m_blockSamples))] += sum / channels;
    }
    cursor += int64_t(frames);
}

void EchoReference::read(int64_t &cursor, int16_t *out, size_t count)
{
    const int64_t slots = int64_t(m_stamp.size());
    std::lock_guard guard(m_lock);
    resync(cursor, m_rate / 5, m_rate / 5);
    for (size_t i = 0; i < count; ++i) {
        const int64_t pos = cursor + int64_t(i);
        const int64_t block = pos / int64_t(m_blockSamples);
        const size_t slot = size_t(block % slots);
        // A stamp that does not match means nobody wrote this block, so it reads as silence rather
        // than as old audio.
        const int32_t v
            = m_stamp[slot] == block ? m_mix[slot * m_blockSamples + size_t(pos % int64_t(m_blockSamples))] : 0;
        // Two players at 20000 each sum to 40000, which is limited to 32767 instead of wrapping to
        // a negative sample.
        out[i] = int16_t(std::clamp<int32_t>(v, -32768, 32767));
    }
    cursor += int64_t(count);
}

} // namespace tarnel::ua
