// The two confirmation sounds: synthesised once into WAV files held in memory, then played on request.
//
// `chime` is a namespace with no instances. `wav` is pure computation and may run anywhere. `fired` and
// `failed` are process-wide sounds built on first use (thread-safe) and kept until exit; they and the two
// play functions are meant for the main thread, where they return at once: opening the audio output and
// playing happen on each sound's own thread. When no real audio output exists the sound is absent and
// playing it does nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "feedback/sound.h"

namespace gestly::feedback::chime {

inline constexpr int sampleRate = 44100;
inline constexpr double noteSpacing = 0.085;  // seconds from one note's start to the next's
inline constexpr double noteLength = 0.4;     // seconds
inline constexpr int noteSamples = 17640;     // noteLength at sampleRate
inline constexpr double volume = 0.6;

inline const std::vector<double> firedNotes{659.25, 987.77};
inline const std::vector<double> failedNotes{392.0, 293.66};

// A complete 16-bit mono PCM WAV file (44-byte header, then the samples) with the notes, in Hz, played one
// after another `noteSpacing` apart, overlapping. An empty list gives a short silent file.
std::vector<std::uint8_t> wav(const std::vector<double>& notes);

// The sounds themselves, built on first use of each.
Sound& fired();
Sound& failed();

// Stop, then play: a sound still playing starts again from the beginning instead of overlapping.
void playFired();
void playFailed();

}  // namespace gestly::feedback::chime
