#include "platform/control/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "paths/paths.h"

namespace gestly::platform {

namespace {

constexpr std::string_view kRequest = "reopen";
constexpr std::string_view kActivationField = "activation-token=";
constexpr std::string_view kStartupIdField = "startup-id=";
constexpr std::size_t kMaxToken = 255;
// A request longer than this is not one.
constexpr std::size_t kMaxRequest = 1024;
constexpr std::string_view kReply = "ok\n";
constexpr auto kHandOverTime = std::chrono::seconds(5);
// How long a connection may take to send its request; one that says nothing by then is dropped.
constexpr auto kRequestTime = std::chrono::milliseconds(500);
// Connections read at once; more are turned away until some finish.
constexpr int kMaxPeers = 64;

// The folder must be ours and closed to others: anyone else able to write there could take our place.
// False with `problem` empty when it could not be looked at; with `problem` set when it is not safe.
bool prepareFolder(const std::filesystem::path& folder, std::string& problem) {
  ::mkdir(folder.c_str(), 0700);
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode)) {
    problem = folder.string() + " is not a folder";
  } else if (info.st_uid != ::getuid()) {
    problem = folder.string() + " belongs to another user";
  } else if ((info.st_mode & 0077) != 0) {
    problem = folder.string() + " is open to other users";
  }
  return problem.empty();
}

// One connection being read, on the main thread, until it has sent its request or run out of time.
class Peer final : public QObject {
 public:
  Peer(int fd, QObject* parent, std::function<void(const HandOver&)> reopen)
      : QObject(parent), fd_(fd), notifier_(fd, QSocketNotifier::Read), reopen_(std::move(reopen)) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, this, [this] { read(); });
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { finish(std::nullopt); });
    timer_.start(kRequestTime);
  }
  ~Peer() override { ::close(fd_); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

 private:
  void read() {
    char buffer[256];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) return finish(std::nullopt);
    request_.append(buffer, static_cast<std::size_t>(n));
    const std::size_t end = request_.find('\n');
    if (end != std::string::npos)
      return finish(parseHandOverRequest(std::string_view(request_).substr(0, end + 1)));
    // Anything that is not on its way to being a request ends the conversation.
    const std::size_t start = std::min(request_.size(), kRequest.size());
    if (request_.size() > kMaxRequest || request_.compare(0, start, kRequest, 0, start) != 0) {
      finish(std::nullopt);
    }
  }

  void finish(const std::optional<HandOver>& asked) {
    notifier_.setEnabled(false);
    timer_.stop();
    if (asked) ::send(fd_, kReply.data(), kReply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    deleteLater();
    if (asked && reopen_) reopen_(*asked);
  }

  int fd_;
  QSocketNotifier notifier_;
  QTimer timer_;
  std::string request_;
  std::function<void(const HandOver&)> reopen_;
};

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
bool askRunningInstance(const std::filesystem::path& socketPath, const std::string& request) {
  sockaddr_un address{};
  if (!socketAddress(socketPath, address)) return false;
  const auto until = std::chrono::steady_clock::now() + kHandOverTime;
  // The lock holder may still be starting up and not listening yet: try again until the deadline.
  while (std::chrono::steady_clock::now() < until) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      bool ok = peerIsUs(fd) && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                                    static_cast<ssize_t>(request.size());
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

bool goodToken(std::string_view token) {
  if (token.empty() || token.size() > kMaxToken) return false;
  return std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read before any thread starts
  return value != nullptr ? value : "";
}

}  // namespace

HandOver HandOver::fromEnvironment() {
  return {environment("XDG_ACTIVATION_TOKEN"), environment("DESKTOP_STARTUP_ID")};
}

std::string handOverRequest(const HandOver& handOver) {
  std::string request(kRequest);
  if (goodToken(handOver.activationToken))
    request.append(" ").append(kActivationField).append(handOver.activationToken);
  if (goodToken(handOver.startupId)) request.append(" ").append(kStartupIdField).append(handOver.startupId);
  return request + "\n";
}

std::optional<HandOver> parseHandOverRequest(std::string_view line) {
  if (line.size() > kMaxRequest || !line.starts_with(kRequest) || !line.ends_with('\n')) return std::nullopt;
  line.remove_prefix(kRequest.size());
  line.remove_suffix(1);
  HandOver handOver;
  if (line.empty()) return handOver;
  if (line.front() != ' ') return std::nullopt;  // "reopened" is not the request
  while (!line.empty()) {
    line.remove_prefix(1);  // the blank before each field
    const std::string_view field = line.substr(0, line.find(' '));
    line.remove_prefix(field.size());
    std::string_view value;
    std::string* into = nullptr;
    if (field.starts_with(kActivationField)) {
      value = field.substr(kActivationField.size());
      into = &handOver.activationToken;
    } else if (field.starts_with(kStartupIdField)) {
      value = field.substr(kStartupIdField.size());
      into = &handOver.startupId;
    }
    if (into != nullptr && goodToken(value)) *into = value;
  }
  return handOver;
}

SingleInstance::SingleInstance(std::filesystem::path folder) : folder_(std::move(folder)) {}

SingleInstance::~SingleInstance() {
  close();
}

void SingleInstance::close() {
  notifier_.reset();
  peers_.reset();
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    ::unlink((folder_ / "gestly.socket").c_str());
  }
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
}

std::filesystem::path SingleInstance::defaultFolder() {
  return paths::runtimeFolder();
}

SingleInstance::Outcome SingleInstance::claim() {
  if (!prepareFolder(folder_, problem_)) return problem_.empty() ? Outcome::failed : Outcome::unsafe;
  const std::filesystem::path socketPath = folder_ / "gestly.socket";
  lockFd_ = ::open((folder_ / "gestly.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd_ < 0) return Outcome::failed;
  if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(lockFd_);
    lockFd_ = -1;
    return askRunningInstance(socketPath, handOverRequest(HandOver::fromEnvironment()))
               ? Outcome::handedOver
               : Outcome::unreachable;
  }

  // We hold the lock: any socket left there belongs to a process that is gone.
  ::unlink(socketPath.c_str());
  sockaddr_un address{};
  if (!socketAddress(socketPath, address)) return Outcome::failed;
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd_ < 0) return Outcome::failed;
  if (::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, kMaxPeers) != 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    return Outcome::failed;
  }
  peers_ = std::make_unique<QObject>();
  notifier_ = std::make_unique<QSocketNotifier>(listenFd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { accept(); });
  return Outcome::primary;
}

void SingleInstance::accept() {
  for (;;) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    if (!peerIsUs(fd) || peers_->children().size() >= kMaxPeers) {
      ::close(fd);
      continue;
    }
    new Peer(fd, peers_.get(), [this](const HandOver& handOver) { onReopen.notify(handOver); });
  }
}

}  // namespace gestly::platform
