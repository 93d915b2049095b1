// Helpers shared by the test suites: temporary folders, environment overrides, condition waits, and a
// private X server. Test-only; nothing here is linked into the program.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace gestly::testing {

// A fresh folder under the system's temporary folder, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Sets (or, with nullopt, unsets) an environment variable for the scope, restoring it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Polls `condition` every few milliseconds until it holds or `timeout` passes; returns its last value.
// Tests wait on conditions with a deadline rather than sleeping a fixed time.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& text);

// A private Xvfb server for one test binary. Sets DISPLAY for the process while alive.
class XServer {
 public:
  explicit XServer(std::string screen = "1280x800x24");
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  [[nodiscard]] bool ok() const { return pid_ > 0; }
  [[nodiscard]] const std::string& display() const { return display_; }

 private:
  int pid_ = -1;
  std::string display_;
  std::optional<std::string> oldDisplay_;
};

// Runs a program (no shell) and waits for it; returns its exit status or -1. Output goes to `output`.
int runProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

}  // namespace gestly::testing
