#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

namespace gestly::platform {

namespace {

constexpr std::string_view kRequest = "reopen\n";
constexpr std::string_view kReply = "ok\n";
constexpr auto kHandOverTime = std::chrono::seconds(5);

// The folder must be ours and closed to others: anyone else able to write there could take our place.
bool prepareFolder(const std::filesystem::path& folder) {
  ::mkdir(folder.c_str(), 0700);
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 0077) == 0;
}

bool socketAddress(const std::filesystem::path& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

bool peerIsUs(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == ::getuid();
}

// Waits for `fd` to become ready for `events`, up to `until`.
bool waitFor(int fd, short events, std::chrono::steady_clock::time_point until) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// Connects to the running instance and delivers the request; true once it has answered.
bool askRunningInstance(const std::filesystem::path& socketPath) {
  sockaddr_un address{};
  if (!socketAddress(socketPath, address)) return false;
  const auto until = std::chrono::steady_clock::now() + kHandOverTime;
  // The lock holder may still be starting up and not listening yet: try again until the deadline.
  while (std::chrono::steady_clock::now() < until) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      bool ok = peerIsUs(fd) && ::send(fd, kRequest.data(), kRequest.size(), MSG_NOSIGNAL) ==
                                    static_cast<ssize_t>(kRequest.size());
      char reply[8] = {};
      ok = ok && waitFor(fd, POLLIN, until) && ::recv(fd, reply, sizeof reply, 0) > 0 &&
           std::string_view(reply).substr(0, kReply.size()) == kReply;
      ::close(fd);
      return ok;
    }
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

SingleInstance::SingleInstance(std::filesystem::path folder) : folder_(std::move(folder)) {}

SingleInstance::~SingleInstance() {
  notifier_.reset();
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    ::unlink((folder_ / "gestly.socket").c_str());
  }
  if (lockFd_ >= 0) ::close(lockFd_);
}

std::filesystem::path SingleInstance::defaultFolder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    return std::filesystem::path(runtime) / "gestly";
  }
  return std::filesystem::path("/tmp") / ("gestly-" + std::to_string(::getuid()));
}

SingleInstance::Outcome SingleInstance::claim() {
  if (!prepareFolder(folder_)) return Outcome::failed;
  const std::filesystem::path socketPath = folder_ / "gestly.socket";
  lockFd_ = ::open((folder_ / "gestly.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd_ < 0) return Outcome::failed;
  if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(lockFd_);
    lockFd_ = -1;
    return askRunningInstance(socketPath) ? Outcome::handedOver : Outcome::unreachable;
  }

  // We hold the lock: any socket left there belongs to a process that is gone.
  ::unlink(socketPath.c_str());
  sockaddr_un address{};
  if (!socketAddress(socketPath, address)) return Outcome::failed;
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd_ < 0) return Outcome::failed;
  if (::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 8) != 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    return Outcome::failed;
  }
  notifier_ = std::make_unique<QSocketNotifier>(listenFd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { accept(); });
  return Outcome::primary;
}

void SingleInstance::accept() {
  for (;;) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    // The request is a few bytes sent right after connecting; wait briefly rather than keep state.
    char request[16] = {};
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    const bool asked = peerIsUs(fd) && waitFor(fd, POLLIN, until) &&
                       ::recv(fd, request, sizeof request - 1, 0) > 0 &&
                       std::string_view(request) == kRequest;
    if (asked) ::send(fd, kReply.data(), kReply.size(), MSG_NOSIGNAL);
    ::close(fd);
    if (asked && onReopen) onReopen();
  }
}

}  // namespace gestly::platform
