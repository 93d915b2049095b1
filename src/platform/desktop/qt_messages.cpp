#include "platform/desktop/qt_messages.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "log/log.h"

namespace gestly::platform {
namespace {

QtMessageHandler previous = nullptr;
// Qt's threads may each find the broken connection and end the process right after their message: every
// one waits here until the line is in the file.
std::mutex lossMutex;
bool lossLogged = false;

std::string firstLine(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const QtMessageVerdict verdict = judgeQtMessage(type == QtFatalMsg, message.toStdString());
  if (verdict.exitNow) {
    std::fprintf(stderr, "gestly: %s\n", verdict.line.c_str());
    log::Log::write(verdict.line);
    log::Log::flush();
    std::_Exit(1);
  }
  if (!verdict.line.empty()) {
    const std::lock_guard lock(lossMutex);
    if (!lossLogged) {
      lossLogged = true;
      log::Log::write(verdict.line);
      log::Log::flush();  // Qt ends the process right after this message
    }
  }
  if (previous != nullptr) {
    previous(type, context, message);
  } else {
    // Qt's own output, as it would be without a handler.
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
  }
}

}  // namespace

QtMessageVerdict judgeQtMessage(bool fatal, const std::string& message) {
  if (fatal && message.find("platform plugin") != std::string::npos) {
    return {"no display: Qt could not start a platform plugin (" + firstLine(message) +
                ") Set QT_QPA_PLATFORM to a plugin that is installed, or install qt6-wayland.",
            true};
  }
  if (message.starts_with("The Wayland connection broke") ||
      message.starts_with("The Wayland connection experienced a fatal error")) {
    return {"wayland: the toolkit's connection to the compositor is lost (" + firstLine(message) +
                "); Gestly ends with it",
            false};
  }
  return {};
}

QtMessageWatch::QtMessageWatch() {
  previous = qInstallMessageHandler(&handle);
}

QtMessageWatch::~QtMessageWatch() {
  qInstallMessageHandler(previous);
}

}  // namespace gestly::platform
