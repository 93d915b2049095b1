// The panel on compositors with the wlroots layer shell (sway and other wlroots desktops, KDE): an
// overlay-layer surface anchored at the top centre, which takes no keyboard focus and lets every click
// through, painted like the X11 panel into shared-memory buffers.
//
// Made by the platform services on the main thread and handed to the HUD, whose timeline drives it there.
// It shares Gestly's own Wayland connection.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "feedback/hud_timeline.h"
#include "platform/wayland/wayland_connection.h"

namespace gestly::platform::wayland {

class LayerShellPanel final : public feedback::HudSurface {
 public:
  explicit LayerShellPanel(std::shared_ptr<Connection> connection);
  ~LayerShellPanel() override;
  LayerShellPanel(const LayerShellPanel&) = delete;
  LayerShellPanel& operator=(const LayerShellPanel&) = delete;

  std::optional<feedback::Rect> screenArea() override;
  double setText(const std::string& text) override;
  void present(const feedback::Rect& frame, double alpha) override;
  void withdraw() override;

  // Whether the surface is on screen, for tests.
  [[nodiscard]] bool mapped() const { return surface_ != nullptr; }

 private:
  struct Buffer;
  static void configured(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t width,
                         std::uint32_t height);
  static void closed(void* data, zwlr_layer_surface_v1* layer);
  static void released(void* data, wl_buffer* buffer);
  void map(int width, int height);
  void draw();
  Buffer* freeBuffer(int width, int height);

  std::shared_ptr<Connection> connection_;
  QString text_;
  WaylandPtr<wl_surface> surface_;
  WaylandPtr<zwlr_layer_surface_v1> layer_;  // made on the surface, and given back before it
  bool configured_ = false;
  bool behind_ = false;  // the newest state is not drawn yet
  int width_ = 0;
  int height_ = 0;
  int top_ = 0;
  double alpha_ = 0;
  std::vector<std::unique_ptr<Buffer>> buffers_;
};

}  // namespace gestly::platform::wayland
