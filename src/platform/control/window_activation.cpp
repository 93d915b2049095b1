/*
 * Brings a window forward for a launch, by a route chosen from the name of Qt's platform plugin.
 * On Wayland the token sits in the environment while the caller's show function runs; on X11 the
 * window is shown first, then its time stamp, startup id and activation request go to the X
 * server. A separate entry point ends the startup sequence when no window is shown. X requests use
 * the display connection borrowed from Qt and are flushed before returning.
 */
#include "platform/control/window_activation.h"

#include <QGuiApplication>
#include <QWindow>
#include <charconv>
#include <utility>

#include "platform/wayland/wayland_connection.h"

// Xlib after Qt: its macros (None, Bool, Status...) would clash with Qt's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace gestly::platform {
namespace {

// The window a later launch is about: the newest shown top-level window that is not a dialog or a panel.
QWindow* shownWindow() {
  QWindow* found = nullptr;
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    // Equality, not a bit test: Qt::Dialog and other window types contain the Qt::Window bit too.
    // The loop runs on past a match, so the last in Qt's list wins.
    if (window->isVisible() && window->type() == Qt::Window) found = window;
  }
  return found;
}

// For format 32 Xlib reads the data as C longs, so the value has to stay an unsigned long; where
// long has 64 bits, a 32-bit integer would be read past its end.
void setCardinal(Display* display, Window window, const char* name, unsigned long value) {
  const Atom atom = XInternAtom(display, name, False);
  XChangeProperty(display, window, atom, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&value), 1);
}

// "remove: ID=<id>" in the startup notification protocol: the launcher's busy feedback ends.
void endStartupSequence(Display* display, Window window, const std::string& startupId) {
  std::string message = "remove: ID=\"";
  for (const char c : startupId) {
    if (c == '"' || c == '\\') message += '\\';
    message += c;
  }
  message += '"';
  // The zero byte is sent too: it tells the receiver that the message is complete.
  message += '\0';
  const Atom begin = XInternAtom(display, "_NET_STARTUP_INFO_BEGIN", False);
  const Atom more = XInternAtom(display, "_NET_STARTUP_INFO", False);
  const Window root = DefaultRootWindow(display);
  // An event holds 20 bytes: a ten-character id with nothing to escape gives 12 + 10 + 2 = 24
  // bytes, sent as 20 and then 4. They name the same window so that a receiver can join them.
  for (std::size_t at = 0; at < message.size(); at += 20) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = at == 0 ? begin : more;
    event.xclient.format = 8;
    message.copy(event.xclient.data.b, std::min<std::size_t>(20, message.size() - at), at);
    XSendEvent(display, root, False, PropertyChangeMask, &event);
  }
}

void activateOnX11(Display* display, Window window, const std::string& startupId) {
  const unsigned long time = startupIdTime(startupId);
  // 0 means the id held no usable time; as a property value it would ask the window manager not to
  // focus the window.
  if (time != 0) setCardinal(display, window, "_NET_WM_USER_TIME", time);
  XChangeProperty(display, window, XInternAtom(display, "_NET_STARTUP_ID", False),
                  XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(startupId.data()),
                  static_cast<int>(startupId.size()));
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 1;  // from an application
  event.xclient.data.l[1] = static_cast<long>(time);
  event.xclient.data.l[2] = 0;
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &event);
  endStartupSequence(display, window, startupId);
  XFlush(display);
}

}  // namespace

// Searches from the right, so an earlier marker inside the id is ignored: "app_TIME123" gives 123.
// The number must fill the rest of the id; missing digits, trailing characters or an overflow give
// 0.
unsigned long startupIdTime(std::string_view startupId) {
  const std::size_t at = startupId.rfind("_TIME");
  if (at == std::string_view::npos) return 0;
  const std::string_view digits = startupId.substr(at + 5);
  unsigned long time = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), time);
  return error == std::errc() && end == digits.data() + digits.size() ? time : 0;
}

WindowActivation::WindowActivation(std::shared_ptr<wayland::Connection> connection)
    : connection_(std::move(connection)) {}

std::string WindowActivation::waylandToken(const HandOver& handOver) {
  if (!handOver.activationToken.empty()) return handOver.activationToken;
  if (!handOver.startupId.empty()) return handOver.startupId;
  return connection_ ? connection_->activationToken() : std::string();
}

void WindowActivation::started(const HandOver& launch) {
  if (launch.startupId.empty() || QGuiApplication::platformName() != QLatin1String("xcb") ||
      shownWindow() != nullptr) {
    return;
  }
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  Display* display = x11 != nullptr ? x11->display() : nullptr;
  if (display == nullptr) return;
  // The protocol's messages come from a window of the program's own; this one is never shown.
  const Window sender = XCreateSimpleWindow(display, DefaultRootWindow(display), -100, -100, 1, 1, 0, 0, 0);
  endStartupSequence(display, sender, launch.startupId);
  XDestroyWindow(display, sender);
  XFlush(display);
}

void WindowActivation::bringForward(const HandOver& handOver, const std::function<void()>& show) {
  const QString platform = QGuiApplication::platformName();
  if (platform.startsWith(QLatin1String("wayland"))) {
    // Only for the moment of the call: a token is good for one activation, and a stale one must not be
    // used by a later, unrelated activation.
    const std::string token = waylandToken(handOver);
    if (!token.empty()) qputenv("XDG_ACTIVATION_TOKEN", token.c_str());
    // show must ask for the activation before it returns, because the variable is removed right
    // after.
    show();
    qunsetenv("XDG_ACTIVATION_TOKEN");
    return;
  }
  // This has to come first: shownWindow() finds only visible windows.
  show();
  if (platform != QLatin1String("xcb") || handOver.startupId.empty()) return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  QWindow* window = shownWindow();
  if (x11 == nullptr || x11->display() == nullptr || window == nullptr) return;
  activateOnX11(x11->display(), static_cast<Window>(window->winId()), handOver.startupId);
}

}  // namespace gestly::platform
