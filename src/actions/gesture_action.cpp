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

namespace {

// Hands a result to the main queue through the runner's outlet, also from a worker that outlives it.
void finish(const dispatch::Outlet::Sender& main, Completion completion, std::optional<std::string> result,
            std::string details = {}) {
  main.post([completion = std::move(completion), result = std::move(result),
             details = std::move(details)]() mutable { completion(std::move(result), std::move(details)); });
}

}  // namespace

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
    : outlet_(mainQueue), urls_(urls), keys_(keys), commandTimeLimit_(commandTimeLimit) {}

ActionRunner::~ActionRunner() = default;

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
  if (text.empty()) return finish(outlet_.sender(), std::move(completion), std::string(kNoUrlSet));
  if (!isValidUrl(text)) return finish(outlet_.sender(), std::move(completion), std::string(kNotValidUrl));
  urls_.open(std::string(text),
             [outlet = outlet_.sender(), completion = std::move(completion)](bool opened) mutable {
               finish(outlet, std::move(completion),
                      opened ? std::nullopt : std::optional<std::string>(kNothingCouldOpen));
             });
}

void ActionRunner::runCommand(const std::string& command, Completion completion) {
  std::string text(trimmed(command));
  if (text.empty()) return finish(outlet_.sender(), std::move(completion), std::string(kNoCommandSet));
  // A command holds its worker for the life of its shell (up to the time limit and the grace before
  // SIGKILL), so each one gets a thread of its own rather than a slot in a bounded pool that a few slow
  // commands could fill.
  auto work = [outlet = outlet_.sender(), text = std::move(text), limit = commandTimeLimit_,
               completion]() mutable {
    pthread_setname_np(pthread_self(), "gestly.command");
    std::string details;
    std::optional<std::string> result = shell(text, limit, {}, kKillGrace, &details);
    finish(outlet, std::move(completion), std::move(result), std::move(details));
  };
  try {
    std::thread(std::move(work)).detach();
  } catch (const std::system_error&) {
    finish(outlet_.sender(), std::move(completion), std::string(kCouldNotStart));
  }
}

void ActionRunner::runKey(const std::optional<settings::KeyStroke>& key, Completion completion) {
  if (!key) return finish(outlet_.sender(), std::move(completion), std::string(kNoKeySet));
  if (keys_.available()) {
    keys_.post(*key);
    return finish(outlet_.sender(), std::move(completion), std::nullopt);
  }
  const KeyAccess access = keys_.access();
  log::Log::write(std::string("key blocked: accessibility=") + (access.x11 ? "true" : "false") +
                  " postEvent=" + (access.uinput ? "true" : "false"));
  // There is no system prompt to raise on Linux: the settings window's notice explains how to get access.
  finish(outlet_.sender(), std::move(completion), std::string(kNeedsAccess));
}

}  // namespace gestly::actions
