/*
 * Opens URLs through GIO with real handler scripts and checks both the reported outcome and the
 * URL that the script received. A global environment installs the scripts, their desktop entries
 * and the default associations before the first test runs. The tests then cover the opener by
 * itself, the query that asks whether a URL can be opened, and the action runner that brings the
 * opener's answer to the main queue. Since a handler is a separate process, its file is waited for
 * apart from the answer.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "actions/gesture_action.h"
#include "dispatch/manual_queue.h"
#include "platform/desktop/gio_url_opener.h"
#include "settings/settings.h"
#include "support.h"

namespace gestly::platform {
namespace {

// Handlers for two schemes ("gestlytest" and the dictation URL's) in the binary's private XDG folders, made
// before GIO first reads the application folders. Each handler writes the URL it was given to a file.
class HandlerEnvironment : public ::testing::Environment {
 public:
  // The file a scheme's handler leaves behind, for example gestlytest.opened in the home folder.
  static std::filesystem::path opened(const std::string& scheme) {
    return std::filesystem::path(std::getenv("HOME")) / (scheme + ".opened");
  }

  void SetUp() override {
    const std::filesystem::path home = std::getenv("HOME"), data = std::getenv("XDG_DATA_HOME"),
                                config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::create_directories(data / "applications");
    std::filesystem::create_directories(config);
    std::string defaults = "[Default Applications]\n";
    for (const std::string scheme : {"gestlytest", "dictate"}) {
      const auto script = home / (scheme + "-handler.sh");
      // The script writes to a .part file and then renames it, so a test that sees the final name
      // finds the whole URL in it and never a half-written one.
      testing::writeFile(script, "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened(scheme).string() +
                                     ".part'\nmv '" + opened(scheme).string() + ".part' '" +
                                     opened(scheme).string() + "'\n");
      std::filesystem::permissions(script, std::filesystem::perms::owner_all);
      // GIO puts the URL in place of %u, and the MimeType line is what ties the entry to its
      // scheme.
      testing::writeFile(data / "applications" / ("gestly-" + scheme + ".desktop"),
                         "[Desktop Entry]\nType=Application\nName=Gestly " + scheme +
                             " handler\nExec=" + script.string() + " %u\nMimeType=x-scheme-handler/" +
                             scheme + ";\nNoDisplay=true\n");
      defaults += "x-scheme-handler/" + scheme + "=gestly-" + scheme + ".desktop\n";
    }
    testing::writeFile(config / "mimeapps.list", defaults);
  }
};
// Registered while the program's statics are initialised, so it is in place before the tests are
// started; GoogleTest takes ownership of the object.
const auto* const kHandlers = ::testing::AddGlobalTestEnvironment(new HandlerEnvironment);

bool noChildLeft() {
  return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

TEST(GioUrlOpener, LaunchesTheRegisteredHandlerWithTheUrl) {
  GioUrlOpener opener;
  // Atomic, so that the callback may run on another thread while this one polls. It stores the
  // outcome before it raises the count, so whoever sees the count above zero also reads the final
  // outcome.
  std::atomic<int> answers{0};
  std::atomic<bool> opened{false};
  opener.open("gestlytest://say?word=hello%20there", [&](bool ok) {
    opened = ok;
    ++answers;
  });
  ASSERT_TRUE(testing::waitUntil([&] { return answers.load() > 0; }));
  EXPECT_TRUE(opened.load());
  const auto file = HandlerEnvironment::opened("gestlytest");
  // A successful launch does not mean that the script has finished, hence a second wait.
  ASSERT_TRUE(testing::waitUntil([&] { return std::filesystem::exists(file); }));
  EXPECT_EQ(testing::readFile(file), "gestlytest://say?word=hello%20there");
  EXPECT_TRUE(testing::waitUntil(noChildLeft)) << "the handler was left as a zombie";
  EXPECT_EQ(answers.load(), 1);
}

TEST(GioUrlOpener, SchemeWithoutHandlerIsRefused) {
  GioUrlOpener opener;
  std::atomic<int> answers{0};
  // Starts as true, so the check below passes only if the callback really reported a failure.
  std::atomic<bool> opened{true};
  opener.open("gestly-nobody-handles-this:thing", [&](bool ok) {
    opened = ok;
    ++answers;
  });
  ASSERT_TRUE(testing::waitUntil([&] { return answers.load() > 0; }));
  EXPECT_FALSE(opened.load());
}

TEST(GioUrlHandlerQuery, AnswersWhetherAnyApplicationOpensTheUrl) {
  GioUrlHandlerQuery query;
  EXPECT_TRUE(query.canOpen(settings::dictationURL));
  // A scheme and a colon are enough; the slashes are not needed.
  EXPECT_TRUE(query.canOpen("gestlytest:x"));
  EXPECT_FALSE(query.canOpen("gestly-nobody-handles-this://start"));
  EXPECT_FALSE(query.canOpen("no scheme at all"));
}

TEST(GioUrlOpener, RunnerReportsBothOutcomesOnTheMainQueue) {
  dispatch::ManualClock clock;
  dispatch::ManualQueue main(clock);
  GioUrlOpener urls;
  // Running a URL action needs no key access, so this only fills the runner's third parameter.
  struct NoKeys final : actions::KeyPoster {
    bool available() override { return false; }
    actions::KeyAccess access() override { return {}; }
    void post(const settings::KeyStroke&) override {}
  } keys;
  actions::ActionRunner runner(main, urls, keys);
  // The second value is the expected error, with nullopt for success. The blanks around the first
  // URL must be trimmed, as the handler's file shows at the end.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {" \n dictate://start \t", std::nullopt},
      {"gestly-nobody-handles-this:thing", "nothing could open that URL"},
  };
  for (const auto& [url, expected] : cases) {
    int calls = 0;
    // A value that no case expects, so a callback that never set it cannot pass for success, which
    // is nullopt.
    std::optional<std::string> result = "not called";
    runner.run({settings::ActionKind::url, url, "", std::nullopt}, [&](auto r, auto) {
      ++calls;
      result = r;
    });
    // The outcome must not be reported from inside run(); it waits on the main queue, which moves
    // only when runPending() is called in the loop below.
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(testing::waitUntil([&] {
      main.runPending();
      return calls > 0;
    }));
    EXPECT_EQ(result, expected) << url;
  }
  const auto file = HandlerEnvironment::opened("dictate");
  ASSERT_TRUE(testing::waitUntil([&] { return std::filesystem::exists(file); }));
  EXPECT_EQ(testing::readFile(file), "dictate://start");
}

}  // namespace
}  // namespace gestly::platform
