#include "workspace/recordingplayer.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>

#include <QCoroSignal>

#include <chrono>

namespace tarnel {

namespace {

using namespace std::chrono_literals;

// The media back end decides within this time whether it can play the bytes.
constexpr auto kLoadLimit = 15s;

class MediaRecordingPlayer : public RecordingPlayer {
public:
    explicit MediaRecordingPlayer(QByteArray bytes)
        : m_bytes(std::move(bytes))
    {
        m_buffer.setBuffer(&m_bytes);
        m_buffer.open(QIODevice::ReadOnly);
        m_player.setAudioOutput(&m_output);
        m_player.setSourceDevice(&m_buffer, QUrl(QStringLiteral("recording")));
    }
    ~MediaRecordingPlayer() override
    {
        m_player.stop();
        m_player.setSource(QUrl());
    }

    void play() override
    {
        m_player.setPosition(0);
        m_player.play();
    }
    void stop() override { m_player.stop(); }
    double duration() const override { return double(m_player.duration()) / 1000.0; }

    QMediaPlayer *player() { return &m_player; }

    // Decided: loaded (true) or refused (false).
    bool settled() const
    {
        const QMediaPlayer::MediaStatus status = m_player.mediaStatus();
        return m_player.error() != QMediaPlayer::NoError || status == QMediaPlayer::InvalidMedia
            || status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia;
    }
    bool playable() const
    {
        const QMediaPlayer::MediaStatus status = m_player.mediaStatus();
        return m_player.error() == QMediaPlayer::NoError
            && (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia);
    }

private:
    QByteArray m_bytes;
    QBuffer m_buffer;
    QAudioOutput m_output;
    QMediaPlayer m_player;
};

} // namespace

QCoro::Task<std::unique_ptr<RecordingPlayer>> makeMediaPlayer(QByteArray bytes)
{
    if (bytes.isEmpty())
        co_return std::unique_ptr<RecordingPlayer>();
    auto player = std::make_unique<MediaRecordingPlayer>(std::move(bytes));
    // A change of status and an error both wake the wait below.
    QTimer wake;
    wake.setSingleShot(true);
    QObject::connect(player->player(), &QMediaPlayer::mediaStatusChanged, &wake, [&wake] { wake.start(0); });
    QObject::connect(player->player(), &QMediaPlayer::errorOccurred, &wake, [&wake] { wake.start(0); });
    const auto deadline = std::chrono::steady_clock::now() + kLoadLimit;
    while (!player->settled()) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms)
            co_return std::unique_ptr<RecordingPlayer>();
        co_await qCoro(&wake, &QTimer::timeout, left);
    }
    if (!player->playable())
        co_return std::unique_ptr<RecordingPlayer>();
    // The length may be announced just after the media has loaded.
    if (player->duration() <= 0)
        co_await qCoro(player->player(), &QMediaPlayer::durationChanged, 2s);
    co_return std::unique_ptr<RecordingPlayer>(std::move(player));
}

} // namespace tarnel
