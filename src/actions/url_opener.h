// The door through which a url action reaches the desktop: hand a URL to whatever application the
// user's system names for its scheme.
//
// The platform area implements UrlOpener (GIO on Linux); tests use a fake. open is called on the main
// thread and must not block; its answer may come on any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace gestly::actions {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Starts the default handler for `url` without waiting for it. `done` is called exactly once, on any
  // thread, possibly before open returns: true when the handler was launched, false when nothing handles
  // the URL or the launch failed.
  virtual void open(const std::string& url, std::function<void(bool opened)> done) = 0;
};

// Whether `text` is a URL with a scheme: `scheme ":" rest`, where the scheme is a letter followed by
// letters, digits, "+", "-" or "." and the rest holds only characters a URL may carry (printable ASCII
// other than space, <, >, ", {, }, |, \, ^ and `, "%" only before two hex digits, at most one "#", or
// non-ASCII text).
bool isValidUrl(std::string_view text);

}  // namespace gestly::actions
