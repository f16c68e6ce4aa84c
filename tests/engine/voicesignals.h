#pragma once

// Voice-like test signals for the voice processing tests and benchmark: a gliding pitch with its
// harmonics up to the band edge, a little breath noise and syllables (an on/off envelope), so
// that the echo canceller and the noise suppressor treat it as speech rather than as a tone.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace tarnel::voicetest {

// `pitchHz` is the mean pitch, `syllablesPerSecond` the envelope's rate, `seed` varies the noise
// and the pitch's phase; samples in [-amplitude, amplitude] (roughly).
inline std::vector<double> voice(
    size_t count, double rate, double pitchHz, double syllablesPerSecond, unsigned seed, double amplitude)
{
    std::vector<double> out(count);
    std::mt19937 generator(seed);
    std::normal_distribution<double> noise;
    const double nyquist = rate / 2 * 0.9;
    double phase = 0;
    for (size_t i = 0; i < count; ++i) {
        const double t = double(i) / rate;
        const double pitch = pitchHz * (1 + 0.15 * std::sin(2 * M_PI * 0.7 * t + seed));
        phase += 2 * M_PI * pitch / rate;
        double s = 0;
        for (int h = 1; h <= 40 && h * pitch < std::min(nyquist, 3600.0); ++h)
            s += std::sin(h * phase) / h;
        const double envelope = std::pow(std::max(0.0, std::sin(M_PI * t * syllablesPerSecond)), 2);
        out[i] = amplitude * envelope * (s + 0.05 * noise(generator));
    }
    return out;
}

inline int16_t clip(double v)
{
    return int16_t(std::lround(std::clamp(v, -32768.0, 32767.0)));
}

// Mean power of samples [from, to).
inline double power(const std::vector<int16_t> &s, size_t from, size_t to)
{
    to = std::min(to, s.size());
    if (from >= to)
        return 0;
    double e = 0;
    for (size_t i = from; i < to; ++i)
        e += double(s[i]) * s[i];
    return e / double(to - from);
}

inline double decibels(double ratio)
{
    return 10 * std::log10(std::max(ratio, 1e-12));
}

} // namespace tarnel::voicetest
