// Where things are: the current user's home and XDG base folders, Gestly's runtime folder, and the files
// that come with the program (the hand models, the help page).
//
// Pure functions of the environment, the password database and the file system; any thread. Each caller
// decides once (on first use) and keeps the answer, so later changes of the environment do not move its
// files.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace gestly::paths {

// $HOME when it is an absolute path, else the password database's entry; absent when neither has one.
std::optional<std::filesystem::path> homeDirectory();
// $XDG_CONFIG_HOME when absolute (a relative value is invalid and ignored), else <home>/.config.
std::optional<std::filesystem::path> configHome();
// $XDG_STATE_HOME when absolute, else <home>/.local/state.
std::optional<std::filesystem::path> stateHome();
// $XDG_DATA_HOME when absolute, else <home>/.local/share; then each absolute folder of $XDG_DATA_DIRS
// (/usr/local/share and /usr/share when unset or empty), in that order.
std::vector<std::filesystem::path> dataFolders();

// The folder of Gestly's lock and socket: <$XDG_RUNTIME_DIR>/gestly when the variable is absolute, else
// /tmp/gestly-<uid>. That fallback sits in a folder everyone can write to, so whoever uses it must check
// that it is really this user's own.
std::filesystem::path runtimeFolder();

// The hand models: $GESTLY_MODELS_DIR when set, else the installed data folder when it holds them, else
// the build tree's model folder.
std::filesystem::path modelsFolder();

// The help page (index.html), first found of: beside the program (<program folder>/../share/gestly/help),
// gestly/help in the data folders, the installed copy, the source tree's. The installed copy's path when
// none exists.
std::filesystem::path helpPage();

}  // namespace gestly::paths
