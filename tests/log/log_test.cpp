#include "log/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support.h"

namespace gestly::log {
namespace {

namespace fs = std::filesystem;
using gestly::testing::readFile;
using gestly::testing::runProgram;
using gestly::testing::ScopedEnv;
using gestly::testing::TempDir;

// Each run is a fresh process, as a fresh start of Gestly would be.
std::string runWriter(const std::vector<std::string>& args) {
  std::vector<std::string> argv{GESTLY_LOG_WRITER};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  EXPECT_EQ(runProgram(argv, &out), 0) << out;
  return out;
}

const std::regex kStamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");

std::time_t parseStamp(const std::string& text) {
  std::tm tm{};
  EXPECT_NE(strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm), nullptr) << text;
  return timegm(&tm);
}

class LogFile : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv homeEnv{"HOME", home.path().string()};
  ScopedEnv stateEnv{"XDG_STATE_HOME", (home / "state").string()};
  fs::path file = home / "state/Gestly/gestly.log";
};

TEST_F(LogFile, FirstLineCreatesFolderAndFileAndIsStampedInUtc) {
  const std::time_t before = std::time(nullptr);
  EXPECT_EQ(runWriter({"camera started"}), file.string());
  const std::time_t after = std::time(nullptr);

  const std::string text = readFile(file);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(text, m, std::regex(R"((\S+) camera started\n)"))) << text;
  ASSERT_TRUE(std::regex_match(m[1].str(), kStamp)) << m[1];
  const std::time_t stamp = parseStamp(m[1].str());
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
}

TEST_F(LogFile, LaterRunsAppend) {
  runWriter({"first run"});
  runWriter({"second run", "and more"});
  const std::string text = readFile(file);
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\S+ first run\n\S+ second run\n\S+ and more\n)"))) << text;
}

TEST_F(LogFile, MessagesAreWrittenExactlyAsGiven) {
  const std::string middleDot = "\xC2\xB7";
  const std::string palm = "\xE2\x9C\x8B";
  runWriter({"", "two\nlines", "fired " + palm + " " + middleDot + " openPalm", "  spaced  "});
  const std::string text = readFile(file);
  // Lines without a stamp of their own stay as the message had them; nothing is escaped or trimmed.
  const std::regex expected("(\\S+) \\n\\S+ two\\nlines\\n\\S+ fired " + palm + " " + middleDot +
                            " openPalm\\n\\S+   spaced  \\n");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
  EXPECT_EQ(text.find("\xEF\xBB\xBF"), std::string::npos) << "no byte-order mark";
}

TEST_F(LogFile, StampsNeverDecreaseDownTheFile) {
  std::vector<std::string> messages;
  for (int i = 0; i < 300; ++i) messages.push_back("line " + std::to_string(i));
  runWriter(messages);
  const std::string text = readFile(file);
  std::time_t last = 0;
  int count = 0;
  const std::regex line(R"((\S+) line (\d+)\n)");
  for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) {
    EXPECT_EQ(std::stoi((*it)[2]), count);
    const std::time_t stamp = parseStamp((*it)[1]);
    EXPECT_GE(stamp, last);
    last = stamp;
    ++count;
  }
  EXPECT_EQ(count, 300);
}

TEST_F(LogFile, WithoutXdgStateHomeTheFileIsUnderHome) {
  ScopedEnv unset{"XDG_STATE_HOME", std::nullopt};
  EXPECT_EQ(runWriter({"hello"}), (home / ".local/state/Gestly/gestly.log").string());
  EXPECT_TRUE(fs::exists(home / ".local/state/Gestly/gestly.log"));
  // A relative value is not a valid base folder and is ignored.
  ScopedEnv relative{"XDG_STATE_HOME", "relative/state"};
  EXPECT_EQ(runWriter({"hello"}), (home / ".local/state/Gestly/gestly.log").string());
}

TEST_F(LogFile, UnopenableFileDropsEveryLineSilentlyWithoutRetry) {
  // A plain file where the state folder should be: the log folder cannot be made.
  gestly::testing::writeFile(home / "state", "not a folder");
  // The blocker goes away during the run, but the log does not try again.
  runWriter({"lost", "@unblock", "also lost"});
  EXPECT_TRUE(fs::is_directory(home / "state"));
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(LogFile, DeletedFileIsNotRecreatedDuringTheRun) {
  runWriter({"before", "@delete", "after"});
  EXPECT_FALSE(fs::exists(file));
  runWriter({"next start"});
  EXPECT_TRUE(std::regex_match(readFile(file), std::regex(R"(\S+ next start\n)")));
}

TEST_F(LogFile, LongMessagesAreCutOnACharacterBoundaryWithAMarker) {
  // A line holds 4096 bytes: 20 for the stamp, a space, the message and a line feed.
  const std::size_t room = Log::kMaxLineBytes - 22;
  struct Case {
    std::string unit;  // repeated to make the message
    std::size_t times;
  };
  const Case cases[] = {
      {"a", room},                     // fits exactly
      {"a", room + 1},                 // one byte over
      {"a", 1 << 20},                  // a 1 MB URL
      {"\xC3\xA9", 1 << 12},           // two-byte characters
      {"\xE2\x82\xAC", 1 << 12},       // three-byte characters
      {"x\xF0\x9F\x91\x8B", 1 << 12},  // four-byte characters, each after a one-byte one
  };
  std::vector<std::string> args;
  for (const Case& c : cases) args.push_back("@repeat:" + std::to_string(c.times) + ":" + c.unit);
  args.emplace_back("after");
  runWriter(args);

  const std::string text = readFile(file);
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    lines.push_back(text.substr(start, end - start + 1));
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), std::size(cases) + 1);
  EXPECT_TRUE(std::regex_match(lines.back(), std::regex(R"(\S+ after\n)")));
  const std::regex marker("\xE2\x80\xA6 \\[truncated (\\d+) bytes\\]\n$");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::string& line = lines[i];
    std::string message;
    for (std::size_t n = 0; n < c.times; ++n) message += c.unit;
    EXPECT_LE(line.size(), Log::kMaxLineBytes) << i;
    const std::string body = line.substr(21);
    std::smatch m;
    if (message.size() <= room) {
      EXPECT_EQ(body, message + "\n") << i;
      continue;
    }
    ASSERT_TRUE(std::regex_search(body, m, marker)) << i << ": " << body.substr(body.size() - 40);
    const std::string kept = body.substr(0, static_cast<std::size_t>(m.position(0)));
    EXPECT_EQ(message.compare(0, kept.size(), kept), 0) << i << ": the start of the message is kept";
    EXPECT_EQ(std::stoul(m[1]), message.size() - kept.size()) << i;
    // The kept part ends on a whole character: the next byte of the message starts one.
    EXPECT_NE(static_cast<unsigned char>(message[kept.size()]) & 0xC0U, 0x80U) << i;
    EXPECT_GT(kept.size() + 8, room - 40) << i << ": the line is not cut much shorter than it must";
  }
}

}  // namespace
}  // namespace gestly::log
