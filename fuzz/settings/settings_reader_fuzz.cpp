// Feeds arbitrary bytes to the settings reader. Beyond "no crash, no leak, no sanitizer report" it checks
// what every accepted file must give: a hold time within 0.3..1.5, all five pose entries, own gestures
// within their limits with unique ids, and a value that survives writing and reading back unchanged (with
// nothing left out the second time), with the writer's text stable from then on.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "recognition/pose.h"
#include "settings/settings_json.h"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "settings reader fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gestly::settings;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<OwnGestureNotice> notices;
  const std::optional<Settings> settings = readSettings(text, notices);
  if (!settings) return 0;

  check(settings->holdTime >= kMinHoldTime && settings->holdTime <= kMaxHoldTime, "hold time out of range");
  for (gestly::recognition::Pose pose : gestly::recognition::allPoses) {
    check(settings->gestures.count(std::string(gestly::recognition::rawValue(pose))) == 1,
          "pose entry missing");
  }

  check(settings->ownGestures.size() <= kMaxOwnGestures, "too many own gestures");
  std::set<std::string> ids;
  for (const OwnGestureSetting& gesture : settings->ownGestures) {
    check(!ownGestureProblem(gesture, ids), "an own gesture kept that should have been left out");
    ids.insert(gesture.id);
  }

  const std::string written = writeSettings(*settings);
  const std::optional<Settings> back = readSettings(written, notices);
  check(back.has_value(), "written file does not read");
  check(notices.empty(), "an own gesture written that does not read back");
  check(*back == *settings, "value changed by writing and reading back");
  check(writeSettings(*back) == written, "writer not stable");
  return 0;
}
