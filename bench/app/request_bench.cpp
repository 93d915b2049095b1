// What the shell's one camera rule costs when the user has own gestures: `watchRequest` runs at every
// change of the settings (each keystroke in an action's field), and works out each recorded gesture's
// threshold from its templates. Typical: a few gestures of three takes of about thirty frames; the
// worst the store keeps: kMaxOwnGestures gestures of kMaxOwnTemplates templates each. Worked out afresh
// each time, and as the shell calls it, with the forms kept from the call before.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "app/camera_policy.h"

namespace {

using gestly::settings::OwnGestureSetting;
using gestly::settings::OwnTemplate;
using gestly::settings::Settings;

Settings withOwnGestures(std::int64_t gestures, std::int64_t templates) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> feature(0.0F, 2.0F);
  Settings settings;
  for (std::int64_t g = 0; g < gestures; ++g) {
    OwnGestureSetting own;
    own.id = "own-" + std::to_string(g);
    own.name = "Gesture " + std::to_string(g);
    own.enabled = true;
    for (std::int64_t t = 0; t < templates; ++t) {
      OwnTemplate each;
      for (float& f : each.shape.features) f = feature(random);
      each.take = static_cast<std::uint8_t>(t * 3 / templates);  // three takes
      own.templates.push_back(each);
    }
    settings.ownGestures.push_back(std::move(own));
  }
  return settings;
}

void BM_WatchRequest(benchmark::State& state) {
  const Settings settings = withOwnGestures(state.range(0), state.range(1));
  for (auto _ : state) {
    benchmark::DoNotOptimize(gestly::app::watchRequest(settings, {}));
  }
}
// As the shell calls it: the forms kept from the call before, the templates unchanged.
void BM_WatchRequestKept(benchmark::State& state) {
  const Settings settings = withOwnGestures(state.range(0), state.range(1));
  gestly::app::OwnGestureForms forms;
  benchmark::DoNotOptimize(gestly::app::watchRequest(settings, {}, &forms));
  for (auto _ : state) {
    benchmark::DoNotOptimize(gestly::app::watchRequest(settings, {}, &forms));
  }
}

void sizes(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"gestures", "templates"})
      ->Args({0, 0})
      ->Args({1, 90})
      ->Args({3, 90})
      ->Args({24, 100})
      ->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_WatchRequest)->Apply(sizes);
BENCHMARK(BM_WatchRequestKept)->Apply(sizes);

}  // namespace
