// Gestly's own connection to the Wayland compositor, next to (and independent of) the toolkit's: the
// panel's layer-shell surface and the virtual keyboard are made through it, and it tells which of those
// the compositor offers.
//
// Made once at start-up by the platform services, on the main thread, after the Qt application exists;
// shared by the panel and the key path and living as long as they do. Its socket is watched by the main
// event loop (a QSocketNotifier), so every event is handled on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dispatch/signal.h"

class QSocketNotifier;
struct wl_buffer;
struct wl_compositor;
struct wl_display;
struct wl_region;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct wl_shm_pool;
struct wl_surface;
struct xdg_activation_token_v1;
struct xdg_activation_v1;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

namespace gestly::platform::wayland {

// Gives back a protocol object made through the connection (its destroy request) or, for the display,
// the connection itself. A handle goes before the connection it was made through.
struct WaylandDestroy {
  void operator()(wl_buffer* object) const noexcept;
  void operator()(wl_compositor* object) const noexcept;
  void operator()(wl_display* display) const noexcept;
  void operator()(wl_region* object) const noexcept;
  void operator()(wl_registry* object) const noexcept;
  void operator()(wl_seat* object) const noexcept;
  void operator()(wl_shm* object) const noexcept;
  void operator()(wl_shm_pool* object) const noexcept;
  void operator()(wl_surface* object) const noexcept;
  void operator()(xdg_activation_token_v1* object) const noexcept;
  void operator()(xdg_activation_v1* object) const noexcept;
  void operator()(zwlr_layer_shell_v1* object) const noexcept;
  void operator()(zwlr_layer_surface_v1* object) const noexcept;
  void operator()(zwp_virtual_keyboard_manager_v1* object) const noexcept;
  void operator()(zwp_virtual_keyboard_v1* object) const noexcept;
};
template <typename T>
using WaylandPtr = std::unique_ptr<T, WaylandDestroy>;

class Connection {
 public:
  // Connects to the compositor named by WAYLAND_DISPLAY (or `name` when given) and learns its globals.
  // Null when there is none to reach.
  static std::shared_ptr<Connection> open(const std::string& name = {});
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  [[nodiscard]] wl_display* display() const { return display_.get(); }
  [[nodiscard]] wl_compositor* compositor() const { return compositor_.get(); }
  [[nodiscard]] wl_shm* shm() const { return shm_.get(); }
  [[nodiscard]] wl_seat* seat() const { return seat_.get(); }
  [[nodiscard]] zwlr_layer_shell_v1* layerShell() const { return layerShell_.get(); }
  [[nodiscard]] zwp_virtual_keyboard_manager_v1* keyboardManager() const { return keyboardManager_.get(); }
  [[nodiscard]] xdg_activation_v1* activation() const { return activation_.get(); }

  // A fresh xdg-activation token, made without any input event behind it: a compositor that lets only
  // input activate a window marks the window as wanting attention when it is used. Empty when the
  // compositor has no xdg_activation_v1 or the connection is lost. Waits for the compositor.
  std::string activationToken();

  // Sends what the requests so far have queued.
  void flush();
  // Sends everything and waits until the compositor has handled it; false once the connection is lost.
  bool roundtrip();
  [[nodiscard]] bool lost() const { return lost_; }
  // Emitted once, on the main thread, when the connection is lost (the compositor closed it, or it
  // failed), with the reason; not from the destructor. The surfaces and keyboards made through it are
  // gone with it.
  dispatch::Signal<const std::string&> onLost;

 private:
  Connection() = default;
  static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version);
  static void globalRemove(void* data, wl_registry* registry, std::uint32_t name);
  void readEvents();
  void lose();

  // In the order they are made: each goes before the ones above it, the display last.
  WaylandPtr<wl_display> display_;
  WaylandPtr<wl_registry> registry_;
  WaylandPtr<wl_compositor> compositor_;
  WaylandPtr<wl_shm> shm_;
  WaylandPtr<wl_seat> seat_;
  WaylandPtr<zwlr_layer_shell_v1> layerShell_;
  WaylandPtr<zwp_virtual_keyboard_manager_v1> keyboardManager_;
  WaylandPtr<xdg_activation_v1> activation_;
  std::unique_ptr<QSocketNotifier> notifier_;
  bool lost_ = false;
};

}  // namespace gestly::platform::wayland
