#pragma once

// The synthesised sounds: complete WAV files (RIFF/WAVE, PCM, mono, 22050 Hz, 16-bit little-endian, one
// "data" chunk, 44-byte header) computed in memory, each once per process.

#include <QByteArray>
#include <QChar>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace tarnel::ringersounds {

constexpr int sampleRate = 22050;

// The incoming-call bell: 40 alternating strikes, then silence to 6 s; looped.
const QByteArray &bell();
// 1 s of 425 Hz, then 4 s of silence; looped while an outgoing call rings.
const QByteArray &ringbackTone();
// Three 0.18 s bursts of 425 Hz, 0.3 s apart.
const QByteArray &hangupData();
// Hold (high then low) and resume (low then high) clicks.
const QByteArray &holdOn();
const QByteArray &holdOff();
// The dual tone of each dial-pad key "0" to "9", "*" and "#".
const std::map<QChar, QByteArray> &keyTones();

// A two-note click: a 0.07 s burst at `from`, 0.03 s of silence, a 0.07 s burst at `to`.
QByteArray makeClick(double from, double to);

// The short alert sounds played by name for the repeating ringtones ("Glass", "Ping", "Submarine",
// "Bottle"); this system has no such named sounds, so they are synthesised too. Nothing for other names.
std::optional<QByteArray> alertSound(const QString &name);

// The WAV file of the samples, each multiplied by `scale`, clamped to [-1, 1) and truncated to 16 bits.
QByteArray wavFile(const std::vector<double> &samples, double scale);

} // namespace tarnel::ringersounds
