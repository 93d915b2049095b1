/*
 * Setters here follow one pattern: announce first, store second. An observer that reads the object
 * while being told therefore still gets the old value and has to read again later to see the new
 * one.
 */
#include "app/live_status.h"

#include <utility>

namespace gestly::app {

LiveStatus::LiveStatus(bool accessibility, bool openAtLogin)
    : accessibility_(accessibility), openAtLogin_(openAtLogin) {}

void LiveStatus::announce() {
  // Copy first: an observer may remove itself (or another) while being told.
  const auto observers = observers_;
  // An observer removed during this round is still in the copy and gets called once more; one
  // added meanwhile waits for the next change.
  for (const auto& [token, willChange] : observers) {
    if (willChange) willChange();
  }
}

void LiveStatus::setCamera(Camera value) {
  announce();
  camera_ = std::move(value);
}

void LiveStatus::setPractice(bool value) {
  announce();
  practice_ = value;
  if (onPracticeChange) onPracticeChange();
}

void LiveStatus::setSeeing(std::string value) {
  announce();
  seeing_ = std::move(value);
}

void LiveStatus::setAccessibility(bool value) {
  announce();
  accessibility_ = value;
}

void LiveStatus::setCameras(std::vector<CameraEntry> value) {
  announce();
  cameras_ = std::move(value);
}

void LiveStatus::setWelcome(bool value) {
  announce();
  welcome_ = value;
}

void LiveStatus::setOpenAtLogin(bool value) {
  announce();
  openAtLogin_ = value;
}

int LiveStatus::addObserver(std::function<void()> willChange) {
  // Tokens count up from 1 without reuse, so removing an old token twice erases nothing.
  const int token = nextToken_++;
  observers_.emplace(token, std::move(willChange));
  return token;
}

void LiveStatus::removeObserver(int token) {
  observers_.erase(token);
}

}  // namespace gestly::app
