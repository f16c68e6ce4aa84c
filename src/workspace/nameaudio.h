#pragma once

// Recorded names of callback requests: short recordings fetched as bytes and played from memory. The
// callback detail plays them through this interface, so that tests need no sound device.

#include <QByteArray>
#include <QCoroTask>

#include <chrono>
#include <memory>

namespace tarnel {

// One recording ready to play.
class NameClip {
public:
    virtual ~NameClip() = default;
    virtual void play() = 0;
    // Ends playing at once.
    virtual void stop() = 0;
    virtual std::chrono::milliseconds duration() const = 0;
};

class NameAudio {
public:
    virtual ~NameAudio() = default;

    // A clip of the bytes; null when they cannot be played.
    virtual QCoro::Task<std::unique_ptr<NameClip>> clip(QByteArray bytes) = 0;

    // The application's player (QMediaPlayer from memory) unless a test set another.
    static std::shared_ptr<NameAudio> shared();
    static void setShared(std::shared_ptr<NameAudio> audio);
};

} // namespace tarnel
