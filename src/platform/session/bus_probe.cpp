#include "platform/session/bus_probe.h"

#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

namespace gestly::platform {
namespace {

// How long a bus may take to greet a new connection.
constexpr std::chrono::seconds kAnswerTime{2};

// The address to ask for the standard bus; empty when there is none to ask. The session bus is looked
// for where libdbus and GLib look before they would start one.
std::string standardAddress(BusProbe::Bus bus) {
  // NOLINTBEGIN(concurrency-mt-unsafe): read on the main thread, which alone sets these
  if (bus == BusProbe::Bus::system) {
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return address != nullptr ? address : "unix:path=/var/run/dbus/system_bus_socket";
  }
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) return address;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // NOLINTEND(concurrency-mt-unsafe)
  if (runtime == nullptr) return {};
  const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
  std::error_code error;
  if (!std::filesystem::exists(socket, error)) return {};
  return "unix:path=" + socket.string();
}

}  // namespace

// What the probe's thread shares with the owner: the cancellable that the limit or the destructor
// cancels.
struct BusProbe::Probe {
  Probe() : cancellable(g_cancellable_new()) {}
  ~Probe() { g_object_unref(cancellable); }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  GCancellable* cancellable;
};

BusProbe::BusProbe(Bus bus, QString address) : bus_(bus), address_(std::move(address)) {
  limit_.setSingleShot(true);
  limit_.setInterval(kAnswerTime);
  connect(&limit_, &QTimer::timeout, this, [this] {
    if (probe_) g_cancellable_cancel(probe_->cancellable);
  });
}

BusProbe::~BusProbe() {
  if (probe_) g_cancellable_cancel(probe_->cancellable);
  if (thread_.joinable()) thread_.join();
}

void BusProbe::ask(std::function<void(bool)> done) {
  if (asking_) return;
  const std::string address = address_.isEmpty() ? standardAddress(bus_) : address_.toStdString();
  if (address.empty()) {
    done(false);
    return;
  }
  if (thread_.joinable()) thread_.join();  // the last probe has answered, so its thread has ended
  asking_ = true;
  done_ = std::move(done);
  probe_ = std::make_shared<Probe>();
  limit_.start();
  thread_ = std::thread([this, probe = probe_, address] {
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, probe->cancellable, &error);
    const bool ok = connection != nullptr;
    g_clear_error(&error);
    if (connection != nullptr) {
      g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
      g_object_unref(connection);
    }
    // Delivered on the owner's thread; dropped with the owner, which joins this thread first.
    QMetaObject::invokeMethod(
        this, [this, ok] { answered(ok); }, Qt::QueuedConnection);
  });
}

void BusProbe::answered(bool ok) {
  limit_.stop();
  asking_ = false;
  probe_.reset();
  if (thread_.joinable()) thread_.join();
  auto done = std::exchange(done_, nullptr);
  if (done) done(ok);
}

}  // namespace gestly::platform
