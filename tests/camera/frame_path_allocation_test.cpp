// The frame path from the capture to the hand-pose engine allocates nothing per frame beyond the list of
// hands the engine returns: the frame analysis, the still-scene gate, the tracker and its XNNPACK models,
// on real photographs. Counted by replacing the global operator new in this test binary only (it works
// under AddressSanitizer too, which then checks the memory behind it as malloc's).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "camera/frame_analysis.h"
#include "dispatch/clock.h"
#include "dispatch/manual_queue.h"
#include "handpose/hand_tracker.h"
#include "photos.h"
#include "recognition/gesture_key.h"
#include "recognition/own_gesture.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* allocate(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t align) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  const auto a = static_cast<std::size_t>(align);
  if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t align) {
  return allocateAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return allocateAligned(size, align);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}

namespace gestly::camera {
namespace {

using gestly::testing::kOpenCvPhotos;
using gestly::testing::loadPhoto;
using gestly::testing::Photo;

// Allocations made while `body` runs.
template <typename Body>
long allocationsDuring(Body body) {
  allocations = 0;
  counting = true;
  body();
  counting = false;
  return allocations.load();
}

Photo photo(const std::string& name) {
  auto p = loadPhoto(kOpenCvPhotos / name, {"-resize", "640x480!"});
  if (!p) ADD_FAILURE() << name;
  return p ? std::move(*p) : Photo{};
}

std::unique_ptr<handpose::HandTracker> tracker() {
  std::string error;
  auto t = handpose::makeHandTracker(handpose::defaultModelsDir(), handpose::kDefaultModels, &error);
  if (!t) ADD_FAILURE() << error;
  return t;
}

TEST(FramePathAllocations, TheTrackerAllocatesOnlyTheHandsItReturns) {
  const Photo room = photo("building.jpg");
  const Photo palm = photo("Back_Projection_Theory0.jpg");
  auto engine = tracker();
  ASSERT_TRUE(engine);
  for (const Photo* p : {&room, &palm, &room}) ASSERT_TRUE(engine->detect(p->view()));  // warm-up
  const auto emptyRoom = allocationsDuring([&] {
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(engine->detect(room.view()));
  });
  EXPECT_EQ(emptyRoom, 0);
  int withHands = 0;
  const auto hand = allocationsDuring([&] {
    for (int i = 0; i < 100; ++i) {
      auto hands = engine->detect(palm.view());
      ASSERT_TRUE(hands);
      withHands += hands->empty() ? 0 : 1;
    }
  });
  EXPECT_GT(withHands, 90);
  EXPECT_EQ(hand, withHands);  // one list per frame with hands
  EXPECT_GT(engine->counters().palmRuns, 100U);
}

TEST(FramePathAllocations, TheFrameAnalysisAllocatesNothingOnAHundredFramesOfAnEmptyRoom) {
  // Two rooms in turn, so that the palm detector runs on every analysed frame, then one still room.
  const Photo rooms[] = {photo("building.jpg"), photo("orange.jpg")};
  dispatch::ManualClock clock(100.0);
  dispatch::ManualQueue mainQueue(clock);
  WatcherCallbacks callbacks;
  Announcer announcer(mainQueue, callbacks);
  auto engine = tracker();
  ASSERT_TRUE(engine);
  auto* detector = engine.get();
  FrameAnalysis analysis(clock, std::move(engine), false, announcer);
  analysis.poses = {recognition::allPoses.begin(), recognition::allPoses.end()};
  int frame = 0;
  const auto show = [&](const Photo& p) {
    clock.set(100.0 + frame++ / 30.0);
    if (auto time = analysis.admit()) analysis.captureOutput(Frame{p.view(), *time});
  };
  for (int i = 0; i < 30; ++i) show(rooms[i % 2]);  // warm-up
  const std::size_t palmRuns = detector->counters().palmRuns;
  EXPECT_EQ(allocationsDuring([&] {
              for (int i = 0; i < 100; ++i) show(rooms[(i / 8) % 2]);
            }),
            0);
  EXPECT_GE(detector->counters().palmRuns - palmRuns, 10U);
  EXPECT_EQ(allocationsDuring([&] {
              for (int i = 0; i < 100; ++i) show(rooms[0]);
            }),
            0);
  mainQueue.runPending();
}

// Matching the hand that shows no pose against an own gesture, every analysed frame, adds nothing to the
// list of hands. The gesture is recorded from the photo's own hand, which shows none of the five.
TEST(FramePathAllocations, MatchingAnOwnGestureAllocatesNothingBeyondTheHands) {
  const Photo hand = photo("handDst.jpg");
  const double aspect = 640.0 / 480.0;
  auto engine = tracker();
  ASSERT_TRUE(engine);
  std::vector<std::vector<recognition::HandObservation>> takes(3);
  for (auto& take : takes) {
    for (int i = 0; i < 4; ++i) {
      auto hands = engine->detect(hand.view());
      ASSERT_TRUE(hands && !hands->empty());
      take.push_back(hands->front());
    }
  }
  auto gesture = recognition::makeOwnGesture(takes, aspect);
  ASSERT_FALSE(gesture.templates.empty()) << "the photo's hand reads as a built-in pose";
  // Built for many frames, so that the matcher's early exit saves nothing.
  gesture.templates.resize(40, gesture.templates.front());

  dispatch::ManualClock clock(100.0);
  dispatch::ManualQueue mainQueue(clock);
  WatcherCallbacks callbacks;
  Announcer announcer(mainQueue, callbacks);
  FrameAnalysis analysis(clock, std::move(engine), false, announcer);
  analysis.poses = {recognition::allPoses.begin(), recognition::allPoses.end()};
  analysis.setOwnGestures({{"own-0123456789abcdef", gesture}});
  int frame = 0;
  int analysed = 0;
  const auto show = [&] {
    clock.set(100.0 + frame++ / 30.0);
    if (auto time = analysis.admit()) {
      ++analysed;
      analysis.captureOutput(Frame{hand.view(), *time});
    }
  };
  // Held until it fires, outside the count; then the raised hand is matched on every analysed frame.
  for (int i = 0; i < 30; ++i) show();
  ASSERT_FALSE(analysis.gesture().armed());
  analysed = 0;
  const long counted = allocationsDuring([&] {
    for (int i = 0; i < 100; ++i) show();
  });
  // Still locked out: the hand showed the own gesture all along, or the hold would have been released.
  EXPECT_FALSE(analysis.gesture().armed());
  EXPECT_GT(analysis.gesture().lastSeen(), clock.now() - 0.2);
  ASSERT_TRUE(analysis.gesture().held());
  EXPECT_EQ(analysis.gesture().held()->key, recognition::GestureKey::own("own-0123456789abcdef"));
  EXPECT_GT(analysed, 10);
  EXPECT_LE(counted, analysed);  // at most the hands' list of each analysed frame
  mainQueue.runPending();
}

}  // namespace
}  // namespace gestly::camera
