/*
 * Builds short sounds as samples in doubles and packs them into WAV bytes. Each maker fills a
 * zeroed buffer with sines under an attack and a fade or decay, so samples it leaves alone are
 * silence, then passes it to wavFile, where samples become 16-bit integers. The bell and the
 * alerts are first brought to a fixed peak; the other sounds rely on their own amplitudes and the
 * scale. Accessors that return references keep the result in a function-local static, so synthesis
 * runs on first use.
 */
#include "phone/ringersounds.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnel::ringersounds {

namespace {

constexpr double twoPi = 2.0 * std::numbers::pi;

void appendLE32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void appendLE16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

// Linear fade-in over `fadeIn` seconds and fade-out over `fadeOut` seconds of a tone of `length` samples.
double envelope(int n, int length, double fadeIn, double fadeOut)
{
    const double t = double(n) / sampleRate;
    // The lowest of full level, rise and fall wins. With 0.01 s fades, n = 0 gives 0, n = 110
    // about 0.5 and the last sample about 0.0045, so a tone starts and ends without a click. Both
    // fades must be above zero.
    return std::min({1.0, t / fadeIn, double(length - n) / sampleRate / fadeOut});
}

// Adds `amplitude`·sin(2π·f·t) with the tone envelope to `length` samples from `start`.
void addTone(std::vector<double> &samples, int start, int length, double frequency, double amplitude, double fadeIn,
    double fadeOut)
{
    // Nothing checks bounds here: the caller must keep start + length within the buffer.
    // Overlapping tones would sum.
    for (int n = 0; n < length; ++n) {
        const double t = double(n) / sampleRate;
        samples[start + n] += amplitude * std::sin(twoPi * frequency * t) * envelope(n, length, fadeIn, fadeOut);
    }
}

void normalise(std::vector<double> &samples, double level)
{
    double peak = 0;
    for (const double x : samples)
        peak = std::max(peak, std::abs(x));
    // The floor avoids a division by zero for an all-zero buffer, which stays silent.
    const double divisor = std::max(peak, 0.000001);
    for (double &x : samples)
        x = x / divisor * level;
}

QByteArray makeBell()
{
    constexpr int total = 132300;
    // 0.35 s, by which time exp(-14 * 0.35) has brought the strike below 1% and cutting it off is
    // not heard as a step.
    constexpr int strikeLength = 7717;
    std::vector<double> samples(total, 0.0);
    for (int i = 0; i < 40; ++i) {
        const double seconds = i * 0.05;
        // Onsets are about 1102 samples apart, so up to seven strikes overlap and add up. The last
        // starts at 1.95 s and is over by 2.3 s.
        const int onset = static_cast<int>(seconds * sampleRate);
        const double omega = twoPi * (i % 2 == 0 ? 1180.0 : 1420.0);
        for (int j = 0; j < strikeLength; ++j) {
            const int index = onset + j;
            if (index >= total)
                continue;
            const double t = double(j) / sampleRate;
            samples[index] += (1 - std::exp(-900 * t)) * std::exp(-14 * t)
                * (std::sin(omega * t) + 0.45 * std::sin(2.76 * omega * t) + 0.2 * std::sin(5.4 * omega * t));
        }
    }
    // Overlapping strikes and their partials can pass 1, so the measured peak is set to 0.8 before
    // wavFile could clip it.
    normalise(samples, 0.8);
    return wavFile(samples, 1.0);
}

QByteArray makeRingback()
{
    // 5 s in all; the zeros after the tone are the pause that gives the cadence when the file is
    // looped.
    std::vector<double> samples(110250, 0.0);
    addTone(samples, 0, 22050, 425, 0.5, 0.01, 0.01);
    return wavFile(samples, 1.0);
}

QByteArray makeHangup()
{
    std::vector<double> samples(19845, 0.0);
    // The last burst ends at sample 17199 of 19845, which leaves 0.12 s of silence at the end.
    for (const int start : {0, 6615, 13230})
        addTone(samples, start, 3969, 425, 0.5, 0.008, 0.008);
    return wavFile(samples, 1.0);
}

QByteArray makeKeyTone(double low, double high)
{
    constexpr int length = 3087;
    std::vector<double> samples(length, 0.0);
    for (int n = 0; n < length; ++n) {
        const double t = double(n) / sampleRate;
        // Halving the sum of two sines keeps it within -1 to 1, so no peak has to be measured.
        samples[n] = 0.5 * (std::sin(twoPi * low * t) + std::sin(twoPi * high * t)) * envelope(n, length, 0.005, 0.01);
    }
    return wavFile(samples, 0.7);
}

// One struck note with a few partials: a 0.9 ms rise, then an exponential decay; peak-normalised to 0.7.
QByteArray makeAlert(
    double seconds, double frequency, double decay, std::initializer_list<std::pair<double, double>> partials)
{
    std::vector<double> samples(static_cast<size_t>(seconds * sampleRate), 0.0);
    for (size_t n = 0; n < samples.size(); ++n) {
        const double t = double(n) / sampleRate;
        double x = 0;
        for (const auto &[ratio, gain] : partials)
            x += gain * std::sin(twoPi * frequency * ratio * t);
        samples[n] = (1 - std::exp(-1100 * t)) * std::exp(-decay * t) * x;
    }
    // The gains may sum above 1, as in 1 + 0.35 + 0.12 = 1.47, so the level is set from the real
    // peak.
    normalise(samples, 0.7);
    return wavFile(samples, 1.0);
}

} // namespace

QByteArray wavFile(const std::vector<double> &samples, double scale)
{
    const quint32 n = static_cast<quint32>(samples.size() * 2);
    QByteArray out;
    out.reserve(44 + int(n));
    out.append("RIFF", 4);
    // The RIFF size leaves out its own first eight bytes: 44 + n - 8. For 3747 samples n is 7494
    // and this field 7530.
    appendLE32(out, 36 + n);
    out.append("WAVEfmt ", 8);
    appendLE32(out, 16);
    appendLE16(out, 1);
    appendLE16(out, 1);
    appendLE32(out, sampleRate);
    appendLE32(out, sampleRate * 2);
    appendLE16(out, 2);
    appendLE16(out, 16);
    out.append("data", 4);
    appendLE32(out, n);
    for (const double x : samples) {
        const double y = x * scale;
        // Out-of-range samples clip instead of wrapping: 1 or more gives 32767, -1 or less gives
        // -32767. Between them the cast cuts toward zero, so 0.5 becomes 16383.
        const qint16 value = y >= 1 ? qint16(32767) : static_cast<qint16>(std::max(y, -1.0) * 32767);
        appendLE16(out, static_cast<quint16>(value));
    }
    return out;
}

QByteArray makeClick(double from, double to)
{
    constexpr int burst = 1543;
    // 2204 + 1543 = 3747, so the second burst ends exactly at the end of the buffer; changing one
    // of these numbers means changing the others.
    std::vector<double> samples(3747, 0.0);
    for (const auto &[start, frequency] : {std::pair{0, from}, std::pair{2204, to}}) {
        for (int n = 0; n < burst; ++n) {
            const double t = double(n) / sampleRate;
            samples[start + n] = std::sin(twoPi * frequency * t) * std::exp(-38 * t) * (1 - std::exp(-1200 * t));
        }
    }
    return wavFile(samples, 0.7);
}

const QByteArray &bell()
{
    static const QByteArray data = makeBell();
    return data;
}

const QByteArray &ringbackTone()
{
    static const QByteArray data = makeRingback();
    return data;
}

const QByteArray &hangupData()
{
    static const QByteArray data = makeHangup();
    return data;
}

const QByteArray &holdOn()
{
    static const QByteArray data = makeClick(880, 587);
    return data;
}

const QByteArray &holdOff()
{
    static const QByteArray data = makeClick(587, 880);
    return data;
}

const std::map<QChar, QByteArray> &keyTones()
{
    static const std::map<QChar, QByteArray> tones = [] {
        // The standard DTMF keypad: rows 697, 770, 852 and 941 Hz; columns 1209, 1336 and 1477 Hz.
        const std::map<QChar, double> low{
            {u'1', 697},
            {u'2', 697},
            {u'3', 697},
            {u'4', 770},
            {u'5', 770},
            {u'6', 770},
            {u'7', 852},
            {u'8', 852},
            {u'9', 852},
            {u'*', 941},
            {u'0', 941},
            {u'#', 941},
        };
        const std::map<QChar, double> high{
            {u'1', 1209},
            {u'2', 1336},
            {u'3', 1477},
            {u'4', 1209},
            {u'5', 1336},
            {u'6', 1477},
            {u'7', 1209},
            {u'8', 1336},
            {u'9', 1477},
            {u'*', 1209},
            {u'0', 1336},
            {u'#', 1477},
        };
        std::map<QChar, QByteArray> result;
        for (const auto &[key, rowFrequency] : low) {
            const auto column = high.find(key);
            // Both maps list the same twelve keys, so each row finds its column: '5' mixes 770 and
            // 1336 Hz.
            result.emplace(key, makeKeyTone(rowFrequency, column == high.end() ? 1336.0 : column->second));
        }
        return result;
    }();
    return tones;
}

std::optional<QByteArray> alertSound(const QString &name)
{
    // Short struck sounds in the spirit of the names: a bright glass chime, a high ping, a low sonar note
    // and a hollow blown bottle.
    static const std::map<QString, QByteArray> alerts{
        {QStringLiteral("Glass"), makeAlert(1.0, 1568, 5.0, {{1.0, 1.0}, {2.76, 0.35}, {5.4, 0.12}})},
        {QStringLiteral("Ping"), makeAlert(0.5, 1760, 9.0, {{1.0, 1.0}, {2.0, 0.15}})},
        {QStringLiteral("Submarine"), makeAlert(0.9, 392, 4.0, {{1.0, 1.0}, {2.0, 0.3}})},
        {QStringLiteral("Bottle"), makeAlert(0.35, 660, 14.0, {{1.0, 1.0}, {2.0, 0.2}})},
    };
    // The match is exact and case-sensitive. The first call builds all four sounds, whichever name
    // it asks for.
    const auto it = alerts.find(name);
    if (it == alerts.end())
        return std::nullopt;
    return it->second;
}

} // namespace tarnel::ringersounds
