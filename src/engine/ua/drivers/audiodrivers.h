#pragma once

// The drivers built into the engine: "null" (silence in, nothing out) and "file" (a WAV or raw
// file in, optionally a WAV file out). Each device runs on its own thread paced at real time.
// The "pulse" driver (pulsedriver.h) is registered with them.

#include "engine/ua/media/audiodevice.h"

#include <memory>

namespace tarnel::ua {

std::unique_ptr<AudioDriver> makeNullAudioDriver(const char *name);
std::unique_ptr<AudioDriver> makeFileAudioDriver();

// Samples in one frame of `format` (all channels); 0 when the format is unusable.
size_t frameSamples(const AudioFormat &format);

} // namespace tarnel::ua
