#include "actions/gesture_action.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "dispatch/manual_queue.h"
#include "log_capture.h"
#include "support.h"

namespace gestly::actions {
namespace {

using settings::ActionKind;
using settings::GestureAction;
using settings::KeyStroke;

// Answers each open on a thread of its own, as a desktop service would.
class FakeUrlOpener final : public UrlOpener {
 public:
  explicit FakeUrlOpener(bool answer) : answer_(answer) {}
  ~FakeUrlOpener() override {
    // A thread may still be inside its callback here, and destroying a joinable std::thread would
    // end the program.
    for (auto& t : threads_) t.join();
  }
  void open(const std::string& url, std::function<void(bool)> done) override {
    std::lock_guard lock(mutex_);
    opened_.push_back(url);
    // The thread gets its own copies of the callback and the answer, so it touches no member and
    // needs no lock.
    threads_.emplace_back([done = std::move(done), answer = answer_] { done(answer); });
  }
  std::vector<std::string> opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  bool answer_;
  std::mutex mutex_;
  std::vector<std::string> opened_;
  std::vector<std::thread> threads_;
};

// Holds no lock: the counters and the list are for calls made on the test's own thread.
class FakeKeyPoster final : public KeyPoster {
 public:
  bool available() override {
    ++availableCalls;
    return access_.x11 || access_.uinput;
  }
  KeyAccess access() override {
    ++accessCalls;
    return access_;
  }
  void post(const KeyStroke& stroke) override { posted.push_back(stroke); }

  KeyAccess access_;
  int availableCalls = 0, accessCalls = 0;
  std::vector<KeyStroke> posted;
};

GestureAction urlAction(std::string url) {
  return {ActionKind::url, std::move(url), "", std::nullopt};
}
GestureAction commandAction(std::string command) {
  return {ActionKind::command, "", std::move(command), std::nullopt};
}
GestureAction keyAction(std::optional<KeyStroke> key) {
  return {ActionKind::key, "", "", std::move(key)};
}

// An empty result means success but is also the starting value, so check calls first to know that
// the completion ran at all.
struct Outcome {
  int calls = 0;
  std::optional<std::string> result;
  std::string details;
};

class ActionRunnerTest : public ::testing::Test {
 protected:
  // Runs the action and returns its outcome once the main queue has delivered it.
  Outcome runToEnd(ActionRunner& target, const GestureAction& action) {
    Outcome outcome;
    target.run(action, [&](std::optional<std::string> result, std::string details) {
      ++outcome.calls;
      outcome.result = std::move(result);
      outcome.details = std::move(details);
    });
    // Even a failure that is known at once, such as an empty URL, has to wait for the queue.
    EXPECT_EQ(outcome.calls, 0) << "completion ran inside run";
    EXPECT_TRUE(testing::waitUntil([&] {
      main.runPending();
      return outcome.calls > 0;
    }));
    // One more drain after the first completion, so that a second one already queued would show up
    // as calls == 2.
    main.runPending();
    EXPECT_EQ(outcome.calls, 1);
    return outcome;
  }

  // The order of these members matters. They are destroyed from the last to the first: the runner
  // goes, then the opener joins its threads while the queue they may post to still exists.
  dispatch::ManualClock clock;
  dispatch::ManualQueue main{clock};
  FakeUrlOpener urls{true};
  FakeKeyPoster keys;
  // Generous: a login shell can take seconds to start on a loaded machine.
  ActionRunner runner{main, urls, keys, 60.0};
};

TEST(Summary, ShowsStoredTextsUntrimmed) {
  EXPECT_EQ(summary(urlAction(" \n ")), "open  \n ");
  EXPECT_EQ(summary(urlAction("")), "open ");
  EXPECT_EQ(summary(commandAction("say hi ")), "run say hi ");
  EXPECT_EQ(summary(keyAction(std::nullopt)), "press nothing");
  EXPECT_EQ(summary(keyAction(KeyStroke{40, 0x120000, "⇧⌘K"})),
            "press Shift+Super+K");  // as the window shows it
  EXPECT_EQ(summary(keyAction(KeyStroke{96, 0, "?"})), "press F5");
  auto mixed = keyAction(std::nullopt);
  mixed.url = "https://ignored";
  EXPECT_EQ(summary(mixed), "press nothing");
}

TEST_F(ActionRunnerTest, EveryFailureMessageComesOnTheMainQueueAfterRunReturns) {
  struct Case {
    GestureAction action;
    std::optional<std::string> message;
  };
  // The blank cases include a no-break space, so trimming covers more than ASCII. Status 127 is
  // the shell's own answer for a command it can't find, and $$ is the shell's process id, so that
  // shell kills itself and ends by a signal instead of an exit status.
  const Case cases[] = {
      {urlAction(" \n\t \u00A0"), "no URL set"},
      {urlAction("dictate"), "not a valid URL"},
      {urlAction("https://exa mple.com"), "not a valid URL"},
      {urlAction(":nothing"), "not a valid URL"},
      {commandAction("\n\n"), "no command set"},
      {commandAction(""), "no command set"},
      {keyAction(std::nullopt), "no key set"},
      {commandAction("exit 3"), "command failed (exit 3)"},
      {commandAction("no-such-command-anywhere"), "command failed (exit 127)"},
      {commandAction("kill -KILL $$"), "command was killed by signal KILL"},
      {commandAction("  true  "), std::nullopt},
      {urlAction("  dictate://start \n"), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto outcome = runToEnd(runner, c.action);
    EXPECT_EQ(outcome.result, c.message) << summary(c.action);
  }
  // Only the valid URL reached the opener, without its blanks; the kind alone decides the path.
  EXPECT_EQ(urls.opened(), std::vector<std::string>{"dictate://start"});
  // Still 0 although one case is a key action: its missing key is reported without calling
  // available().
  EXPECT_EQ(keys.availableCalls, 0);
}

TEST_F(ActionRunnerTest, UrlNobodyOpensReportsNothingCouldOpen) {
  // Declared before the runner that uses it, so the runner is destroyed first and the join comes
  // after.
  FakeUrlOpener refusing(false);
  ActionRunner refused(main, refusing, keys);
  EXPECT_EQ(runToEnd(refused, urlAction("x-unknown-scheme:thing")).result, "nothing could open that URL");
}

TEST_F(ActionRunnerTest, KeyWithAccessIsPostedOnTheCallingThreadAndSucceeds) {
  // One of the two kinds of access is enough.
  keys.access_ = {false, true};
  const KeyStroke stroke{36, 0x10000, "Return"};
  testing::LogLines log;
  Outcome outcome;
  // Calls run directly instead of runToEnd, because the checks below look at the moment between
  // run returning and the queue being drained.
  runner.run(keyAction(stroke), [&](auto result, auto) {
    ++outcome.calls;
    outcome.result = result;
  });
  ASSERT_EQ(keys.posted.size(), 1u);  // already posted when run returns
  EXPECT_EQ(keys.posted[0], stroke);
  EXPECT_EQ(outcome.calls, 0);
  main.runPending();
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_EQ(outcome.result, std::nullopt);
  EXPECT_TRUE(log.added().empty());
}

TEST_F(ActionRunnerTest, KeyWithoutAccessLogsOneBlockedLineAndNeedsAccess) {
  testing::LogLines log;
  // The fixture's poster keeps its default access_, which has to mean no access for this test to
  // hold.
  EXPECT_EQ(runToEnd(runner, keyAction(KeyStroke{36, 0, "Return"})).result, "needs key access");
  EXPECT_TRUE(keys.posted.empty());
  EXPECT_EQ(log.added(), std::vector<std::string>{"key blocked: accessibility=false postEvent=false"});
}

// Keeps each answer until the test gives it.
class DeferredUrlOpener final : public UrlOpener {
 public:
  void open(const std::string&, std::function<void(bool)> done) override {
    pending.push_back(std::move(done));
  }
  std::vector<std::function<void(bool)>> pending;
};

TEST_F(ActionRunnerTest, CompletionsOfADestroyedRunnerAreDropped) {
  testing::TempDir dir;
  DeferredUrlOpener deferred;
  int calls = 0;
  {
    // The inner scope ends while the shell is still sleeping and the URL is unanswered, so both
    // completions come due after the runner is gone.
    ActionRunner shortLived(main, deferred, keys);
    shortLived.run(commandAction("sleep 0.2; touch '" + (dir / "ran").string() + "'"),
                   [&](auto, auto) { ++calls; });
    shortLived.run(urlAction("dictate://start"), [&](auto, auto) { ++calls; });
  }
  std::thread late([&] { deferred.pending.at(0)(true); });
  late.join();
  // The command still runs to its end and is reaped, but nobody is called back.
  EXPECT_TRUE(testing::waitUntil([&] {
    // With WNOHANG, waitpid returns 0 while a child is still running and -1 with ECHILD once there
    // is none. The file is tested first, so the children are not asked about before the command
    // has reached its touch.
    return std::filesystem::exists(dir / "ran") && ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
  }));
  // Without this drain a completion wrongly left in the queue would go unnoticed and the zero
  // would prove nothing.
  main.runPending();
  EXPECT_EQ(calls, 0);
}

int openDescriptors() {
  int count = 0;
  // The iterator's own descriptor is counted too, but in both the before and the after count, so
  // it cancels out.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST_F(ActionRunnerTest, HundredCommandsAtOnceAllFinishRightAndLeaveNothingBehind) {
  log::Log::write("many commands");  // the log opens its file on first use: not a leak
  log::Log::flush();
  const int descriptorsBefore = openDescriptors();
  constexpr int kCount = 100;
  // Sized once and never grown, since the callbacks write to its elements by reference. They run
  // inside runPending on this thread, so no lock is needed.
  std::vector<Outcome> outcomes(kCount);
  for (int i = 0; i < kCount; ++i) {
    // Some succeed, some fail with their own status after writing to standard error.
    const int status = i % 5;
    runner.run(
        commandAction("echo out; echo err" + std::to_string(i) + " >&2; exit " + std::to_string(status)),
        [&, i](std::optional<std::string> result, std::string details) {
          ++outcomes[static_cast<std::size_t>(i)].calls;
          outcomes[static_cast<std::size_t>(i)].result = std::move(result);
          outcomes[static_cast<std::size_t>(i)].details = std::move(details);
        });
  }
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        main.runPending();
        return std::all_of(outcomes.begin(), outcomes.end(), [](const Outcome& o) { return o.calls > 0; });
      },
      std::chrono::seconds(60)));
  main.runPending();
  // For i = 7 the status is 2, so the result is "command failed (exit 2)" and the details are
  // "err7", without echo's newline. For i = 5 the status is 0 and the details are empty, although
  // err5 was written.
  for (int i = 0; i < kCount; ++i) {
    const auto& o = outcomes[static_cast<std::size_t>(i)];
    EXPECT_EQ(o.calls, 1);
    const int status = i % 5;
    EXPECT_EQ(o.result, status == 0 ? std::nullopt
                                    : std::optional<std::string>("command failed (exit " +
                                                                 std::to_string(status) + ")"));
    // Each failure carries its own command's standard error, never a neighbour's.
    EXPECT_EQ(o.details, status == 0 ? "" : "err" + std::to_string(i)) << i;
  }
  // Cleared so that the ECHILD below can only come from this waitpid.
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD) << "a child process is left";
  // A standard-error pipe that another command's spawn still held for a moment when its shell exited is
  // closed by its reader thread as soon as that spawn has started its program.
  EXPECT_TRUE(testing::waitUntil([&] { return openDescriptors() == descriptorsBefore; }))
      << openDescriptors() << " open, " << descriptorsBefore << " before";
}

}  // namespace
}  // namespace gestly::actions
