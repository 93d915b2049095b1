// A child process for the settings store tests: saves the settings file in ways the test process itself
// cannot (killed at random moments, or under a file-size limit that stands in for a full disk).
//
//   settings_save_child loop <file>     alternates two values forever, saved on a save queue, printing
//                                       "saved" after each save
//   settings_save_child limited <file>  saves one large change with a 4 KiB file-size limit; exit 0 when the
//                                       store kept the value and still called onChange
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "dispatch/clock.h"
#include "dispatch/manual_queue.h"
#include "dispatch/serial_queue.h"
#include "fixed_url_handler_query.h"
#include "log/log.h"
#include "settings/settings_store.h"

using gestly::settings::FixedUrlHandlerQuery;
using gestly::settings::Settings;
using gestly::settings::SettingsStore;

// The two values the loop alternates between; the long command makes a save take many writes.
Settings loopValue(int i) {
  Settings settings;
  settings.holdTime = i % 2 == 0 ? 0.3 : 1.5;
  settings.gestures["peace"].action.command = i % 2 == 0 ? std::string(200000, 'a') : "b";
  return settings;
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string mode = argv[1];
  FixedUrlHandlerQuery query(true);
  if (mode == "loop") {
    // As the program saves: on the save queue, the outcome coming back to the main thread.
    gestly::dispatch::ManualClock clock;
    gestly::dispatch::ManualQueue mainQueue(clock);
    gestly::dispatch::SerialQueue saves("gestly.settings");
    SettingsStore queued(query, argv[2], mainQueue, saves, 0.0);
    for (int i = 0;; ++i) {
      if (queued.settings() == loopValue(i)) continue;  // left by the last child: not a change
      queued.setSettings(loopValue(i));
      while (mainQueue.runPending() == 0) std::this_thread::yield();
      std::fputs("saved\n", stdout);
      std::fflush(stdout);
    }
  }
  if (mode == "limited") {
    SettingsStore store(query, argv[2]);
    std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead of killing us
    const rlimit limit{4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
    Settings changed = store.settings();
    changed.gestures["peace"].action.command = std::string(20000, 'c');
    bool told = false;
    const gestly::dispatch::Subscription heard19 = store.onChange.connect([&] { told = true; });
    store.setSettings(changed);
    gestly::log::Log::flush();
    return told && store.settings() == changed ? 0 : 1;
  }
  return 2;
}
