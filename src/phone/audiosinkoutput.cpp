#include "phone/audiosinkoutput.h"

#include "phone/ringersounds.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QElapsedTimer>
#include <QIODevice>
#include <QMediaDevices>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace tarnel {

namespace {

struct Pcm {
    QAudioFormat format;
    QByteArray samples;
};

// Reads the canonical 44-byte header of a PCM WAV file with 16-bit samples; nothing for anything else.
std::optional<Pcm> parseWav(const QByteArray &wav)
{
    if (wav.size() < 44 || !wav.startsWith("RIFF") || wav.mid(8, 8) != "WAVEfmt " || wav.mid(36, 4) != "data")
        return std::nullopt;
    const auto *bytes = reinterpret_cast<const uchar *>(wav.constData());
    const quint32 formatSize = qFromLittleEndian<quint32>(bytes + 16);
    const quint16 encoding = qFromLittleEndian<quint16>(bytes + 20);
    const quint16 channels = qFromLittleEndian<quint16>(bytes + 22);
    const quint32 rate = qFromLittleEndian<quint32>(bytes + 24);
    const quint16 frameBytes = qFromLittleEndian<quint16>(bytes + 32);
    const quint16 bits = qFromLittleEndian<quint16>(bytes + 34);
    const quint32 length = qFromLittleEndian<quint32>(bytes + 40);
    if (formatSize != 16 || encoding != 1 || channels < 1 || channels > 2 || rate < 8000 || rate > 192000 || bits != 16
        || frameBytes != channels * 2 || length > quint32(wav.size() - 44) || length % frameBytes != 0)
        return std::nullopt;
    Pcm pcm;
    pcm.format.setSampleRate(int(rate));
    pcm.format.setChannelCount(channels);
    pcm.format.setSampleFormat(QAudioFormat::Int16);
    pcm.samples = wav.mid(44, qsizetype(length));
    return pcm;
}

// The samples as a stream for the sink, wrapping around while looping.
class PcmSource : public QIODevice {
public:
    explicit PcmSource(QByteArray samples)
        : m_samples(std::move(samples))
    {
    }

    bool isSequential() const override { return true; }
    bool atEnd() const override { return !m_looping && m_position >= m_samples.size(); }
    qint64 bytesAvailable() const override
    {
        const qint64 left = m_looping ? m_samples.size() : m_samples.size() - m_position;
        return left + QIODevice::bytesAvailable();
    }

    void setLooping(bool looping) { m_looping = looping; }
    void rewind() { m_position = 0; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        qint64 done = 0;
        while (done < maxSize && !m_samples.isEmpty()) {
            if (m_position >= m_samples.size()) {
                if (!m_looping)
                    break;
                m_position = 0;
            }
            const qint64 chunk = std::min(maxSize - done, m_samples.size() - m_position);
            std::memcpy(data + done, m_samples.constData() + m_position, size_t(chunk));
            done += chunk;
            m_position += chunk;
        }
        return done;
    }

    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_samples;
    qint64 m_position = 0;
    bool m_looping = false;
};

class AudioSinkPlayer : public QObject, public SoundPlayer {
public:
    explicit AudioSinkPlayer(Pcm pcm)
        : m_format(pcm.format)
        , m_source(std::move(pcm.samples))
    {
        m_source.open(QIODevice::ReadOnly);
    }

    ~AudioSinkPlayer() override
    {
        m_startReport = nullptr;
        if (m_sink)
            m_sink->stop();
    }

    void play() override
    {
        if (m_sink && m_sink->state() == QAudio::ActiveState)
            return;
        if (m_sink)
            m_sink->stop();
        // A new sink each time follows a change of the default output device. No device: silence.
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull())
            return;
        m_sink = std::make_unique<QAudioSink>(device, m_format);
        m_sink->setVolume(m_volume);
        if (!m_source.isOpen())
            m_source.open(QIODevice::ReadOnly);
        // A sound that ran to its end plays again from its start.
        if (m_source.atEnd())
            m_source.rewind();
        QObject::connect(m_sink.get(), &QAudioSink::stateChanged, this, [this](QAudio::State state) {
            // The source ran dry: the sound has ended. Close the stream from the event loop, not from inside
            // the sink's own notification.
            if (state == QAudio::IdleState && m_source.atEnd())
                QMetaObject::invokeMethod(this, &AudioSinkPlayer::finishIfIdle, Qt::QueuedConnection);
        });
        m_sink->start(&m_source);
        m_startedAt.start();
    }

    void whenStarted(std::function<void(bool started)> report) override
    {
        // Only the sink's own progress counts: samples taken by the sound server, or the sink's error.
        m_startReport = std::move(report);
        if (!m_startWatch) {
            m_startWatch = std::make_unique<QTimer>();
            m_startWatch->setInterval(20);
            QObject::connect(m_startWatch.get(), &QTimer::timeout, this, &AudioSinkPlayer::checkStart);
        }
        m_startWatch->start();
        // The verdict is never given from inside the call, so that callers see one order of events.
        QMetaObject::invokeMethod(this, &AudioSinkPlayer::checkStart, Qt::QueuedConnection);
    }

    void stop() override
    {
        if (m_sink)
            m_sink->stop();
        m_source.rewind();
    }

    void setLooping(bool looping) override { m_source.setLooping(looping); }

    void setVolume(double volume) override
    {
        m_volume = std::clamp(volume, 0.0, 1.0);
        if (m_sink)
            m_sink->setVolume(m_volume);
    }

    void rewind() override { m_source.rewind(); }

private:
    // How long a sink may take to accept its first samples before the sound counts as not started.
    static constexpr int startLimitMs = 4000;

    void checkStart()
    {
        if (!m_startReport)
            return;
        std::optional<bool> verdict;
        if (!m_sink || m_sink->error() != QAudio::NoError)
            verdict = false;
        else if (m_sink->processedUSecs() > 0)
            verdict = true;
        else if (m_sink->state() == QAudio::StoppedState || m_startedAt.elapsed() > startLimitMs)
            verdict = false;
        if (!verdict)
            return;
        m_startWatch->stop();
        const std::function<void(bool)> report = std::exchange(m_startReport, nullptr);
        report(*verdict);
    }

    void finishIfIdle()
    {
        if (m_sink && m_sink->state() == QAudio::IdleState && m_source.atEnd())
            stop();
    }

    QAudioFormat m_format;
    PcmSource m_source;
    std::unique_ptr<QAudioSink> m_sink;
    double m_volume = 1.0;
    std::function<void(bool)> m_startReport;
    std::unique_ptr<QTimer> m_startWatch;
    QElapsedTimer m_startedAt;
};

} // namespace

std::unique_ptr<SoundPlayer> AudioSinkOutput::playerForWav(const QByteArray &wav)
{
    std::optional<Pcm> pcm = parseWav(wav);
    if (!pcm)
        return nullptr;
    return std::make_unique<AudioSinkPlayer>(std::move(*pcm));
}

std::unique_ptr<SoundPlayer> AudioSinkOutput::systemSound(const QString &name)
{
    const std::optional<QByteArray> wav = ringersounds::alertSound(name);
    if (!wav)
        return nullptr;
    return playerForWav(*wav);
}

} // namespace tarnel
