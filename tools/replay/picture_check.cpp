/*
 * Streams a picture file through its container structure and reports the first fault met, without
 * inflating or decoding pixels. checkPicture picks a walker by the leading bytes, and both walkers
 * pull from a Bytes reader that only moves forward, so the order of reads is the parse state. A
 * read past the end comes back absent and becomes the cut-short fault. jpegFrameSize stands apart:
 * it works on bytes already in memory and shares just the frame-header test. sizeFault gives the
 * walkers and the decoding readers the same limit and wording.
 */
#include "picture_check.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>

namespace gestly::replay {
namespace {

// Bytes of the file one at a time, through the stream's own buffer.
class Bytes {
 public:
  // Borrows the buffer: the stream that owns it must outlive this object, and reading here moves
  // that stream's position.
  explicit Bytes(std::streambuf* buffer) : buffer_(buffer) {}
  // The next byte, or absent at the end of the file.
  std::optional<std::uint8_t> next() {
    const auto c = buffer_->sbumpc();
    // Compared before narrowing: a 0xFF byte arrives as 255 and stays distinct from eof, which a
    // cast to eight bits would blur.
    if (c == std::char_traits<char>::eof()) return std::nullopt;
    return static_cast<std::uint8_t>(c);
  }
  // A big-endian number of `count` bytes (at most 4).
  std::optional<std::uint32_t> number(int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      const auto byte = next();
      if (!byte) return std::nullopt;
      value = (value << 8U) | *byte;
    }
    return value;
  }
  // Moves the CRC-32 register `crc` (not yet inverted at the end) over the next `count` bytes, a block at a
  // time; false when the file ends first.
  bool crcOver(std::uint32_t count, std::uint32_t& crc) {
    std::array<char, 16384> block{};
    // zlib's crc32 takes and returns the inverted, finished form, so the raw register is inverted
    // on the way in and again on the way out. That lets crcStep and this function continue each
    // other's value; a count of zero leaves it unchanged.
    uLong value = crc ^ 0xFFFFFFFFU;
    while (count > 0) {
      const auto want = static_cast<std::streamsize>(std::min<std::uint32_t>(count, block.size()));
      if (buffer_->sgetn(block.data(), want) != want) return false;
      value = crc32(value, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(want));
      count -= static_cast<std::uint32_t>(want);
    }
    crc = static_cast<std::uint32_t>(value) ^ 0xFFFFFFFFU;
    return true;
  }
  // Reads instead of seeking, because a seek could move past the end of the file unnoticed.
  bool skip(std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
      if (!next()) return false;
    }
    return true;
  }

 private:
  std::streambuf* buffer_;
};

std::string cutShort() {
  return "the picture is cut short";
}

std::string damaged(const std::string& what) {
  return "the picture is damaged: " + what;
}

// Advances the raw CRC-32 register by one byte, using a table for the reflected polynomial that is
// built on the first call. The caller starts from 0xFFFFFFFF and inverts the result at the end.
std::uint32_t crcStep(std::uint32_t crc, std::uint8_t byte) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1U) : c >> 1U;
      t[n] = c;
    }
    return t;
  }();
  return table[(crc ^ byte) & 0xFFU] ^ (crc >> 8U);
}

std::optional<std::string> checkPng(Bytes& in, int maxSide) {
  bool first = true;
  bool sawData = false;
  for (;;) {
    const auto length = in.number(4);
    if (!length) return cutShort();
    if (*length > 0x7FFFFFFFU) return damaged("a chunk length out of range");
    std::uint32_t crc = 0xFFFFFFFFU;
    std::string type;
    for (int i = 0; i < 4; ++i) {
      const auto byte = in.next();
      if (!byte) return cutShort();
      const bool letter = (*byte >= 'A' && *byte <= 'Z') || (*byte >= 'a' && *byte <= 'z');
      if (!letter) return damaged("a chunk without a valid name");
      type += static_cast<char>(*byte);
      crc = crcStep(crc, *byte);
    }
    // Catches both a first chunk that is not IHDR and a second IHDR later on.
    if (first != (type == "IHDR")) return damaged("IHDR is not the first chunk");
    // Past the header only the checksum of a chunk matters.
    if (!first && !in.crcOver(*length, crc)) return cutShort();
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    for (std::uint32_t i = 0; first && i < *length; ++i) {
      const auto byte = in.next();
      if (!byte) return cutShort();
      crc = crcStep(crc, *byte);
      // Bytes 0 to 3 are the width and 4 to 7 the height, high byte first: 00 00 02 80 gives 640.
      if (i < 4) width = (width << 8U) | *byte;
      if (i >= 4 && i < 8) height = (height << 8U) | *byte;
      // The size is judged as soon as it is read: nothing else of a picture too large matters.
      if (i == 7) {
        if (width == 0 || height == 0) return damaged("a size of zero");
        if (auto fault = sizeFault(width, height, maxSide)) return fault;
      }
    }
    // An IHDR under 8 bytes never reaches the size test above, so this check is what stops it.
    if (first && *length < 13) return damaged("IHDR too short");
    const auto stored = in.number(4);
    if (!stored) return cutShort();
    // The checksum covers the chunk's name and data but not its length. An empty IEND therefore
    // has the fixed value 0xAE426082.
    if (*stored != (crc ^ 0xFFFFFFFFU)) return damaged("bad checksum in its " + type + " chunk");
    first = false;
    sawData = sawData || type == "IDAT";
    // The walk ends here; bytes after IEND are not read.
    if (type == "IEND") return sawData ? std::nullopt : std::optional(damaged("no image data"));
  }
}

// 0xC4 (Huffman tables), 0xC8 (reserved) and 0xCC (arithmetic conditioning) lie inside the range
// but start no frame.
bool isFrameHeader(std::uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::optional<std::string> checkJpeg(Bytes& in, int maxSide) {
  bool sawFrame = false;
  bool sawScan = false;
  // After a scan's entropy-coded data the next marker has already been read.
  std::optional<std::uint8_t> pending;
  for (;;) {
    std::uint8_t marker = 0;
    if (pending) {
      marker = *pending;
      pending.reset();
    } else {
      const auto lead = in.next();
      if (!lead) return cutShort();
      if (*lead != 0xFF) return damaged("data where a marker belongs");
      // A marker may be preceded by extra 0xFF fill bytes: FF FF D8 and FF D8 name the same
      // marker.
      do {
        const auto byte = in.next();
        if (!byte) return cutShort();
        marker = *byte;
      } while (marker == 0xFF);
    }
    if (marker == 0xD9) {
      if (!sawFrame || !sawScan) return damaged("it ends before any picture data");
      return std::nullopt;
    }
    // Restart markers and 0x01 stand alone; reading a length after them would swallow the next
    // marker.
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;
    if (marker == 0x00 || marker == 0xD8) return damaged("a misplaced marker");
    const auto length = in.number(2);
    if (!length) return cutShort();
    if (*length < 2) return damaged("a segment length out of range");
    // The stored length counts its own two bytes, so a segment of length 2 has no body.
    std::uint32_t rest = *length - 2;
    if (isFrameHeader(marker)) {
      if (rest < 5) return damaged("a frame header too short");
      // Read only to step over it; the height comes before the width in the file.
      const auto precision = in.next();
      const auto height = in.number(2);
      const auto width = in.number(2);
      if (!precision || !height || !width) return cutShort();
      // A height of zero passes here, as JPEG lets a later DNL segment supply the line count.
      if (*width == 0) return damaged("a width of zero");
      if (auto fault = sizeFault(*width, *height, maxSide)) return fault;
      sawFrame = true;
      rest -= 5;
    }
    if (!in.skip(rest)) return cutShort();
    // Only a scan header is followed by data without a length. A progressive file comes through
    // here once per scan.
    if (marker != 0xDA) continue;
    if (!sawFrame) return damaged("picture data before its frame header");
    sawScan = true;
    // Entropy-coded data runs to the next marker that is neither a stuffed zero nor a restart.
    for (;;) {
      const auto byte = in.next();
      if (!byte) return cutShort();
      if (*byte != 0xFF) continue;
      std::optional<std::uint8_t> after;
      do {
        after = in.next();
        if (!after) return cutShort();
      } while (*after == 0xFF);
      if (*after == 0x00 || (*after >= 0xD0 && *after <= 0xD7)) continue;
      // The marker's two bytes are already consumed, so the outer loop must take it from here
      // rather than look for another 0xFF.
      pending = *after;
      break;
    }
  }
}

}  // namespace

std::optional<std::string> sizeFault(std::uint32_t width, std::uint32_t height, int maxSide) {
  // `maxSide` must not be negative, since the conversion would turn it into a huge limit. A side
  // equal to the limit is accepted.
  const auto limit = static_cast<std::uint32_t>(maxSide);
  if (width <= limit && height <= limit) return std::nullopt;
  return "the picture is " + std::to_string(width) + "x" + std::to_string(height) + ", more than " +
         std::to_string(maxSide) + " pixels on a side";
}

PictureCheck checkPicture(const std::filesystem::path& file, int maxSide) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) return {};
  Bytes in(stream.rdbuf());
  const std::array<std::uint8_t, 8> pngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::array<std::uint8_t, 8> head{};
  std::size_t got = 0;
  for (; got < head.size(); ++got) {
    const auto byte = in.next();
    if (!byte) break;
    head[got] = *byte;
  }
  if (got == head.size() && head == pngSignature) {
    return {PictureKind::png, checkPng(in, maxSide)};
  }
  if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
    // Start again right after the start-of-image marker.
    stream.clear();
    // Up to 8 bytes were consumed for the signature test. Offset 2 is the 0xFF of the first marker
    // after the start of the image, where checkJpeg expects to begin.
    stream.seekg(2);
    Bytes again(stream.rdbuf());
    return {PictureKind::jpeg, checkJpeg(again, maxSide)};
  }
  return {};
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> jpegFrameSize(const std::uint8_t* data,
                                                                     std::size_t size) {
  if (size < 2 || data[0] != 0xFF || data[1] != 0xD8) return std::nullopt;
  for (std::size_t at = 2; at + 4 <= size;) {
    if (data[at] != 0xFF) return std::nullopt;
    const std::uint8_t marker = data[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;  // image data before any frame header
    const std::size_t length = (std::size_t{data[at + 2]} << 8U) | data[at + 3];
    if (isFrameHeader(marker)) {
      // The fields used end at offset 8 from the marker's 0xFF, so 9 bytes must be present; 7 is
      // the length's own two bytes plus precision, height and width.
      if (length < 7 || at + 9 > size) return std::nullopt;
      return std::pair{(std::uint32_t{data[at + 7]} << 8U) | data[at + 8],
                       (std::uint32_t{data[at + 5]} << 8U) | data[at + 6]};
    }
    // The length leaves out the two marker bytes: a segment at 2 with length 16 puts the next at
    // 20. Even a length of zero moves forward, so the loop ends.
    at += 2 + length;
  }
  return std::nullopt;
}

}  // namespace gestly::replay
