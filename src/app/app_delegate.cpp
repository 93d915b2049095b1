#include "app/app_delegate.h"

#include <utility>

#include "app/status_text.h"

namespace gestly::app {

AppDelegate::AppDelegate(dispatch::Queue& mainQueue, AppParts parts)
    : mainQueue_(mainQueue),
      store_(std::move(parts.store)),
      live_(parts.accessibility ? parts.accessibility() : false,
            parts.loginItem ? parts.loginItem->isEnabled() : false),
      watcher_(std::move(parts.watcher)),
      hud_(std::move(parts.hud)),
      statusItem_(std::move(parts.statusItem)),
      actions_(std::move(parts.actions)),
      cameraPermission_(std::move(parts.cameraPermission)),
      session_(std::move(parts.session)),
      loginItem_(std::move(parts.loginItem)),
      accessibility_(std::move(parts.accessibility)),
      shortTime_(std::move(parts.shortTime)),
      log_(std::move(parts.log)),
      quit_(std::move(parts.quit)),
      makeSettingsWindow_(std::move(parts.makeSettingsWindow)) {}

AppDelegate::~AppDelegate() {
  // Pieces that outlive this object in a posted task or a callback must not call back into it.
  alive_.reset();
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
          weakly(&AppDelegate::openSettings), quit_};
}

void AppDelegate::buildStatusMenu() {
  statusItem_->buildMenu(menuActions());
}

void AppDelegate::applicationDidFinishLaunching() {
  // The main menu belongs to the settings window on this desktop; it is built with the window.
  buildStatusMenu();

  std::weak_ptr<int> alive = alive_;
  store_->onChange = weakly(&AppDelegate::apply);
  live_.onPracticeChange = weakly(&AppDelegate::apply);
  watcher_->onTrigger = [alive, this](Pose pose, std::optional<bool> hand) {
    if (!alive.expired()) fire(pose, hand, false);
  };
  watcher_->onState = [alive, this](const WatcherState& state) {
    if (alive.expired()) return;
    watcherState_ = state;
    refresh();
  };
  watcher_->onSight = weakly(&AppDelegate::show);

  session_->onSlept = weakly(&AppDelegate::screenSlept);
  session_->onWoke = weakly(&AppDelegate::screenWoke);
  session_->start();

  bool opened = false;
  if (store_->firstRun()) {
    live_.setWelcome(true);
    live_.setPractice(true);
    openSettings();
    opened = true;
  }
  refresh();
  if (!statusItem_->available()) {
    // Without a tray the program would be invisible: say so and show the window instead.
    log_("no system tray available; opening the settings window");
    if (!opened) openSettings();
  }

  cameraPermission_->request([alive, this, &queue = mainQueue_](bool granted) {
    queue.async([alive, this, granted] {
      if (alive.expired()) return;
      if (!granted) log_("camera access denied");
      cameraDenied_ = !granted;
      apply();
    });
  });
}

bool AppDelegate::settingsWindowVisible() const {
  return settingsWindow_ && settingsWindow_->isVisible();
}

void AppDelegate::apply() {
  const settings::Settings settings = store_->settings();
  const bool practice = live_.practice();

  WatcherConfig config;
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
  watcher_->update(config);
  refresh();
}

void AppDelegate::refresh() {
  const settings::Settings settings = store_->settings();
  CameraInputs in;
  in.cameraDenied = cameraDenied_;
  in.watching = settings.watching;
  in.screenAwake = screenAwake_;
  in.watcher = watcherState_.kind;
  in.watcherCamera = watcherState_.camera;
  in.anyEnabledPose = !settings.enabledPoses().empty();
  // Practice and the window count only when no gesture is on.
  if (!in.anyEnabledPose) {
    in.practice = live_.practice();
    in.windowVisible = settingsWindowVisible();
  }
  const LiveStatus::Camera camera = deriveCamera(in);
  live_.setCamera(camera);
  if (camera.kind() != LiveStatus::Camera::Kind::watching) live_.setSeeing("");

  statusItem_->setWatchingChecked(settings.watching);
  statusItem_->setPracticeChecked(live_.practice());
  statusItem_->setStatusLine(statusLine(camera, lastEvent_));
  if (!flashing_) statusItem_->setSymbol(statusSymbol(camera, live_.practice()));
}

void AppDelegate::show(const SightReport& sight) {
  if (live_.camera().kind() != LiveStatus::Camera::Kind::watching) return;
  live_.setSeeing(sightText(sight.hands, sight.pose, sight.isLeft));
}

void AppDelegate::fire(Pose pose, std::optional<bool> hand, bool test) {
  settings::Settings snapshot = store_->settings();
  const settings::GestureSetting gesture = snapshot[pose];
  const bool practice = live_.practice();

  switch (chooseBranch(practice, test, snapshot.watching, gesture.enabled)) {
    case FireBranch::nothing:
      return;
    case FireBranch::practice: {
      log_(practiceLogLine(pose, hand));
      const std::string label = practiceLabel(pose, hand);
      lastEvent_ = "Practice: " + label;
      if (snapshot.sound) hud_->playFired();
      hud_->showHUD(label);
      refresh();
      return;
    }
    case FireBranch::run:
      break;
  }

  log_(runLogLine(pose, test, actions_->summary(gesture.action)));
  flashing_ = true;
  statusItem_->setSymbol(Symbol::handRaisedFill);
  // Each run clears the flash 1.0 s later and nothing cancels an earlier one.
  mainQueue_.asyncAfter(1.0, [alive = std::weak_ptr<int>(alive_), this] {
    if (alive.expired()) return;
    flashing_ = false;
    refresh();
  });
  actions_->run(gesture.action, [alive = std::weak_ptr<int>(alive_), this, pose,
                                 snapshot = std::move(snapshot), test](std::optional<std::string> failure) {
    if (!alive.expired()) complete(pose, snapshot, test, std::move(failure));
  });
}

void AppDelegate::complete(Pose pose, settings::Settings snapshot, bool test,
                           std::optional<std::string> failure) {
  const std::string time = shortTime_();
  if (failure) {
    log_(failureLogLine(pose, *failure));
    lastEvent_ = failureLastEvent(pose, time, *failure);
    if (snapshot.sound) hud_->playFailed();
    if (snapshot.hud || test) hud_->showHUD(failureHudText(pose, *failure));
  } else {
    lastEvent_ = successLastEvent(pose, time);
    if (snapshot.sound) hud_->playFired();
    if (snapshot.hud) hud_->showHUD(successHudText(pose));
  }
  refresh();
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
  settings::Settings settings = store_->settings();
  settings.watching = !settings.watching;
  store_->setSettings(std::move(settings));
}

void AppDelegate::togglePractice() {
  live_.setPractice(!live_.practice());
}

void AppDelegate::openSettings() {
  if (!settingsWindow_) {
    std::weak_ptr<int> alive = alive_;
    settingsWindow_ =
        makeSettingsWindow_(SettingsWindowParts{*store_, live_,
                                                [alive, this](Pose pose) {
                                                  if (!alive.expired()) fire(pose, std::nullopt, true);
                                                },
                                                weakly(&AppDelegate::windowWillClose), menuActions()});
  }
  live_.setAccessibility(accessibility_ ? accessibility_() : false);
  live_.setCameras(watcher_->cameras());
  live_.setOpenAtLogin(loginItem_->isEnabled());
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
