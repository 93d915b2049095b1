#include "app/app_delegate.h"

#include <mutex>
#include <utility>

#include "app/status_text.h"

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
      live_(parts_.accessibility ? parts_.accessibility() : false, parts_.loginItem.isEnabled()) {}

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
}

template <typename F>
auto AppDelegate::weakly(F f) {
  return [alive = std::weak_ptr<int>(alive_), this, f](auto&&... args) {
    if (alive.expired()) return;
    (this->*f)(std::forward<decltype(args)>(args)...);
  };
}

TrayView::Actions AppDelegate::menuActions() {
  return {weakly(&AppDelegate::toggleWatching), weakly(&AppDelegate::togglePractice),
          weakly(&AppDelegate::openSettings), parts_.quit};
}

void AppDelegate::buildStatusMenu() {
  parts_.statusItem.buildMenu(menuActions());
}

void AppDelegate::applicationDidFinishLaunching() {
  // The main menu belongs to the settings window on this desktop; it is built with the window.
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

  bool opened = false;
  if (parts_.store.firstRun()) {
    live_.setWelcome(true);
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
  config.cameraID = settings.cameraID;
  config.holdTime = settings.holdTime;
  config.reportSight = open;
  parts_.watcher.update(config);
  refresh();
}

void AppDelegate::refresh() {
  const settings::Settings settings = parts_.store.settings();
  CameraInputs in;
  in.cameraDenied = cameraDenied_;
  in.watching = settings.watching;
  in.screenAwake = screenAwake_;
  in.watcher = watcherState_;
  in.anyEnabledPose = !settings.enabledPoses().empty();
  in.cameraMissing = cameraMissing_;
  // Practice and the window count only when no gesture is on.
  if (!in.anyEnabledPose) {
    in.practice = live_.practice();
    in.windowVisible = settingsWindowVisible();
  }
  const LiveStatus::Camera camera = deriveCamera(in);
  live_.setCamera(camera);
  if (camera.kind() != LiveStatus::Camera::Kind::watching) live_.setSeeing("");

  parts_.statusItem.setWatchingChecked(settings.watching);
  parts_.statusItem.setPracticeChecked(live_.practice());
  parts_.statusItem.setStatusLine(statusLine(camera, lastEvent_));
  if (!flashing_) parts_.statusItem.setSymbol(statusSymbol(camera, live_.practice()));
}

void AppDelegate::show(const camera::Sight& sight) {
  if (live_.camera().kind() != LiveStatus::Camera::Kind::watching) return;
  live_.setSeeing(sightText(sight));
}

void AppDelegate::fire(Pose pose, Side side, bool test, ui::TestDone done) {
  settings::Settings snapshot = parts_.store.settings();
  const settings::GestureSetting gesture = snapshot[pose];
  const bool practice = live_.practice();

  switch (chooseBranch(practice, test, snapshot.watching, gesture.enabled)) {
    case FireBranch::nothing:
      return;
    case FireBranch::practice: {
      parts_.log(practiceLogLine(pose, side));
      const std::string label = practiceLabel(pose, side);
      lastEvent_ = "Practice: " + label;
      if (snapshot.sound) parts_.hud.playFired();
      parts_.hud.showHUD(label);
      refresh();
      return;
    }
    case FireBranch::run:
      break;
  }

  parts_.log(runLogLine(pose, test, parts_.actions.summary(gesture.action)));
  flashing_ = true;
  parts_.statusItem.setSymbol(Symbol::handRaisedFill);
  // Each run clears the flash 1.0 s later and nothing cancels an earlier one.
  mainQueue_.asyncAfter(1.0, [alive = std::weak_ptr<int>(alive_), this] {
    if (alive.expired()) return;
    flashing_ = false;
    refresh();
  });
  parts_.actions.run(gesture.action,
                     [alive = std::weak_ptr<int>(alive_), this, pose, snapshot = std::move(snapshot), test,
                      done = std::move(done)](std::optional<std::string> failure) {
                       if (!alive.expired()) complete(pose, snapshot, test, std::move(failure), done);
                     });
}

void AppDelegate::complete(Pose pose, const settings::Settings& snapshot, bool test,
                           std::optional<std::string> failure, const ui::TestDone& done) {
  const std::string time = parts_.shortTime();
  if (failure) {
    parts_.log(failureLogLine(pose, *failure));
    lastEvent_ = failureLastEvent(pose, time, *failure);
    if (snapshot.sound) parts_.hud.playFailed();
    if (snapshot.hud || test) parts_.hud.showHUD(failureHudText(pose, *failure));
  } else {
    lastEvent_ = successLastEvent(pose, time);
    if (snapshot.sound) parts_.hud.playFired();
    if (snapshot.hud) parts_.hud.showHUD(successHudText(pose));
  }
  refresh();
  if (done) done(std::move(failure));
}

void AppDelegate::screenSlept() {
  screenAwake_ = false;
  apply();
}

void AppDelegate::screenWoke() {
  screenAwake_ = true;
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

void AppDelegate::windowWillClose() {
  // The window still counts as visible while it closes; decide once it has gone.
  mainQueue_.async([alive = std::weak_ptr<int>(alive_), this] {
    if (!alive.expired()) apply();
  });
}

bool AppDelegate::applicationShouldHandleReopen() {
  openSettings();
  return false;
}

}  // namespace gestly::app
