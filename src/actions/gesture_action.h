// What a gesture does when it fires: the one-line summary of an action and the runner that performs it.
//
// Program owns one ActionRunner for the life of the program; the shell calls run on the main thread.
// Every completion is posted to the main queue the runner was given, so it always runs there and always
// after run has returned. URL answers arrive on a platform thread and command results on the command's
// own worker thread; both only hop to the main queue. A runner destroyed while actions are still under way
// drops their completions (the commands themselves still finish and are reaped).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "actions/key_poster.h"
#include "actions/shell.h"
#include "actions/url_opener.h"
#include "dispatch/outlet.h"
#include "dispatch/queue.h"
#include "settings/settings.h"

namespace gestly::actions {

inline constexpr std::string_view kNoUrlSet = "no URL set";
inline constexpr std::string_view kNotValidUrl = "not a valid URL";
inline constexpr std::string_view kNothingCouldOpen = "nothing could open that URL";
inline constexpr std::string_view kNoCommandSet = "no command set";
inline constexpr std::string_view kNoKeySet = "no key set";
// Neither XTest nor a writable /dev/uinput is there to press the key.
inline constexpr std::string_view kNeedsAccess = "needs key access";

// Would running the action do nothing: no URL, no command (blank counts as none), or no key?
bool isEmpty(const settings::GestureAction& action);

// "open <url>", "run <command>" (as stored), or "press <keys>" in the words the window shows
// ("press Ctrl+Shift+K") / "press nothing".
std::string summary(const settings::GestureAction& action);

// `failure` is absent when the action was carried out (or handed to the desktop without complaint), else
// why not in a few words. `details` is what a failed command last wrote to standard error (see
// errorTail), empty for every other outcome.
using Completion = std::function<void(std::optional<std::string> failure, std::string details)>;

// What runs a gesture's action: ActionRunner here, a fake in the shell's tests.
class Runner {
 public:
  virtual ~Runner() = default;
  // Main thread. Performs the action and calls `completion` exactly once, later, on the main queue.
  virtual void run(const settings::GestureAction& action, Completion completion) = 0;
};

class ActionRunner final : public Runner {
 public:
  // Queue, opener and poster are borrowed. The queue must outlive the runner; the opener and poster must
  // outlive every run they were asked for. commandTimeLimit is the command's limit in seconds.
  ActionRunner(dispatch::Queue& mainQueue, UrlOpener& urls, KeyPoster& keys,
               double commandTimeLimit = kCommandTimeLimit);
  ~ActionRunner() override;
  ActionRunner(const ActionRunner&) = delete;
  ActionRunner& operator=(const ActionRunner&) = delete;

  // Main thread. Performs the action of `action.kind` and calls `completion` exactly once, later, on the
  // main queue. Only the key path works on the calling thread; URLs and commands finish in the background.
  void run(const settings::GestureAction& action, Completion completion) override;

 private:
  void runUrl(const std::string& url, Completion completion);
  void runCommand(const std::string& command, Completion completion);
  void runKey(const std::optional<settings::KeyStroke>& key, Completion completion);

  // URL answers and command workers in flight post through its senders: a runner that goes first drops
  // their late results instead of reaching a queue that may no longer exist.
  dispatch::Outlet outlet_;
  UrlOpener& urls_;
  KeyPoster& keys_;
  double commandTimeLimit_;
};

}  // namespace gestly::actions
