/*
 * Opens a Wayland connection, binds the globals it knows and keeps the events flowing from Qt's
 * event loop. open() learns the globals in one round trip, and from then on the socket notifier
 * calls readEvents(). Every failed read, dispatch, flush or round trip ends in lose(), which sets
 * lost_ and reports the reason; the calls that talk to the compositor check that flag first and do
 * nothing more once it is set.
 */
#include "platform/wayland/wayland_connection.h"

#include <wayland-client.h>

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-activation-v1-client-protocol.h"

namespace gestly::platform::wayland {
namespace {

// Binding a higher version than the compositor offers is a protocol error, which would end the
// connection, hence the smaller of the two: offered 6 and wanted 4 binds 4, offered 3 binds 3.
// Users must therefore keep to requests that the lower version has.
template <typename T>
T* bind(wl_registry* registry, std::uint32_t name, const wl_interface* interface, std::uint32_t offered,
        std::uint32_t wanted) {
  return static_cast<T*>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

}  // namespace

void WaylandDestroy::operator()(wl_buffer* object) const noexcept {
  wl_buffer_destroy(object);
}
void WaylandDestroy::operator()(wl_compositor* object) const noexcept {
  wl_compositor_destroy(object);
}
// Closes the socket and frees the display, so every other handle has to be gone by then.
void WaylandDestroy::operator()(wl_display* display) const noexcept {
  wl_display_disconnect(display);
}
void WaylandDestroy::operator()(wl_region* object) const noexcept {
  wl_region_destroy(object);
}
void WaylandDestroy::operator()(wl_registry* object) const noexcept {
  wl_registry_destroy(object);
}
void WaylandDestroy::operator()(wl_seat* object) const noexcept {
  wl_seat_destroy(object);
}
void WaylandDestroy::operator()(wl_shm* object) const noexcept {
  wl_shm_destroy(object);
}
void WaylandDestroy::operator()(wl_shm_pool* object) const noexcept {
  wl_shm_pool_destroy(object);
}
void WaylandDestroy::operator()(wl_surface* object) const noexcept {
  wl_surface_destroy(object);
}
void WaylandDestroy::operator()(xdg_activation_token_v1* object) const noexcept {
  xdg_activation_token_v1_destroy(object);
}
void WaylandDestroy::operator()(xdg_activation_v1* object) const noexcept {
  xdg_activation_v1_destroy(object);
}
void WaylandDestroy::operator()(zwlr_layer_shell_v1* object) const noexcept {
  zwlr_layer_shell_v1_destroy(object);
}
void WaylandDestroy::operator()(zwlr_layer_surface_v1* object) const noexcept {
  zwlr_layer_surface_v1_destroy(object);
}
void WaylandDestroy::operator()(zwp_virtual_keyboard_manager_v1* object) const noexcept {
  zwp_virtual_keyboard_manager_v1_destroy(object);
}
void WaylandDestroy::operator()(zwp_virtual_keyboard_v1* object) const noexcept {
  zwp_virtual_keyboard_v1_destroy(object);
}

std::shared_ptr<Connection> Connection::open(const std::string& name) {
  // A null name makes libwayland take WAYLAND_DISPLAY, or its own default when that is unset.
  wl_display* display = wl_display_connect(name.empty() ? nullptr : name.c_str());
  if (display == nullptr) return nullptr;
  // The constructor is private, which std::make_shared could not reach.
  std::shared_ptr<Connection> connection(new Connection());
  connection->display_.reset(display);
  connection->registry_.reset(wl_display_get_registry(display));
  static const wl_registry_listener listener{&Connection::global, &Connection::globalRemove};
  wl_registry_add_listener(connection->registry_.get(), &listener, connection.get());
  // The compositor announces its globals before it answers the round trip, so global() has run for
  // each of them when this returns. On failure lose() runs with no notifier made yet, which is why
  // it checks for one.
  if (!connection->roundtrip()) return nullptr;
  connection->notifier_ =
      std::make_unique<QSocketNotifier>(wl_display_get_fd(display), QSocketNotifier::Read);
  // Holds a raw pointer because a shared one would keep the connection alive through its own
  // notifier. The notifier is a member, so the callback can't outlast the object.
  QObject::connect(connection->notifier_.get(), &QSocketNotifier::activated,
                   [raw = connection.get()] { raw->readEvents(); });
  return connection;
}

// Defined here, where QSocketNotifier is a complete type, as its unique_ptr needs. The notifier is
// declared after the handles and so goes before the display whose socket it watches.
Connection::~Connection() = default;

// Runs once per announced global. The first of each interface is kept and later ones, such as a
// second seat, are passed over; an interface that never comes leaves its handle null, which is how
// users learn it is not offered.
void Connection::global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                        std::uint32_t version) {
  auto* self = static_cast<Connection*>(data);
  const auto is = [interface](const wl_interface& known) { return std::strcmp(interface, known.name) == 0; };
  if (is(wl_compositor_interface) && self->compositor_ == nullptr) {
    self->compositor_.reset(bind<wl_compositor>(registry, name, &wl_compositor_interface, version, 4));
  } else if (is(wl_shm_interface) && self->shm_ == nullptr) {
    self->shm_.reset(bind<wl_shm>(registry, name, &wl_shm_interface, version, 1));
  } else if (is(wl_seat_interface) && self->seat_ == nullptr) {
    self->seat_.reset(bind<wl_seat>(registry, name, &wl_seat_interface, version, 1));
  } else if (is(zwlr_layer_shell_v1_interface) && self->layerShell_ == nullptr) {
    // Version 1 has all the panel needs: the overlay layer, anchors, margins, no keyboard.
    self->layerShell_.reset(
        bind<zwlr_layer_shell_v1>(registry, name, &zwlr_layer_shell_v1_interface, version, 1));
  } else if (is(zwp_virtual_keyboard_manager_v1_interface) && self->keyboardManager_ == nullptr) {
    self->keyboardManager_.reset(bind<zwp_virtual_keyboard_manager_v1>(
        registry, name, &zwp_virtual_keyboard_manager_v1_interface, version, 1));
  } else if (is(xdg_activation_v1_interface) && self->activation_ == nullptr) {
    self->activation_.reset(
        bind<xdg_activation_v1>(registry, name, &xdg_activation_v1_interface, version, 1));
  }
}

// libwayland aborts on an event whose listener entry is null, so the entry has to exist although
// nothing is done here.
void Connection::globalRemove(void*, wl_registry*, std::uint32_t) {}

std::string Connection::activationToken() {
  if (activation_ == nullptr || lost_) return {};
  struct Answer {
    std::string token;
    bool done = false;
  } answer;
  static const xdg_activation_token_v1_listener listener{
      [](void* data, xdg_activation_token_v1*, const char* token) {
        auto* into = static_cast<Answer*>(data);
        into->token = token;
        into->done = true;
      }};
  WaylandPtr<xdg_activation_token_v1> request(xdg_activation_v1_get_activation_token(activation_.get()));
  // The listener writes into `answer` on this stack frame, so the request must be destroyed before
  // the function returns. The round trips below also dispatch other events of the connection, so
  // other listeners can run during the wait.
  xdg_activation_token_v1_add_listener(request.get(), &listener, &answer);
  xdg_activation_token_v1_commit(request.get());
  // The token comes as an event after the commit: a round trip or two brings it.
  for (int tries = 0; tries < 3 && !answer.done && roundtrip(); ++tries) {
  }
  request.reset();
  // Destroying the request only queues it; this sends it. If no token came within three round
  // trips, the result is empty.
  flush();
  return answer.token;
}

void Connection::flush() {
  if (lost_) return;
  // EAGAIN means the socket is full for now: the rest stays queued for a later flush, and the
  // connection is not lost.
  if (wl_display_flush(display_.get()) < 0 && errno != EAGAIN) lose();
}

bool Connection::roundtrip() {
  if (!lost_ && wl_display_roundtrip(display_.get()) < 0) lose();
  return !lost_;
}

void Connection::readEvents() {
  if (lost_) return;
  // Fails while undispatched events are queued. Dispatching them is enough for this turn: unread
  // data keeps the socket readable, so the notifier fires again.
  if (wl_display_prepare_read(display_.get()) != 0) {
    // Events already queued (by a roundtrip) are handled first.
    if (wl_display_dispatch_pending(display_.get()) < 0) lose();
    return;
  }
  // A successful prepare must be followed by a read or a cancel, and the read settles it even when
  // it fails. Reading only queues the events; the dispatch runs their listeners.
  if (wl_display_read_events(display_.get()) < 0 || wl_display_dispatch_pending(display_.get()) < 0) {
    lose();
    return;
  }
  // Sends the requests that listeners made in reply, which would otherwise wait in the buffer.
  flush();
}

void Connection::lose() {
  if (lost_) return;
  // Set before anything else, so a call back into this object from an onLost listener returns
  // early and the signal goes out once.
  lost_ = true;
  // A closed socket stays readable, and the notifier would fire without end.
  if (notifier_) notifier_->setEnabled(false);
  // A protocol error names the object; otherwise the socket's error tells what happened.
  std::string why;
  std::uint32_t code = 0;
  const wl_interface* interface = nullptr;
  const int error = wl_display_get_error(display_.get());
  // Gives, for example, "protocol error 3 on wl_surface".
  if (error == EPROTO && wl_display_get_protocol_error(display_.get(), &interface, &code) != 0) {
    why = std::string("protocol error ") + std::to_string(code) + " on " +
          (interface != nullptr ? interface->name : "an unknown object");
  } else {
    why = error != 0 ? std::error_code(error, std::generic_category()).message() : "closed";
  }
  onLost.notify(why);
}

}  // namespace gestly::platform::wayland
