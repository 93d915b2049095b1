/*
 * Picks, for each stroke, the first of two key paths that is usable at that moment, and drops the
 * stroke when neither is. No choice is remembered, so a path that comes up or fails between
 * strokes counts from the next one.
 */
#include <utility>

#include "platform/keys/key_posting.h"

namespace gestly::platform {

// Both paths must be non-null: the methods call them unchecked.
FallbackKeyPath::FallbackKeyPath(std::unique_ptr<KeyPath> first, std::unique_ptr<KeyPath> then)
    : first_(std::move(first)), then_(std::move(then)) {}

bool FallbackKeyPath::usable() {
  return first_->usable() || then_->usable();
}

void FallbackKeyPath::post(const settings::KeyStroke& stroke) {
  if (first_->usable()) {
    first_->post(stroke);
  } else if (then_->usable()) {
    then_->post(stroke);
  }
}

SystemKeyPoster::SystemKeyPoster(std::unique_ptr<KeyPath> x11, std::unique_ptr<KeyPath> uinput,
                                 bool preferUinput)
    : x11_(std::move(x11)), uinput_(std::move(uinput)), preferUinput_(preferUinput) {}

bool SystemKeyPoster::available() {
  return (x11_ != nullptr && x11_->usable()) || (uinput_ != nullptr && uinput_->usable());
}

actions::KeyAccess SystemKeyPoster::access() {
  return {x11_ != nullptr && x11_->usable(), uinput_ != nullptr && uinput_->usable()};
}

void SystemKeyPoster::post(const settings::KeyStroke& stroke) {
  // The preference sets only the order: with preferUinput_ true, X11 still gets the stroke when
  // uinput is null or unusable.
  KeyPath* first = preferUinput_ ? uinput_.get() : x11_.get();
  KeyPath* second = preferUinput_ ? x11_.get() : uinput_.get();
  if (first != nullptr && first->usable()) {
    first->post(stroke);
  } else if (second != nullptr && second->usable()) {
    second->post(stroke);
  }
}

}  // namespace gestly::platform
