#include "actions/gesture_action.h"

#include <pthread.h>

#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "actions/key_codes.h"
#include "actions/text.h"
#include "log/log.h"

namespace gestly::actions {

// Where results leave for the main queue. Shared with the URL answers and command workers in flight, so
// a runner that goes away first only closes the outlet; late results are then dropped instead of reaching
// a queue that may no longer exist.
class ActionRunner::Outlet {
 public:
  explicit Outlet(dispatch::Queue& queue) : queue_(&queue) {}

  void finish(Completion completion, std::optional<std::string> result, std::string details = {}) {
    std::lock_guard lock(mutex_);
    if (queue_ == nullptr) return;
    queue_->async(
        [completion = std::move(completion), result = std::move(result),
         details = std::move(details)]() mutable { completion(std::move(result), std::move(details)); });
  }

  void close() {
    std::lock_guard lock(mutex_);
    queue_ = nullptr;
  }

 private:
  std::mutex mutex_;
  dispatch::Queue* queue_;
};

bool isEmpty(const settings::GestureAction& action) {
  switch (action.kind) {
    case settings::ActionKind::url:
      return trimmed(action.url).empty();
    case settings::ActionKind::command:
      return trimmed(action.command).empty();
    case settings::ActionKind::key:
      return !action.key.has_value();
  }
  return true;
}

std::string summary(const settings::GestureAction& action) {
  switch (action.kind) {
    case settings::ActionKind::url:
      return "open " + action.url;
    case settings::ActionKind::command:
      return "run " + action.command;
    case settings::ActionKind::key:
      return "press " + (action.key ? strokeText(*action.key) : std::string("nothing"));
  }
  return {};
}

ActionRunner::ActionRunner(dispatch::Queue& mainQueue, UrlOpener& urls, KeyPoster& keys,
                           double commandTimeLimit)
    : outlet_(std::make_shared<Outlet>(mainQueue)),
      urls_(urls),
      keys_(keys),
      commandTimeLimit_(commandTimeLimit) {}

ActionRunner::~ActionRunner() {
  outlet_->close();
}

void ActionRunner::run(const settings::GestureAction& action, Completion completion) {
  switch (action.kind) {
    case settings::ActionKind::url:
      runUrl(action.url, std::move(completion));
      return;
    case settings::ActionKind::command:
      runCommand(action.command, std::move(completion));
      return;
    case settings::ActionKind::key:
      runKey(action.key, std::move(completion));
      return;
  }
}

void ActionRunner::runUrl(const std::string& url, Completion completion) {
  const std::string_view text = trimmed(url);
  if (text.empty()) return outlet_->finish(std::move(completion), std::string(kNoUrlSet));
  if (!isValidUrl(text)) return outlet_->finish(std::move(completion), std::string(kNotValidUrl));
  urls_.open(std::string(text), [outlet = outlet_, completion = std::move(completion)](bool opened) mutable {
    outlet->finish(std::move(completion),
                   opened ? std::nullopt : std::optional<std::string>(kNothingCouldOpen));
  });
}

void ActionRunner::runCommand(const std::string& command, Completion completion) {
  std::string text(trimmed(command));
  if (text.empty()) return outlet_->finish(std::move(completion), std::string(kNoCommandSet));
  // A command holds its worker for the life of its shell (up to the time limit and the grace before
  // SIGKILL), so each one gets a thread of its own rather than a slot in a bounded pool that a few slow
  // commands could fill.
  auto work = [outlet = outlet_, text = std::move(text), limit = commandTimeLimit_, completion]() mutable {
    pthread_setname_np(pthread_self(), "gestly.command");
    std::string details;
    std::optional<std::string> result = shell(text, limit, {}, kKillGrace, &details);
    outlet->finish(std::move(completion), std::move(result), std::move(details));
  };
  try {
    std::thread(std::move(work)).detach();
  } catch (const std::system_error&) {
    outlet_->finish(std::move(completion), std::string(kCouldNotStart));
  }
}

void ActionRunner::runKey(const std::optional<settings::KeyStroke>& key, Completion completion) {
  if (!key) return outlet_->finish(std::move(completion), std::string(kNoKeySet));
  if (keys_.available()) {
    keys_.post(*key);
    return outlet_->finish(std::move(completion), std::nullopt);
  }
  const KeyAccess access = keys_.access();
  log::Log::write(std::string("key blocked: accessibility=") + (access.x11 ? "true" : "false") +
                  " postEvent=" + (access.uinput ? "true" : "false"));
  // There is no system prompt to raise on Linux: the settings window's notice explains how to get access.
  outlet_->finish(std::move(completion), std::string(kNeedsAccess));
}

}  // namespace gestly::actions
