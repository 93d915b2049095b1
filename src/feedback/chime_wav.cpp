// Synthesis of the chime's WAV bytes. Kept free of any audio library so it can be checked sample by sample.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "feedback/chime.h"

namespace gestly::feedback::chime {
namespace {

constexpr double harmonicLevel = 0.18;  // second harmonic, relative to the fundamental
constexpr double attack = 0.006;        // seconds of linear ramp from silence
constexpr double decay = 0.09;          // time constant of the exponential fade, seconds
constexpr double amplitude = 0.3;

void putU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void putU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void putText(std::vector<std::uint8_t>& out, const char* text) {
  for (; *text != '\0'; ++text) out.push_back(static_cast<std::uint8_t>(*text));
}

std::int16_t toPcm(double sample) {
  // The peaks stay near 0.41, so this clamp only guards against extreme note lists. A NaN falls to the
  // upper branch rather than into an undefined conversion.
  const double scaled = sample < 1.0 ? std::max(sample, -1.0) * 32767.0 : 32767.0;
  return static_cast<std::int16_t>(std::trunc(scaled));
}

}  // namespace

std::vector<std::uint8_t> wav(const std::vector<double>& notes) {
  const double k = static_cast<double>(notes.size());
  const auto count = static_cast<std::size_t>(((k - 1.0) * noteSpacing + noteLength) * sampleRate);
  std::vector<double> samples(count, 0.0);

  for (std::size_t i = 0; i < notes.size(); ++i) {
    const double f = notes[i];
    const auto start = static_cast<std::size_t>((static_cast<double>(i) * noteSpacing) * sampleRate);
    // With the spacing and length above the last note ends exactly on the last sample; the bound only
    // matters if rounding ever put a note's tail past the end.
    const std::size_t end = std::min<std::size_t>(noteSamples, count > start ? count - start : 0);
    for (std::size_t j = 0; j < end; ++j) {
      const double t = static_cast<double>(j) / sampleRate;
      const double tone =
          std::sin(2.0 * std::numbers::pi * f * t) + harmonicLevel * std::sin(4.0 * std::numbers::pi * f * t);
      samples[start + j] += tone * std::exp(-t / decay) * std::min(t / attack, 1.0) * amplitude;
    }
  }

  const auto dataBytes = static_cast<std::uint32_t>(2 * count);
  std::vector<std::uint8_t> out;
  out.reserve(44 + dataBytes);
  putText(out, "RIFF");
  putU32(out, dataBytes + 36);
  putText(out, "WAVEfmt ");
  putU32(out, 16);              // format chunk size
  putU16(out, 1);               // PCM
  putU16(out, 1);               // mono
  putU32(out, sampleRate);      // samples per second
  putU32(out, sampleRate * 2);  // bytes per second
  putU16(out, 2);               // bytes per sample frame
  putU16(out, 16);              // bits per sample
  putText(out, "data");
  putU32(out, dataBytes);
  for (double sample : samples) putU16(out, static_cast<std::uint16_t>(toPcm(sample)));
  return out;
}

}  // namespace gestly::feedback::chime
