#pragma once

// The sound output of the application: synthesised WAV files played from memory through QAudioSink on the
// default audio output. Without a sound server the players stay silent.

#include "phone/soundplayer.h"

namespace tarnel {

class AudioSinkOutput : public SoundOutput {
public:
    std::unique_ptr<SoundPlayer> playerForWav(const QByteArray &wav) override;
    std::unique_ptr<SoundPlayer> systemSound(const QString &name) override;
};

} // namespace tarnel
