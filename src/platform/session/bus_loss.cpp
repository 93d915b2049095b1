#include "platform/session/bus_loss.h"

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "log/log.h"

namespace gestly::platform {
namespace {

std::atomic<bool>& lostFlag(std::string_view bus) {
  static std::atomic<bool> session{false};
  static std::atomic<bool> system{false};
  return bus == "system" ? system : session;
}

// How long a bus may take to accept us. A bus that takes connections but never answers (its daemon stopped)
// would otherwise hold GLib's handshake, and start-up with it, for good.
constexpr auto kAnswerTime = std::chrono::seconds(2);

// GLib's shared connection to `type`, given up on after kAnswerTime; null when there is none by then.
GDBusConnection* sharedBus(GBusType type, GError** error) {
  GCancellable* cancellable = g_cancellable_new();
  std::mutex mutex;
  std::condition_variable done;
  bool answered = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!done.wait_for(lock, kAnswerTime, [&] { return answered; })) g_cancellable_cancel(cancellable);
  });
  GDBusConnection* connection = g_bus_get_sync(type, cancellable, error);
  {
    const std::lock_guard lock(mutex);
    answered = true;
  }
  done.notify_one();
  watchdog.join();
  g_object_unref(cancellable);
  return connection;
}

// The session bus address hidden while start-up passes over a bus that does not answer (none when it was
// not set).
struct HiddenAddress {
  bool hidden = false;
  std::optional<std::string> address;
};
HiddenAddress& hiddenSessionAddress() {
  static HiddenAddress hidden;
  return hidden;
}

void closed(GDBusConnection* /*connection*/, gboolean remotePeerVanished, GError* /*error*/, gpointer bus) {
  if (remotePeerVanished) noteBusLost(static_cast<const char*>(bus));
}

}  // namespace

void noteBusLost(std::string_view bus) {
  if (lostFlag(bus).exchange(true)) return;
  log::Log::write("lost the " + std::string(bus) + " bus; going on without it until it returns");
}

void noteBusReturned(std::string_view bus) {
  if (!lostFlag(bus).exchange(false)) return;
  log::Log::write("the " + std::string(bus) + " bus has returned");
}

void keepRunningWithoutBuses() {
  static const char* const kSession = "session";
  static const char* const kSystem = "system";
  for (const auto& [type, name] :
       {std::pair{G_BUS_TYPE_SESSION, kSession}, std::pair{G_BUS_TYPE_SYSTEM, kSystem}}) {
    GError* error = nullptr;
    // The reference is kept for the whole process: while we hold it, GLib hands this same connection, exit
    // turned off, to everyone who asks for the shared one.
    GDBusConnection* connection = sharedBus(type, &error);
    if (connection == nullptr) {
      if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        log::Log::write(std::string("the ") + name + " bus did not answer; going on without it");
        // Qt's connections wait 25 s for a bus's greeting and GLib's for ever: with the address out of
        // sight, every one made while starting fails at once. libdbus keeps the address it first read, so
        // Qt's stay without the bus for this run.
        if (type == G_BUS_TYPE_SESSION) {
          // NOLINTBEGIN(concurrency-mt-unsafe): no thread of ours reads the environment yet
          HiddenAddress& hidden = hiddenSessionAddress();
          hidden.hidden = true;
          if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) hidden.address = address;
          ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
          // NOLINTEND(concurrency-mt-unsafe)
        }
      }
      g_clear_error(&error);
      continue;  // no such bus now: nobody can lose it
    }
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    g_signal_connect(connection, "closed", G_CALLBACK(closed), const_cast<char*>(name));
  }
}

void restoreSessionBusAddress() {
  HiddenAddress& hidden = hiddenSessionAddress();
  if (!hidden.hidden) return;
  // Commands that actions run get the desktop's bus as they would have. glibc keeps the strings it
  // replaces, so a thread reading the environment meanwhile sees the one or the other.
  // NOLINTBEGIN(concurrency-mt-unsafe)
  if (hidden.address) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", hidden.address->c_str(), 1);
  } else {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  // NOLINTEND(concurrency-mt-unsafe)
  hidden = {};
}

}  // namespace gestly::platform
