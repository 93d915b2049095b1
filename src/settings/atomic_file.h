// Whole-file reads and crash-safe whole-file replacement, for the settings file and the autostart entry.
//
// Free functions, no state; callable from any thread. The settings store reads on the main thread (at start
// and when the file changed on disk) and writes on its save queue "gestly.settings".
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace gestly::settings {

// What reading a whole file gave.
struct FileContent {
  std::optional<std::string> bytes;  // absent when the file could not be had
  // Why, when something was there but is no file to read: "not a regular file" (a FIFO, a device, a
  // socket) or "larger than N kB". Nothing is read from it then (a FIFO is never waited on). A missing
  // file, one that cannot be opened and a folder leave it unset.
  std::optional<std::string> unfit;
};

// The whole content of `file` when it is a regular file of at most `limit` bytes.
FileContent readWholeFile(const std::filesystem::path& file, std::size_t limit);

// Replaces `file` with `bytes` so that, whatever happens at any moment (crash, power loss, full disk), the
// path holds either the old content or the new, never a mix or a truncated file: the bytes go to a temporary
// file in the same folder, are flushed to disk, and the temporary file is renamed over `file`. The new file
// gets `mode` (less the umask): by default readable and writable by its owner only. Returns a readable
// reason on failure, nullopt on success; on failure the old file is untouched and no temporary file is left
// behind.
std::optional<std::string> writeFileAtomically(
    const std::filesystem::path& file, std::string_view bytes,
    std::filesystem::perms mode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

}  // namespace gestly::settings
