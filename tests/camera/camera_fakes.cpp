/*
 * Builds synthetic hands and plays the detector and the capture service for the camera watcher's
 * tests. The detector works on a Shared block under its mutex: the test queues outcomes, and
 * detect() consumes them and records what it saw. The capture service logs session commands in
 * calls, answers from fields the test sets and reports changes through the callbacks from
 * setEvents(). A frame passes from deliver() through admit() to the output queue, which takes an
 * earlier addOutput() and a successful start(). The JPEG helpers measure decoded pixels against
 * ImageMagick's.
 */
#include "camera_fakes.h"

#include <algorithm>
#include <cstdlib>

#include "support.h"

namespace gestly::camera::testing {

using recognition::HandObservation;
using recognition::Joint;
using recognition::JointPoint;
using recognition::Pose;
using recognition::Side;

namespace {

enum class Finger { up, curled };

// Places the long fingers straight up or folded, the thumb as the pose needs; coordinates on a square image.
HandObservation build(Finger index, Finger middle, Finger ring, Finger little, double thumbX, double thumbMpY,
                      double thumbTipY, Side side, double wx, double wy, double palm) {
  HandObservation h;
  h.chirality = side;
  // Offsets count in palm lengths from the wrist, so a pose keeps its proportions at any size:
  // with wy 0.2 and palm 0.2, a knuckle at dy 1.0 lands at y 0.4.
  auto put = [&](Joint j, double dx, double dy) {
    h.set(j, JointPoint{wx + dx * palm, wy + dy * palm, 0.9F});
  };
  put(Joint::wrist, 0, 0);
  const struct {
    Joint mcp, pip, tip;
    double x;
    Finger state;
  } fingers[] = {{Joint::indexMCP, Joint::indexPIP, Joint::indexTip, -0.5, index},
                 {Joint::middleMCP, Joint::middlePIP, Joint::middleTip, 0.0, middle},
                 {Joint::ringMCP, Joint::ringPIP, Joint::ringTip, 0.35, ring},
                 {Joint::littleMCP, Joint::littlePIP, Joint::littleTip, 0.7, little}};
  for (const auto& f : fingers) {
    put(f.mcp, f.x, 1.0);
    if (f.state == Finger::up) {
      // Spread like a fan, so that two fingers up open in a V.
      put(f.pip, f.x * 1.2, 1.3);
      // The index goes from -0.5 at the knuckle to -0.75 at the tip, while the middle finger stays
      // at 0.
      put(f.tip, f.x * 1.5, 1.7);
    } else {
      put(f.pip, f.x, 1.2);
      // A folded tip returns below its knuckle, 0.9 against 1.0.
      put(f.tip, f.x, 0.9);
    }
  }
  // Both joints share one x, so the thumb is vertical and its tip decides the direction: thumbsUp
  // runs from 0.8 to 1.8, thumbsDown from 0.5 to -0.5, below the wrist.
  put(Joint::thumbMP, thumbX, thumbMpY);
  put(Joint::thumbTip, thumbX, thumbTipY);
  return h;
}

}  // namespace

HandObservation hand(std::optional<Pose> pose, Side side, double wx, double wy, double palm) {
  const auto up = Finger::up;
  const auto curled = Finger::curled;
  if (!pose) return build(up, curled, curled, curled, -1.0, 0.3, 0.5, side, wx, wy, palm);
  switch (*pose) {
    case Pose::openPalm:
      return build(up, up, up, up, -1.1, 0.3, 0.5, side, wx, wy, palm);
    case Pose::peace:
      return build(up, up, curled, curled, -1.0, 0.3, 0.5, side, wx, wy, palm);
    case Pose::horns:
      return build(up, curled, curled, up, -1.0, 0.3, 0.5, side, wx, wy, palm);
    case Pose::thumbsUp:
      return build(curled, curled, curled, curled, -0.5, 0.8, 1.8, side, wx, wy, palm);
    case Pose::thumbsDown:
      return build(curled, curled, curled, curled, -0.5, 0.5, -0.5, side, wx, wy, palm);
  }
  return {};
}

// An open palm with only its size reduced, 0.03 instead of the default 0.2.
HandObservation tinyHand() {
  return hand(Pose::openPalm, Side::left, 0.5, 0.5, 0.03);
}

ScriptedDetector::Outcome ScriptedDetector::detect(const recognition::ImageView& image) {
  std::lock_guard lock(shared_->mutex);
  ++shared_->calls;
  shared_->sizes.emplace_back(image.width, image.height);
  std::uint64_t sum = 0;
  for (int y = 0; y < image.height; ++y) {
    // Rows start a stride apart, which may exceed width * 3; padding is left out of the mean.
    const auto* row = image.data + static_cast<std::size_t>(y) * image.stride;
    for (int x = 0; x < image.width * 3; ++x) sum += row[x];
  }
  const auto bytes = static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height) * 3;
  // An integer mean; an empty image gives 0 instead of a division by zero.
  shared_->brightness = bytes == 0 ? 0 : static_cast<int>(sum / bytes);
  if (shared_->keepPixels) {
    shared_->pixels.clear();
    for (int y = 0; y < image.height; ++y) {
      const auto* row = image.data + static_cast<std::size_t>(y) * image.stride;
      shared_->pixels.insert(shared_->pixels.end(), row, row + static_cast<std::size_t>(image.width) * 3);
    }
  }
  Outcome next = shared_->fallback;
  if (!shared_->script.empty()) {
    // Swapping moves the scripted outcome out and leaves the copy of fallback in the element about
    // to be popped. Shared::fallback itself stays intact.
    next.swap(shared_->script.front());
    shared_->script.pop_front();
  }
  return next;
}

void ScriptedDetector::resetTracking() {
  std::lock_guard lock(shared_->mutex);
  ++shared_->resets;
}

void ScriptedDetector::setHolding(bool holding) {
  std::lock_guard lock(shared_->mutex);
  shared_->holding.push_back(holding);
}

std::vector<CameraInfo> FakeCaptureService::cameras() {
  std::vector<CameraInfo> list;
  for (const auto& d : devices) {
    if (d.connected) list.push_back({d.id, d.name});
  }
  return list;
}

// Unlike cameras() and defaultDevice(), this also finds an unplugged camera, whose entry
// disconnect() keeps with connected set to false.
std::optional<CameraDevice> FakeCaptureService::device(const std::string& id) {
  for (const auto& d : devices) {
    if (d.id == id) return d;
  }
  return std::nullopt;
}

std::optional<CameraDevice> FakeCaptureService::defaultDevice() {
  for (const auto& d : devices) {
    if (d.connected) return d;
  }
  return std::nullopt;
}

bool FakeCaptureService::attachInput(const std::string& id) {
  calls.push_back("attach " + id);
  // Cleared before the check, so a failed attach leaves no input and a following start() cannot
  // run.
  attached.reset();
  if (std::ranges::find(unopenable, id) != unopenable.end()) return false;
  attached = id;
  return true;
}

void FakeCaptureService::removeInputs() {
  calls.emplace_back("remove inputs");
  attached.reset();
}

bool FakeCaptureService::addOutput(FrameOutput& output, dispatch::Queue& queue) {
  calls.emplace_back("add output");
  if (refuseOutput) return false;
  // Borrowed pointers: both objects must live until removeOutput().
  output_ = &output;
  queue_ = &queue;
  return true;
}

void FakeCaptureService::removeOutput() {
  calls.emplace_back("remove output");
  output_ = nullptr;
  queue_ = nullptr;
}

void FakeCaptureService::setLowestFrameRate() {
  calls.emplace_back("frame rate");
}

void FakeCaptureService::start(std::stop_token giveUp) {
  calls.emplace_back("start");
  if (duringStart) duringStart(giveUp);
  // Read after duringStart, so a stop requested during a slow start leaves the session not
  // running.
  running = attached.has_value() && !refuseStart && !giveUp.stop_requested();
}

void FakeCaptureService::stop() {
  calls.emplace_back("stop");
  running = false;
}

void FakeCaptureService::setEvents(CaptureEvents events) {
  std::lock_guard lock(eventsMutex_);
  events_ = std::move(events);
}

void FakeCaptureService::connect(const CameraDevice& camera) {
  // A camera that returns moves to the end of the list and so may lose its place as default.
  std::erase_if(devices, [&](const CameraDevice& d) { return d.id == camera.id; });
  devices.push_back(camera);
  // The callback runs under this lock, so it must not call setEvents(): the mutex is not
  // recursive.
  std::lock_guard lock(eventsMutex_);
  if (events_.deviceConnected) events_.deviceConnected();
}

void FakeCaptureService::disconnect(const std::string& id) {
  for (auto& d : devices) {
    if (d.id == id) d.connected = false;
  }
  // Only losing the attached camera ends the session, but the notification goes out for any id.
  if (attached == id) running = false;
  std::lock_guard lock(eventsMutex_);
  if (events_.deviceDisconnected) events_.deviceDisconnected();
}

void FakeCaptureService::failAtRuntime(std::optional<std::string> description) {
  running = false;
  std::lock_guard lock(eventsMutex_);
  if (events_.runtimeError) events_.runtimeError(std::move(description));
}

bool FakeCaptureService::deliver(std::optional<recognition::ImageView> image) {
  if (output_ == nullptr || !running) return false;
  auto time = output_->admit();
  if (!time) return false;
  // The time is the one from admission. The view does not own its pixels, so they must outlive the
  // queued task.
  queue_->async([output = output_, image, t = *time] { output->captureOutput(Frame{image, t}); });
  return true;
}

int FakeCaptureService::countOf(const std::string& call) const {
  // Matches whole entries, so an attach is counted only with its id.
  return static_cast<int>(std::ranges::count(calls, call));
}

ReferenceJpeg makeReferenceJpeg(const std::filesystem::path& dir) {
  ReferenceJpeg jpeg{dir / "detail.jpg", {}};
  // At a high quality the fast IDCT's rounding shows most.
  const auto raw = dir / "detail.grey";
  // The fixed seed repeats the picture. The second command decodes the written JPEG, so grey holds
  // the compressed image's pixels, 640 x 480 = 307200 bytes.
  if (gestly::testing::runProgram({"convert", "-size", "640x480", "-seed", "7", "plasma:fractal",
                                   "-colorspace", "gray", "-quality", "95", jpeg.file.string()}) != 0 ||
      gestly::testing::runProgram({"convert", jpeg.file.string(), "-depth", "8", "gray:" + raw.string()}) !=
          0) {
    return jpeg;
  }
  const std::string bytes = gestly::testing::readFile(raw);
  jpeg.grey.assign(bytes.begin(), bytes.end());
  return jpeg;
}

int largestDifference(const std::vector<std::uint8_t>& rgb, const std::vector<std::uint8_t>& grey) {
  // Two bytes differ by 255 at most, so 256 cannot be mistaken for a real difference.
  if (rgb.size() != grey.size() * 3) return 256;
  int largest = 0;
  for (std::size_t i = 0; i < grey.size(); ++i) largest = std::max(largest, std::abs(rgb[i * 3] - grey[i]));
  return largest;
}

}  // namespace gestly::camera::testing
