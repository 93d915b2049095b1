// gestly-replay's decoding of one file, as it runs for every file on its command line: the picture's
// checks, its decoding and the frame lent to the caller. Each picture is timed with its own library
// ("direct", what the tool does) and through the GStreamer pipeline every other file goes through
// ("pipeline", what it did for pictures before). The last case decodes every opencv-doc photo in turn and
// gives the time per file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "frame_source.h"

namespace {

using gestly::replay::PictureDecoder;

const char* const kPhotos = "/usr/share/doc/opencv-doc/opencv4/html";

// A small grey PNG, a large colour PNG, a photo JPEG (4:2:0) and a progressive one. Timed on the wall
// clock: the pipeline decodes on threads of its own.
std::filesystem::path file(std::int64_t which) {
  switch (which) {
    case 0:
      return "/usr/share/doc/opencv-doc/examples/shape/data/shape_sample/1.png";
    case 1:
      return std::filesystem::path(kPhotos) / "faceDetection.png";
    case 2:
      return std::filesystem::path(kPhotos) / "handSrc.jpg";
    default:
      return "/usr/share/doc/opencv-doc/examples/data/Blender_Suzanne1.jpg";
  }
}

std::uint64_t decode(const std::filesystem::path& file, PictureDecoder decoder, benchmark::State& state) {
  std::uint64_t sum = 0;
  const auto failure = gestly::replay::decodeFrames(
      file,
      [&](const gestly::replay::Frame& frame) {
        sum += frame.image.data[0] + static_cast<std::uint64_t>(frame.image.width);
        return true;
      },
      decoder);
  if (failure) state.SkipWithError(failure->c_str());
  return sum;
}

void decodeOne(benchmark::State& state) {
  const auto picture = file(state.range(0));
  const auto decoder = static_cast<PictureDecoder>(state.range(1));
  state.SetLabel(picture.filename().string() + (decoder == PictureDecoder::direct ? " direct" : " pipeline"));
  for (auto _ : state) benchmark::DoNotOptimize(decode(picture, decoder, state));
}
BENCHMARK(decodeOne)
    ->ArgsProduct({{0, 1, 2, 3},
                   {static_cast<int>(PictureDecoder::direct), static_cast<int>(PictureDecoder::pipeline)}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void decodeEveryPhoto(benchmark::State& state) {
  std::vector<std::filesystem::path> photos;
  for (const auto& entry : std::filesystem::directory_iterator(kPhotos)) {
    const auto ext = entry.path().extension();
    if (ext == ".png" || ext == ".jpg") photos.push_back(entry.path());
  }
  std::sort(photos.begin(), photos.end());
  const auto decoder = static_cast<PictureDecoder>(state.range(0));
  state.SetLabel(std::to_string(photos.size()) + " files, " +
                 (decoder == PictureDecoder::direct ? "direct" : "pipeline"));
  for (auto _ : state) {
    for (const auto& photo : photos) benchmark::DoNotOptimize(decode(photo, decoder, state));
  }
  // Time per file is 1 / files a second.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * photos.size()));
}
BENCHMARK(decodeEveryPhoto)
    ->Arg(static_cast<int>(PictureDecoder::direct))
    ->Arg(static_cast<int>(PictureDecoder::pipeline))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
