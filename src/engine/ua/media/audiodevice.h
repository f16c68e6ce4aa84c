#pragma once

// Audio devices behind a call. A driver is a named component ("pulse", "null", "file") enabled by a
// "module" line of the configuration text and chosen by "audio_player"/"audio_source" ("driver,device").
// Device callbacks may run on the device's own thread; the media layer makes the hand-over safe.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tarnel::ua {

struct AudioFormat {
    uint32_t sampleRate = 8000; // Hz
    uint8_t channels = 1;
    uint32_t ptimeMs = 20; // one frame's duration
};

// The player asks for the next samples to play (16-bit signed, interleaved); the source delivers
// captured samples. `count` is in samples (all channels).
using PlayerReadHandler = std::function<void(int16_t *samples, size_t count)>;
using SourceWriteHandler = std::function<void(const int16_t *samples, size_t count)>;
// A device failed after opening; the call goes on without it.
using DeviceErrorHandler = std::function<void(int err, const char *reason)>;

class AudioPlayer {
public:
    virtual ~AudioPlayer() = default;
};

class AudioSource {
public:
    virtual ~AudioSource() = default;
    // The most samples the source hands over at once, as far as it knows (a sound server's fragment);
    // 0 when it delivers frame by frame. The media layer sizes its capture buffer from it.
    virtual size_t blockSamples() const { return 0; }
};

class AudioDriver {
public:
    virtual ~AudioDriver() = default;
    virtual const char *name() const = 0;
    // Return 0 or an errno value; on success `out` holds the open device, which stops when destroyed.
    virtual int openPlayer(std::unique_ptr<AudioPlayer> &out, const AudioFormat &format, const std::string &device,
        PlayerReadHandler read, DeviceErrorHandler error)
        = 0;
    virtual int openSource(std::unique_ptr<AudioSource> &out, const AudioFormat &format, const std::string &device,
        SourceWriteHandler write, DeviceErrorHandler error)
        = 0;
};

// The drivers compiled in; looked up by name when a "module" line enables them.
AudioDriver *findAudioDriver(const std::string &name);
void registerAudioDriver(std::unique_ptr<AudioDriver> driver);

} // namespace tarnel::ua
