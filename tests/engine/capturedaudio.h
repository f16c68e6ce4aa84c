/*
 * Collects samples and the size of each delivery under one mutex, so a test can poll from its own
 * thread while a source is still writing.
 */
#pragma once

#include "engine/ua/media/audiodevice.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

// What an audio source delivered, written from the device's thread and read from the test's.
struct Captured {
    std::mutex lock;
    std::vector<int16_t> samples;
    std::vector<size_t> chunks;

    // The handler keeps a bare pointer to this object, which must therefore outlive the source
    // that calls it.
    tarnel::ua::SourceWriteHandler handler()
    {
        return [this](const int16_t *s, size_t n) {
            std::lock_guard g(lock);
            samples.insert(samples.end(), s, s + n);
            chunks.push_back(n);
        };
    }
    size_t size()
    {
        std::lock_guard g(lock);
        return samples.size();
    }
    size_t chunkCount()
    {
        std::lock_guard g(lock);
        return chunks.size();
    }
    std::vector<int16_t> last(size_t n)
    {
        std::lock_guard g(lock);
        return samples.size() <= n ? samples : std::vector<int16_t>(samples.end() - long(n), samples.end());
    }
    // Also true when nothing has arrived yet, so check chunkCount() as well.
    bool allChunks(size_t n)
    {
        std::lock_guard g(lock);
        return std::all_of(chunks.begin(), chunks.end(), [n](size_t c) { return c == n; });
    }
};
