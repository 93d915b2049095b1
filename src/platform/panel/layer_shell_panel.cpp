#include "platform/panel/layer_shell_panel.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "feedback/hud.h"
#include "platform/wayland/wayland_connection.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

namespace gestly::platform::wayland {

// One shared-memory buffer the compositor reads the panel's pixels from; busy from attach to release.
struct LayerShellPanel::Buffer {
  LayerShellPanel* owner = nullptr;
  WaylandPtr<wl_buffer> buffer;
  void* pixels = MAP_FAILED;
  std::size_t size = 0;
  int width = 0;
  int height = 0;
  bool busy = false;

  ~Buffer() {
    buffer.reset();
    if (pixels != MAP_FAILED) ::munmap(pixels, size);
  }
};

LayerShellPanel::LayerShellPanel(std::shared_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

LayerShellPanel::~LayerShellPanel() {
  withdraw();
}

std::optional<feedback::Rect> LayerShellPanel::screenArea() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return std::nullopt;
  const QRect area = screen->availableGeometry();
  return feedback::Rect{double(area.x()), double(area.y()), double(area.width()), double(area.height())};
}

double LayerShellPanel::setText(const std::string& text) {
  text_ = QString::fromStdString(text);
  return std::ceil(feedback::HudLook::textWidth(text_));
}

void LayerShellPanel::present(const feedback::Rect& frame, double alpha) {
  if (connection_->lost()) return;
  const int width = int(std::lround(frame.width));
  const int height = int(std::lround(frame.height));
  const auto area = screenArea();
  // The compositor places a non-exclusive layer surface inside the area panels leave free, so the
  // margin counts from the top of that area.
  top_ = int(std::lround(frame.y - (area ? area->y : 0.0)));
  alpha_ = alpha;
  if (surface_ == nullptr) {
    map(width, height);
  } else if (width != width_ || height != height_) {
    width_ = width;
    height_ = height;
    zwlr_layer_surface_v1_set_size(layer_.get(), std::uint32_t(width_), std::uint32_t(height_));
  }
  zwlr_layer_surface_v1_set_margin(layer_.get(), top_, 0, 0, 0);
  if (configured_) draw();
  connection_->flush();
}

void LayerShellPanel::withdraw() {
  layer_.reset();
  surface_.reset();
  configured_ = false;
  behind_ = false;
  // The compositor lets go of a destroyed surface's buffers; a new show starts with fresh ones.
  buffers_.clear();
  connection_->flush();
}

void LayerShellPanel::map(int width, int height) {
  width_ = width;
  height_ = height;
  surface_.reset(wl_compositor_create_surface(connection_->compositor()));
  {
    // An empty input region: pointer and touch go to whatever lies underneath.
    const WaylandPtr<wl_region> nothing(wl_compositor_create_region(connection_->compositor()));
    wl_surface_set_input_region(surface_.get(), nothing.get());
  }
  layer_.reset(zwlr_layer_shell_v1_get_layer_surface(connection_->layerShell(), surface_.get(), nullptr,
                                                     ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "gestly-panel"));
  static const zwlr_layer_surface_v1_listener listener{&LayerShellPanel::configured,
                                                       &LayerShellPanel::closed};
  zwlr_layer_surface_v1* layer = layer_.get();
  zwlr_layer_surface_v1_add_listener(layer, &listener, this);
  zwlr_layer_surface_v1_set_anchor(layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP);
  zwlr_layer_surface_v1_set_size(layer, std::uint32_t(width_), std::uint32_t(height_));
  zwlr_layer_surface_v1_set_keyboard_interactivity(layer, 0);
  zwlr_layer_surface_v1_set_exclusive_zone(layer, 0);
  zwlr_layer_surface_v1_set_margin(layer, top_, 0, 0, 0);
  // The first commit carries no buffer; the compositor answers with a configure, then the panel draws.
  wl_surface_commit(surface_.get());
}

void LayerShellPanel::configured(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial,
                                 std::uint32_t, std::uint32_t) {
  auto* self = static_cast<LayerShellPanel*>(data);
  zwlr_layer_surface_v1_ack_configure(layer, serial);
  const bool first = !self->configured_;
  self->configured_ = true;
  if (first) self->draw();
  self->connection_->flush();
}

void LayerShellPanel::closed(void* data, zwlr_layer_surface_v1*) {
  // The compositor took the surface away (its output went, say); the next show makes a new one.
  static_cast<LayerShellPanel*>(data)->withdraw();
}

void LayerShellPanel::released(void* data, wl_buffer*) {
  auto* buffer = static_cast<Buffer*>(data);
  buffer->busy = false;
  // A frame skipped for want of a buffer is drawn now, so the panel ends on the last state it was given.
  LayerShellPanel* panel = buffer->owner;
  if (panel->behind_) {
    panel->draw();
    panel->connection_->flush();
  }
}

LayerShellPanel::Buffer* LayerShellPanel::freeBuffer(int width, int height) {
  for (auto it = buffers_.begin(); it != buffers_.end();) {
    if (!(*it)->busy && ((*it)->width != width || (*it)->height != height)) {
      it = buffers_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& buffer : buffers_) {
    if (!buffer->busy) return buffer.get();
  }
  // Two or three suffice at one frame per refresh; more would mean the compositor is not reading them.
  if (buffers_.size() >= 4) return nullptr;
  auto buffer = std::make_unique<Buffer>();
  buffer->owner = this;
  buffer->width = width;
  buffer->height = height;
  const int stride = width * 4;
  buffer->size = std::size_t(stride) * std::size_t(height);
  const int fd = ::memfd_create("gestly-panel", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  if (::ftruncate(fd, off_t(buffer->size)) != 0) {
    ::close(fd);
    return nullptr;
  }
  buffer->pixels = ::mmap(nullptr, buffer->size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (buffer->pixels == MAP_FAILED) {
    ::close(fd);
    return nullptr;
  }
  {
    const WaylandPtr<wl_shm_pool> pool(wl_shm_create_pool(connection_->shm(), fd, int(buffer->size)));
    buffer->buffer.reset(
        wl_shm_pool_create_buffer(pool.get(), 0, width, height, stride, WL_SHM_FORMAT_ARGB8888));
  }
  ::close(fd);
  static const wl_buffer_listener listener{&LayerShellPanel::released};
  wl_buffer_add_listener(buffer->buffer.get(), &listener, buffer.get());
  buffers_.push_back(std::move(buffer));
  return buffers_.back().get();
}

void LayerShellPanel::draw() {
  if (surface_ == nullptr || width_ <= 0 || height_ <= 0) return;
  // Sharp on scaled outputs: the buffer has the output's pixels, the painting stays in panel units.
  QScreen* screen = QGuiApplication::primaryScreen();
  const int scale = std::clamp(int(std::ceil(screen != nullptr ? screen->devicePixelRatio() : 1.0)), 1, 4);
  Buffer* buffer = freeBuffer(width_ * scale, height_ * scale);
  behind_ = buffer == nullptr;
  if (behind_) return;  // the compositor still holds every buffer: draw when it gives one back
  // ARGB8888 in memory order on little-endian machines is Qt's premultiplied ARGB32.
  QImage image(static_cast<uchar*>(buffer->pixels), buffer->width, buffer->height, buffer->width * 4,
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setOpacity(alpha_);
    feedback::HudLook::paint(painter, QRectF(0, 0, width_, height_), text_);
  }
  wl_surface_set_buffer_scale(surface_.get(), scale);
  wl_surface_attach(surface_.get(), buffer->buffer.get(), 0, 0);
  wl_surface_damage(surface_.get(), 0, 0, width_, height_);
  wl_surface_commit(surface_.get());
  buffer->busy = true;
}

}  // namespace gestly::platform::wayland
