#pragma once

// Echo cancellation and noise suppression for captured call audio (WebRTC audio processing), and
// the timeline of played audio that the echo canceller needs as its reference.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace tarnel::ua {

// One capture stream's processing, mono, in chunks of 10 ms. Not thread-safe: one thread feeds it.
class VoiceProcessor {
public:
    // nullptr when the processing cannot be set up for this format (rates 8, 16, 32 or 48 kHz, mono).
    static std::unique_ptr<VoiceProcessor> create(uint32_t sampleRate, uint8_t channels);
    ~VoiceProcessor();

    VoiceProcessor(const VoiceProcessor &) = delete;
    VoiceProcessor &operator=(const VoiceProcessor &) = delete;

    size_t chunkSamples() const; // 10 ms

    // `played` is the chunk of audio played around the time `captured` was taken (the echo
    // reference); `captured` is processed in place. `delayMs` is the best guess of how long the
    // played audio takes to come back into the capture. On false the chunk is left as captured.
    bool process(const int16_t *played, int16_t *captured, int delayMs);

private:
    struct Impl;
    explicit VoiceProcessor(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// The audio handed to the sound server by every player, mixed on one timeline in real time, so
// that any capture stream can read what was played around the moment it captured. Players and
// capture streams each keep their own cursor; a cursor that drifted too far from the clock (a
// stalled device, the first use) is set back to it. Mono at one sample rate.
class EchoReference {
public:
    explicit EchoReference(uint32_t sampleRate);

    uint32_t sampleRate() const { return m_rate; }

    // `cursor` starts at -1 and belongs to one player (write) or one capture stream (read).
    void write(int64_t &cursor, const int16_t *samples, size_t count, uint8_t channels);
    void read(int64_t &cursor, int16_t *out, size_t count);

private:
    int64_t now() const;
    void resync(int64_t &cursor, int64_t behind, int64_t ahead) const;

    const uint32_t m_rate;
    const size_t m_blockSamples; // 10 ms
    const std::chrono::steady_clock::time_point m_epoch;
    std::mutex m_lock;
    std::vector<int32_t> m_mix; // blocks of summed samples
    std::vector<int64_t> m_stamp; // which block of the timeline each slot holds, -1 for none
};

} // namespace tarnel::ua
