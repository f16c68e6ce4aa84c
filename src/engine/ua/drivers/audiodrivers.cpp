/*
 * Keeps the process-wide list of audio drivers, looked up by name, and supplies a driver whose
 * devices make no sound: its player pulls frames and discards them, its source delivers zeros.
 * Opening a device checks the handler and the format, then builds an object whose paced thread
 * calls the handler once per packet time until the device is destroyed. The list is built on first
 * use; lookup and registration share one mutex.
 */
#include "engine/ua/drivers/audiodrivers.h"
#include "engine/ua/drivers/pulsedriver.h"
#include "engine/ua/media/pacedthread.h"

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

namespace tarnel::ua {

size_t frameSamples(const AudioFormat &format)
{
    if (format.sampleRate == 0 || format.sampleRate > 384000 || format.channels == 0 || format.channels > 8
        || format.ptimeMs == 0 || format.ptimeMs > 1000)
        return 0;
    // The division comes before the channel count so that the result is a whole number of samples
    // per channel: 48000 Hz, 20 ms, stereo gives 960 * 2 = 1920, and 11025 Hz gives 220 * 2 = 440,
    // not 441.
    return size_t(format.sampleRate) * format.ptimeMs / 1000 * format.channels;
}

namespace {

class NullPlayer : public AudioPlayer {
public:
    NullPlayer(const AudioFormat &format, PlayerReadHandler read)
        : m_buffer(frameSamples(format))
        , m_read(std::move(read))
        , m_thread(std::chrono::milliseconds(format.ptimeMs), [this] {
            m_read(m_buffer.data(), m_buffer.size());
            return true;
        })
    {
    }

private:
    std::vector<int16_t> m_buffer;
    PlayerReadHandler m_read;
    PacedThread m_thread; // last: stops before the members it uses go
};

class NullSource : public AudioSource {
public:
    NullSource(const AudioFormat &format, SourceWriteHandler write)
        : m_silence(frameSamples(format), 0)
        , m_write(std::move(write))
        , m_thread(std::chrono::milliseconds(format.ptimeMs), [this] {
            m_write(m_silence.data(), m_silence.size());
            return true;
        })
    {
    }

private:
    std::vector<int16_t> m_silence;
    SourceWriteHandler m_write;
    // Declared last, so the thread starts once the buffer and handler exist and is destroyed
    // before them.
    PacedThread m_thread;
};

class NullDriver : public AudioDriver {
public:
    explicit NullDriver(const char *name)
        : m_name(name)
    {
    }
    const char *name() const override { return m_name.c_str(); }

    int openPlayer(std::unique_ptr<AudioPlayer> &out, const AudioFormat &format, const std::string &,
        PlayerReadHandler read, DeviceErrorHandler) override
    {
        if (!read || frameSamples(format) == 0)
            return EINVAL;
        out = std::make_unique<NullPlayer>(format, std::move(read));
        return 0;
    }

    int openSource(std::unique_ptr<AudioSource> &out, const AudioFormat &format, const std::string &,
        SourceWriteHandler write, DeviceErrorHandler) override
    {
        if (!write || frameSamples(format) == 0)
            return EINVAL;
        out = std::make_unique<NullSource>(format, std::move(write));
        return 0;
    }

private:
    std::string m_name;
};

struct Registry {
    std::mutex lock;
    std::vector<std::unique_ptr<AudioDriver>> drivers;
    // A replaced driver stays alive: a caller may still hold the pointer findAudioDriver gave it.
    std::vector<std::unique_ptr<AudioDriver>> replaced;

    Registry()
    {
        drivers.push_back(makeNullAudioDriver("null"));
        drivers.push_back(makeFileAudioDriver());
        drivers.push_back(makePulseAudioDriver());
    }
};

Registry &registry()
{
    // Built on the first call; the language makes that initialisation safe when several threads
    // arrive at once.
    static Registry instance;
    return instance;
}

} // namespace

std::unique_ptr<AudioDriver> makeNullAudioDriver(const char *name)
{
    return std::make_unique<NullDriver>(name);
}

AudioDriver *findAudioDriver(const std::string &name)
{
    Registry &r = registry();
    std::lock_guard guard(r.lock);
    for (const auto &driver : r.drivers) {
        // The match is exact, including case.
        if (name == driver->name())
            return driver.get();
    }
    return nullptr;
}

void registerAudioDriver(std::unique_ptr<AudioDriver> driver)
{
    // A null name could not be compared with the others below.
    if (!driver || !driver->name())
        return;
    Registry &r = registry();
    std::lock_guard guard(r.lock);
    for (auto &existing : r.drivers) {
        if (std::string(existing->name()) == driver->name()) {
            // The old driver is moved out first, since the assignment below would otherwise
            // destroy it. The new one keeps its place in the list.
            r.replaced.push_back(std::move(existing));
            existing = std::move(driver);
            return;
        }
    }
    r.drivers.push_back(std::move(driver));
}

} // namespace tarnel::ua
