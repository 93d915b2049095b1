// Kept apart from the display check: Xlib's macros (Status, Bool) clash with Qt's names.
#include <QLibraryInfo>
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "platform/display_check.h"

namespace gestly::platform {

std::filesystem::path qtPlatformPlugins() {
  return std::filesystem::path(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString()) / "platforms";
}

bool qtWaylandPluginInstalled(const std::filesystem::path& platformPlugins) {
  std::error_code error;
  if (std::filesystem::exists(platformPlugins / kQtWaylandPlugin, error)) return true;
  // Folders added by QT_PLUGIN_PATH are searched as well.
  const char* extra = std::getenv("QT_PLUGIN_PATH");  // NOLINT(concurrency-mt-unsafe): read at start-up
  if (extra != nullptr) {
    std::string_view rest(extra);
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      const std::filesystem::path folder(rest.substr(0, colon));
      if (!folder.empty() && std::filesystem::exists(folder / "platforms" / kQtWaylandPlugin, error))
        return true;
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return false;
}

}  // namespace gestly::platform
