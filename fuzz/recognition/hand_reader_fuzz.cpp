// Feeds the hand reader arbitrary joints (any coordinates, confidences, NaNs and infinities, missing joints)
// and aspects, and a hold gesture the readings. Checks what callers rely on: a reading always has a usable
// palm of at least 0.06 and the aspect-corrected wrist, and a fire only ever names the pose just shown.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "recognition/hand_reader.h"
#include "recognition/hold_gesture.h"

namespace {

using namespace gestly::recognition;

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  template <typename T>
  T take() {
    T value{};
    const std::size_t n = std::min(sizeof(T), size_);
    std::memcpy(&value, data_, n);
    data_ += n;
    size_ -= n;
    return value;
  }
  [[nodiscard]] bool empty() const { return size_ == 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  HoldGesture hold;
  hold.holdTime = in.take<std::uint8_t>() / 100.0;
  double now = 0;
  while (!in.empty()) {
    const double aspect = in.take<double>();
    HandObservation hand;
    hand.chirality = static_cast<Side>(in.take<std::uint8_t>() % 3);
    if (in.take<std::uint8_t>() % 8 != 0) {
      hand.joints.emplace();
      const auto present = in.take<std::uint32_t>();
      for (std::size_t j = 0; j < kJointCount; ++j) {
        if ((present >> j & 1U) == 0) continue;
        // Mostly plausible coordinates, sometimes raw doubles (NaN, infinities, huge values).
        const bool raw = in.take<std::uint8_t>() % 16 == 0;
        const double x = raw ? in.take<double>() : in.take<std::uint16_t>() / 65535.0;
        const double y = raw ? in.take<double>() : in.take<std::uint16_t>() / 65535.0;
        (*hand.joints)[j] = JointPoint{x, y, in.take<std::uint8_t>() / 255.0F};
      }
    }

    const auto reading = HandReader::read(hand, aspect);
    if (reading) {
      if (!(reading->palm >= 0.06)) std::abort();
      if (!(aspect > 0) || !std::isfinite(aspect)) std::abort();
      const auto wrist = hand.joint(Joint::wrist);
      if (!wrist || !(wrist->confidence > 0.4F)) std::abort();
      if (reading->wrist.x != wrist->x * aspect || reading->wrist.y != wrist->y) std::abort();
    }
    now += in.take<std::uint8_t>() / 50.0;
    if (const auto fired = hold.update(reading, now)) {
      if (!reading || reading->pose != fired) std::abort();
    }
  }
  return 0;
}
