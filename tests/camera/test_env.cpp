#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "log/log.h"
#include "support.h"

namespace gestly::camera::testing {
namespace {

// Set up before any test runs, so the log and the defaults file land in a private folder.
class PrivateHome : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<gestly::testing::TempDir>();
    home_ = std::make_unique<gestly::testing::ScopedEnv>("HOME", dir_->path().string());
    config_ = std::make_unique<gestly::testing::ScopedEnv>("XDG_CONFIG_HOME", (*dir_ / "config").string());
    state_ = std::make_unique<gestly::testing::ScopedEnv>("XDG_STATE_HOME", (*dir_ / "state").string());
  }
  void TearDown() override {
    // The log reads HOME and XDG_STATE_HOME on its own thread at its first line, which may still be
    // queued when the last test ends: let it finish before the variables change under it.
    log::Log::flush();
    state_.reset();
    config_.reset();
    home_.reset();
    dir_.reset();
  }

 private:
  std::unique_ptr<gestly::testing::TempDir> dir_;
  std::unique_ptr<gestly::testing::ScopedEnv> home_, config_, state_;
};

[[maybe_unused]] const auto* environment = ::testing::AddGlobalTestEnvironment(new PrivateHome);

}  // namespace

std::vector<std::string> logMessages() {
  log::Log::flush();
  std::vector<std::string> messages;
  std::istringstream text(gestly::testing::readFile(log::Log::path()));
  for (std::string line; std::getline(text, line);) {
    const auto space = line.find(' ');
    messages.push_back(space == std::string::npos ? line : line.substr(space + 1));
  }
  return messages;
}

int logCount(const std::string& message) {
  const auto messages = logMessages();
  return static_cast<int>(std::ranges::count(messages, message));
}

}  // namespace gestly::camera::testing
