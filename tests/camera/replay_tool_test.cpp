// gestly-replay as a user runs it: a photo held for a second on the command line, and files that are too
// large, cut short or damaged among good ones.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "handpose/photos.h"
#include "png_bytes.h"
#include "support.h"

namespace gestly::camera {
namespace {

using gestly::camera::testing::bigEndian;
using gestly::camera::testing::crc32;
using gestly::camera::testing::putBigEndian;
using gestly::testing::readFile;
using gestly::testing::writeFile;

// An empty string means a build without a sanitizer. replay() picks its memory limit by this
// value: a limit on address space when it is empty, an allocation limit when it is "address", and
// none for other values.
constexpr std::string_view sanitizer = GESTLY_REPLAY_SANITIZER;

// A status of -1 also stands for a failed fork or wait, and 127 for a child that could not set
// itself up or start the tool, so neither can pass for the 0, 1 or 2 that the tests expect.
struct Run {
  int status = -1;  // exit status, or -1 when killed by a signal
  std::string out;
  std::string err;
};

// Runs gestly-replay with `args` as a child process, its output and errors kept apart. Without a sanitizer
// the child may map no more than `addressSpace` bytes; under AddressSanitizer (which maps far more address
// space than that for itself) no single allocation may be larger than `addressSpace`.
Run replay(const std::vector<std::string>& args, std::size_t addressSpace) {
  gestly::testing::TempDir dir;
  const auto outPath = dir / "out";
  const auto errPath = dir / "err";
  std::vector<std::string> argv{GESTLY_REPLAY_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  // execv wants a null-terminated array of writable char pointers. These point into the strings of
  // argv, so argv must not grow or change after this loop.
  for (auto& arg : argv) raw.push_back(arg.data());
  raw.push_back(nullptr);
  std::string asanOptions =
      "max_allocation_size=" + std::to_string(addressSpace) + ":allocator_may_return_null=0";
  // AddressSanitizer reads its options from left to right and the last setting wins, so the test's
  // limit goes after whatever the environment already gives.
  if (const char* given = std::getenv("ASAN_OPTIONS")) asanOptions = std::string(given) + ":" + asanOptions;
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit rather than exit: the forked child holds copies of the parent's stdio buffers and exit
    // handlers, and exit would flush and run them a second time.
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    if (sanitizer.empty()) {
      const rlimit limit{addressSpace, addressSpace};
      // The limit is set in the child, so the test process keeps its own, and it stays in force
      // across execv.
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    } else if (sanitizer == "address") {
      setenv("ASAN_OPTIONS", asanOptions.c_str(), 1);
    }
    execv(raw[0], raw.data());
    _exit(127);
  }
  Run run;
  int status = 0;
  // waitpid comes before the files are read, so both are complete by then. A pid of -1 from a
  // failed fork skips the wait and leaves the status at -1.
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.out = readFile(outPath);
  run.err = readFile(errPath);
  return run;
}

// Far below the 2.7 GB a 30000x30000 picture takes decoded, well above what a run needs otherwise.
constexpr std::size_t replayAddressSpace = std::size_t{1536} << 20U;

// The length counts the data alone, while the checksum covers type and data. An empty IEND chunk
// is therefore 12 bytes: 4 of length, 4 of type and 4 of checksum.
std::string pngChunk(const std::string& type, const std::string& data) {
  return bigEndian(static_cast<std::uint32_t>(data.size())) + type + data + bigEndian(crc32(type + data));
}

// `data` as a zlib stream of stored (uncompressed) blocks.
std::string zlibStored(const std::string& data) {
  std::string out = "\x78\x01";
  std::size_t at = 0;
  // The body runs at least once, so empty data still gets the one final block that a stream must
  // have.
  do {
    // A stored block gives its length in 16 bits, hence at most 65535 bytes each. The 90001 bytes
    // from hugePng() become a block of 65535 and a final one of 24466.
    const std::size_t n = std::min<std::size_t>(65535, data.size() - at);
    out += static_cast<char>(at + n == data.size() ? 1 : 0);
    // The length is followed by its complement, both low byte first: 24466 is 0x5F92, written as
    // 92 5F and then 6D A0.
    for (const std::size_t half : {n, ~n}) {
      out += static_cast<char>(half & 0xFFU);
      out += static_cast<char>((half >> 8U) & 0xFFU);
    }
    out += data.substr(at, n);
    at += n;
  } while (at < data.size());
  // The stream ends with an Adler-32 checksum of the uncompressed data, high byte first. For a
  // single byte 0x80 both sums are 129, giving 0x00810081.
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (const char c : data) {
    a = (a + static_cast<std::uint8_t>(c)) % 65521;
    b = (b + a) % 65521;
  }
  return out + bigEndian((b << 16U) | a);
}

// A PNG declaring 30000x30000 RGB pixels whose data holds the first row only: a decoder believing the header
// allocates the whole 2.7 GB frame before it finds the data short.
std::string hugePng() {
  // Eight bits per channel, colour type 2 (RGB), then zero for compression, filter and interlace.
  // The explicit length 5 is needed because a plain C string would end at the first zero byte.
  std::string header = bigEndian(30000) + bigEndian(30000) + std::string("\x08\x02\x00\x00\x00", 5);
  // Each PNG row starts with a filter byte, here 0 for no filter, so the row takes 1 + 30000 * 3 =
  // 90001 bytes.
  const std::string firstRow = std::string(1, '\0') + std::string(std::size_t{30000} * 3, '\x80');
  return "\x89PNG\r\n\x1a\n" + pngChunk("IHDR", header) + pngChunk("IDAT", zlibStored(firstRow)) +
         pngChunk("IEND", "");
}

// A real PNG whose header is made to declare `width` x `height`, with a valid checksum: the decoder
// believes it and allocates that frame before it finds the data short.
std::string pngDeclaring(std::uint32_t width, std::uint32_t height) {
  auto png = readFile("/usr/share/doc/opencv-doc/examples/shape/data/shape_sample/1.png");
  // The offsets below count from the 8-byte signature and the 4-byte chunk length: type at 12,
  // width at 16, height at 20, checksum at 29 after the 13 bytes of header data.
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  putBigEndian(png, 16, width);
  putBigEndian(png, 20, height);
  // This has to follow both size changes, as the checksum covers the 4 type bytes and the 13 data
  // bytes.
  putBigEndian(png, 29, crc32(std::string_view(png).substr(12, 17)));
  return png;
}

// A good picture that the tests put after bad ones: its output line shows that the tool went on
// past them.
const auto smallPhoto = gestly::testing::kOpenCvPhotos / "handSrc.jpg";
// 25,415 bytes.
const std::filesystem::path suzanne = "/usr/share/doc/opencv-doc/examples/data/Blender_Suzanne1.jpg";

// The closing quote is part of the key, so a path that merely begins with this one is not counted.
// A video gives one such entry per frame.
int linesAbout(const std::string& output, const std::filesystem::path& file) {
  int n = 0;
  const std::string key = "\"file\":\"" + file.string() + "\"";
  for (auto at = output.find(key); at != std::string::npos; at = output.find(key, at + 1)) ++n;
  return n;
}

// The search moves on by one character, so overlapping matches count too: "aa" is found twice in
// "aaa".
int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(ReplayTool, AnOpenPalmPhotoRepeatedForASecondFiresOpenPalmOnce) {
  std::string output;
  const auto photo = (gestly::testing::kOpenCvPhotos / "Back_Projection_Theory0.jpg").string();
  ASSERT_EQ(
      gestly::testing::runProgram({GESTLY_REPLAY_PATH, "--repeat", "30", "--fps", "30", photo}, &output), 0)
      << output;
  EXPECT_EQ(count(output, "\"fire\""), 1) << output;
  // Thirty frames at 30 a second run from 0 to 0.967 s, and the one with index 15 is at 0.5 s. The
  // frames analysed are those at 0.0, 0.1, 0.3, 0.5, 0.7 and 0.9, which makes the six lines
  // expected below.
  EXPECT_EQ(count(output, "{\"t\":0.500,\"fire\":\"openPalm\",\"isLeft\":"), 1) << output;
  // Frames at 0.0 and 0.1, then every 0.2 s while the palm is held.
  EXPECT_EQ(count(output, "\"hands\":1"), 6) << output;
}

TEST(ReplayTool, OnlyEnabledPosesFireAndTheHoldTimeIsHonoured) {
  std::string output;
  const auto photo = (gestly::testing::kOpenCvPhotos / "Back_Projection_Theory0.jpg").string();
  ASSERT_EQ(
      gestly::testing::runProgram(
          {GESTLY_REPLAY_PATH, "--repeat", "30", "--fps", "30", "--poses", "peace,horns", photo}, &output),
      0);
  // The photo shows an open palm, which is not among the enabled poses.
  EXPECT_EQ(count(output, "\"fire\""), 0) << output;
  ASSERT_EQ(gestly::testing::runProgram(
                {GESTLY_REPLAY_PATH, "--repeat", "30", "--fps", "30", "--hold", "0.75", photo}, &output),
            0);
  // A fire carries the time of a frame, so it can come later than the hold asked for: here at
  // 24/30 = 0.8 s for a hold of 0.75 s.
  EXPECT_EQ(count(output, "{\"t\":0.800,\"fire\":\"openPalm\""), 1) << output;
}

TEST(ReplayTool, RejectsRepeatWithoutFps) {
  std::string output;
  // Status 2 marks wrong usage, apart from the 1 that the tests below expect when a file cannot be
  // decoded.
  EXPECT_EQ(gestly::testing::runProgram({GESTLY_REPLAY_PATH, "--repeat", "3", "photo.jpg"}, &output), 2);
}

TEST(ReplayTool, APictureDeclaringMoreThanTheLimitIsRefusedBeforeItIsDecoded) {
  gestly::testing::TempDir dir;
  const auto huge = dir / "huge.png";
  const auto wide = dir / "wide.png";
  const auto hugeJpeg = dir / "huge.jpg";
  writeFile(huge, hugePng());
  // One pixel over the limit but only 16 rows high, about 393 KB decoded. The memory limit cannot
  // be what stops it, so the refusal must come from the check on the sides.
  writeFile(wide, pngDeclaring(8193, 16));
  auto jpeg = readFile(smallPhoto);
  // FF C0 opens a baseline JPEG's start-of-frame: 2 marker bytes, 2 of length, 1 of precision,
  // then height at +5 and width at +7, high byte first. 0x7530 is 30000.
  const auto frame = jpeg.find("\xFF\xC0");
  ASSERT_NE(frame, std::string::npos);
  for (const std::size_t at : {frame + 5, frame + 7}) {  // height, then width: 30000 each
    jpeg[at] = static_cast<char>(0x75);
    jpeg[at + 1] = static_cast<char>(0x30);
  }
  writeFile(hugeJpeg, jpeg);
  const auto run =
      replay({huge.string(), smallPhoto.string(), wide.string(), hugeJpeg.string()}, replayAddressSpace);
  // Status 1 shows that the tool ended by itself; running out of memory and being killed by a
  // signal would give -1.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("gestly-replay: cannot decode " + huge.string() +
                         ": the picture is 30000x30000, more than 8192 pixels on a side\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("cannot decode " + wide.string() + ": the picture is 8193x16, more than 8192"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("cannot decode " + hugeJpeg.string() + ": the picture is 30000x30000"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(linesAbout(run.out, smallPhoto), 1) << run.out;
  EXPECT_EQ(linesAbout(run.out, huge), 0) << run.out;
}

TEST(ReplayTool, APictureOnTheLimitIsStillDecoded) {
  gestly::testing::TempDir dir;
  const auto edge = dir / "edge.png";
  // The limit itself is allowed: together with the 8193 of the test above, this pins the boundary
  // from both sides.
  writeFile(edge, pngDeclaring(8192, 2));
  const auto run = replay({edge.string()}, replayAddressSpace);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\"width\":8192,\"height\":2,"), std::string::npos) << run.out;
}

TEST(ReplayTool, CutShortOrDamagedPicturesAreErrorsAndTheOtherFilesGoOn) {
  gestly::testing::TempDir dir;
  const auto photo = readFile(suzanne);
  // The cuts at 3000 and 600 bytes are chosen for this very file, so a different one stops the
  // test here.
  ASSERT_EQ(photo.size(), 25415U);
  const auto png = readFile("/usr/share/doc/opencv-doc/examples/shape/data/shape_sample/1.png");
  auto flipped = png;
  // Flipping one bit keeps the length unchanged, so the chunk's checksum is what gives the damage
  // away.
  flipped[png.size() / 2] = static_cast<char>(flipped[png.size() / 2] ^ 0x10);
  struct Case {
    std::string name;
    std::string bytes;
    std::string fault;
  };
  // The last 12 bytes of a PNG are its IEND chunk. Dropping just those leaves the pixel data whole
  // and must still count as cut short, while dropping 20 also takes 8 bytes from the chunk before.
  const std::vector<Case> cases{
      {"cut.jpg", photo.substr(0, 3000), "the picture is cut short"},
      {"headless.jpg", photo.substr(0, 600), "the picture is cut short"},
      {"cut.png", png.substr(0, png.size() - 20), "the picture is cut short"},
      {"flipped.png", flipped, "the picture is damaged: bad checksum in its IDAT chunk"},
      {"noend.png", png.substr(0, png.size() - 12), "the picture is cut short"},
  };
  std::vector<std::string> args{suzanne.string()};
  for (const auto& c : cases) {
    writeFile(dir / c.name, c.bytes);
    args.push_back((dir / c.name).string());
  }
  args.push_back(smallPhoto.string());
  const auto run = replay(args, replayAddressSpace);
  EXPECT_EQ(run.status, 1) << run.err;
  for (const auto& c : cases) {
    // The newline ends the expected text, so the message must stop right after the fault.
    EXPECT_NE(run.err.find("gestly-replay: cannot decode " + (dir / c.name).string() + ": " + c.fault + "\n"),
              std::string::npos)
        << c.name << ": " << run.err;
    EXPECT_EQ(linesAbout(run.out, dir / c.name), 0) << c.name;
  }
  EXPECT_EQ(linesAbout(run.out, suzanne), 1) << run.out;
  EXPECT_EQ(linesAbout(run.out, smallPhoto), 1) << run.out;
}

TEST(ReplayTool, GoodPicturesGiveOneLineEachAndExitZero) {
  const auto png = std::filesystem::path("/usr/share/doc/opencv-doc/examples/shape/data/shape_sample/1.png");
  const auto run = replay({suzanne.string(), png.string(), smallPhoto.string()}, replayAddressSpace);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  for (const auto& file : {suzanne, png, smallPhoto}) EXPECT_EQ(linesAbout(run.out, file), 1) << file;
  // rfind with position 0 can match only at the very start, so this tests that the output begins
  // with the text, without searching the rest.
  EXPECT_EQ(run.out.rfind("{\"file\":\"" + suzanne.string() + "\",\"frame\":0,\"time\":0.0,\"width\":", 0),
            0U)
      << run.out;
}

TEST(ReplayTool, AVideoCutShortOrDamagedIsAnError) {
  gestly::testing::TempDir dir;
  const auto clip = dir / "clip.webm";
  ASSERT_EQ(
      gestly::testing::runProgram({"gst-launch-1.0", "-q", "videotestsrc", "num-buffers=30", "pattern=ball",
                                   "!", "video/x-raw,width=320,height=240,framerate=10/1", "!", "vp8enc", "!",
                                   "webmmux", "!", "filesink", "location=" + clip.string()}),
      0);
  const auto whole = readFile(clip);
  writeFile(dir / "half.webm", whole.substr(0, whole.size() / 2));
  auto garbled = whole;
  // A fixed pattern rather than random bytes, so the damage is the same for a given clip. The file
  // keeps its length and the bytes around the damage.
  for (std::size_t i = whole.size() / 3; i < whole.size() / 3 + 400; ++i)
    garbled[i] = static_cast<char>((i * 7919U) >> 3U);
  writeFile(dir / "garbled.webm", garbled);
  writeFile(dir / "stub.webm", whole.substr(0, 200));

  const auto wide = dir / "wide.webm";
  ASSERT_EQ(gestly::testing::runProgram({"gst-launch-1.0", "-q", "videotestsrc", "num-buffers=2", "!",
                                         "video/x-raw,width=8200,height=16,framerate=10/1", "!", "vp8enc",
                                         "!", "webmmux", "!", "filesink", "location=" + wide.string()}),
            0);

  // The undamaged clip runs first: it must decode with one line for each of its 30 frames, so that
  // the failures below come from the damage.
  const auto good = replay({clip.string()}, replayAddressSpace);
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(linesAbout(good.out, clip), 30);

  const auto run = replay({wide.string(), (dir / "half.webm").string(), (dir / "garbled.webm").string(),
                           (dir / "stub.webm").string(), smallPhoto.string()},
                          replayAddressSpace);
  EXPECT_EQ(run.status, 1) << run.err;
  // Only the start of the message is checked for these three, as the reason may differ with where
  // the data breaks.
  for (const char* name : {"half.webm", "garbled.webm", "stub.webm"}) {
    EXPECT_NE(run.err.find("gestly-replay: cannot decode " + (dir / name).string() + ": "), std::string::npos)
        << name << ": " << run.err;
  }
  EXPECT_NE(run.err.find("the video stops at "), std::string::npos) << run.err;
  EXPECT_NE(
      run.err.find("cannot decode " + wide.string() + ": the picture is 8200x16, more than 8192 pixels"),
      std::string::npos)
      << run.err;
  EXPECT_EQ(linesAbout(run.out, wide), 0);
  EXPECT_EQ(linesAbout(run.out, smallPhoto), 1) << run.out;
}

TEST(ReplayTool, AClipWhoseFramesAreLargerThanItsHeaderSaysIsRefusedBeforeConversion) {
  gestly::testing::TempDir dir;
  const auto clip = dir / "lying.avi";
  ASSERT_EQ(gestly::testing::runProgram({"gst-launch-1.0", "-q", "videotestsrc", "num-buffers=5", "!",
                                         "video/x-raw,width=64,height=64,framerate=10/1", "!", "jpegenc", "!",
                                         "avimux", "!", "filesink", "location=" + clip.string()}),
            0);
  // The header keeps saying 64x64; each frame's own start-of-frame says 30000x30000.
  auto bytes = readFile(clip);
  int frames = 0;
  // Compressed JPEG data never holds FF C0, since an FF there is followed by 00 or a restart
  // marker, so each match is a real frame header. Overwriting in place keeps the sizes and offsets
  // stored in the AVI valid.
  for (auto at = bytes.find("\xFF\xC0"); at != std::string::npos; at = bytes.find("\xFF\xC0", at + 2)) {
    for (const std::size_t field : {at + 5, at + 7}) {
      bytes[field] = static_cast<char>(0x75);
      bytes[field + 1] = static_cast<char>(0x30);
    }
    ++frames;
  }
  // One start-of-frame for each of the five buffers; another count would mean that some frame was
  // left unpatched or something else was overwritten.
  ASSERT_EQ(frames, 5);
  writeFile(clip, bytes);

  const auto run = replay({clip.string(), smallPhoto.string()}, replayAddressSpace);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("gestly-replay: cannot decode " + clip.string() +
                         ": the picture is 30000x30000, more than 8192 pixels on a side\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(linesAbout(run.out, clip), 0) << run.out;
  EXPECT_EQ(linesAbout(run.out, smallPhoto), 1) << run.out;
}

}  // namespace
}  // namespace gestly::camera
