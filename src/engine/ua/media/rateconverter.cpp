#include "engine/ua/media/rateconverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarnel::ua {

namespace {

constexpr size_t kTapsPerPhase = 24; // a multiple of 8 (see dot)
// Cut-off as a share of the low rate: a little under half, so that what folds back lands above the
// telephone band (3.4 kHz at 8 kHz) rather than inside it.
constexpr double kCutoff = 0.47;
constexpr double kBeta = 5.65; // Kaiser window: about 60 dB of stop-band

double besselI0(double x)
{
    double sum = 1, term = 1;
    for (int k = 1; k < 32; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
        if (term < sum * 1e-12)
            break;
    }
    return sum;
}

// The dot product in eight independent sums: one long chain of additions waits on itself.
// `n` is a multiple of 8 (both filter lengths are).
float dot(const float *h, const float *x, size_t n)
{
    float acc[8] = {};
    for (size_t t = 0; t < n; t += 8) {
        for (size_t k = 0; k < 8; ++k)
            acc[k] += h[t + k] * x[t + k];
    }
    return ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
}

int16_t toSample(float value)
{
    const float rounded = value >= 0 ? value + 0.5f : value - 0.5f;
    return int16_t(std::clamp(rounded, -32768.0f, 32767.0f));
}

} // namespace

RateConverter::RateConverter(Direction direction, unsigned factor)
    : m_direction(direction)
{
    if (factor < 2 || factor > 12)
        return;
    m_factor = factor;
    m_perPhase = kTapsPerPhase;
    const size_t n = kTapsPerPhase * factor;
    std::vector<double> h(n);
    const double fc = kCutoff / factor; // cycles per sample at the high rate
    const double centre = double(n - 1) / 2;
    double sum = 0;
    for (size_t k = 0; k < n; ++k) {
        const double t = double(k) - centre;
        const double sinc = t == 0 ? 2 * fc : std::sin(2 * M_PI * fc * t) / (M_PI * t);
        const double r = t / centre;
        h[k] = sinc * besselI0(kBeta * std::sqrt(std::max(0.0, 1 - r * r))) / besselI0(kBeta);
        sum += h[k];
    }
    m_taps.resize(n);
    if (direction == Direction::down) {
        for (size_t k = 0; k < n; ++k)
            m_taps[k] = float(h[n - 1 - k] / sum);
        m_history.assign(n - 1, 0.0f);
    } else {
        // Phase p of the output uses every factor-th tap from p on, newest input last.
        for (size_t p = 0; p < factor; ++p) {
            for (size_t t = 0; t < kTapsPerPhase; ++t)
                m_taps[p * kTapsPerPhase + t] = float(h[(kTapsPerPhase - 1 - t) * factor + p] * factor / sum);
        }
        m_history.assign(kTapsPerPhase - 1, 0.0f);
    }
}

void RateConverter::reset()
{
    if (!valid())
        return;
    const size_t keep = m_direction == Direction::down ? m_taps.size() - 1 : m_perPhase - 1;
    m_history.assign(keep, 0.0f);
}

size_t RateConverter::process(const int16_t *in, size_t count, int16_t *out)
{
    if (!valid() || !in || !out)
        return 0;
    const bool down = m_direction == Direction::down;
    if (down)
        count -= count % m_factor;
    if (count == 0)
        return 0;
    const size_t keep = down ? m_taps.size() - 1 : m_perPhase - 1;
    m_history.resize(keep + count);
    float *buffer = m_history.data();
    for (size_t i = 0; i < count; ++i)
        buffer[keep + i] = float(in[i]);

    size_t written = 0;
    if (down) {
        const size_t taps = m_taps.size();
        const float *h = m_taps.data();
        for (size_t at = m_factor - 1; at < count; at += m_factor) {
            out[written++] = toSample(dot(h, buffer + at, taps));
        }
    } else {
        for (size_t i = 0; i < count; ++i) {
            const float *x = buffer + i;
            for (size_t p = 0; p < m_factor; ++p)
                out[written++] = toSample(dot(m_taps.data() + p * m_perPhase, x, m_perPhase));
        }
    }
    std::memmove(buffer, buffer + count, keep * sizeof(float));
    m_history.resize(keep);
    return written;
}

} // namespace tarnel::ua
