// Where the current user's files go: the home folder and the XDG base folders Gestly uses.
//
// Pure functions of the environment and the password database; any thread. Each caller decides once
// (on first use) and keeps the answer, so later changes of the environment do not move its files.
#pragma once

#include <filesystem>
#include <optional>

namespace gestly::paths {

// $HOME when it is an absolute path, else the password database's entry; absent when neither has one.
std::optional<std::filesystem::path> homeDirectory();
// $XDG_CONFIG_HOME when absolute (a relative value is invalid and ignored), else <home>/.config.
std::optional<std::filesystem::path> configHome();
// $XDG_STATE_HOME when absolute, else <home>/.local/state.
std::optional<std::filesystem::path> stateHome();

}  // namespace gestly::paths
