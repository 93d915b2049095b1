// Feeds arbitrary bytes to the settings reader. Beyond "no crash, no leak, no sanitizer report" it checks
// what every accepted file must give: a hold time within 0.3..1.5, all five pose entries, and a value that
// survives writing and reading back unchanged, with the writer's text stable from then on.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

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
  const std::optional<Settings> settings = readSettings(text);
  if (!settings) return 0;

  check(settings->holdTime >= kMinHoldTime && settings->holdTime <= kMaxHoldTime, "hold time out of range");
  for (gestly::recognition::Pose pose : gestly::recognition::allPoses) {
    check(settings->gestures.count(std::string(gestly::recognition::rawValue(pose))) == 1,
          "pose entry missing");
  }

  const std::string written = writeSettings(*settings);
  const std::optional<Settings> back = readSettings(written);
  check(back.has_value(), "written file does not read");
  check(*back == *settings, "value changed by writing and reading back");
  check(writeSettings(*back) == written, "writer not stable");
  return 0;
}
