#include "ui/translation.h"

namespace gestly::ui {

namespace {

// The gestures' names and descriptions, as recognition gives them in English, listed here for the
// catalogue.
[[maybe_unused]] constexpr const char* kPoseTexts[] = {
    QT_TRANSLATE_NOOP("Pose", "Open Palm"),
    QT_TRANSLATE_NOOP("Pose", "All five fingers up and spread, palm to the camera"),
    QT_TRANSLATE_NOOP("Pose", "Thumbs Up"),
    QT_TRANSLATE_NOOP("Pose", "A fist with the thumb pointing straight up"),
    QT_TRANSLATE_NOOP("Pose", "Peace Sign"),
    QT_TRANSLATE_NOOP("Pose", "Index and middle finger up in a V, the others folded"),
    QT_TRANSLATE_NOOP("Pose", "Horns"),
    QT_TRANSLATE_NOOP("Pose", "Index and little finger up, the two between them folded"),
    QT_TRANSLATE_NOOP("Pose", "Thumbs Down"),
    QT_TRANSLATE_NOOP("Pose", "A fist with the thumb pointing straight down"),
};

std::string inPoseContext(std::string_view english) {
  return QCoreApplication::translate("Pose", std::string(english).c_str()).toStdString();
}

}  // namespace

std::string poseTitle(recognition::Pose pose) {
  return inPoseContext(recognition::title(pose));
}

std::string poseDetail(recognition::Pose pose) {
  return inPoseContext(recognition::detail(pose));
}

std::string sideText(recognition::Side side) {
  switch (side) {
    case recognition::Side::left:
      return translated("Pose", "left hand");
    case recognition::Side::right:
      return translated("Pose", "right hand");
    case recognition::Side::unknown:
      break;
  }
  return {};
}

}  // namespace gestly::ui
