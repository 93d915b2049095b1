// The decisions of the recorder for a gesture of the user's own, kept apart from its dialog so they run
// without a window: wait for a hand, count down three seconds, then three takes of a second each with a
// pause of a second between them; at the end make the gesture from the takes and look for what it
// collides with (the five poses and the user's other gestures).
//
// The recorder dialog owns one OwnGestureRecording for as long as it lives. Main thread only: frames come
// in through feed() on the thread that runs the queue it is lent, and the steps of the sequence are tasks
// on that queue, timed by its clock. The queue and the clock outlive the recording; destroying it cancels
// the step it waits for. Nothing of the camera image reaches it, only each frame's joints.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/clock.h"
#include "dispatch/observers.h"
#include "dispatch/queue.h"
#include "recognition/hand_observation.h"
#include "recognition/own_gesture.h"

namespace gestly::ui {

// One analysed frame as the recorder takes it: the hand it showed (the first, when there were several),
// or none, and the width of the analysed image over its height.
struct HandFrame {
  std::optional<recognition::HandObservation> hand;
  double aspect = 1;
};

// Where the recorder's frames come from: subscribing hands it the function to call with each frame, on the
// main thread, until the returned Subscription ends. The shell connects it to the camera watcher.
using HandFeed = std::function<dispatch::Subscription(std::function<void(const HandFrame&)> frame)>;

// One of the user's own gestures that a new one must stay clear of.
struct KnownGesture {
  std::string name;
  recognition::OwnGesture gesture;
};

class OwnGestureRecording {
 public:
  enum class Stage { idle, waitingForHand, countdown, take, pause, done, collision, failed };
  enum class Failure {
    noHand,       // no hand at all in a take
    handLeft,     // the hand was gone for longer than kHandGap during a take
    tooFewFrames  // the take ended with fewer than kTakeFrames clear pictures of the hand
  };

  static constexpr int kCountdownSeconds = 3;
  static constexpr int kTakes = 3;
  static constexpr double kTakeSeconds = 1.0;
  static constexpr double kPauseSeconds = 1.0;
  // The camera gives 7 to 12 frames a second while a hand is about; five is a take it did not stall in.
  static constexpr std::size_t kTakeFrames = 5;
  // The detector loses a hand now and then for a frame or two; longer than this, the hand has gone.
  static constexpr double kHandGap = 0.4;

  // `queue`, `clock` are lent and outlive the recording; `others` are the user's own gestures.
  OwnGestureRecording(dispatch::Queue& queue, const dispatch::Clock& clock, std::vector<KnownGesture> others);
  ~OwnGestureRecording();
  OwnGestureRecording(const OwnGestureRecording&) = delete;
  OwnGestureRecording& operator=(const OwnGestureRecording&) = delete;

  // From the beginning: forgets every take and waits for a hand. Also "Record Again".
  void start();
  // Back to idle, as when the dialog closes; frames are then only drawn.
  void stop();
  void feed(const HandFrame& frame);

  [[nodiscard]] Stage stage() const { return stage_; }
  // The take under way or, during a pause and after a failure, the one just ended: 1 to kTakes.
  [[nodiscard]] int take() const { return take_; }
  // While counting down: 3, 2, 1.
  [[nodiscard]] int secondsLeft() const { return secondsLeft_; }
  [[nodiscard]] std::optional<Failure> failure() const { return failure_; }
  // After a collision: what the recorded gesture is too close to, built-in poses first.
  [[nodiscard]] const std::vector<recognition::OwnCollision>& collisions() const { return collisions_; }
  // The gesture recorded, once the takes are complete (also when it collides).
  [[nodiscard]] const std::optional<recognition::OwnGesture>& gesture() const { return gesture_; }
  // The gesture's templates take by take, as the settings keep them; filled with gesture().
  [[nodiscard]] const std::vector<std::vector<recognition::OwnShape>>& takeShapes() const {
    return takeShapes_;
  }
  [[nodiscard]] const std::vector<KnownGesture>& others() const { return others_; }
  // The latest frame, to draw the hand from; its hand is absent when none was seen.
  [[nodiscard]] const HandFrame& lastFrame() const { return lastFrame_; }
  // Clear pictures of the hand kept from each take so far.
  [[nodiscard]] const std::vector<std::vector<recognition::HandObservation>>& takes() const { return takes_; }

  // Told after every change of stage, count or frame.
  [[nodiscard]] dispatch::Subscription observe(std::function<void()> changed) {
    return changed_.subscribe(std::move(changed));
  }

 private:
  void after(double seconds, void (OwnGestureRecording::*step)());
  void tick();
  void beginTake();
  void endTake();
  void fail(Failure failure);
  void finish();

  dispatch::Queue& queue_;
  const dispatch::Clock& clock_;
  std::vector<KnownGesture> others_;
  Stage stage_ = Stage::idle;
  int take_ = 0;
  int secondsLeft_ = 0;
  std::optional<Failure> failure_;
  std::vector<recognition::OwnCollision> collisions_;
  std::optional<recognition::OwnGesture> gesture_;
  std::vector<std::vector<recognition::OwnShape>> takeShapes_;
  HandFrame lastFrame_;
  std::vector<std::vector<recognition::HandObservation>> takes_;
  // Every take is kept in the first take's aspect, so the gesture's frames are comparable.
  std::optional<double> aspect_;
  double lastHandAt_ = 0;
  dispatch::WorkItem step_;
  dispatch::ObserverList<> changed_;
};

// What the recorder says about where it stands, in the user's language.
std::string recordingStageText(const OwnGestureRecording& recording);
// What went wrong or what the gesture collides with, for the line under the stage; empty otherwise.
std::string recordingProblemText(const OwnGestureRecording& recording);

}  // namespace gestly::ui
