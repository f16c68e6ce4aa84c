#pragma once

// What the ringer needs of the sound system, so that tests can watch it without an audio device.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace tarnel {

// One sound ready to play. A new player is at its start.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;

    // Starts playing from the current position; does nothing while already playing.
    virtual void play() = 0;
    // Ends playing at once and goes back to the start.
    virtual void stop() = 0;
    virtual void setLooping(bool looping) = 0;
    // Linear, 0 to 1; 1 until set.
    virtual void setVolume(double volume) = 0;
    // Sets the play position to the start.
    virtual void rewind() = 0;
    // Calls `report` once, later, with whether the sound of the latest play() really started at the output
    // (true) or could not start (false). A player that cannot tell says false: it never claims a sound.
    virtual void whenStarted(std::function<void(bool started)> report) { report(false); }
};

class SoundOutput {
public:
    virtual ~SoundOutput() = default;

    // A player for a complete WAV file held in memory; null when the bytes cannot be played.
    virtual std::unique_ptr<SoundPlayer> playerForWav(const QByteArray &wav) = 0;
    // A player for a named alert sound of the system ("Glass", "Ping", ...); null when there is none.
    virtual std::unique_ptr<SoundPlayer> systemSound(const QString &name) = 0;
};

} // namespace tarnel
