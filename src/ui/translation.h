// Texts in the user's language for code that builds plain strings (the window's decisions, the shell's
// status texts): the catalogue's translation of `source` under `context`, or `source` itself when the
// catalogue has none. Any thread, once the application has installed its translators.
//
// lupdate reads `translated` as Qt's own `translate`, so every literal passed here is in the catalogue.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <string>
#include <string_view>

#include "recognition/pose.h"
#include "recognition/side.h"

namespace gestly::ui {

inline QString toQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string translated(const char* context, const char* source) {
  return QCoreApplication::translate(context, source).toStdString();
}

// `pattern` with its %1, %2, ... filled in by `args` in one pass, so an argument holding "%2" stays as it is.
template <typename... Args>
std::string filled(std::string_view pattern, const Args&... args) {
  return toQString(pattern).arg(toQString(args)...).toStdString();
}

// A gesture's name ("Open Palm") and how to hold it, in the user's language.
std::string poseTitle(recognition::Pose pose);
std::string poseDetail(recognition::Pose pose);
// "left hand", "right hand", or empty when the side is unknown.
std::string sideText(recognition::Side side);

}  // namespace gestly::ui
