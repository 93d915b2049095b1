/*
 * Starts eight threads that write numbered lines to one log, flushes it, then reads the file back
 * and checks each line against a pattern and a per-thread counter. The state folder must be set
 * before the log is first used, because the log picks its file once per process.
 */
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "log/log.h"
#include "support.h"

namespace gestly::log {
namespace {

// Many threads write at once; every line must arrive whole, and each thread's lines in its own order.
TEST(Log, LinesFromManyThreadsArriveWholeAndInEachThreadsOrder) {
  const gestly::testing::TempDir state;
  const gestly::testing::ScopedEnv env{"XDG_STATE_HOME", state.path().string()};
  ASSERT_EQ(Log::path(), state / "Gestly/gestly.log") << "the log was used before this test set its folder";

  constexpr int kThreads = 8;
  constexpr int kLines = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i)
        Log::write("thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  }
  for (auto& thread : threads) thread.join();
  // Flushing after the joins means all 8 * 250 = 2000 lines have been handed over before the wait
  // begins.
  Log::flush();

  const std::string text = gestly::testing::readFile(Log::path());
  std::map<int, int> next;
  int total = 0;
  std::size_t start = 0;
  const std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ thread (\d+) line (\d+))");
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "unterminated last line";
    std::smatch m;
    const std::string one = text.substr(start, end - start);
    ASSERT_TRUE(std::regex_match(one, m, line)) << one;
    EXPECT_EQ(std::stoi(m[2]), next[std::stoi(m[1])]++);
    ++total;
    start = end + 1;
  }
  EXPECT_EQ(total, kThreads * kLines);
}

}  // namespace
}  // namespace gestly::log
