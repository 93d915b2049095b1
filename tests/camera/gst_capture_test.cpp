// The real watcher on the real GStreamer capture, with fake cameras plugged into an in-process device
// provider: camera list and ids, frames, plugging and unplugging, open, start and runtime failures, leaks.
#include "camera/gst_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "camera/camera_watcher.h"
#include "camera/fake_cameras.h"
#include "camera_fakes.h"
#include "dispatch/clock.h"
#include "dispatch/manual_queue.h"
#include "dispatch/observers.h"
#include "dispatch/serial_queue.h"
#include "support.h"
#include "test_env.h"

namespace gestly::camera::testing {
namespace {

using gestly::testing::waitUntil;

// Counts whatever the folder lists. For /proc/self/fd that includes the descriptor the iterator
// itself holds open, so a single count is one too high. Two counts taken the same way still
// compare exactly.
std::size_t entriesIn(const char* folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

// Puts a real CameraWatcher on a real GstCapture, with only the detector and the main queue
// replaced. Frames end in `script`, which the watcher's side fills and the tests read under its
// mutex. Announcements wait in `mainQueue` until a test runs it, so `states` grows only when the
// test lets it.
class GstCaptureTest : public ::testing::Test {
 protected:
  // Once for the whole suite, ahead of the first SetUp, so the fake device provider is in place
  // before any GstCapture is built.
  static void SetUpTestSuite() { fakes::install(); }

  void SetUp() override { capture = std::make_unique<GstCapture>(); }
  // The order matters: the watcher holds a reference to `*capture` and so goes first. The cameras
  // are then unplugged while the capture still exists, which leaves the next test an empty camera
  // list.
  void TearDown() override {
    watcher.reset();
    fakes::unplugAll();
    capture.reset();
  }

  // Not part of SetUp, so that a test can plug its cameras first, use the capture with no watcher
  // at all, or build a watcher on a clock of its own.
  void makeWatcher() {
    watcher = std::make_unique<CameraWatcher>(mainQueue, clock, std::make_unique<ScriptedDetector>(script),
                                              *capture, false);
    subscriptions.push_back(watcher->onState.connect([this](const State& s) { states.push_back(s); }));
  }

  // Waits until the last announced state is `expected`.
  bool waitForState(const State& expected, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return waitUntil(
        [&] {
          mainQueue.runPending();
          // Only the latest state counts. States passed on the way go unnoticed, and if the last
          // one already equals `expected` the wait ends at once, with no new announcement needed.
          // A test that expects the same state again therefore has to wait for something else in
          // between.
          return !states.empty() && states.back() == expected;
        },
        timeout);
  }

  // Counts detector calls from the moment of the call, not camera frames: with 5 calls so far and
  // `count` 2 it waits for the 7th. Frames held back by the pacing or the still-scene gate do not
  // count, which is why most cameras here show a moving ball.
  bool waitForFrames(int count) {
    const int start = calls();
    return waitUntil([&] { return calls() >= start + count; });
  }

  // Takes the script's mutex itself, so it is called before a test locks that mutex for a longer
  // look, not under the lock.
  int calls() {
    std::lock_guard lock(script->mutex);
    return script->calls;
  }
  // The size of the newest frame the detector was given, or 0x0 before the first, which matches no
  // size a test expects.
  std::pair<int, int> lastSize() {
    std::lock_guard lock(script->mutex);
    return script->sizes.empty() ? std::pair{0, 0} : script->sizes.back();
  }

  // Two notions of time: the watcher paces frames by this real clock, while delayed work on the
  // main queue follows `mainClock` and moves only when a test advances it. Both, like the queue,
  // are declared before the watcher that uses them and so outlive it.
  dispatch::MonotonicClock clock;
  dispatch::ManualClock mainClock;
  dispatch::ManualQueue mainQueue{mainClock};
  // Shared with the detector, which the watcher owns, so the counts and pixels stay readable
  // whatever happens to the watcher.
  std::shared_ptr<ScriptedDetector::Shared> script = std::make_shared<ScriptedDetector::Shared>();
  std::unique_ptr<GstCapture> capture;
  std::unique_ptr<CameraWatcher> watcher;
  std::vector<State> states;
  std::vector<dispatch::Subscription> subscriptions;  // last: goes first
};

const std::set<recognition::Pose> everyPose{recognition::allPoses.begin(), recognition::allPoses.end()};

TEST_F(GstCaptureTest, ListsCamerasWithIdsThatSurviveUnplugging) {
  EXPECT_TRUE(capture->cameras().empty());
  const auto desk = fakes::testPattern("A1", "Desk Camera");
  const auto travel = fakes::testPattern("B2", "Travel Camera");
  fakes::plug(desk);
  fakes::plug(travel);
  // Read straight after plugging, with no wait: the list has to be current as soon as plug()
  // returns. The order of the cameras is left open, hence the searches below.
  auto listed = capture->cameras();
  ASSERT_EQ(listed.size(), 2U);
  EXPECT_NE(std::ranges::find(listed, CameraInfo{fakes::cameraId(desk), "Desk Camera"}), listed.end());
  EXPECT_NE(std::ranges::find(listed, CameraInfo{fakes::cameraId(travel), "Travel Camera"}), listed.end());
  fakes::unplug("A1");
  EXPECT_EQ(capture->cameras(), (std::vector<CameraInfo>{{fakes::cameraId(travel), "Travel Camera"}}));
  fakes::plug(desk);
  // The same id has to come back for the replugged camera, since a saved preference is matched by
  // id.
  listed = capture->cameras();
  EXPECT_NE(std::ranges::find(listed, CameraInfo{fakes::cameraId(desk), "Desk Camera"}), listed.end());
}

TEST_F(GstCaptureTest, WatchesAFakeCameraIn640x480RgbAtItsLowestRate) {
  // Size is chosen before rate. The 2 fps offer is the slowest of all but belongs to 1280x720, so
  // it loses to 640x480, and among that size's 30, 15 and 10 fps the slowest, 10/1, is taken.
  fakes::FakeCamera camera{"C3", "Desk Camera",
                           "videotestsrc is-live=true pattern=ball ! capsfilter caps=video/x-raw,format=YUY2",
                           "video/x-raw,format=YUY2,width=1280,height=720,framerate=2/1;"
                           "video/x-raw,format=YUY2,width=640,height=480,framerate={30/1,15/1,10/1}"};
  fakes::plug(camera);
  makeWatcher();
  watcher->update({true, std::nullopt, everyPose, 0.5, false});
  ASSERT_TRUE(waitForState(State::watching("Desk Camera")));
  ASSERT_TRUE(waitForFrames(2));
  EXPECT_EQ(lastSize(), std::pair(640, 480));
  const auto format = capture->requestedFormat();
  EXPECT_NE(format.find("framerate=(fraction)10/1"), std::string::npos) << format;
  // RGB is what the pipeline is asked to deliver; the log line below names what the camera itself
  // sends, YUY2.
  EXPECT_NE(format.find("format=(string)RGB"), std::string::npos) << format;
  EXPECT_EQ(logCount("watching with Desk Camera"), 1);
  EXPECT_EQ(logCount("camera format: 640x480 YUY2 at 10/1 fps"), 1);
}

TEST_F(GstCaptureTest, ACameraWithout640x480KeepsItsOwnSize) {
  fakes::plug({"D4", "Small Camera",
               "videotestsrc is-live=true pattern=ball ! capsfilter caps=video/x-raw,format=I420",
               "video/x-raw,format=I420,width=320,height=240,framerate=15/1"});
  makeWatcher();
  watcher->update({true, std::nullopt, everyPose, 0.5, false});
  ASSERT_TRUE(waitForState(State::watching("Small Camera")));
  ASSERT_TRUE(waitForFrames(2));
  // The frame arrives as 320x240, not scaled up to the preferred 640x480.
  EXPECT_EQ(lastSize(), std::pair(320, 240));
}

TEST_F(GstCaptureTest, ACameraShowingAPhotoDeliversItsPixels) {
  const auto photo = std::filesystem::path("/usr/share/doc/opencv-doc/opencv4/html/handSrc.jpg");
  fakes::plug(fakes::imageFile("P1", "Photo Camera", photo, 640, 480, 30));
  makeWatcher();
  watcher->update({true, std::nullopt, everyPose, 0.5, false});
  ASSERT_TRUE(waitForState(State::watching("Photo Camera")));
  // A still photo reaches the detector once, then once a refresh interval: the first frame is enough.
  ASSERT_TRUE(waitUntil([&] { return calls() >= 1; }));
  EXPECT_EQ(lastSize(), std::pair(640, 480));
  // Locked only now, because lastSize() above takes the same mutex.
  std::lock_guard lock(script->mutex);
  EXPECT_GT(script->brightness, 100) << "the photo is a pale hand on a pale desk";
}

TEST_F(GstCaptureTest, FollowsThePreferredCameraWhenItIsPluggedIn) {
  fakes::plug(fakes::testPattern("E5", "Desk Camera"));
  const auto travel = fakes::testPattern("F6", "Travel Camera");
  makeWatcher();
  // The preferred camera is not plugged in yet, so the watcher makes do with the other one.
  // Plugging it in below is enough to bring the switch; no second update() is made.
  watcher->update({true, fakes::cameraId(travel), everyPose, 0.5, false});
  ASSERT_TRUE(waitForState(State::watching("Desk Camera")));
  fakes::plug(travel);
  ASSERT_TRUE(waitForState(State::watching("Travel Camera")));
  // Waited for, not read once: the new camera can be announced while the old source is still being
  // taken down.
  EXPECT_TRUE(waitUntil([] { return fakes::sourcesAlive() == 1; })) << fakes::sourcesAlive();
  ASSERT_TRUE(waitForFrames(2));
}

TEST_F(GstCaptureTest, NotWantingOnAFreshWatcherIsSilent) {
  fakes::plug(fakes::testPattern("M1", "Desk Camera"));
  makeWatcher();
  const int built = fakes::sourcesMade();
  watcher->update({false, std::nullopt, everyPose, 0.5, false});
  // First let the watcher's queue finish the update, then deliver what it may have posted. The
  // other way round, a late announcement would be missed and the checks for silence would pass
  // without proving anything.
  watcher->queue().drain();
  mainQueue.runPending();
  EXPECT_TRUE(states.empty());
  EXPECT_TRUE(logMessages().empty());
  EXPECT_EQ(fakes::sourcesMade(), built);
}

TEST_F(GstCaptureTest, WatchingTheSameCameraAgainBuildsNothingNew) {
  fakes::plug(fakes::testPattern("M2", "Desk Camera"));
  makeWatcher();
  watcher->update({true, std::nullopt, everyPose, 0.5, false});
  ASSERT_TRUE(waitForState(State::watching("Desk Camera")));
  // sourcesMade() is a running total, so an unchanged value shows that no source was built, not
  // even one dropped again at once.
  const int built = fakes::sourcesMade();
  watcher->update({true, std::nullopt, everyPose, 0.5, false});
  watcher->queue().drain();
  mainQueue.runPending();
  EXPECT_EQ(fakes::sourcesMade(), built);
  EXPECT_EQ(states.size(), 1U);
  EXPECT_EQ(logCount("watching with Desk Camera"), 1);
}

TEST_F(GstCaptureTest, SwitchingBetweenTwoCamerasOfTheSameNameIsSilentButTakesTheOtherPicture) {
  // Both cameras give the same state, "watching Desk Camera", so a state cannot tell them apart.
  // The picture can: black stays under 40 and white goes over 200.
  const auto dark = fakes::testPattern("N1", "Desk Camera", 30, "black");
  const auto bright = fakes::testPattern("N2", "Desk Camera", 30, "white");
  fakes::plug(dark);
  fakes::plug(bright);
  makeWatcher();
  watcher->update({true, fakes::cameraId(dark), everyPose, 0.5, false});
  ASSERT_TRUE(waitForState(State::watching("Desk Camera")));
  ASSERT_TRUE(waitForFrames(1));
  {
    std::lock_guard lock(script->mutex);
    EXPECT_LT(script->brightness, 40);
  }
  watcher->update({true, fakes::cameraId(bright), everyPose, 0.5, false});
  // Waiting for a state would end at once here, as the last one already matches; only the
  // brightness shows that the switch has happened.
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard lock(script->mutex);
    return script->brightness > 200;
  }));
  mainQueue.runPending();
  // The switch must not announce an equal state a second time, nor log it.
  EXPECT_EQ(states.size(), 1U);
  EXPECT_EQ(logCount("watching with Desk Camera"), 1);
}

TEST_F(GstCaptureTest, SwitchingOffMidHoldDropsTheHoldAndOnAgainKeepsTheCamera) {
  // Live frames, hand-stepped time: each step lets exactly one frame through the pacing (a new hold is
  // confirmed 0.1 s on, then a held pose is looked at every 0.2 s).
  dispatch::ManualClock steps(100.0);
  fakes::plug(fakes::testPattern("Q1", "Desk Camera"));
  {
    std::lock_guard lock(script->mutex);
    script->fallback = std::vector{hand(recognition::Pose::peace)};
  }
  std::vector<recognition::Pose> fired;
  // Built by hand, not by makeWatcher(), because the pacing has to follow `steps`.
  watcher = std::make_unique<CameraWatcher>(mainQueue, steps, std::make_unique<ScriptedDetector>(script),
                                            *capture, false);
  subscriptions.push_back(watcher->onState.connect([this](const State& s) { states.push_back(s); }));
  subscriptions.push_back(
      watcher->onTrigger.connect([&](recognition::Pose p, recognition::Side) { fired.push_back(p); }));
  watcher->update({true, std::nullopt, everyPose, 0.5, false});
  ASSERT_TRUE(waitForState(State::watching("Desk Camera")));
  auto stepTo = [&](double t) {
    // The count is read before the clock moves. Read afterwards, it could already include the
    // frame the step let through, and the wait would then run out.
    const int before = calls();
    steps.set(t);
    return waitUntil([&] { return calls() > before; });
  };
  ASSERT_TRUE(waitUntil([&] { return calls() >= 1; }));  // the frame at 100.0 starts the hold
  ASSERT_TRUE(stepTo(100.1));
  ASSERT_TRUE(stepTo(100.3));
  const int built = fakes::sourcesMade();
  watcher->update({false, std::nullopt, everyPose, 0.5, false});
  ASSERT_TRUE(waitForState(State::off()));
  watcher->update({true, std::nullopt, everyPose, 0.5, false});
  ASSERT_TRUE(waitForState(State::watching("Desk Camera")));
  // Switching off stops the camera but keeps its pipeline, so switching on again builds no new
  // source.
  EXPECT_EQ(fakes::sourcesMade(), built);
  // The first hold began at 100.0 and would be due at 100.5, so had it survived, the frame at
  // 100.5 or 100.7 would fire. The new hold begins at 100.4 and is due 0.5 s later, at 100.9.
  for (double t : {100.4, 100.5, 100.7}) ASSERT_TRUE(stepTo(t));
  mainQueue.runPending();
  EXPECT_TRUE(fired.empty()) << "the hold begun before switching off must not carry over";
  // The hold fires at 100.9; the step after it makes sure that frame's analysis is over.
  for (double t : {100.9, 101.1}) ASSERT_TRUE(stepTo(t));
  mainQueue.runPending();
  EXPECT_EQ(fired, std::vector{recognition::Pose::peace});
}

TEST_F(GstCaptureTest, ACameraThatCannotBeOpenedGivesNoCamera) {
  fakes::plug({"G7", "Broken Camera", "", "video/x-raw,width=640,height=480,framerate=30/1"});
  makeWatcher();
  watcher->update({true, std::nullopt, everyPose, 0.5, false});
  ASSERT_TRUE(waitForState(State::noCamera()));
  // The whole log is compared, so order counts and nothing else may be logged: first the camera
  // that failed, then the conclusion that none is left.
  EXPECT_EQ(logMessages(), (std::vector<std::string>{"cannot open Broken Camera", "no usable camera"}));
}

TEST_F(GstCaptureTest, ACameraThatDoesNotStartGivesNoCamera) {
  // Unlike a camera that cannot be opened, this one has a source that can be built; it fails on
  // starting, because the file is not there. Only the final message is checked.
  fakes::plug({"H8", "Gone Camera", "filesrc location=/nonexistent/camera ! rawvideoparse",
               "video/x-raw,width=640,height=480,framerate=30/1"});
  makeWatcher();
  watcher->update({true, std::nullopt, everyPose, 0.5, false});
  ASSERT_TRUE(waitForState(State::noCamera()));
  EXPECT_EQ(logCount("no usable camera"), 1);
}

TEST_F(GstCaptureTest, AStreamErrorIsLoggedAndTheSessionRestartedTwoSecondsLater) {
  // The camera claims a rate it does not deliver: the pipeline fails as soon as it negotiates, which may be
  // before or after the start has been confirmed, so the state is not looked at.
  fakes::plug({"J9", "Odd Camera",
               "videotestsrc is-live=true ! capsfilter "
               "caps=video/x-raw,format=YUY2,width=640,height=480,framerate=30/1",
               "video/x-raw,format=YUY2,width=640,height=480,framerate=7/1"});
  makeWatcher();
  watcher->update({true, std::nullopt, everyPose, 0.5, false});
  auto errors = [] {
    int n = 0;
    // rfind with position 0 matches only at the start of the line, so this counts the lines that
    // begin with the prefix.
    for (const auto& line : logMessages()) n += line.rfind("camera session error: ", 0) == 0 ? 1 : 0;
    return n;
  };
  ASSERT_TRUE(waitUntil([&] { return errors() >= 1; }));
  const int built = fakes::sourcesMade();
  // Only a retry starts the failed pipeline again, and with it the next error.
  mainQueue.advance(CameraWatcher::retryDelay - 0.01);
  // Gives a retry that came too early the chance to run before the count is checked. The two
  // advances add up to exactly `retryDelay`, and no real time is spent on it.
  watcher->queue().drain();
  EXPECT_EQ(errors(), 1);
  mainQueue.advance(0.01);
  ASSERT_TRUE(waitUntil([&] { return errors() >= 2; }));
  EXPECT_EQ(fakes::sourcesMade(), built) << "the retry restarts the same pipeline";
  // The log has to carry the pipeline's own error text, not a placeholder.
  EXPECT_EQ(logCount("camera session error: unknown"), 0);
}

TEST_F(GstCaptureTest, TheCameraFormatIsLoggedEachTimeCaptureStarts) {
  fakes::plug({"R1", "Desk Camera",
               "videotestsrc is-live=true pattern=ball ! capsfilter caps=video/x-raw,format=YUY2",
               "video/x-raw,format=YUY2,width=640,height=480,framerate={30/1,15/1}"});
  fakes::plug({"R2", "Small Camera",
               "videotestsrc is-live=true pattern=ball ! capsfilter caps=video/x-raw,format=I420",
               "video/x-raw,format=I420,width=320,height=240,framerate=15/1"});
  makeWatcher();
  // The id is spelled out here, "serial:" followed by the serial number, which pins the form a
  // stored preference has.
  watcher->update({true, std::string("serial:R1"), everyPose, 0.5, false});
  ASSERT_TRUE(waitForFrames(1));
  EXPECT_EQ(logCount("camera format: 640x480 YUY2 at 15/1 fps"), 1);
  watcher->update({false, std::nullopt, everyPose, 0.5, false});
  ASSERT_TRUE(waitForState(State::off()));
  watcher->update({true, std::string("serial:R1"), everyPose, 0.5, false});
  ASSERT_TRUE(waitForFrames(1));
  // The same camera in the same format is logged again, because capture was stopped and started in
  // between.
  EXPECT_EQ(logCount("camera format: 640x480 YUY2 at 15/1 fps"), 2);
  watcher->update({true, std::string("serial:R2"), everyPose, 0.5, false});
  ASSERT_TRUE(waitForState(State::watching("Small Camera")));
  ASSERT_TRUE(waitForFrames(1));
  EXPECT_EQ(logCount("camera format: 320x240 I420 at 15/1 fps"), 1);
}

TEST_F(GstCaptureTest, ACameraOfferingOnlyFramesBeyondTheLimitIsRefusedBeforeAnythingIsBuilt) {
  // Both offers are over the limit of 8192, the raw one at 9000 and the JPEG one at 30000. The
  // offers alone decide, so the count of sources made does not move, and the refusal is logged
  // once, naming the raw size.
  fakes::plug({"S1", "Huge Camera",
               "videotestsrc is-live=true ! capsfilter caps=video/x-raw,format=YUY2,width=9000,height=9000",
               "video/x-raw,format=YUY2,width=9000,height=9000,framerate=5/1;"
               "image/jpeg,width=30000,height=30000,framerate=5/1"});
  makeWatcher();
  const int built = fakes::sourcesMade();
  watcher->update({true, std::nullopt, everyPose, 0.5, false});
  ASSERT_TRUE(waitForState(State::noCamera()));
  EXPECT_EQ(logMessages(),
            (std::vector<std::string>{"camera format refused: 9000x9000 is over 8192 pixels on a side",
                                      "cannot open Huge Camera", "no usable camera"}));
  EXPECT_EQ(fakes::sourcesMade(), built);
}

TEST_F(GstCaptureTest, ACameraAlsoOfferingFramesBeyondTheLimitIsWatchedWithinIt) {
  // One side over the limit is enough: 8000 would pass, 10000 does not. The large offer is left
  // out although it has the lowest rate, and 320x240 at 15 fps remains.
  fakes::plug({"S2", "Big Camera",
               "videotestsrc is-live=true pattern=ball ! capsfilter caps=video/x-raw,format=YUY2",
               "video/x-raw,format=YUY2,width=10000,height=8000,framerate=1/1;"
               "video/x-raw,format=YUY2,width=320,height=240,framerate=15/1"});
  makeWatcher();
  watcher->update({true, std::nullopt, everyPose, 0.5, false});
  ASSERT_TRUE(waitForState(State::watching("Big Camera")));
  ASSERT_TRUE(waitForFrames(1));
  EXPECT_EQ(logCount("camera format: 320x240 YUY2 at 15/1 fps"), 1)
      << ::testing::PrintToString(logMessages());
}

TEST_F(GstCaptureTest, ACameraOfferingOnlyJpegIsDecodedAndWatched) {
  fakes::plug(
      {"J1", "JPEG Camera",
       "videotestsrc is-live=true pattern=ball ! video/x-raw,width=640,height=480,framerate=15/1 ! jpegenc",
       "image/jpeg,width=640,height=480,framerate=15/1"});
  makeWatcher();
  watcher->update({true, std::nullopt, everyPose, 0.5, false});
  ASSERT_TRUE(waitForState(State::watching("JPEG Camera"))) << ::testing::PrintToString(logMessages());
  ASSERT_TRUE(waitForFrames(1)) << ::testing::PrintToString(logMessages());
  // The log names the format the camera sends, JPEG, although the detector is given decoded
  // pixels.
  EXPECT_EQ(logCount("camera format: 640x480 JPEG at 15/1 fps"), 1)
      << ::testing::PrintToString(logMessages());
}

// A webcam's MJPEG frames are decoded with the accurate IDCT: to the level what ImageMagick gives. (The fast
// one is up to 3 levels off on this picture.) A grey JPEG keeps colour conversion out of the comparison.
TEST_F(GstCaptureTest, JpegFramesAreDecodedAsAccuratelyAsOtherDecodersDo) {
  gestly::testing::TempDir dir;
  const ReferenceJpeg jpeg = makeReferenceJpeg(dir.path());
  ASSERT_FALSE(jpeg.grey.empty()) << "ImageMagick could not make the picture";
  {
    // Set before the watcher exists, so that the very first frame's pixels are kept.
    std::lock_guard lock(script->mutex);
    script->keepPixels = true;
  }
  // The one file is read over and over; `identity sync=true` holds each buffer until its time, so
  // the frames come at the 15 fps of the caps and not as fast as the file can be read.
  fakes::plug({"J2", "MJPEG Camera",
               "multifilesrc location=\"" + jpeg.file.string() +
                   "\" loop=true caps=image/jpeg,width=640,height=480,framerate=15/1 ! identity sync=true",
               "image/jpeg,width=640,height=480,framerate=15/1"});
  makeWatcher();
  watcher->update({true, std::nullopt, everyPose, 0.5, false});
  ASSERT_TRUE(waitForState(State::watching("MJPEG Camera"))) << ::testing::PrintToString(logMessages());
  ASSERT_TRUE(waitForFrames(1)) << ::testing::PrintToString(logMessages());
  // Held during the whole comparison, because the camera keeps running and the next frame would
  // replace the pixels.
  std::lock_guard lock(script->mutex);
  // One level leaves room for rounding and is still below the 3 levels by which the fast IDCT can
  // be off.
  EXPECT_LE(largestDifference(script->pixels, jpeg.grey), 1);
}

TEST_F(GstCaptureTest, ACameraWhoseSourceGivesOnlyFramesBeyondTheLimitCannotBeOpened) {
  // The camera says 640x480 but its source can only give 9000x9000: it is refused where its frames would
  // leave it, and never starts.
  fakes::plug({"S3", "Lying Camera",
               "videotestsrc is-live=true ! capsfilter caps=video/x-raw,format=YUY2,width=9000,height=9000",
               "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1"});
  makeWatcher();
  watcher->update({true, std::nullopt, everyPose, 0.5, false});
  ASSERT_TRUE(waitForState(State::noCamera()));
  // No "camera format refused" line here: the offered 640x480 passes the check made on the offers,
  // and the failure shows only when the source is linked up.
  EXPECT_EQ(logMessages(), (std::vector<std::string>{"cannot open Lying Camera", "no usable camera"}));
  EXPECT_EQ(calls(), 0);
  EXPECT_EQ(fakes::sourcesAlive(), 0);
}

TEST_F(GstCaptureTest, AThrowingNotificationHandlerIsLoggedAndStopsAtTheCallback) {
  fakes::plug(fakes::testPattern("T1", "Desk Camera"));
  std::atomic<int> thrown{0};
  CaptureEvents events;
  events.deviceConnected = [&] {
    ++thrown;
    throw std::runtime_error("handler broke");
  };
  // Set after the first camera was plugged in, so it is the second one that calls the handler.
  capture->setEvents(std::move(events));
  fakes::plug(fakes::testPattern("T2", "Travel Camera"));
  ASSERT_TRUE(waitUntil([&] { return thrown >= 1; }));
  // A wait of its own: `thrown` goes up before the exception leaves the handler, so the log line
  // may come a little later.
  EXPECT_TRUE(
      waitUntil([] { return logCount("camera callback device-monitor failed: handler broke") >= 1; }));
  // The handler refers to the local `thrown` and has to be gone before the test returns. The list
  // below shows that the capture still works after the exception.
  capture->setEvents({});
  EXPECT_EQ(capture->cameras().size(), 2U);
}

TEST_F(GstCaptureTest, AThrowingFrameOutputIsLoggedAndLaterFramesStillArrive) {
  struct Throwing final : FrameOutput {
    std::atomic<int> admitted{0};
    std::optional<double> admit() override {
      // Throws on the 1st, 3rd, 5th call and so on, and admits the ones between. Three delivered
      // frames thus take six calls, with a failure before each delivery.
      if (admitted++ % 2 == 0) throw std::runtime_error("admit broke");
      return 1.0;
    }
    void captureOutput(const Frame&) override { ++delivered; }
    std::atomic<int> delivered{0};
  } output;
  dispatch::SerialQueue queue("test.frames");
  fakes::plug(fakes::testPattern("T3", "Desk Camera"));
  // The test stands in for the watcher here and drives the capture itself: input, output, start.
  ASSERT_TRUE(capture->attachInput("serial:T3"));
  ASSERT_TRUE(capture->addOutput(output, queue));
  capture->start({});
  EXPECT_TRUE(waitUntil([&] { return output.delivered >= 3; }));
  // `output` and `queue` are locals, so the capture has to let go of them before the test ends;
  // the drain then sees out a frame still in hand.
  capture->removeOutput();
  capture->stop();
  capture->removeInputs();
  queue.drain();
  EXPECT_GE(logCount("camera callback frame-arrival failed: admit broke"), 1);
}

TEST_F(GstCaptureTest, PluggingAndUnpluggingAHundredTimesLeaksNothing) {
  const auto camera = fakes::testPattern("K10", "Desk Camera");
  fakes::plug(camera);
  makeWatcher();
  watcher->update({true, std::nullopt, everyPose, 0.5, false});
  ASSERT_TRUE(waitForState(State::watching("Desk Camera")));
  auto cycle = [&] {
    fakes::unplug(camera.serial);
    ASSERT_TRUE(waitForState(State::noCamera()));
    fakes::plug(camera);
    ASSERT_TRUE(waitForState(State::watching("Desk Camera")));
  };
  // One round first, so that thread pools and caches GStreamer keeps for the process exist.
  cycle();
  ASSERT_TRUE(waitForFrames(2));
  // Taken while frames are flowing, and the final counts wait for frames as well, so a running
  // pipeline is compared with a running pipeline.
  const auto fds = entriesIn("/proc/self/fd");
  const auto threads = entriesIn("/proc/self/task");
  for (int i = 0; i < 100; ++i) {
    cycle();
    // A failed ASSERT inside the lambda leaves only the lambda. Without this check the loop would
    // go on, each remaining round waiting for its full timeout.
    if (HasFatalFailure()) return;
  }
  ASSERT_TRUE(waitForFrames(2));
  EXPECT_EQ(fakes::sourcesAlive(), 1);
  EXPECT_EQ(entriesIn("/proc/self/fd"), fds);
  // At most, not equal: a thread pool may have let idle threads go since the first count, while
  // descriptors must match exactly.
  EXPECT_LE(entriesIn("/proc/self/task"), threads);
  RecordProperty("fds", static_cast<int>(fds));
  RecordProperty("threads", static_cast<int>(threads));
  std::printf("after 100 cycles: fds %zu (before %zu), threads %zu (before %zu), camera sources %d\n",
              entriesIn("/proc/self/fd"), fds, entriesIn("/proc/self/task"), threads, fakes::sourcesAlive());
  // The capture is still alive at this point, so the last source has to go with the watcher.
  watcher.reset();
  EXPECT_EQ(fakes::sourcesAlive(), 0);
}

}  // namespace
}  // namespace gestly::camera::testing
