// Voice processing benchmark (never run by ctest; run it by hand from the build tree): the CPU the
// capture path of the "pulse" driver spends per second of audio with voice processing on and off,
// and the capture latency the processing adds. The capture path is rebuilt here from the same
// pieces the driver uses (its rate converter from the device's 48 kHz, the played-audio timeline,
// the echo canceller and noise suppressor), fed from memory as fast as it goes, so the figures
// are the processing's alone, without a sound server. Change the length with --seconds N.

#include "engine/ua/drivers/voiceprocessing.h"
#include "engine/ua/media/rateconverter.h"

#include "../tests/engine/voicesignals.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

using namespace tarnel::ua;
using namespace tarnel::voicetest;

namespace {

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Result {
    double cpuPerSecondMs = 0; // CPU milliseconds per second of audio
    double chunkMeanUs = 0; // wall time per 10 ms chunk
    double chunkMaxUs = 0;
};

// One engine rate; the device runs at 48 kHz. `processing` chooses the path.
Result run(uint32_t rate, bool processing, int seconds)
{
    const uint32_t deviceRate = 48000;
    const size_t chunk = rate / 100;
    const unsigned ratio = deviceRate / rate;
    const size_t n = size_t(deviceRate) * size_t(seconds);
    const std::vector<double> far = voice(size_t(rate) * size_t(seconds), rate, 120, 3.1, 1, 6000);
    const std::vector<double> near = voice(n, deviceRate, 210, 2.3, 2, 5000);
    std::vector<int16_t> device(n);
    for (size_t i = 0; i < n; ++i)
        device[i] = clip(near[i] + 0.4 * far[std::min(far.size() - 1, i / ratio)]);
    std::vector<int16_t> played(far.size());
    for (size_t i = 0; i < far.size(); ++i)
        played[i] = clip(far[i]);

    RateConverter converter(RateConverter::Direction::down, ratio);
    if (ratio > 1 && !converter.valid())
        return {};
    std::unique_ptr<VoiceProcessor> vp = processing ? VoiceProcessor::create(rate, 1) : nullptr;
    if (processing && !vp)
        return {};
    EchoReference reference(rate);
    int64_t writer = -1, reader = -1;
    std::vector<int16_t> converted(chunk * ratio), ref(chunk);

    Result r;
    const double cpuStart = threadCpuSeconds();
    size_t chunks = 0;
    for (size_t pos = 0; pos + chunk * ratio <= n; pos += chunk * ratio, ++chunks) {
        const auto t0 = std::chrono::steady_clock::now();
        if (ratio > 1)
            converter.process(device.data() + pos, chunk * ratio, converted.data());
        else
            std::memcpy(converted.data(), device.data() + pos, chunk * sizeof(int16_t));
        if (vp) {
            // The player's side: one chunk handed to the timeline per chunk captured.
            reference.write(writer, played.data() + chunks * chunk, chunk, 1);
            reference.read(reader, ref.data(), chunk);
            vp->process(ref.data(), converted.data(), 40);
        }
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        r.chunkMeanUs += us;
        r.chunkMaxUs = std::max(r.chunkMaxUs, us);
    }
    r.cpuPerSecondMs = (threadCpuSeconds() - cpuStart) * 1000 / seconds;
    r.chunkMeanUs /= double(std::max<size_t>(chunks, 1));
    return r;
}

// The processing's own delay: the lag at which the output best matches the input, for a talker
// alone (no echo, nothing played), in samples.
int algorithmicDelay(uint32_t rate)
{
    std::unique_ptr<VoiceProcessor> vp = VoiceProcessor::create(rate, 1);
    if (!vp)
        return -1;
    const size_t chunk = vp->chunkSamples();
    // Noise in syllables: broadband, so the match has one clear peak, and not steady, so the
    // noise suppressor keeps it.
    std::mt19937 generator(7);
    std::normal_distribution<double> noise;
    std::vector<int16_t> in(size_t(rate) * 3), out;
    for (size_t i = 0; i < in.size(); ++i) {
        const double envelope = std::pow(std::max(0.0, std::sin(M_PI * double(i) / rate * 2.7)), 2);
        in[i] = clip(3000 * envelope * noise(generator));
    }
    out = in;
    const std::vector<int16_t> silence(chunk, 0);
    for (size_t i = 0; i + chunk <= out.size(); i += chunk)
        vp->process(silence.data(), out.data() + i, 0);
    const size_t from = rate, to = size_t(rate) * 3 - rate / 10;
    int best = 0;
    double bestScore = -1;
    for (int lag = 0; lag < int(rate / 20); ++lag) {
        double score = 0;
        for (size_t i = from; i < to; ++i)
            score += double(in[i]) * out[i + size_t(lag)];
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    int seconds = 60;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::max(1, std::atoi(argv[i + 1]));
    }
    std::printf("capture path from a 48 kHz device, %d s of audio per run\n", seconds);
    std::printf("%-8s %-10s %14s %14s %14s\n", "rate", "processing", "CPU ms per s", "chunk mean us", "chunk max us");
    for (uint32_t rate : {8000u, 16000u, 48000u}) {
        for (bool processing : {false, true}) {
            const Result r = run(rate, processing, seconds);
            std::printf("%-8u %-10s %14.2f %14.1f %14.1f\n", rate, processing ? "on" : "off", r.cpuPerSecondMs,
                r.chunkMeanUs, r.chunkMaxUs);
        }
    }
    std::printf("\nadded capture latency with processing on:\n");
    for (uint32_t rate : {8000u, 16000u, 48000u}) {
        const int delay = algorithmicDelay(rate);
        // Chunks of 10 ms fill the engine's 20 ms frames exactly: no buffering is added, only the
        // processing's own delay and the time one chunk takes.
        std::printf("  %u Hz: algorithmic %.2f ms (%d samples) + processing time per chunk (above)\n", rate,
            delay * 1000.0 / rate, delay);
    }
    return 0;
}
