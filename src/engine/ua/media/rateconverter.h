#pragma once

// Sample-rate conversion by a whole factor (48 kHz devices and 8 kHz calls), mono: one low-pass
// filter whose cut-off is half the low rate, evaluated only where an output sample falls (polyphase),
// so that going down computes one output in `factor` and going up skips the zeros it would insert.
// About 24 multiplications per output sample at any factor: a small part of what filtering every
// sample at the high rate costs. Not thread-safe: one stream feeds one converter.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnel::ua {

class RateConverter {
public:
    enum class Direction { down, up };

    // `factor` from 2 to 12 (the high rate over the low one); 0 taps for any other.
    RateConverter(Direction direction, unsigned factor);

    unsigned factor() const { return m_factor; }
    bool valid() const { return !m_taps.empty(); }

    // Down: `count` a multiple of the factor; writes count / factor samples.
    // Up: writes count * factor samples.
    // Returns the number of samples written.
    size_t process(const int16_t *in, size_t count, int16_t *out);

    // Forget the past input (a new stream).
    void reset();

private:
    Direction m_direction;
    unsigned m_factor = 0;
    size_t m_perPhase = 0; // taps each output sample uses when going up
    std::vector<float> m_taps; // down: the whole filter, reversed; up: phase by phase, reversed
    std::vector<float> m_history; // the last input samples, oldest first, then room for a block
};

} // namespace tarnel::ua
