// URLs and their handlers through GIO: the desktop's own record of which application opens which scheme.
//
// GioUrlOpener launches the default handler of a URL asynchronously, never through a shell. It runs its
// own GLib main context on a thread of its own ("gestly.gio"), so launches and their answers need nothing
// from the Qt event loop; answers are given on that thread. GioUrlHandlerQuery answers the settings store's
// first-run question on the calling thread. Both read the XDG data and config folders as they stand at the
// first use in the process.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "actions/url_opener.h"
#include "settings/settings_store.h"

namespace gestly::platform {

class GioUrlOpener final : public actions::UrlOpener {
 public:
  GioUrlOpener();
  // Stops the GIO thread. Launches still under way are abandoned without an answer.
  ~GioUrlOpener() override;
  GioUrlOpener(const GioUrlOpener&) = delete;
  GioUrlOpener& operator=(const GioUrlOpener&) = delete;

  // Any thread. `done` gets false when no application handles the scheme or the launch fails.
  void open(const std::string& url, std::function<void(bool opened)> done) override;

 private:
  struct Loop;
  std::unique_ptr<Loop> loop_;
};

// Whether an application is registered for a URL's scheme.
bool hasHandler(std::string_view url);

class GioUrlHandlerQuery final : public settings::UrlHandlerQuery {
 public:
  bool canOpen(std::string_view url) override { return hasHandler(url); }
};

}  // namespace gestly::platform
