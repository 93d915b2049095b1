// Gestly's own connection to the Wayland compositor, next to (and independent of) the toolkit's: the
// panel's layer-shell surface and the virtual keyboard are made through it, and it tells which of those
// the compositor offers.
//
// Made once at start-up by the platform services, on the main thread, after the Qt application exists;
// shared by the panel and the key path and living as long as they do. Its socket is watched by the main
// event loop (a QSocketNotifier), so every event is handled on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;
struct wl_compositor;
struct wl_display;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct xdg_activation_v1;
struct zwlr_layer_shell_v1;
struct zwp_virtual_keyboard_manager_v1;

namespace gestly::platform::wayland {

class Connection {
 public:
  // Connects to the compositor named by WAYLAND_DISPLAY (or `name` when given) and learns its globals.
  // Null when there is none to reach.
  static std::shared_ptr<Connection> open(const std::string& name = {});
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  [[nodiscard]] wl_display* display() const { return display_; }
  [[nodiscard]] wl_compositor* compositor() const { return compositor_; }
  [[nodiscard]] wl_shm* shm() const { return shm_; }
  [[nodiscard]] wl_seat* seat() const { return seat_; }
  [[nodiscard]] zwlr_layer_shell_v1* layerShell() const { return layerShell_; }
  [[nodiscard]] zwp_virtual_keyboard_manager_v1* keyboardManager() const { return keyboardManager_; }
  [[nodiscard]] xdg_activation_v1* activation() const { return activation_; }

  // A fresh xdg-activation token, made without any input event behind it: a compositor that lets only
  // input activate a window marks the window as wanting attention when it is used. Empty when the
  // compositor has no xdg_activation_v1 or the connection is lost. Waits for the compositor.
  std::string activationToken();

  // Sends what the requests so far have queued.
  void flush();
  // Sends everything and waits until the compositor has handled it; false once the connection is lost.
  bool roundtrip();
  [[nodiscard]] bool lost() const { return lost_; }
  // Called once, on the main thread, when the connection is lost (the compositor closed it, or it
  // failed), with the reason; not called from the destructor. The surfaces and keyboards made through it
  // are gone with it.
  std::function<void(const std::string& why)> onLost;

 private:
  Connection() = default;
  static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version);
  static void globalRemove(void* data, wl_registry* registry, std::uint32_t name);
  void readEvents();
  void lose();

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  wl_shm* shm_ = nullptr;
  wl_seat* seat_ = nullptr;
  zwlr_layer_shell_v1* layerShell_ = nullptr;
  zwp_virtual_keyboard_manager_v1* keyboardManager_ = nullptr;
  xdg_activation_v1* activation_ = nullptr;
  std::unique_ptr<QSocketNotifier> notifier_;
  bool lost_ = false;
};

}  // namespace gestly::platform::wayland
