// Fakes for the camera watcher's tests: hands in each pose, a detector that follows a script, and a
// capture service whose cameras and failures the test sets.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "camera/capture_service.h"
#include "recognition/hand_detector.h"
#include "recognition/hand_observation.h"
#include "recognition/pose.h"

namespace gestly::camera::testing {

// A synthetic hand that the hand reader reads as `pose` (absent: a hand showing no pose), on a square
// image. `palm` is the wrist-to-knuckle length in image heights.
recognition::HandObservation hand(std::optional<recognition::Pose> pose,
                                  recognition::Side side = recognition::Side::right, double wristX = 0.5,
                                  double wristY = 0.2, double palm = 0.2);
// A hand the detector found but that is too small to read.
recognition::HandObservation tinyHand();

// Answers each detect call with the next scripted outcome; once the script runs out, with `fallback`.
// Safe to script from the test thread while the camera queue detects.
class ScriptedDetector final : public recognition::HandDetector {
 public:
  using Outcome = std::optional<std::vector<recognition::HandObservation>>;
  struct Shared {
    std::mutex mutex;
    std::deque<Outcome> script;
    Outcome fallback = std::vector<recognition::HandObservation>{};
    int calls = 0;
    int resets = 0;
    std::vector<std::pair<int, int>> sizes;
    int brightness = 0;  // mean of the last image's bytes
    bool keepPixels = false;
    std::vector<std::uint8_t> pixels;  // the last image's RGB rows, packed, when keepPixels
    std::vector<bool> holding;         // every setHolding, in order
  };
  explicit ScriptedDetector(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  Outcome detect(const recognition::ImageView& image) override;
  void resetTracking() override;
  void setHolding(bool holding) override;

 private:
  std::shared_ptr<Shared> shared_;
};

// A capture service for the watcher's logic. Single-threaded like the watcher's queue: the test changes
// it only while the queue is idle (after draining it).
class FakeCaptureService final : public CaptureService {
 public:
  std::vector<CameraDevice> devices;  // the listed cameras, default first
  std::vector<std::string> unopenable;
  bool refuseOutput = false;
  bool refuseStart = false;
  // Runs inside each start on the watcher's queue, before the session runs: a slow camera.
  std::function<void(std::stop_token)> duringStart;

  // What the watcher did, in order ("attach id", "remove inputs", "add output", "frame rate", "start",
  // "stop", "remove output").
  std::vector<std::string> calls;
  std::optional<std::string> attached;
  bool running = false;

  std::vector<CameraInfo> cameras() override;
  std::optional<CameraDevice> device(const std::string& id) override;
  std::optional<CameraDevice> defaultDevice() override;
  bool attachInput(const std::string& id) override;
  void removeInputs() override;
  bool addOutput(FrameOutput& output, dispatch::Queue& queue) override;
  void removeOutput() override;
  void setLowestFrameRate() override;
  void start(std::stop_token giveUp) override;
  void stop() override;
  bool isRunning() override { return running; }
  void setEvents(CaptureEvents events) override;

  // Notifications as the platform would post them.
  void connect(const CameraDevice& camera);
  void disconnect(const std::string& id);
  void failAtRuntime(std::optional<std::string> description);

  // A frame arriving now: asks the output whether it is due, then hands it over on the output queue.
  // Returns whether it was admitted.
  bool deliver(std::optional<recognition::ImageView> image);
  int countOf(const std::string& call) const;

 private:
  std::mutex eventsMutex_;
  CaptureEvents events_;
  FrameOutput* output_ = nullptr;
  dispatch::Queue* queue_ = nullptr;
};

// A small grey square frame; the pixels do not matter to a scripted detector.
struct TestImage {
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(32 * 32 * 3, 128);
  recognition::ImageView view() const { return {pixels.data(), 32, 32, 32 * 3}; }
};

// A 640x480 grey JPEG full of fine detail, made with ImageMagick in `dir`, and its pixels as ImageMagick
// decodes them (libjpeg's accurate integer IDCT), one byte each. Empty pixels when ImageMagick failed.
struct ReferenceJpeg {
  std::filesystem::path file;
  std::vector<std::uint8_t> grey;
};
ReferenceJpeg makeReferenceJpeg(const std::filesystem::path& dir);

// The largest difference between the red bytes of packed RGB pixels and grey reference pixels; 256 when
// their counts differ.
int largestDifference(const std::vector<std::uint8_t>& rgb, const std::vector<std::uint8_t>& grey);

}  // namespace gestly::camera::testing
