// Kept apart from the display check: Xlib's macros (Status, Bool) clash with Qt's names.
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/desktop/display_check.h"

namespace gestly::platform {

std::vector<std::filesystem::path> qtPlatformPluginFolders() {
  std::vector<std::filesystem::path> folders;
  const QString chosen = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
  if (!chosen.isEmpty()) folders.emplace_back(chosen.toStdString());
  // Qt reads qt.conf (beside the program) only once an application object exists, and adds the program's
  // own folder then: without one, the answer would be the built-in folder, which qt.conf may replace.
  std::optional<QCoreApplication> forTheQuestion;
  if (QCoreApplication::instance() == nullptr) {
    static int argc = 1;
    static char name[] = "gestly";
    static char* argv[] = {name, nullptr};
    forTheQuestion.emplace(argc, argv);
  }
  for (const QString& path : QCoreApplication::libraryPaths()) {
    folders.push_back(std::filesystem::path(path.toStdString()) / "platforms");
  }
  return folders;
}

bool qtWaylandPluginInstalled() {
  return qtWaylandPluginInstalled(qtPlatformPluginFolders());
}

}  // namespace gestly::platform
