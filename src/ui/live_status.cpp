/*
 * Moves each new value into its field before notifying one shared observer list. The notification
 * does not say which field changed, so a subscriber has to reread whatever it shows. Construction
 * notifies nobody.
 */
#include "ui/live_status.h"

#include <utility>

namespace gestly::ui {

LiveStatus::LiveStatus(bool accessibility, bool openAtLogin)
    : accessibility_(accessibility), openAtLogin_(openAtLogin) {}

void LiveStatus::setCamera(Camera value) {
  camera_ = std::move(value);
  observers_.notify();
}

void LiveStatus::setPractice(bool value) {
  practice_ = value;
  observers_.notify();
  // Comes after the general observers, so they have been notified of the new value before the
  // practice listeners are.
  onPracticeChange.notify();
}

void LiveStatus::setSeeing(std::string value) {
  seeing_ = std::move(value);
  observers_.notify();
}

void LiveStatus::setAccessibility(bool value) {
  accessibility_ = value;
  observers_.notify();
}

void LiveStatus::setCameras(std::vector<camera::CameraInfo> value) {
  cameras_ = std::move(value);
  observers_.notify();
}

void LiveStatus::setWelcome(bool value) {
  welcome_ = value;
  observers_.notify();
}

void LiveStatus::setOpenAtLogin(bool value) {
  openAtLogin_ = value;
  observers_.notify();
}

dispatch::Subscription LiveStatus::subscribe(std::function<void()> changed) {
  return observers_.subscribe(std::move(changed));
}

}  // namespace gestly::ui
