#include "app/app_delegate.h"

#include <mutex>
#include <utility>

#include "actions/gesture_action.h"
#include "app/status_text.h"
#include "ui/settings_model.h"
#include "ui/translation.h"

namespace gestly::app {

// Shared with the threads that may still answer after the delegate has gone (the camera check runs on a
// worker of its own): once closed, a late answer is dropped instead of reaching a main queue that Program
// may already have taken down.
class AppDelegate::Outlet {
 public:
  explicit Outlet(dispatch::Queue& queue) : queue_(&queue) {}

  void post(dispatch::Task task) {
    std::lock_guard lock(mutex_);
    if (queue_ != nullptr) queue_->async(std::move(task));
  }

  void close() {
    std::lock_guard lock(mutex_);
    queue_ = nullptr;
  }

 private:
  std::mutex mutex_;
  dispatch::Queue* queue_;
};

AppDelegate::AppDelegate(dispatch::Queue& mainQueue, AppParts parts)
    : mainQueue_(mainQueue),
      outlet_(std::make_shared<Outlet>(mainQueue)),
      parts_(std::move(parts)),
      live_(parts_.accessibility ? parts_.accessibility() : false, parts_.loginItem.isEnabled()),
      wall_(parts_.control.wall != nullptr ? *parts_.control.wall : systemWall_),
      pause_(mainQueue, wall_) {}

AppDelegate::~AppDelegate() {
  // Pieces that outlive this object in a posted task or a callback must not call back into it.
  alive_.reset();
  outlet_->close();
  // The lent pieces stay; their handlers into this object go.
  parts_.watcher.onTrigger = nullptr;
  parts_.watcher.onState = nullptr;
  parts_.watcher.onSight = nullptr;
  parts_.watcher.onHeldSwitchedOff = nullptr;
  parts_.store.onChange = nullptr;
  parts_.session.onSlept = nullptr;
  parts_.session.onWoke = nullptr;
  pause_.onChange = nullptr;
  if (parts_.control.cameraUsers != nullptr) {
    parts_.control.cameraUsers->stop();
    parts_.control.cameraUsers->onWanted = nullptr;
    parts_.control.cameraUsers->onFree = nullptr;
  }
}

template <typename F>
auto AppDelegate::weakly(F f) {
  return [alive = std::weak_ptr<int>(alive_), this, f](auto&&... args) {
    if (alive.expired()) return;
    (this->*f)(std::forward<decltype(args)>(args)...);
  };
}

TrayView::Actions AppDelegate::menuActions() {
  ui::MenuActions actions;
  actions.toggleWatching = weakly(&AppDelegate::toggleWatching);
  actions.togglePractice = weakly(&AppDelegate::togglePractice);
  actions.openSettings = weakly(&AppDelegate::openSettings);
  actions.quit = parts_.quit;
  actions.pauseFor = weakly(&AppDelegate::pauseFor);
  actions.pauseUntilRestart = weakly(&AppDelegate::pauseUntilRestart);
  actions.resume = weakly(&AppDelegate::resume);
  return actions;
}

void AppDelegate::buildStatusMenu() {
  parts_.statusItem.buildMenu(menuActions());
}

void AppDelegate::start() {
  // The settings window's commands are its shortcuts, made with the window; the tray's menu is made here.
  buildStatusMenu();

  std::weak_ptr<int> alive = alive_;
  parts_.store.onChange = weakly(&AppDelegate::apply);
  live_.onPracticeChange = weakly(&AppDelegate::apply);
  parts_.watcher.onTrigger = [alive, this](Pose pose, Side side) {
    if (!alive.expired()) fire(pose, side, false);
  };
  parts_.watcher.onState = weakly(&AppDelegate::stateChanged);
  parts_.watcher.onSight = weakly(&AppDelegate::show);
  parts_.watcher.onHeldSwitchedOff = [alive, this](Pose pose) {
    if (!alive.expired()) parts_.log(heldSwitchedOffLogLine(pose));
  };

  parts_.session.onSlept = weakly(&AppDelegate::screenSlept);
  parts_.session.onWoke = weakly(&AppDelegate::screenWoke);
  parts_.session.start();
  startControl();

  bool opened = false;
  if (parts_.store.firstRun()) {
    live_.setWelcome(true);
    live_.setPractice(true);
    openSettings();
    opened = true;
  } else if (parts_.store.fileStatus().brokenAtStart) {
    // Started from defaults after the file could not be read: nothing runs until the user has seen the
    // window's notice and the gestures it now holds.
    live_.setPractice(true);
    openSettings();
    opened = true;
  }
  refresh();
  if (!parts_.statusItem.available()) {
    // Without a tray the program would be invisible: say so and show the window instead.
    parts_.log("no system tray available; opening the settings window");
    if (!opened) openSettings();
  }

  parts_.cameraPermission.request([alive, this, outlet = outlet_](bool granted) {
    outlet->post([alive, this, granted] {
      if (alive.expired()) return;
      if (!granted) parts_.log("camera access denied");
      cameraDenied_ = !granted;
      apply();
    });
  });
}

bool AppDelegate::settingsWindowVisible() const {
  return settingsWindow_ && settingsWindow_->isVisible();
}

void AppDelegate::stateChanged(const camera::State& state) {
  watcherState_ = state;
  // Remembered across the watcher's idle spells; only a run that finds a camera clears it.
  if (state.kind == camera::State::Kind::noCamera) cameraMissing_ = true;
  if (state.kind == camera::State::Kind::watching) cameraMissing_ = false;
  followCameraUsers(state);
  refresh();
}

void AppDelegate::apply() {
  const settings::Settings settings = parts_.store.settings();
  const bool practice = live_.practice();

  camera::WatchRequest config;
  if (practice) {
    config.poses = std::set<Pose>(recognition::allPoses.begin(), recognition::allPoses.end());
  } else {
    config.poses = settings.enabledPoses();
  }
  const bool open = settingsWindowVisible();
  config.wanted = settings.watching && screenAwake_ && !cameraDenied_ && (open || !config.poses.empty());
  // A pause, or another program using the camera, lets go of it whatever else wants it.
  if (pause_.paused() || steppedAside_) config.wanted = false;
  config.cameraID = settings.cameraID;
  config.holdTime = settings.holdTime;
  config.reportSight = open;
  parts_.watcher.update(config);
  refresh();
}

StatusInputs AppDelegate::statusInputs() const {
  const settings::Settings settings = parts_.store.settings();
  StatusInputs in;
  in.camera.cameraDenied = cameraDenied_;
  in.camera.watching = settings.watching;
  in.camera.screenAwake = screenAwake_;
  in.camera.watcher = watcherState_;
  in.camera.anyEnabledPose = !settings.enabledPoses().empty();
  in.camera.cameraMissing = cameraMissing_;
  // Practice and the window count only when no gesture is on.
  if (!in.camera.anyEnabledPose) {
    in.camera.practice = live_.practice();
    in.camera.windowVisible = settingsWindowVisible();
  }
  in.pause = pauseText();
  in.steppedAside = steppedAside_;
  in.practice = live_.practice();
  in.lastFire = lastFire_;
  in.lastPractice = lastPractice_;
  return in;
}

void AppDelegate::refresh() {
  const StatusTexts status = deriveStatus(statusInputs());
  live_.setCamera(status.camera);
  if (status.camera.kind() != LiveStatus::Camera::Kind::watching) live_.setSeeing("");

  parts_.statusItem.setWatchingChecked(parts_.store.settings().watching);
  parts_.statusItem.setPracticeChecked(live_.practice());
  statusLine_ = status.line;
  parts_.statusItem.setStatusLine(statusLine_);
  parts_.statusItem.setPaused(pause_.paused(), pausedLine());
  if (!flashing_) parts_.statusItem.setSymbol(status.symbol);
  if (onRefreshed) onRefreshed();
}

std::string AppDelegate::lastEvent() const {
  return lastEventLine(statusInputs());
}

void AppDelegate::show(const camera::Sight& sight) {
  if (live_.camera().kind() != LiveStatus::Camera::Kind::watching) return;
  live_.setSeeing(sightText(sight));
}

void AppDelegate::fire(Pose pose, Side side, bool test, ui::TestDone done) {
  settings::Settings snapshot = parts_.store.settings();
  const settings::GestureSetting gesture = snapshot[pose];
  const bool practice = live_.practice();
  // A report already on its way when the camera was let go of must not act on the user's behalf.
  if (!test && (pause_.paused() || steppedAside_)) return;

  switch (chooseBranch(practice, test, snapshot.watching, gesture.enabled)) {
    case FireBranch::nothing:
      return;
    case FireBranch::practice: {
      parts_.log(practiceLogLine(pose, side));
      const std::string label = practiceLabel(pose, side);
      lastPractice_ = practiceLastEvent(pose, side);
      if (!test) record(pose, side, std::string(control::kNamedResult));
      if (snapshot.sound) parts_.hud.playFired();
      parts_.hud.showHUD(label);
      refresh();
      return;
    }
    case FireBranch::run:
      break;
  }
  if (!test && live_.editing(pose)) {
    // Half-typed, the action is neither the old one nor the new: run neither.
    parts_.log(editingLogLine(pose));
    return;
  }
  if (!test && actions::isEmpty(gesture.action)) {
    // The row shows it as incomplete; failing at every fire would only add noise.
    parts_.log(noActionLogLine(pose));
    return;
  }

  parts_.log(runLogLine(pose, test, parts_.actions.summary(gesture.action)));
  flashing_ = true;
  parts_.statusItem.setSymbol(Symbol::fired);
  // Each run clears the flash 1.0 s later and nothing cancels an earlier one.
  mainQueue_.asyncAfter(1.0, [alive = std::weak_ptr<int>(alive_), this] {
    if (alive.expired()) return;
    flashing_ = false;
    refresh();
  });
  parts_.actions.run(gesture.action,
                     [alive = std::weak_ptr<int>(alive_), this, pose, side, snapshot = std::move(snapshot),
                      test, done = std::move(done)](std::optional<std::string> failure, std::string details) {
                       if (alive.expired()) return;
                       // Runs from the settings window's Test button are the user's own try-outs: not
                       // history, no notice.
                       if (!test) {
                         record(pose, side, control::resultText(snapshot[pose].action.kind, failure));
                         if (failure) notifyFailure(pose, *failure);
                       }
                       complete(pose, snapshot, test, std::move(failure), std::move(details), done);
                     });
}

void AppDelegate::complete(Pose pose, const settings::Settings& snapshot, bool test,
                           std::optional<std::string> failure, std::string details,
                           const ui::TestDone& done) {
  const std::string time = parts_.shortTime();
  if (failure) {
    parts_.log(failureLogLine(pose, *failure));
    const std::string plain = ui::plainFailure(*failure);
    lastFire_ = failureLastEvent(pose, time, plain);
    if (snapshot.sound) parts_.hud.playFailed();
    if (snapshot.hud || test) parts_.hud.showHUD(failureHudText(pose, plain));
  } else {
    lastFire_ = successLastEvent(pose, time);
    if (snapshot.sound) parts_.hud.playFired();
    if (snapshot.hud) parts_.hud.showHUD(successHudText(pose));
  }
  refresh();
  if (done) done(std::move(failure), std::move(details));
}

void AppDelegate::screenSlept() {
  screenAwake_ = false;
  apply();
}

void AppDelegate::screenWoke() {
  screenAwake_ = true;
  // A timed pause may have ended while the machine slept; check() re-applies through onChange if so.
  pause_.check();
  apply();
}

void AppDelegate::toggleWatching() {
  settings::Settings settings = parts_.store.settings();
  settings.watching = !settings.watching;
  parts_.store.setSettings(std::move(settings));
}

void AppDelegate::togglePractice() {
  live_.setPractice(!live_.practice());
}

void AppDelegate::openSettings() {
  if (!settingsWindow_) {
    std::weak_ptr<int> alive = alive_;
    settingsWindow_ = parts_.makeSettingsWindow(
        ui::SettingsWindowParts{parts_.store, live_,
                                [alive, this](Pose pose, ui::TestDone done) {
                                  if (!alive.expired()) fire(pose, Side::unknown, true, std::move(done));
                                },
                                weakly(&AppDelegate::windowWillClose), menuActions()});
  }
  live_.setAccessibility(parts_.accessibility ? parts_.accessibility() : false);
  live_.setCameras(parts_.watcher.cameras());
  live_.setOpenAtLogin(parts_.loginItem.isEnabled());
  settingsWindow_->present();
  apply();
}

void AppDelegate::quit() {
  if (parts_.quit) parts_.quit();
}

void AppDelegate::windowWillClose() {
  // The window still counts as visible while it closes; decide once it has gone.
  mainQueue_.async([alive = std::weak_ptr<int>(alive_), this] {
    if (!alive.expired()) apply();
  });
}

bool AppDelegate::reopen() {
  openSettings();
  return false;
}

// Pausing, remote control, the fire history and the camera's other users.

void AppDelegate::startControl() {
  pause_.onChange = weakly(&AppDelegate::apply);
  if (auto* users = parts_.control.cameraUsers) {
    users->onWanted = weakly(&AppDelegate::cameraWanted);
    users->onFree = weakly(&AppDelegate::cameraFree);
  }
}

void AppDelegate::pauseFor(double seconds) {
  if (seconds <= 0) return;
  parts_.log("paused for " + std::to_string(static_cast<long long>(seconds)) + " s");
  pause_.pauseFor(seconds);
}

void AppDelegate::pauseUntilRestart() {
  parts_.log("paused until restart");
  pause_.pauseUntilRestart();
}

void AppDelegate::resume() {
  if (!pause_.paused()) return;
  parts_.log("resumed");
  pause_.resume();
}

void AppDelegate::setWatching(bool on) {
  if (parts_.store.settings().watching != on) toggleWatching();
}

void AppDelegate::setPractice(bool on) {
  if (live_.practice() != on) live_.setPractice(on);
}

std::string AppDelegate::timeText(std::int64_t when) const {
  return parts_.control.timeAt ? parts_.control.timeAt(when) : std::to_string(when);
}

std::optional<std::string> AppDelegate::pauseText() const {
  // A pause that ends on another day says which: "Paused until tomorrow 14:27".
  const auto endAt = [this](std::int64_t when) {
    const std::string day = parts_.control.dayAt ? parts_.control.dayAt(when) : std::string();
    return day.empty() ? timeText(when) : day + " " + timeText(when);
  };
  if (!pause_.paused()) return std::nullopt;
  const std::optional<std::int64_t> until = pause_.until();
  return until ? ui::filled(ui::translated("StatusText", "Paused until %1"), endAt(*until))
               : ui::translated("StatusText", "Paused until Gestly restarts");
}

std::string AppDelegate::pausedLine() const {
  if (auto text = pauseText()) return *text;
  if (steppedAside_) return ui::translated("StatusText", "Camera in use by another program");
  return {};
}

void AppDelegate::record(Pose pose, Side side, std::string result) {
  control::Fire fire;
  fire.time = static_cast<std::int64_t>(wall_.now());
  fire.pose = pose;
  if (side != Side::unknown) fire.left = side == Side::left;
  fire.result = std::move(result);
  history_.record(fire);
  std::vector<std::string> lines;
  for (control::Fire each : history_.fires()) {
    // The bus keeps the short result word; the menu says it in plain words.
    each.result = ui::plainResult(each.result);
    lines.push_back(fireMenuLine(each, timeText(each.time)));
  }
  parts_.statusItem.setRecentFires(lines);
  if (onFired) onFired(fire);
}

void AppDelegate::notifyFailure(Pose pose, const std::string& failure) {
  if (parts_.control.notifier == nullptr) return;
  parts_.control.notifier->notify(
      ui::filled(ui::translated("StatusText", "Gestly: %1 failed"), ui::poseTitle(pose)),
      ui::plainFailure(failure));
}

void AppDelegate::followCameraUsers(const camera::State& state) {
  auto* users = parts_.control.cameraUsers;
  if (users == nullptr) return;
  if (state.kind == camera::State::Kind::watching) {
    // Only a device node Gestly opened itself; a camera reached through PipeWire has none.
    if (state.devicePath != watchedDevice_) {
      watchedDevice_ = state.devicePath;
      if (watchedDevice_.empty() || !users->watch(watchedDevice_)) {
        watchedDevice_.clear();
        users->stop();
      }
    }
  } else if (!steppedAside_ && !watchedDevice_.empty()) {
    // Not watching for any other reason: nobody to step aside for.
    watchedDevice_.clear();
    users->stop();
  }
}

void AppDelegate::cameraWanted() {
  if (steppedAside_) return;
  parts_.log("camera wanted by another program: pausing");
  steppedAside_ = true;
  apply();
}

void AppDelegate::cameraFree() {
  if (!steppedAside_) return;
  parts_.log("camera free again: watching");
  steppedAside_ = false;
  apply();
}

}  // namespace gestly::app
