/*
 * Turns inotify events for the settings folder into reloads on the main queue. The constructor
 * opens both descriptors before it starts the thread, so a thread exists only when both are valid.
 * The thread polls them, drains the pending events, and calls post() at most once per drain if one
 * of them concerns the file.
 */
#include "settings/settings_file_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "log/log.h"

namespace gestly::settings {

SettingsFileWatch::SettingsFileWatch(SettingsStore& store, dispatch::Queue& mainQueue)
    : store_(store), outlet_(mainQueue), name_(store.file().filename().string()) {
  const std::filesystem::path folder =
      store.file().parent_path().empty() ? std::filesystem::path(".") : store.file().parent_path();
  auto fail = [&](const char* what) {
    // errno is read before logging and close can overwrite it.
    const std::string reason = std::generic_category().message(errno);
    log::Log::write("could not watch settings.json for changes: " + std::string(what) +
                    (reason.empty() ? "" : ": " + reason));
    if (inotify_ >= 0) ::close(inotify_);
    if (wake_ >= 0) ::close(wake_);
    // Back to -1, so the destructor does not close them a second time.
    inotify_ = wake_ = -1;
  };
  inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_ < 0) {
    fail("inotify");
    return;
  }
  // Written in place (most editors) or renamed into place (our saves, some editors).
  if (::inotify_add_watch(inotify_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR) < 0) {
    fail(folder.c_str());
    return;
  }
  wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_ < 0) {
    fail("eventfd");
    return;
  }
  thread_ = std::thread([this] { run(); });
}

SettingsFileWatch::~SettingsFileWatch() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  if (inotify_ >= 0) ::close(inotify_);
  if (wake_ >= 0) ::close(wake_);
}

void SettingsFileWatch::run() {
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the events: a stop wins over changes not yet read.
    if (fds[1].revents != 0) return;
    bool ours = false;
    for (;;) {
      const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        break;  // drained (EAGAIN)
      }
      for (ssize_t at = 0; at < n;) {
        inotify_event event{};
        std::memcpy(&event, buffer + at, sizeof event);
        const char* name = buffer + at + static_cast<ssize_t>(sizeof event);
        // A lost-events marker may hide a change of the file: look at it anyway.
        if ((event.mask & IN_Q_OVERFLOW) != 0 || (event.len > 0 && name_ == name)) ours = true;
        // len counts the name's null padding: "settings.json" takes 16 bytes after the 16-byte
        // header, so the next event starts 32 bytes on.
        at += static_cast<ssize_t>(sizeof event + event.len);
      }
    }
    if (ours) post();
  }
}

void SettingsFileWatch::post() {
  // One reload waiting on the main queue is enough: it reads whatever the file holds when it runs.
  if (posted_->exchange(true)) return;
  outlet_.post([posted = posted_, store = &store_] {
    // Cleared before the file is read: a change during the reload then posts another one. Cleared
    // afterwards, that change could be missed.
    posted->store(false);
    store->reloadFromDisk();
  });
}

}  // namespace gestly::settings
