/*
 * Builds chime files in memory and checks their bytes against values worked out here, with no
 * audio device or decoder involved. Small readers pick header fields out of the bytes and turn the
 * rest into samples. Those samples are then compared with the synthesis formula, or a two-note
 * chime with its own notes rendered singly. The expected numbers rest on 44100 samples a second,
 * notes of 0.4 s and starts 0.085 s apart.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "feedback/chime.h"

namespace gestly::feedback {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Little-endian. The bytes are widened before shifting because a uint8_t promotes to int, where a
// top byte of 0x80 or more shifted by 24 would reach the sign bit. Nothing checks the range, so at
// + 3 must lie inside b.
std::uint32_t u32(const Bytes& b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}

std::uint16_t u16(const Bytes& b, std::size_t at) {
  return std::uint16_t(b[at] | b[at + 1] << 8);
}

std::string text(const Bytes& b, std::size_t at, std::size_t size) {
  return std::string(b.begin() + long(at), b.begin() + long(at + size));
}

std::vector<std::int16_t> samplesOf(const Bytes& file) {
  std::vector<std::int16_t> out;
  // Starts after the 44 header bytes. The at + 1 test keeps the pair inside the file, so an odd
  // last byte is dropped and a bare header gives no samples.
  for (std::size_t at = 44; at + 1 < file.size(); at += 2) out.push_back(std::int16_t(u16(file, at)));
  return out;
}

// One note on its own, straight from the synthesis formula, as 16-bit values.
std::int16_t referenceSample(double f, std::size_t j) {
  const double t = double(j) / 44100;
  // The linear ramp reaches 1 after 6 ms, about sample 265, and makes sample 0 exactly 0.
  const double value = (std::sin(2 * M_PI * f * t) + 0.18 * std::sin(4 * M_PI * f * t)) *
                       std::exp(-t / 0.09) * std::min(t / 0.006, 1.0) * 0.3;
  // Cut toward zero, not rounded: the comparison is exact, so a difference of one would fail.
  return std::int16_t(std::trunc(value * 32767));
}

TEST(ChimeWav, HeaderFollowsTheCanonicalPcmLayoutFieldByField) {
  const Bytes file = chime::wav(chime::firedNotes);
  const std::uint32_t n = 21388;  // trunc((0.085 + 0.4) * 44100)
  // A wrong size must stop the test before the unchecked reads below. Here it is 2 * 21388 + 44 =
  // 42820 bytes.
  ASSERT_EQ(file.size(), 2 * n + 44);
  EXPECT_EQ(text(file, 0, 4), "RIFF");
  EXPECT_EQ(u32(file, 4), 2 * n + 36) << "RIFF size";
  EXPECT_EQ(text(file, 8, 8), "WAVEfmt ");
  EXPECT_EQ(u32(file, 16), 16u) << "format chunk size";
  EXPECT_EQ(u16(file, 20), 1) << "PCM";
  EXPECT_EQ(u16(file, 22), 1) << "channels";
  EXPECT_EQ(u32(file, 24), 44100u) << "sample rate";
  EXPECT_EQ(u32(file, 28), 88200u) << "bytes per second";
  EXPECT_EQ(u16(file, 32), 2) << "bytes per frame";
  EXPECT_EQ(u16(file, 34), 16) << "bits per sample";
  EXPECT_EQ(text(file, 36, 4), "data");
  EXPECT_EQ(u32(file, 40), 2 * n) << "data size";
}

TEST(ChimeWav, SampleCountFollowsTheNoteCountFormula) {
  struct Case {
    std::vector<double> notes;
    std::uint32_t samples;
  };
  // The count is trunc(((notes - 1) * 0.085 + 0.4) * 44100), so an empty list still gives 0.315 s.
  const std::vector<Case> cases{
      {{}, 13891},                  // trunc((-0.085 + 0.4) * 44100): silence
      {{440.0}, 17640},             // one note, exactly its length
      {chime::failedNotes, 21388},  //
      {{400, 500, 600}, 25137},     // trunc((0.17 + 0.4) * 44100)
  };
  for (const Case& c : cases) {
    const Bytes file = chime::wav(c.notes);
    SCOPED_TRACE(c.notes.size());
    ASSERT_EQ(file.size(), 2 * c.samples + 44);
    EXPECT_EQ(u32(file, 4), 2 * c.samples + 36);
    EXPECT_EQ(u32(file, 40), 2 * c.samples);
  }
  for (std::int16_t s : samplesOf(chime::wav({}))) ASSERT_EQ(s, 0);
}

TEST(ChimeWav, OneNoteMatchesTheFormulaOverItsWholeLength) {
  const auto samples = samplesOf(chime::wav({659.25}));
  ASSERT_EQ(samples.size(), 17640u);
  EXPECT_EQ(samples[0], 0);
  for (std::size_t j = 0; j < samples.size(); ++j) ASSERT_EQ(samples[j], referenceSample(659.25, j)) << j;
  EXPECT_NE(samples.back(), 0) << "the note must reach the last sample";
}

// The second note starts at trunc(0.085 * 44100) = 3748 and the file ends at 3748 + 17640 = 21388,
// so j - 3748 stops at 17639, the last index of a single note.
TEST(ChimeWav, SecondNoteStartsAt3748AndTheFirstEndsAfter17640Samples) {
  const auto both = samplesOf(chime::wav(chime::firedNotes));
  const auto first = samplesOf(chime::wav({chime::firedNotes[0]}));
  const auto second = samplesOf(chime::wav({chime::firedNotes[1]}));
  ASSERT_EQ(both.size(), 21388u);
  EXPECT_EQ(both[0], 0);
  // Before the second note begins only the first sounds, and the second adds exactly 0 at its own start.
  for (std::size_t j = 0; j <= 3748; ++j) ASSERT_EQ(both[j], first[j]) << j;
  EXPECT_NE(both[3749], first[3749]);
  // Once the first note is over only the second sounds, up to the very last sample.
  for (std::size_t j = 17640; j < both.size(); ++j) ASSERT_EQ(both[j], second[j - 3748]) << j;
  EXPECT_NE(both[17639], second[17639 - 3748]) << "the first note must still sound at its last sample";
}

TEST(ChimeWav, BothChimesPeakNearPointFourOneWithoutClipping) {
  for (const auto& notes : {chime::firedNotes, chime::failedNotes}) {
    int peak = 0;
    // Widened to int before abs, as -32768 has no positive 16-bit counterpart.
    for (std::int16_t s : samplesOf(chime::wav(notes))) peak = std::max(peak, std::abs(int(s)));
    EXPECT_GT(peak / 32767.0, 0.36);
    EXPECT_LT(peak / 32767.0, 0.46);
  }
}

}  // namespace
}  // namespace gestly::feedback
