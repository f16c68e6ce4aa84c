#pragma once

// The "pulse" audio driver: playback and capture through the PulseAudio client library (which
// also reaches PipeWire's PulseAudio service). When the configuration says
// "pulse_voice_processing yes", capture goes through echo cancellation and noise suppression,
// with the audio played by this driver's players as the echo reference; when that processing
// cannot be set up for a stream, the stream captures plainly.
//
// Open errors: EINVAL a handler is missing, ENOTSUP a format the driver cannot use, ENOMEM out
// of memory, ENODEV the sound server or the device refused a step (no server, no such device,
// no answer in time).

#include "engine/ua/media/audiodevice.h"

#include <memory>

namespace tarnel::ua {

std::unique_ptr<AudioDriver> makePulseAudioDriver();

// Whether a capture stream opened by the "pulse" driver runs through voice processing.
bool pulseSourceUsesVoiceProcessing(const AudioSource *source);

} // namespace tarnel::ua
