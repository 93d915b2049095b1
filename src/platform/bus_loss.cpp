#include "platform/bus_loss.h"

#include <gio/gio.h>

#include <atomic>
#include <string>

#include "log/log.h"

namespace gestly::platform {
namespace {

std::atomic<bool>& lostFlag(std::string_view bus) {
  static std::atomic<bool> session{false};
  static std::atomic<bool> system{false};
  return bus == "system" ? system : session;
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
    GDBusConnection* connection = g_bus_get_sync(type, nullptr, &error);
    if (connection == nullptr) {
      g_clear_error(&error);
      continue;  // no such bus now: nobody can lose it
    }
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    g_signal_connect(connection, "closed", G_CALLBACK(closed), const_cast<char*>(name));
  }
}

}  // namespace gestly::platform
