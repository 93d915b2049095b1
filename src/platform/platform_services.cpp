#include "platform/platform_services.h"

#include <cstdlib>
#include <string_view>

#include "platform/gio_url_opener.h"
#include "platform/key_posting.h"

namespace gestly::platform {
namespace {

bool isWaylandSession() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return (wayland != nullptr && wayland[0] != '\0') ||
         (type != nullptr && std::string_view(type) == "wayland");
}

}  // namespace

PlatformServices makePlatformServices() {
  PlatformServices services;
  services.urls = std::make_unique<GioUrlOpener>();
  services.dictation = std::make_unique<GioDictationQuery>();
  auto uinput = std::make_unique<UinputKeyPath>();
  if (isWaylandSession()) {
    uinput->prepare();  // early, so the compositor knows the keyboard before the first stroke
    services.keys = std::make_unique<SystemKeyPoster>(nullptr, std::move(uinput), true);
  } else {
    services.keys = std::make_unique<SystemKeyPoster>(std::make_unique<XTestKeyPath>(), std::move(uinput));
  }
  return services;
}

}  // namespace gestly::platform
