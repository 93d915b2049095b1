// The main() of every test binary registered by gestly_add_test. Before any test runs, HOME and the XDG
// folders point at owner-only folders of a fresh temporary folder (makePrivateHomeFolders), so neither the
// tests nor anything they start (the log, GStreamer's plugin cache, GIO, Qt) touches the real user's files.
// The folder is removed when the tests are done. The variables are left pointing at it: the log may still
// write a queued line after the last test, and it must go into the removed folder, never the user's.
#include <gtest/gtest.h>

#include <cstdlib>

#include "desktop_session.h"
#include "support.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const gestly::testing::TempDir home;
  for (const auto& [name, folder] : gestly::testing::makePrivateHomeFolders(home.path())) {
    setenv(name.c_str(), folder.c_str(), 1);
  }
  return RUN_ALL_TESTS();
}
