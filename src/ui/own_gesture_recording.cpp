/*
 * Runs the recording as a state machine driven from two sides: frames arriving through feed, and
 * timed steps on the queue. The first clear hand starts the countdown, tick leads to beginTake,
 * and endTake either pauses before the next take or calls finish. During a take feed collects the
 * clear hands and can break it off early. At most one step is pending, and a change of stage ends
 * in a notification, after which the two text functions can turn the state into sentences.
 */
#include "ui/own_gesture_recording.h"

#include <QCoreApplication>
#include <utility>

#include "recognition/hand_reader.h"
#include "ui/translation.h"

namespace gestly::ui {

using recognition::HandObservation;

namespace {

// The hand in `frame` with its x moved into `aspect`, when the reader reads it and every joint is clear:
// a frame the gesture can be made from.
std::optional<HandObservation> clearHand(const HandFrame& frame, double aspect) {
  // Written as a negated comparison so that a NaN aspect is refused along with zero and negative
  // ones.
  if (!frame.hand || !frame.hand->joints || !(frame.aspect > 0)) return std::nullopt;
  HandObservation hand = *frame.hand;
  if (frame.aspect != aspect) {
    for (auto& joint : *hand.joints) {
      // Keeps the distance measured in picture heights: x 0.6 at 16:9 is about 1.07 heights, which
      // at 4:3 is x 0.8. The result may exceed 1, as 0.9 becomes 1.2. y is already a fraction of
      // the height and stays.
      if (joint) joint->x = joint->x * frame.aspect / aspect;
    }
  }
  if (!recognition::HandReader::read(hand, aspect) || !recognition::OwnShape::of(hand, aspect))
    return std::nullopt;
  return hand;
}

}  // namespace

OwnGestureRecording::OwnGestureRecording(dispatch::Queue& queue, const dispatch::Clock& clock,
                                         std::vector<KnownGesture> others)
    : queue_(queue), clock_(clock), others_(std::move(others)) {}

OwnGestureRecording::~OwnGestureRecording() {
  // The pending step holds a bare pointer to this object and must not run after it is gone.
  step_.cancel();
}

// Schedules the next step in place of the one pending, so two timers never drive the sequence at
// once.
void OwnGestureRecording::after(double seconds, void (OwnGestureRecording::*step)()) {
  step_.cancel();
  step_ = queue_.asyncAfter(seconds, [this, step] { (this->*step)(); });
}

// Clears the results of the previous run but keeps lastFrame_, so the drawn hand does not vanish.
// The aspect is forgotten too, and the next clear hand sets it anew.
void OwnGestureRecording::start() {
  step_.cancel();
  stage_ = Stage::waitingForHand;
  take_ = 0;
  secondsLeft_ = 0;
  failure_.reset();
  collisions_.clear();
  gesture_.reset();
  takeShapes_.clear();
  takes_.clear();
  aspect_.reset();
  changed_.notify();
}

// Changes only the stage and the timer. Takes, failure and gesture remain until the next start, so
// readers must look at the stage before trusting them.
void OwnGestureRecording::stop() {
  step_.cancel();
  stage_ = Stage::idle;
  changed_.notify();
}

void OwnGestureRecording::feed(const HandFrame& frame) {
  lastFrame_ = frame;
  const double now = clock_.now();
  // Before the first clear hand there is no fixed aspect, so the frame is read in its own and
  // nothing is scaled.
  const auto hand = clearHand(frame, aspect_.value_or(frame.aspect));
  switch (stage_) {
    case Stage::waitingForHand:
      if (hand) {
        aspect_ = frame.aspect;
        // This hand only starts the countdown and is not kept. Nothing checks for a hand again
        // until the first take begins.
        stage_ = Stage::countdown;
        secondsLeft_ = kCountdownSeconds;
        after(1.0, &OwnGestureRecording::tick);
      }
      break;
    case Stage::take:
      if (hand) {
        takes_.back().push_back(*hand);
        lastHandAt_ = now;
      } else if (now - lastHandAt_ > kHandGap) {
        fail(takes_.back().empty() ? Failure::noHand : Failure::handLeft);
        // fail has already notified the observers.
        return;
      }
      break;
    case Stage::idle:
    case Stage::countdown:
    case Stage::pause:
    case Stage::done:
    case Stage::collision:
    case Stage::failed:
      break;
  }
  changed_.notify();
}

void OwnGestureRecording::tick() {
  // Counts 3, 2, 1 with a second each; the third tick reaches 0 and begins the take instead of
  // showing it.
  if (--secondsLeft_ > 0) {
    after(1.0, &OwnGestureRecording::tick);
    changed_.notify();
    return;
  }
  beginTake();
}

void OwnGestureRecording::beginTake() {
  ++take_;
  stage_ = Stage::take;
  // feed and endTake use takes_.back(), so the take's list has to exist as soon as the stage is
  // take.
  takes_.emplace_back();
  // The gap is measured from the start of the take, otherwise the pause before it would count as
  // time without a hand.
  lastHandAt_ = clock_.now();
  after(kTakeSeconds, &OwnGestureRecording::endTake);
  changed_.notify();
}

void OwnGestureRecording::endTake() {
  const auto& frames = takes_.back();
  // feed notices a lost hand only when a frame arrives. If the frames themselves stop, these
  // checks at the end of the take catch it.
  if (frames.empty()) return fail(Failure::noHand);
  if (clock_.now() - lastHandAt_ > kHandGap) return fail(Failure::handLeft);
  if (frames.size() < kTakeFrames) return fail(Failure::tooFewFrames);
  // take_ counts from 1, so the third take is the last. Earlier ones lead through a pause straight
  // into the next take, without another countdown.
  if (take_ == kTakes) return finish();
  stage_ = Stage::pause;
  after(kPauseSeconds, &OwnGestureRecording::beginTake);
  changed_.notify();
}

void OwnGestureRecording::fail(Failure failure) {
  // When feed ends a take early, its endTake is still scheduled and would otherwise run on the
  // failed recording.
  step_.cancel();
  stage_ = Stage::failed;
  failure_ = failure;
  changed_.notify();
}

void OwnGestureRecording::finish() {
  const double aspect = aspect_.value_or(1.0);
  takeShapes_ = recognition::ownTakeShapes(takes_, aspect);
  recognition::OwnGesture gesture = recognition::makeOwnGesture(takeShapes_);
  std::vector<recognition::OwnGesture> others;
  others.reserve(others_.size());
  // Copied in the order of others_, because recordingProblemText uses a collision's gesture index
  // to look up the name there.
  for (const auto& known : others_) others.push_back(known.gesture);
  collisions_ = recognition::ownCollisions(takes_, aspect, gesture, others);
  // Every kept frame is either a template or read as a built-in pose, and all of them posed is a
  // collision; a gesture with nothing to match by would only be a recording that failed.
  if (gesture.templates.empty() && collisions_.empty()) return fail(Failure::tooFewFrames);
  // Moved only after the collision search has used it, and stored for a collision as well, so its
  // presence alone does not mean the recording may be saved.
  gesture_ = std::move(gesture);
  stage_ = collisions_.empty() ? Stage::done : Stage::collision;
  changed_.notify();
}

std::string recordingStageText(const OwnGestureRecording& recording) {
  using Stage = OwnGestureRecording::Stage;
  switch (recording.stage()) {
    case Stage::idle:
      return {};
    case Stage::waitingForHand:
      return translated("OwnGestureRecording", "Hold up your hand where the camera can see all of it");
    case Stage::countdown:
      // %n is replaced by the seconds left and also lets a translation choose its plural form.
      return QCoreApplication::translate("OwnGestureRecording", "Show your gesture: take 1 starts in %n s",
                                         nullptr, recording.secondsLeft())
          .toStdString();
    case Stage::take:
      return filled(translated("OwnGestureRecording", "Take %1 of %2: hold your gesture still"),
                    std::to_string(recording.take()), std::to_string(OwnGestureRecording::kTakes));
    case Stage::pause:
      return filled(translated("OwnGestureRecording", "Take %1 of %2 done. Relax, then show it again"),
                    std::to_string(recording.take()), std::to_string(OwnGestureRecording::kTakes));
    case Stage::done:
      return translated("OwnGestureRecording", "Recorded. Give it a name and a symbol, then save it");
    case Stage::collision:
      return translated("OwnGestureRecording", "Too close to a gesture Gestly knows");
    case Stage::failed:
      return translated("OwnGestureRecording", "The recording stopped");
  }
  return {};
}

std::string recordingProblemText(const OwnGestureRecording& recording) {
  using Failure = OwnGestureRecording::Failure;
  const std::string take = std::to_string(recording.take());
  // The stage is checked as well because stop leaves the old failure in place.
  if (recording.stage() == OwnGestureRecording::Stage::failed && recording.failure()) {
    switch (*recording.failure()) {
      case Failure::noHand:
        return filled(translated("OwnGestureRecording",
                                 "No hand was seen in take %1. Hold it where the camera sees all of it, "
                                 "then record again."),
                      take);
      case Failure::handLeft:
        return filled(translated("OwnGestureRecording",
                                 "Your hand left the picture during take %1. Keep it in view for the "
                                 "whole take, then record again."),
                      take);
      case Failure::tooFewFrames:
        return filled(translated("OwnGestureRecording",
                                 "Take %1 caught too few clear pictures of your hand. Try it in better "
                                 "light, then record again."),
                      take);
    }
  }
  // Only the first collision is reported, even when there are several.
  if (recording.stage() != OwnGestureRecording::Stage::collision || recording.collisions().empty()) return {};
  const recognition::OwnCollision& first = recording.collisions().front();
  if (first.pose) {
    return filled(translated("OwnGestureRecording",
                             "Gestly reads this as %1, one of its built-in gestures. Record a pose that "
                             "differs more from it."),
                  poseTitle(*first.pose));
  }
  const std::size_t other = first.gesture.value_or(0);
  // An index beyond the list gives an empty name instead of reading out of range.
  const std::string name = other < recording.others().size() ? recording.others()[other].name : std::string();
  return filled(translated("OwnGestureRecording",
                           "This is too close to your gesture “%1”: Gestly could mix them up. Record "
                           "a pose that differs more from it."),
                name);
}

}  // namespace gestly::ui
