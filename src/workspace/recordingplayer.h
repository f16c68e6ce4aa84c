#pragma once

// Playback of audio held in memory (call recordings, recorded names), behind a small interface so that views
// can be tested with a fake player and no sound device.

#include <QByteArray>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace tarnel {

class RecordingPlayer {
public:
    virtual ~RecordingPlayer() = default;

    // Starts from the beginning.
    virtual void play() = 0;
    // Falls silent at once. Destroying the player does too.
    virtual void stop() = 0;
    // Length in seconds; 0 when unknown.
    virtual double duration() const = 0;
};

// Makes a player from the bytes of a recording; null when they are not playable audio.
using RecordingPlayerFactory = std::function<QCoro::Task<std::unique_ptr<RecordingPlayer>>(QByteArray)>;

// The application's player: QMediaPlayer reading the bytes from memory into the default audio output.
QCoro::Task<std::unique_ptr<RecordingPlayer>> makeMediaPlayer(QByteArray bytes);

} // namespace tarnel
