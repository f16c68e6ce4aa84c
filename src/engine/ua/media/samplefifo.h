#pragma once

// A bounded queue of 16-bit samples between an audio device's thread and the media layer.
// Writing past the capacity drops the oldest samples (and counts them), so a stalled reader never
// grows memory.
// After running dry the reader waits until `prefill` samples are queued again, so that a writer
// and a reader ticking at the same rate with a small phase difference do not alternate between
// a short read and a double one.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tarnel::ua {

class SampleFifo {
public:
    SampleFifo(size_t capacity, size_t prefill);

    void write(const int16_t *samples, size_t count);
    // Fills `count` samples; silence where none are available. Returns how many were real samples.
    size_t read(int16_t *out, size_t count);
    void clear();
    size_t size() const;
    // Drops up to `count` of the oldest samples, keeping at least `keep` queued (counted as dropped).
    void discard(size_t count, size_t keep);
    // The first time the prefill is reached, `reads` more reads still return silence: a writer that
    // hands over large blocks is then read that far behind, and a block that comes a little late
    // finds samples still queued.
    void setStartDelay(size_t reads);
    // Changes the capacity, keeping the newest samples that fit.
    void setCapacity(size_t capacity);
    size_t capacity() const;
    // Samples dropped so far because the queue was full.
    uint64_t dropped() const;

private:
    mutable std::mutex m_lock;
    std::vector<int16_t> m_ring;
    size_t m_head = 0; // index of the oldest sample
    size_t m_size = 0;
    size_t m_prefill;
    bool m_filling = true;
    bool m_started = false; // the prefill was reached once
    size_t m_startDelay = 0;
    uint64_t m_dropped = 0;
};

} // namespace tarnel::ua
