#include "workspace/recordingplayer.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>

#include <QCoroSignal>

#include <chrono>
#include <functional>

namespace tarnel {

namespace {

using namespace std::chrono_literals;

// The media back end decides within this time whether it can play the bytes.
constexpr auto kLoadLimit = 15s;
// A loaded recording announces its length within this time, or plays with the length unknown.
constexpr auto kLengthLimit = 2s;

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

// One wait for the first of: `done` holds after a change the player reports (its status, an error, its length),
// or the deadline passes. It says so once, through `over`, which the awaiting coroutine receives on the next turn
// of the event loop: it never resumes inside a signal of the player or of the deadline's timer, which the rest of
// the coroutine may destroy.
class PlayerWait : public QObject {
    Q_OBJECT
public:
    PlayerWait(QMediaPlayer *player, std::chrono::milliseconds limit, std::function<bool()> done)
        : m_done(std::move(done))
    {
        const auto check = [this] {
            if (m_done())
                finish();
        };
        connect(player, &QMediaPlayer::mediaStatusChanged, this, check);
        connect(player, &QMediaPlayer::errorOccurred, this, check);
        connect(player, &QMediaPlayer::durationChanged, this, check);
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, &PlayerWait::finish);
        m_deadline.start(limit);
    }

Q_SIGNALS:
    void over();

private:
    void finish()
    {
        if (m_over)
            return;
        m_over = true;
        m_deadline.stop();
        Q_EMIT over();
    }

    std::function<bool()> m_done;
    QTimer m_deadline;
    bool m_over = false;
};

} // namespace

QCoro::Task<std::unique_ptr<RecordingPlayer>> makeMediaPlayer(QByteArray bytes)
{
    if (bytes.isEmpty())
        co_return std::unique_ptr<RecordingPlayer>();
    auto player = std::make_unique<MediaRecordingPlayer>(std::move(bytes));
    if (!player->settled()) {
        PlayerWait wait(player->player(), kLoadLimit, [&player] { return player->settled(); });
        co_await qCoro(&wait, &PlayerWait::over);
    }
    if (!player->playable())
        co_return std::unique_ptr<RecordingPlayer>();
    // The length may be announced just after the media has loaded.
    if (player->duration() <= 0) {
        PlayerWait wait(player->player(), kLengthLimit, [&player] { return player->duration() > 0; });
        co_await qCoro(&wait, &PlayerWait::over);
    }
    co_return std::unique_ptr<RecordingPlayer>(std::move(player));
}

} // namespace tarnel

#include "recordingplayer.moc"
