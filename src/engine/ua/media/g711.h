#pragma once

// G.711 sample coding on top of librem's tables.

#include <cstddef>
#include <cstdint>

#include <re.h> // librem's headers need libre's types first
#include <rem.h>

namespace tarnel::ua::g711 {

enum class Law { Mu, A };

// librem indexes its tables with the magnitude of the sample; -32768 has no positive counterpart in
// 16 bits and would read before the A-law table, so it is folded onto -32767.
inline uint8_t encode(Law law, int16_t sample)
{
    if (sample == INT16_MIN)
        sample = -INT16_MAX;
    return law == Law::Mu ? g711_pcm2ulaw(sample) : g711_pcm2alaw(sample);
}

inline int16_t decode(Law law, uint8_t code)
{
    return law == Law::Mu ? g711_ulaw2pcm(code) : g711_alaw2pcm(code);
}

inline void encode(Law law, const int16_t *in, uint8_t *out, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        out[i] = encode(law, in[i]);
}

inline void decode(Law law, const uint8_t *in, int16_t *out, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        out[i] = decode(law, in[i]);
}

} // namespace tarnel::ua::g711
