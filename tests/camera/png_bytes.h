// Byte-level pieces of PNG files for tests that build or damage them by hand: the chunk checksum and the
// big-endian numbers the format stores. Header-only plain functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gestly::camera::testing {

// The CRC-32 that closes each PNG chunk (over its type and data).
inline std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFU;
  for (const char c : bytes) {
    crc ^= static_cast<std::uint8_t>(c);
    for (int k = 0; k < 8; ++k) crc = (crc & 1U) != 0 ? 0xEDB88320U ^ (crc >> 1U) : crc >> 1U;
  }
  return crc ^ 0xFFFFFFFFU;
}

inline void putBigEndian(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
}

inline std::uint32_t readBigEndian(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8U) | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

inline std::string bigEndian(std::uint32_t value) {
  std::string bytes(4, '\0');
  putBigEndian(bytes, 0, value);
  return bytes;
}

}  // namespace gestly::camera::testing
