/*
 * Passes calls and signals between the delegate's ports and the pieces that do the work, with
 * little logic of its own. What it adds is the one-time loading of the hand detector, the meaning
 * of a zero pause, the snapshot of the delegate's state and the wording of a pause's last day.
 */
#include "program/adapters.h"

#include <QCoreApplication>
#include <utility>

#include "feedback/chime.h"

namespace gestly::program {

void HudFeedback::playFired() {
  feedback::chime::playFired();
}
void HudFeedback::playFailed() {
  feedback::chime::playFailed();
}

// The subscriptions are declared after monitor_, so they are made once it exists and dropped
// before it goes; the callbacks use `this` and must not outlast the port. CameraUsersPort keeps
// the same order.
SessionPort::SessionPort()
    : slept_(monitor_.onSlept.connect([this] { onSlept.notify(); })),
      woke_(monitor_.onWoke.connect([this] { onWoke.notify(); })) {}

CameraUsersPort::CameraUsersPort(dispatch::Queue& main)
    : users_(main),
      wanted_(users_.onWanted.connect([this] { onWanted.notify(); })),
      free_(users_.onFree.connect([this] { onFree.notify(); })) {}

LazyHandDetector::LazyHandDetector(Loader loader, std::function<void(std::string)> log)
    : loader_(std::move(loader)), log_(std::move(log)) {}

std::optional<std::vector<recognition::HandObservation>> LazyHandDetector::detect(
    const recognition::ImageView& image) {
  if (!tried_) {
    // Set before loading, so a failed load is not tried again on the next frame.
    tried_ = true;
    std::string error;
    detector_ = loader_(&error);
    if (!detector_ && log_) log_(error.empty() ? std::string("hand models could not be loaded") : error);
  }
  if (!detector_) return std::nullopt;
  return detector_->detect(image);
}

// Before the models are loaded there is no tracking to reset, and this does not load them.
void LazyHandDetector::resetTracking() {
  if (detector_) detector_->resetTracking();
}

void LazyHandDetector::setHolding(bool holding) {
  if (detector_) detector_->setHolding(holding);
}

void DelegateControl::pause(std::uint32_t seconds) {
  // Zero stands for a pause without an end time, not for one that ends at once.
  if (seconds == 0) {
    delegate_.suspensions().pauseUntilRestart();
  } else {
    delegate_.suspensions().pauseFor(seconds);
  }
}

void DelegateControl::resume() {
  delegate_.suspensions().resume();
}

void DelegateControl::setWatching(bool on) {
  delegate_.setWatching(on);
}

void DelegateControl::setPractice(bool on) {
  delegate_.setPractice(on);
}

void DelegateControl::openSettings() {
  delegate_.openSettings();
}

void DelegateControl::quit() {
  delegate_.quit();
}

platform::ControlState DelegateControl::state() const {
  platform::ControlState state;
  state.watching = delegate_.store().settings().watching;
  state.practice = delegate_.live().practice();
  const control::Pause& pause = delegate_.suspensions().pause();
  state.paused = pause.paused();
  // 0 when the pause has no end time or there is none; `paused` tells the two apart.
  state.pausedUntil = pause.until().value_or(0);
  state.status = delegate_.statusLine();
  const auto& fires = delegate_.fireLog().history().fires();
  state.lastFires.assign(fires.begin(), fires.end());
  return state;
}

std::string pauseDayText(const QDateTime& when, const QDateTime& now, const QLocale& locale) {
  // Counts calendar days, not hours: from 23:50 to 00:10 is 1, hence "tomorrow". A day already
  // past gives an empty text, like today.
  const qint64 days = now.date().daysTo(when.date());
  if (days <= 0) return {};
  if (days == 1) return QCoreApplication::translate("StatusText", "tomorrow").toStdString();
  return locale.toString(when.date(), QLocale::ShortFormat).toStdString();
}

}  // namespace gestly::program
