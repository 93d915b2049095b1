/*
 * Opens a Wayland connection, binds the globals Gestly uses and handles later events from the Qt
 * event loop. open() connects and makes one roundtrip, during which global() fills in the bound
 * objects; after that a socket notifier calls readEvents(). The first failure seen sets lost_,
 * which is not cleared again and turns flush(), roundtrip() and readEvents() into no-ops.
 */
#include "platform/wayland/wayland_connection.h"

#include <wayland-client.h>

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

namespace gestly::platform::wayland {
namespace {

template <typename T>
T* bind(wl_registry* registry, std::uint32_t name, const wl_interface* interface, std::uint32_t offered,
        std::uint32_t wanted) {
  // Binding above the offered version is a protocol error, hence the minimum: wanted 4 and offered
  // 3 binds 3, offered 6 binds 4.
  return static_cast<T*>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

}  // namespace

std::shared_ptr<Connection> Connection::open(const std::string& name) {
  wl_display* display = wl_display_connect(name.empty() ? nullptr : name.c_str());
  if (display == nullptr) return nullptr;
  std::shared_ptr<Connection> connection(new Connection());
  connection->display_ = display;
  connection->registry_ = wl_display_get_registry(display);
  static const wl_registry_listener listener{&Connection::global, &Connection::globalRemove};
  wl_registry_add_listener(connection->registry_, &listener, connection.get());
  // Waits until the announced globals have been handled; an interface the compositor does not
  // offer leaves its pointer null. On failure the shared pointer's destructor disconnects.
  if (!connection->roundtrip()) return nullptr;
  connection->notifier_ =
      std::make_unique<QSocketNotifier>(wl_display_get_fd(display), QSocketNotifier::Read);
  // A raw pointer, since a shared one held by the connection's own notifier would keep the
  // connection alive forever.
  QObject::connect(connection->notifier_.get(), &QSocketNotifier::activated,
                   [raw = connection.get()] { raw->readEvents(); });
  return connection;
}

Connection::~Connection() {
  // The notifier goes before the display closes the descriptor it watches, and the bound objects
  // go before the display they belong to.
  notifier_.reset();
  if (keyboardManager_ != nullptr) zwp_virtual_keyboard_manager_v1_destroy(keyboardManager_);
  if (layerShell_ != nullptr) zwlr_layer_shell_v1_destroy(layerShell_);
  if (seat_ != nullptr) wl_seat_destroy(seat_);
  if (shm_ != nullptr) wl_shm_destroy(shm_);
  if (compositor_ != nullptr) wl_compositor_destroy(compositor_);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  if (display_ != nullptr) wl_display_disconnect(display_);
}

void Connection::global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                        std::uint32_t version) {
  auto* self = static_cast<Connection*>(data);
  const auto is = [interface](const wl_interface& known) { return std::strcmp(interface, known.name) == 0; };
  // The null checks keep the first global of each interface; a second seat, for instance, is
  // ignored.
  if (is(wl_compositor_interface) && self->compositor_ == nullptr) {
    self->compositor_ = bind<wl_compositor>(registry, name, &wl_compositor_interface, version, 4);
  } else if (is(wl_shm_interface) && self->shm_ == nullptr) {
    self->shm_ = bind<wl_shm>(registry, name, &wl_shm_interface, version, 1);
  } else if (is(wl_seat_interface) && self->seat_ == nullptr) {
    self->seat_ = bind<wl_seat>(registry, name, &wl_seat_interface, version, 1);
  } else if (is(zwlr_layer_shell_v1_interface) && self->layerShell_ == nullptr) {
    // Version 1 has all the panel needs: the overlay layer, anchors, margins, no keyboard.
    self->layerShell_ = bind<zwlr_layer_shell_v1>(registry, name, &zwlr_layer_shell_v1_interface, version, 1);
  } else if (is(zwp_virtual_keyboard_manager_v1_interface) && self->keyboardManager_ == nullptr) {
    self->keyboardManager_ = bind<zwp_virtual_keyboard_manager_v1>(
        registry, name, &zwp_virtual_keyboard_manager_v1_interface, version, 1);
  }
}

void Connection::globalRemove(void*, wl_registry*, std::uint32_t) {}

void Connection::flush() {
  if (lost_) return;
  // EAGAIN only means the socket is full: the unsent requests stay buffered for a later flush.
  if (wl_display_flush(display_) < 0 && errno != EAGAIN) lost_ = true;
}

bool Connection::roundtrip() {
  if (lost_ || wl_display_roundtrip(display_) < 0) lost_ = true;
  return !lost_;
}

void Connection::readEvents() {
  if (lost_) return;
  if (wl_display_prepare_read(display_) != 0) {
    // Events already queued (by a roundtrip) are handled first.
    if (wl_display_dispatch_pending(display_) < 0) lost_ = true;
    return;
  }
  // A successful prepare_read must be followed by a read or a cancel. Reading only queues the
  // events; dispatching runs their handlers.
  if (wl_display_read_events(display_) < 0 || wl_display_dispatch_pending(display_) < 0) lost_ = true;
  // A closed socket stays readable, so an enabled notifier would fire without end.
  if (lost_ && notifier_) notifier_->setEnabled(false);
  flush();
}

}  // namespace gestly::platform::wayland
