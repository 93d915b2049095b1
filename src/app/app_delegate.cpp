#include "app/app_delegate.h"

#include <utility>
#include <variant>

#include "app/status_text.h"
#include "ui/settings_model.h"
#include "ui/translation.h"

namespace gestly::app {

AppDelegate::AppDelegate(dispatch::Queue& mainQueue, AppParts parts)
    : parts_(std::move(parts)),
      live_(parts_.accessibility ? parts_.accessibility() : false, parts_.loginItem.isEnabled()),
      wall_(parts_.control.wall != nullptr ? *parts_.control.wall : systemWall_),
      suspensions_(mainQueue, wall_, parts_.control, parts_.log),
      fires_(parts_.statusItem, wall_, parts_.control),
      outlet_(mainQueue) {}

void AppDelegate::start() {
  // The settings window's commands are its shortcuts, made with the window; the tray's menu is made here.
  // The tray outlives the delegate: its items reach the delegate only while this subscription lasts.
  parts_.statusItem.buildMenu();
  subscriptions_.push_back(parts_.statusItem.commands.connect(*this));

  camera::Watcher& watcher = parts_.watcher;
  subscriptions_.push_back(parts_.store.onChange.connect([this] { apply(); }));
  subscriptions_.push_back(live_.onPracticeChange.connect([this] { apply(); }));
  subscriptions_.push_back(
      watcher.onTrigger.connect([this](Pose pose, Side side) { fire(pose, side, false); }));
  subscriptions_.push_back(
      watcher.onOwnTrigger.connect([this](const std::string& id, Side side) { fireOwn(id, side, false); }));
  subscriptions_.push_back(
      watcher.onState.connect([this](const camera::State& state) { stateChanged(state); }));
  subscriptions_.push_back(watcher.onSight.connect([this](const camera::Sight& sight) { show(sight); }));
  subscriptions_.push_back(
      watcher.onHeldSwitchedOff.connect([this](Pose pose) { parts_.log(heldSwitchedOffLogLine(pose)); }));
  subscriptions_.push_back(suspensions_.changed.connect([this] { apply(); }));
  if (parts_.sights != nullptr) subscriptions_.push_back(parts_.sights->changed.connect([this] { apply(); }));
  suspensions_.start(parts_.session);

  const bool firstRun = parts_.store.firstRun();
  // Started from defaults after the file could not be read: nothing runs until the user has seen the
  // window's notice and the gestures it now holds.
  const bool opened = firstRun || parts_.store.fileStatus().brokenAtStart;
  if (firstRun) live_.setWelcome(true);
  if (opened) {
    live_.setPractice(true);
    openSettings();
  }
  refresh();
  if (!parts_.statusItem.available()) {
    // Without a tray the program would be invisible: say so and show the window instead.
    parts_.log("no system tray available; opening the settings window");
    if (!opened) openSettings();
  }

  // The answer comes on a thread of its own, possibly after the delegate has gone.
  parts_.cameraPermission.request([this, main = outlet_.sender()](bool granted) {
    main.post([this, granted] {
      if (!granted) parts_.log("camera access denied");
      cameraDenied_ = !granted;
      apply();
    });
  });
}

bool AppDelegate::settingsWindowVisible() const {
  return settingsWindow_ && settingsWindow_->isVisible();
}

CameraPolicy AppDelegate::policy() const {
  return CameraPolicy{live_.practice(),
                      settingsWindowVisible(),
                      cameraDenied_,
                      suspensions_.screenAwake(),
                      suspensions_.holdsCamera(),
                      parts_.sights != nullptr && parts_.sights->wanted()};
}

void AppDelegate::stateChanged(const camera::State& state) {
  watcherState_ = state;
  // Remembered across the watcher's idle spells; only a run that finds a camera clears it.
  if (state.kind == camera::State::Kind::noCamera) cameraMissing_ = true;
  if (state.kind == camera::State::Kind::watching) cameraMissing_ = false;
  suspensions_.follow(state);
  refresh();
}

void AppDelegate::apply() {
  parts_.watcher.update(watchRequest(parts_.store.settings(), policy(), &ownForms_));
  refresh();
}

StatusInputs AppDelegate::statusInputs() const {
  StatusInputs in;
  in.camera = cameraInputs(parts_.store.settings(), policy(), watcherState_, cameraMissing_);
  in.pause = suspensions_.pauseText();
  in.steppedAside = suspensions_.steppedAside();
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
  parts_.statusItem.setPaused(suspensions_.pause().paused(), suspensions_.pausedLine());
  if (!flashing_) parts_.statusItem.setSymbol(status.symbol);
  refreshed.notify();
}

std::string AppDelegate::lastEvent() const {
  return lastEventLine(statusInputs());
}

void AppDelegate::show(const camera::Sight& sight) {
  if (parts_.sights != nullptr) parts_.sights->show(sight);
  if (live_.camera().kind() != LiveStatus::Camera::Kind::watching) return;
  const settings::OwnGestureSetting* own =
      sight.ownGesture.empty() ? nullptr : parts_.store.settings().ownGesture(sight.ownGesture);
  live_.setSeeing(sightText(sight, own));
}

void AppDelegate::fire(Pose pose, Side side, bool test, ui::TestDone done) {
  settings::Settings snapshot = parts_.store.settings();
  const settings::GestureSetting gesture = snapshot[pose];
  act(pose, side, gesture.enabled, gesture.action, std::move(snapshot), test, std::move(done));
}

void AppDelegate::fireOwn(const std::string& id, Side side, bool test, ui::TestDone done) {
  settings::Settings snapshot = parts_.store.settings();
  const settings::OwnGestureSetting* own = snapshot.ownGesture(id);
  if (own == nullptr) {
    // Deleted while its fire was on its way: there is nothing left to run or to name it by.
    if (test || !suspensions_.holdsCamera()) parts_.log(ownGoneLogLine(id));
    if (done) done(std::string("the gesture is gone"), {});
    return;
  }
  const control::OwnFire gesture = ownFire(*own);
  const bool enabled = own->enabled;
  const settings::GestureAction action = own->action;
  act(gesture, side, enabled, action, std::move(snapshot), test, std::move(done));
}

void AppDelegate::act(const Gesture& gesture, Side side, bool enabled, const settings::GestureAction& action,
                      settings::Settings snapshot, bool test, ui::TestDone done) {
  // A report already on its way when the camera was let go of must not act on the user's behalf.
  if (!test && suspensions_.holdsCamera()) return;

  switch (chooseBranch(live_.practice(), test, snapshot.watching, enabled)) {
    case FireBranch::nothing:
      return;
    case FireBranch::practice:
      parts_.log(practiceLogLine(gesture, side));
      lastPractice_ = practiceLastEvent(gesture, side);
      if (!test) fires_.named(gesture, side);
      if (snapshot.sound) parts_.hud.playFired();
      parts_.hud.showHUD(practiceLabel(gesture, side));
      refresh();
      return;
    case FireBranch::run:
      break;
  }
  const Pose* pose = std::get_if<Pose>(&gesture);
  const bool editing =
      pose != nullptr ? live_.editing(*pose) : live_.editing(std::get<control::OwnFire>(gesture).id);
  if (!test && editing) {
    // Half-typed, the action is neither the old one nor the new: run neither.
    parts_.log(editingLogLine(gesture));
    return;
  }
  if (!test && actions::isEmpty(action)) {
    // The row shows it as incomplete; failing at every fire would only add noise.
    parts_.log(noActionLogLine(gesture));
    return;
  }

  parts_.log(runLogLine(gesture, test, actions::summary(action)));
  flashing_ = true;
  parts_.statusItem.setSymbol(Symbol::fired);
  // Each run clears the flash 1.0 s later and nothing cancels an earlier one.
  outlet_.postAfter(1.0, [this] {
    flashing_ = false;
    refresh();
  });
  // The runner brings the completion to the main queue; once the delegate has gone it does nothing.
  parts_.actions.run(action, outlet_.guard([this, gesture, side, kind = action.kind,
                                            snapshot = std::move(snapshot), test, done = std::move(done)](
                                               std::optional<std::string> failure, std::string details) {
    // Runs from the settings window's Test button are the user's own try-outs: not history, no notice.
    if (!test) fires_.ran(gesture, side, kind, failure);
    complete(gesture, snapshot, test, std::move(failure), std::move(details), done);
  }));
}

void AppDelegate::complete(const Gesture& gesture, const settings::Settings& snapshot, bool test,
                           std::optional<std::string> failure, std::string details,
                           const ui::TestDone& done) {
  const std::string time = parts_.shortTime();
  if (failure) {
    parts_.log(failureLogLine(gesture, *failure));
    const std::string plain = ui::plainFailure(*failure);
    lastFire_ = failureLastEvent(gesture, time, plain);
    if (snapshot.sound) parts_.hud.playFailed();
    if (snapshot.hud || test) parts_.hud.showHUD(failureHudText(gesture, plain));
  } else {
    lastFire_ = successLastEvent(gesture, time);
    if (snapshot.sound) parts_.hud.playFired();
    if (snapshot.hud) parts_.hud.showHUD(successHudText(gesture));
  }
  refresh();
  if (done) done(std::move(failure), std::move(details));
}

void AppDelegate::toggleWatching() {
  settings::Settings settings = parts_.store.settings();
  settings.watching = !settings.watching;
  parts_.store.setSettings(std::move(settings));
}

void AppDelegate::togglePractice() {
  live_.setPractice(!live_.practice());
}

void AppDelegate::setWatching(bool on) {
  if (parts_.store.settings().watching != on) toggleWatching();
}

void AppDelegate::setPractice(bool on) {
  if (live_.practice() != on) live_.setPractice(on);
}

void AppDelegate::openSettings() {
  if (!settingsWindow_) {
    // The window is the delegate's own and goes with it.
    settingsWindow_ = parts_.makeSettingsWindow(ui::SettingsWindowParts{
        parts_.store, live_,
        [this](Pose pose, ui::TestDone done) { fire(pose, Side::unknown, true, std::move(done)); },
        [this] { windowWillClose(); }, *this});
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
  outlet_.post([this] { apply(); });
}

bool AppDelegate::reopen() {
  openSettings();
  return false;
}

}  // namespace gestly::app
