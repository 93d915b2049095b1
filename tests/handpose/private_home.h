// Gives a test binary its own home and XDG folders, so neither it nor the programs it starts (GStreamer
// keeps a plugin cache under the home folder) touch the user's files. Include in one file per binary.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support.h"

namespace gestly::testing {

class PrivateHome : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<TempDir>();
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
      env_.push_back(std::make_unique<ScopedEnv>(name, home_->path().string()));
    }
  }
  void TearDown() override {
    env_.clear();
    home_.reset();
  }

 private:
  std::unique_ptr<TempDir> home_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

inline ::testing::Environment* const kPrivateHome = ::testing::AddGlobalTestEnvironment(new PrivateHome);

}  // namespace gestly::testing
