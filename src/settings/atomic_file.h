// Whole-file reads and crash-safe whole-file replacement, for the settings file.
//
// Free functions, no state; callable from any thread, though the settings store calls them on main only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace gestly::settings {

// The whole content of `file`, or nullopt when it is missing or cannot be read (a folder, no permission).
std::optional<std::string> readWholeFile(const std::filesystem::path& file);

// Replaces `file` with `bytes` so that, whatever happens at any moment (crash, power loss, full disk), the
// path holds either the old content or the new, never a mix or a truncated file: the bytes go to a temporary
// file in the same folder, are flushed to disk, and the temporary file is renamed over `file`. The new file
// is readable and writable by its owner only. Returns a readable reason on failure, nullopt on success; on
// failure the old file is untouched and no temporary file is left behind.
std::optional<std::string> writeFileAtomically(const std::filesystem::path& file, std::string_view bytes);

}  // namespace gestly::settings
