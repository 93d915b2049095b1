#include "settings/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <utility>

namespace gestly::settings {
namespace {

std::string reason(const char* what, const std::filesystem::path& path, int error) {
  return std::string(what) + " " + path.string() + ": " + std::generic_category().message(error);
}

// Closes on scope exit; errors of the final close are checked by the writer itself.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  [[nodiscard]] int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace

FileContent readWholeFile(const std::filesystem::path& file, std::size_t limit) {
  // Non-blocking, so that opening a FIFO does not wait for a writer; what it is decides the rest.
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return {};
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || S_ISDIR(info.st_mode)) return {};
  if (!S_ISREG(info.st_mode)) return {std::nullopt, "not a regular file"};
  const auto tooLarge = [&] {
    return FileContent{std::nullopt, "larger than " + std::to_string(limit / 1024) + " kB"};
  };
  if (static_cast<std::uintmax_t>(info.st_size) > limit) return tooLarge();
  std::string content;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) return {std::move(content), std::nullopt};
    if (n < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    // A file still growing while it is read is held to the same limit.
    if (content.size() + static_cast<std::size_t>(n) > limit) return tooLarge();
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> writeFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                                               std::filesystem::perms mode) {
  const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
  // One fixed name: a save cut short by a crash leaves at most this one file, replaced by the next save.
  std::string name = ".";  // built in steps: g++ 12 -O2 warns falsely (-Wrestrict) on "." + string + ".tmp"
  name += file.filename().string();
  name += ".tmp";
  const std::filesystem::path temporary = folder / name;
  ::unlink(temporary.c_str());
  // O_EXCL with O_NOFOLLOW: never write through whatever else might sit at that name.
  Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
               static_cast<mode_t>(mode)));
  if (fd.get() < 0) return reason("cannot create", temporary, errno);

  auto fail = [&](const char* what) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return reason(what, temporary, error);
  };
  for (std::size_t written = 0; written < bytes.size();) {
    const ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write");
    }
    written += static_cast<std::size_t>(n);
  }
  // The data must be on disk before the rename makes it the settings file, or a power cut could leave an
  // empty file under the old name.
  if (::fsync(fd.get()) != 0) return fail("cannot flush");
  if (::close(fd.release()) != 0) return fail("cannot write");
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return reason("cannot replace", file, error);
  }
  // Make the rename itself durable. The new file is already in place, so a failure here is not reported.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return std::nullopt;
}

}  // namespace gestly::settings
