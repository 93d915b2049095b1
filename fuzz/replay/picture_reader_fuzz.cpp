// Feeds gestly-replay's PNG and JPEG readers arbitrary bytes, without the structural check that runs
// before them in the tool, so that the readers' own handling of a library's failure is what is tried.
// Checks what the caller relies on: a fault or a whole picture within the size limit, never both.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "picture_reader.h"

namespace {

// Small, so that a header declaring a large picture is refused and each run stays quick.
constexpr int kMaxSide = 512;

struct FileClose {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};

void check(const gestly::replay::Picture& picture) {
  if (picture.fault || picture.unsupported) {
    if (!picture.rgb.empty()) std::abort();
    return;
  }
  if (picture.width < 1 || picture.height < 1 || picture.width > kMaxSide || picture.height > kMaxSide)
    std::abort();
  if (picture.rgb.size() !=
      static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  for (auto* read : {gestly::replay::readPng, gestly::replay::readJpeg}) {
    // fmemopen wants a writable buffer even for reading.
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size]);
    std::copy(data, data + size, copy.get());
    const std::unique_ptr<std::FILE, FileClose> stream(fmemopen(copy.get(), size, "rb"));
    if (!stream) return 0;
    check(read(stream.get(), kMaxSide));
  }
  return 0;
}
