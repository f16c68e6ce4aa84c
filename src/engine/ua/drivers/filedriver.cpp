// The "file" audio driver, for tests and unattended runs: the source plays a WAV (16-bit, A-law or
// µ-law) or raw 16-bit little-endian file named by the device text, over and over; the player
// writes what it receives to the WAV file named by the device text, or drops it when the text is
// empty or "default".

#include "engine/ua/drivers/audiodrivers.h"
#include "engine/ua/media/g711.h"
#include "engine/ua/media/pacedthread.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace tarnel::ua {

namespace {

constexpr uint32_t kMaxSeconds = 600; // a source file is read whole into memory

bool isWavName(const std::string &path)
{
    // Besides being too short for the extension, such a name would make size() - 4 wrap around and
    // substr throw.
    if (path.size() < 4)
        return false;
    std::string ext = path.substr(path.size() - 4);
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char may hold for non-ASCII bytes.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".wav";
}

int16_t fromLittleEndian(const uint8_t *p)
{
    // Built from single bytes, so the host's byte order does not matter: 0x34 0x12 gives 0x1234
    // (4660), and 0xFF 0xFF gives -1.
    return int16_t(uint16_t(p[0]) | uint16_t(p[1]) << 8);
}

// Appends the decoded file to `out` and returns 0 or an errno-style code. On an error met while
// reading, `out` may already hold part of the file, so the caller must discard it.
int readWav(const std::string &path, const AudioFormat &format, size_t maxSamples, std::vector<int16_t> &out)
{
    aufile_prm prm{};
    aufile *file = nullptr;
    int err = aufile_open(&file, &prm, path.c_str(), AUFILE_READ);
    if (err)
        return err;
    // Nothing here resamples or remixes, so the file has to match the requested rate and channel
    // count exactly.
    if (prm.srate != format.sampleRate || prm.channels != format.channels
        || (prm.fmt != AUFMT_S16LE && prm.fmt != AUFMT_PCMA && prm.fmt != AUFMT_PCMU)) {
        mem_deref(file);
        return ENOTSUP;
    }
    uint8_t chunk[4096];
    for (;;) {
        // Capacity going in, bytes read coming out, so it must be set again on each pass.
        size_t size = sizeof(chunk);
        err = aufile_read(file, chunk, &size);
        if (err || size == 0)
            break;
        if (prm.fmt == AUFMT_S16LE) {
            for (size_t i = 0; i + 1 < size; i += 2)
                out.push_back(fromLittleEndian(chunk + i));
        } else {
            // G.711 holds one sample per byte: a full chunk yields 4096 samples here, against 2048
            // for 16-bit data.
            const g711::Law law = prm.fmt == AUFMT_PCMU ? g711::Law::Mu : g711::Law::A;
            for (size_t i = 0; i < size; ++i)
                out.push_back(g711::decode(law, chunk[i]));
        }
        // Checked once per chunk, so the vector can pass the limit by up to a chunk before reading
        // stops. A file of exactly maxSamples is accepted.
        if (out.size() > maxSamples) {
            err = EFBIG;
            break;
        }
    }
    mem_deref(file);
    return err;
}

// Raw data has no header to check against the format: the samples are simply taken to be at the
// rate and channel count the caller asked for.
int readRaw(const std::string &path, size_t maxSamples, std::vector<int16_t> &out)
{
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return errno ? errno : ENOENT;
    uint8_t chunk[4096];
    int err = 0;
    size_t size;
    while ((size = std::fread(chunk, 1, sizeof(chunk), file)) > 0) {
        // The bound leaves out an odd last byte: 5 bytes give samples at 0 and 2, and byte 4 is
        // ignored.
        for (size_t i = 0; i + 1 < size; i += 2)
            out.push_back(fromLittleEndian(chunk + i));
        if (out.size() > maxSamples) {
            err = EFBIG;
            break;
        }
    }
    // fread returns 0 both at the end of the file and on a failure; ferror tells them apart. An
    // earlier EFBIG is kept.
    if (!err && std::ferror(file))
        err = EIO;
    std::fclose(file);
    return err;
}

class FileSource : public AudioSource {
public:
    FileSource(const AudioFormat &format, std::vector<int16_t> samples, SourceWriteHandler write)
        : m_samples(std::move(samples))
        , m_frame(frameSamples(format))
        , m_write(std::move(write))
        , m_thread(std::chrono::milliseconds(format.ptimeMs), [this] {
            tick();
            return true;
        })
    {
    }

private:
    void tick()
    {
        // The position carries over between ticks and may wrap in the middle of a frame, so the
        // loop has no gap: with 5 samples and a frame of 4, the first tick takes 0 1 2 3 and the
        // second 4 0 1 2.
        for (size_t i = 0; i < m_frame.size(); ++i) {
            // An empty file plays as silence; without this check the modulo below would divide by
            // zero.
            if (m_samples.empty()) {
                m_frame[i] = 0;
                continue;
            }
            m_frame[i] = m_samples[m_position];
            m_position = (m_position + 1) % m_samples.size();
        }
        m_write(m_frame.data(), m_frame.size());
    }

    std::vector<int16_t> m_samples;
    std::vector<int16_t> m_frame;
    size_t m_position = 0;
    SourceWriteHandler m_write;
    PacedThread m_thread; // last: stops before the members it uses go
};

class FilePlayer : public AudioPlayer {
public:
    // Takes over `file`, which is null when the audio is to be dropped; the destructor releases
    // it.
    FilePlayer(const AudioFormat &format, aufile *file, PlayerReadHandler read, DeviceErrorHandler error)
        : m_file(file)
        , m_frame(frameSamples(format))
        , m_bytes(m_frame.size() * 2)
        , m_read(std::move(read))
        , m_error(std::move(error))
    {
        m_thread = std::make_unique<PacedThread>(std::chrono::milliseconds(format.ptimeMs), [this] {
            tick();
            return true;
        });
    }

    ~FilePlayer() override
    {
        m_thread.reset(); // no tick after this line
        mem_deref(m_file); // completes the WAV header
    }

private:
    void tick()
    {
        // Reading comes before the check, so the handler is still called every frame when there is
        // no file or a write has failed.
        m_read(m_frame.data(), m_frame.size());
        if (!m_file || m_failed)
            return;
        for (size_t i = 0; i < m_frame.size(); ++i) {
            // Going through uint16_t keeps the bit pattern of negative samples: -2 becomes 0xFFFE,
            // stored low byte first as FE FF.
            const uint16_t s = uint16_t(m_frame[i]);
            m_bytes[2 * i] = uint8_t(s & 0xff);
            m_bytes[2 * i + 1] = uint8_t(s >> 8);
        }
        const int err = aufile_write(m_file, m_bytes.data(), m_bytes.size());
        if (err) {
            // The first failed write ends writing for good, so the error is reported once, from
            // the device's own thread, instead of on every frame.
            m_failed = true;
            if (m_error)
                m_error(err, "audio file write failed");
        }
    }

    aufile *m_file;
    std::vector<int16_t> m_frame;
    std::vector<uint8_t> m_bytes;
    // Touched only by tick(), hence needs no lock.
    bool m_failed = false;
    PlayerReadHandler m_read;
    DeviceErrorHandler m_error;
    std::unique_ptr<PacedThread> m_thread;
};

class FileDriver : public AudioDriver {
public:
    const char *name() const override { return "file"; }

    int openPlayer(std::unique_ptr<AudioPlayer> &out, const AudioFormat &format, const std::string &device,
        PlayerReadHandler read, DeviceErrorHandler error) override
    {
        if (!read || frameSamples(format) == 0)
            return EINVAL;
        aufile *file = nullptr;
        if (!device.empty() && device != "default") {
            aufile_prm prm{format.sampleRate, format.channels, AUFMT_S16LE};
            const int err = aufile_open(&file, &prm, device.c_str(), AUFILE_WRITE);
            if (err)
                return err;
        }
        // From here the player owns the file.
        out = std::make_unique<FilePlayer>(format, file, std::move(read), std::move(error));
        return 0;
    }

    int openSource(std::unique_ptr<AudioSource> &out, const AudioFormat &format, const std::string &device,
        SourceWriteHandler write, DeviceErrorHandler) override
    {
        if (!write || frameSamples(format) == 0)
            return EINVAL;
        // Unlike the player, a source cannot do without a file; "default" has no special meaning
        // here and is taken as a path.
        if (device.empty())
            return ENOENT;
        // At 16000 Hz mono this allows 16000 * 1 * 600 = 9,600,000 samples, about 19 MB in memory.
        const size_t maxSamples = size_t(format.sampleRate) * format.channels * kMaxSeconds;
        std::vector<int16_t> samples;
        // The whole file is loaded before the device exists, so read errors come back as the
        // result of the open and `out` stays untouched. That is also why the error handler is not
        // used.
        const int err
            = isWavName(device) ? readWav(device, format, maxSamples, samples) : readRaw(device, maxSamples, samples);
        if (err)
            return err;
        // Keep whole frames of all channels so that looping never swaps channels.
        samples.resize(samples.size() - samples.size() % format.channels);
        out = std::make_unique<FileSource>(format, std::move(samples), std::move(write));
        return 0;
    }
};

} // namespace

std::unique_ptr<AudioDriver> makeFileAudioDriver()
{
    return std::make_unique<FileDriver>();
}

} // namespace tarnel::ua
