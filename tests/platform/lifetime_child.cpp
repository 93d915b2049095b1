// A stand-in for the program's start and end, for the tests that must stop a process or take its buses
// away for real: it starts the platform pieces as Gestly does, then runs its Qt event loop.
//
// Usage: lifetime_child <runtime folder> [--unguarded]
// Claims the single instance in the folder, watches the session over the buses of its environment, asks
// GSettings for "reduce motion", writes 2000 log lines and prints "ready". Every 50 ms it asks GSettings
// again and writes the count to <runtime folder>/beats. On quit it winds down as the program does: socket
// closed, a last log line, the log flushed. --unguarded leaves out the bus guard and the signal handling,
// to show what they are for.
#include <gio/gio.h>

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "log/log.h"
#include "platform/control/single_instance.h"
#include "platform/desktop/desktop_preferences.h"
#include "platform/session/bus_loss.h"
#include "platform/session/dbus_session_monitor.h"
#include "platform/session/quit_signals.h"

int main(int argc, char** argv) {
  using namespace gestly;
  if (argc < 2) return 2;
  const std::filesystem::path folder = argv[1];
  const bool guarded = !(argc > 2 && std::string(argv[2]) == "--unguarded");

  QCoreApplication application(argc, argv);
  if (guarded) platform::keepRunningWithoutBuses();
  std::unique_ptr<platform::QuitSignals> quitSignals;
  if (guarded) quitSignals = std::make_unique<platform::QuitSignals>([] { QCoreApplication::quit(); });

  platform::SingleInstance instance(folder);
  if (instance.claim() != platform::SingleInstance::Outcome::primary) return 3;
  platform::DBusSessionMonitor monitor;
  const dispatch::Subscription heard7 = monitor.onSlept.connect([] { log::Log::write("slept"); });
  const dispatch::Subscription heard8 = monitor.onWoke.connect([] { log::Log::write("woke"); });
  monitor.start();
  platform::reduceMotion();
  // A library asking for GLib's shared connections after start-up, as GIO's URL launching does. Kept,
  // like the library would keep it.
  g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);

  for (int i = 0; i < 2000; ++i) log::Log::write("line " + std::to_string(i));
  std::printf("ready\n");
  std::fflush(stdout);

  int beats = 0;
  QTimer beat;
  QObject::connect(&beat, &QTimer::timeout, [&] {
    platform::reduceMotion();
    std::ofstream(folder / "beats.part") << ++beats;
    std::filesystem::rename(folder / "beats.part", folder / "beats");
  });
  beat.start(50);

  const int status = QCoreApplication::exec();
  instance.close();
  log::Log::write("stopped");
  log::Log::flush();
  std::_Exit(status);
}
