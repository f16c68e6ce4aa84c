/*
 * Turns the bytes of a recording into a clip that plays from memory, or into null when they cannot
 * be played. A call to clip() sets up a buffer, an audio output and a player, waits for the media
 * to be accepted, and only then hands all three to the returned clip, which owns them from there
 * on. Callers reach it through one shared instance, created on first use.
 */
#include "workspace/nameaudio.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QMediaPlayer>
#include <QPointer>
#include <qcoro/qcorosignal.h>

namespace tarnel {

namespace {

class MediaClip : public NameClip {
public:
    MediaClip(
        std::unique_ptr<QMediaPlayer> player, std::unique_ptr<QBuffer> buffer, std::unique_ptr<QAudioOutput> output)
        : m_buffer(std::move(buffer))
        , m_output(std::move(output))
        , m_player(std::move(player))
    {
    }
    ~MediaClip() override { m_player->stop(); }

    void play() override
    {
        // Rewinds first, so that a call during playback starts over instead of carrying on.
        m_player->setPosition(0);
        m_player->play();
    }
    void stop() override { m_player->stop(); }
    std::chrono::milliseconds duration() const override { return std::chrono::milliseconds(m_player->duration()); }

private:
    // The player reads the buffer: it goes first.
    std::unique_ptr<QBuffer> m_buffer;
    std::unique_ptr<QAudioOutput> m_output;
    std::unique_ptr<QMediaPlayer> m_player;
};

class MediaNameAudio : public NameAudio {
public:
    QCoro::Task<std::unique_ptr<NameClip>> clip(QByteArray bytes) override
    {
        if (bytes.isEmpty())
            co_return std::unique_ptr<NameClip>();
        // Declared before the player, so that on an early return the player is destroyed first,
        // while its buffer and output still exist.
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(bytes);
        buffer->open(QIODevice::ReadOnly);
        auto output = std::make_unique<QAudioOutput>();
        auto player = std::make_unique<QMediaPlayer>();
        player->setAudioOutput(output.get());
        player->setSourceDevice(buffer.get(), QUrl(QStringLiteral("name")));
        // The media is read asynchronously: wait until it is known to be playable or not.
        const QPointer<QMediaPlayer> watched(player.get());
        // Each turn waits for a status change or 500 ms, whichever comes first, so ten turns take
        // about 5 s at most. The status is read before waiting, because media that is already
        // loaded may send no further signal.
        for (int turns = 0; turns < 10; ++turns) {
            const QMediaPlayer::MediaStatus status = player->mediaStatus();
            if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia)
                co_return std::make_unique<MediaClip>(std::move(player), std::move(buffer), std::move(output));
            if (status == QMediaPlayer::InvalidMedia || player->error() != QMediaPlayer::NoError)
                co_return std::unique_ptr<NameClip>();
            co_await qCoro(player.get(), &QMediaPlayer::mediaStatusChanged, std::chrono::milliseconds(500));
            if (!watched)
                co_return std::unique_ptr<NameClip>();
        }
        co_return std::unique_ptr<NameClip>();
    }
};

std::shared_ptr<NameAudio> &current()
{
    static std::shared_ptr<NameAudio> audio;
    return audio;
}

} // namespace

std::shared_ptr<NameAudio> NameAudio::shared()
{
    // A null instance, at the start or after setShared(nullptr), is replaced here by the
    // QMediaPlayer one.
    if (!current())
        current() = std::make_shared<MediaNameAudio>();
    return current();
}

void NameAudio::setShared(std::shared_ptr<NameAudio> audio)
{
    current() = std::move(audio);
}

} // namespace tarnel
