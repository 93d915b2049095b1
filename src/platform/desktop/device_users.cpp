#include "platform/desktop/device_users.h"

#include <dirent.h>
#include <limits.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "log/log.h"

namespace gestly::platform {

namespace {

// An opener's descriptor appears in /proc a moment after inotify reports the open; one more look after
// this long catches an opener that was not yet visible at the first.
constexpr double kOpenRetry = 0.2;

bool isNumber(const char* name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9') return false;
  }
  return true;
}

bool holds(const std::string& fdDir, const std::string& canonicalPath) {
  DIR* fds = ::opendir(fdDir.c_str());
  if (fds == nullptr) return false;  // another user's process, or gone
  bool found = false;
  std::array<char, PATH_MAX> target{};
  while (const dirent* entry = ::readdir(fds)) {
    if (!isNumber(entry->d_name)) continue;
    // readlink, not stat: it never touches the file itself, so a hung network mount cannot block us.
    const std::string link = fdDir + "/" + entry->d_name;
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length > 0 && static_cast<std::size_t>(length) == canonicalPath.size() &&
        canonicalPath.compare(0, canonicalPath.size(), target.data(), static_cast<std::size_t>(length)) ==
            0) {
      found = true;
      break;
    }
  }
  ::closedir(fds);
  return found;
}

}  // namespace

int countOtherHolders(const std::string& canonicalPath, pid_t self, const std::string& procRoot) {
  DIR* proc = ::opendir(procRoot.c_str());
  if (proc == nullptr) return 0;
  const std::string me = std::to_string(self);
  int count = 0;
  while (const dirent* entry = ::readdir(proc)) {
    if (!isNumber(entry->d_name) || me == entry->d_name) continue;
    if (holds(procRoot + "/" + entry->d_name + "/fd", canonicalPath)) ++count;
  }
  ::closedir(proc);
  return count;
}

InotifyDeviceUsers::InotifyDeviceUsers(dispatch::Queue& main, double freeDelay)
    : main_(main), freeDelay_(freeDelay) {}

// stop() cancels the pending look and free report; both run on this thread's queue, so neither can be
// under way while the object goes.
InotifyDeviceUsers::~InotifyDeviceUsers() {
  stop();
}

bool InotifyDeviceUsers::watch(const std::string& devicePath) {
  stop();
  std::error_code error;
  const auto canonical = std::filesystem::canonical(devicePath, error);
  if (error) {
    const std::string reason = error.message();
    log::Log::write("camera users: cannot watch " + devicePath + (reason.empty() ? "" : ": " + reason));
    return false;
  }
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    log::Log::write("camera users: inotify unavailable");
    return false;
  }
  wd_ = ::inotify_add_watch(fd_, canonical.c_str(), IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
  if (wd_ < 0) {
    log::Log::write("camera users: cannot watch " + canonical.string());
    stop();
    return false;
  }
  path_ = canonical.string();
  notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
  // Someone may hold the camera already (a call that started before Gestly).
  look(false);
  return true;
}

void InotifyDeviceUsers::stop() {
  freeTimer_.cancel();
  retry_.cancel();
  spacingTimer_.cancel();
  spacing_ = false;
  lookDue_ = false;
  openSeen_ = false;
  notifier_.reset();
  if (fd_ >= 0) ::close(fd_);  // closing drops the watch with it
  fd_ = -1;
  wd_ = -1;
  path_.clear();
  wanted_ = false;
  holders_ = 0;
}

void InotifyDeviceUsers::readEvents() {
  alignas(inotify_event) std::array<char, 4096> buffer{};
  bool opened = false;
  bool any = false;
  bool gone = false;
  for (;;) {
    const ssize_t length = ::read(fd_, buffer.data(), buffer.size());
    if (length <= 0) break;
    for (ssize_t at = 0; at < length;) {
      inotify_event event{};
      std::memcpy(&event, buffer.data() + at, sizeof event);
      any = true;
      if ((event.mask & IN_OPEN) != 0) opened = true;
      if ((event.mask & IN_IGNORED) != 0) gone = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
    }
  }
  if (!any) return;
  ++eventsHandled_;
  if (gone) {
    // The node went away (camera unplugged): nobody can hold it any more.
    const bool was = wanted_;
    stop();
    if (was) onFree.notify();
    return;
  }
  lookSoon(opened);
}

void InotifyDeviceUsers::lookSoon(bool afterOpen) {
  openSeen_ = openSeen_ || afterOpen;
  if (spacing_) {
    lookDue_ = true;
    return;
  }
  const bool opened = std::exchange(openSeen_, false);
  lookDue_ = false;
  spacing_ = true;
  spacingTimer_ = main_.asyncAfter(lookInterval, [this] {
    spacing_ = false;
    if (lookDue_) lookSoon(false);
  });
  look(opened);
}

int InotifyDeviceUsers::countHolders() {
  ++looks_;
  return countOtherHolders(path_, ::getpid());
}

void InotifyDeviceUsers::look(bool afterOpen) {
  if (path_.empty()) return;
  holders_ = countHolders();
  if (holders_ > 0) {
    freeTimer_.cancel();
    if (!wanted_) {
      wanted_ = true;
      onWanted.notify();
    }
    return;
  }
  if (wanted_) {
    freeLater();
  } else if (afterOpen) {
    retry_.cancel();
    retry_ = main_.asyncAfter(kOpenRetry, [this] { look(false); });
  }
}

void InotifyDeviceUsers::freeLater() {
  freeTimer_.cancel();
  freeTimer_ = main_.asyncAfter(freeDelay_, [this] {
    if (!wanted_ || path_.empty()) return;
    holders_ = countHolders();
    if (holders_ > 0) return;
    wanted_ = false;
    onFree.notify();
  });
}

}  // namespace gestly::platform
