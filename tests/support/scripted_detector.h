// A hand detector for unit tests of the code that calls one (the camera watcher): it answers each frame
// with the next outcome of a script instead of looking at the pixels, and builds hands whose joints the
// hand reader reads as a chosen pose. Header-only; link gestly::recognition.
//
// Thread use: the script may be changed from the test thread while the watcher's queue calls detect();
// a mutex keeps the two apart. Keep a plain pointer to the detector after handing it to its owner.
#pragma once

#include <cmath>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "recognition/hand_detector.h"
#include "recognition/hand_observation.h"
#include "recognition/pose.h"

namespace gestly::testing {

class ScriptedDetector final : public recognition::HandDetector {
 public:
  // Absent is a detector failure; a list (possibly empty) is the hands found, in detector order.
  using Outcome = std::optional<std::vector<recognition::HandObservation>>;

  ScriptedDetector() = default;
  explicit ScriptedDetector(std::vector<Outcome> script) {
    for (auto& o : script) script_.push_back(std::move(o));
  }

  // Appends one outcome. Once the script runs out, every frame gets `whenDone` (no hands unless set).
  void push(Outcome outcome) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(outcome));
  }
  void pushHands(std::vector<recognition::HandObservation> hands) { push(std::move(hands)); }
  void pushFailure() { push(std::nullopt); }
  void setWhenDone(Outcome outcome) {
    std::lock_guard lock(mutex_);
    whenDone_ = std::move(outcome);
  }

  Outcome detect(const recognition::ImageView& image) override {
    std::lock_guard lock(mutex_);
    ++calls_;
    lastWidth_ = image.width;
    lastHeight_ = image.height;
    if (script_.empty()) return whenDone_;
    // A copy, not a move: g++ 12 warns (wrongly) about moving out of an optional vector here.
    Outcome next = script_.front();
    script_.pop_front();
    return next;
  }
  void resetTracking() override {
    std::lock_guard lock(mutex_);
    ++resets_;
  }

  [[nodiscard]] std::size_t calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  [[nodiscard]] std::size_t resets() const {
    std::lock_guard lock(mutex_);
    return resets_;
  }
  [[nodiscard]] std::size_t pending() const {
    std::lock_guard lock(mutex_);
    return script_.size();
  }
  // Size of the last frame analysed.
  [[nodiscard]] std::pair<int, int> lastSize() const {
    std::lock_guard lock(mutex_);
    return {lastWidth_, lastHeight_};
  }

 private:
  mutable std::mutex mutex_;
  std::deque<Outcome> script_;
  Outcome whenDone_ = std::vector<recognition::HandObservation>{};
  std::size_t calls_ = 0;
  std::size_t resets_ = 0;
  int lastWidth_ = 0;
  int lastHeight_ = 0;
};

// Where and how a scripted hand appears: the wrist at (x, y) in normalised frame coordinates (y up), a
// palm (wrist to middle knuckle) of `palm` frame heights, in a frame `aspect` times wider than high.
struct HandPlacement {
  double x = 0.5;
  double y = 0.3;
  double palm = 0.15;
  double aspect = 4.0 / 3.0;
  recognition::Side side = recognition::Side::right;
  float confidence = 0.9f;
};

// A hand with all 21 joints whose reading is `pose`, or no pose at all for std::nullopt (a fist with the
// thumb out sideways).
inline recognition::HandObservation scriptedHand(std::optional<recognition::Pose> pose,
                                                 const HandPlacement& at = {}) {
  using recognition::Joint;
  using recognition::Pose;
  recognition::HandObservation hand;
  hand.chirality = at.side;
  // Offsets in palm lengths, x across and y up, turned into normalised frame coordinates.
  auto put = [&](Joint joint, double dx, double dy) {
    hand.set(joint, {at.x + dx * at.palm / at.aspect, at.y + dy * at.palm, at.confidence});
  };
  put(Joint::wrist, 0, 0);
  struct Finger {
    Joint mcp, pip, dip, tip;
    double x;
  };
  const Finger fingers[] = {{Joint::indexMCP, Joint::indexPIP, Joint::indexDIP, Joint::indexTip, -0.3},
                            {Joint::middleMCP, Joint::middlePIP, Joint::middleDIP, Joint::middleTip, 0.0},
                            {Joint::ringMCP, Joint::ringPIP, Joint::ringDIP, Joint::ringTip, 0.25},
                            {Joint::littleMCP, Joint::littlePIP, Joint::littleDIP, Joint::littleTip, 0.48}};
  bool up[4] = {false, false, false, false};
  if (pose == Pose::openPalm) up[0] = up[1] = up[2] = up[3] = true;
  if (pose == Pose::peace) up[0] = up[1] = true;
  if (pose == Pose::horns) up[0] = up[3] = true;
  for (int i = 0; i < 4; ++i) {
    const Finger& f = fingers[i];
    // The middle knuckle sits exactly one palm above the wrist; the others just below it.
    const double base = i == 1 ? 1.0 : 0.95;
    put(f.mcp, f.x, base);
    if (up[i]) {
      put(f.pip, f.x * 1.2, base + 0.4);
      put(f.dip, f.x * 1.35, base + 0.7);
      put(f.tip, f.x * 1.5, base + 1.0);
    } else {
      put(f.pip, f.x, base + 0.2);
      put(f.dip, f.x, base + 0.1);
      put(f.tip, f.x, base - 0.2);
    }
  }
  put(Joint::thumbCMC, -0.3, 0.2);
  if (pose == Pose::thumbsUp) {
    put(Joint::thumbMP, -0.45, 1.0);
    put(Joint::thumbIP, -0.45, 1.35);
    put(Joint::thumbTip, -0.45, 1.7);
  } else if (pose == Pose::thumbsDown) {
    put(Joint::thumbMP, -0.45, 0.9);
    put(Joint::thumbIP, -0.45, 0.55);
    put(Joint::thumbTip, -0.45, 0.2);
  } else if (pose == Pose::openPalm) {
    put(Joint::thumbMP, -0.55, 0.4);
    put(Joint::thumbIP, -0.75, 0.55);
    put(Joint::thumbTip, -0.95, 0.7);
  } else {
    // Tucked across the palm: sideways, so no thumbs pose and no open palm.
    put(Joint::thumbMP, -0.4, 0.5);
    put(Joint::thumbIP, -0.2, 0.55);
    put(Joint::thumbTip, 0.0, 0.6);
  }
  return hand;
}

}  // namespace gestly::testing
