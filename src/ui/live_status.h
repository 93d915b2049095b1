// The program's transient state shared between the tray shell and the settings window.
//
// One instance, owned by AppDelegate (which Program owns) and lent to the settings window, which observes it
// and redraws. Nothing here is saved. Every assignment to an observable field stores the value and then
// tells the observers (also when the value is the same), so an observer reads the new value. Main thread
// only; no lock.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "camera/camera_types.h"
#include "dispatch/observers.h"
#include "dispatch/signal.h"
#include "recognition/pose.h"

namespace gestly::ui {

class LiveStatus {
 public:
  // The camera status as `refresh` derives it. Seven cases; only `watching` carries a payload.
  class Camera {
   public:
    enum class Kind { watching, paused, noGestures, screenOff, denied, noCamera, starting };

    static Camera watching(std::string camera) { return Camera(Kind::watching, std::move(camera)); }
    // `why` is the window's sentence for it when watching is held back by something other than the
    // "Watch for gestures" switch (a pause, another program); empty for the switch.
    static Camera paused(std::string why = {}) { return Camera(Kind::paused, std::move(why)); }
    static Camera noGestures() { return Camera(Kind::noGestures); }
    static Camera screenOff() { return Camera(Kind::screenOff); }
    static Camera denied() { return Camera(Kind::denied); }
    static Camera noCamera() { return Camera(Kind::noCamera); }
    static Camera starting() { return Camera(Kind::starting); }

    [[nodiscard]] Kind kind() const { return kind_; }
    // The camera's name for `watching`, the sentence for `paused`, empty otherwise.
    [[nodiscard]] const std::string& camera() const { return camera_; }
    friend bool operator==(const Camera&, const Camera&) = default;

   private:
    explicit Camera(Kind kind, std::string camera = {}) : kind_(kind), camera_(std::move(camera)) {}
    Kind kind_;
    std::string camera_;
  };

  // `accessibility` and `openAtLogin` are the system's answers at the moment of construction.
  LiveStatus(bool accessibility, bool openAtLogin);
  LiveStatus(const LiveStatus&) = delete;
  LiveStatus& operator=(const LiveStatus&) = delete;

  // Emitted after every assignment to `practice`, once the new value is visible. Not observable.
  dispatch::Signal<> onPracticeChange;

  [[nodiscard]] const Camera& camera() const { return camera_; }
  [[nodiscard]] bool practice() const { return practice_; }
  [[nodiscard]] const std::string& seeing() const { return seeing_; }
  [[nodiscard]] bool accessibility() const { return accessibility_; }
  [[nodiscard]] const std::vector<camera::CameraInfo>& cameras() const { return cameras_; }
  [[nodiscard]] bool welcome() const { return welcome_; }
  [[nodiscard]] bool openAtLogin() const { return openAtLogin_; }

  void setCamera(Camera value);
  void setPractice(bool value);
  void setSeeing(std::string value);
  void setAccessibility(bool value);
  void setCameras(std::vector<camera::CameraInfo> value);
  void setWelcome(bool value);
  void setOpenAtLogin(bool value);

  // Gestures whose URL or command the user is typing in the settings window: their action as stored is
  // about to change, so a fire of one runs nothing. Not observable (it changes with typing).
  [[nodiscard]] bool editing(recognition::Pose pose) const { return editing_.contains(pose); }
  void setEditing(recognition::Pose pose, bool value) {
    if (value) {
      editing_.insert(pose);
    } else {
      editing_.erase(pose);
    }
  }
  // The same for an own gesture, by its id.
  [[nodiscard]] bool editing(std::string_view ownGesture) const { return editingOwn_.contains(ownGesture); }
  void setEditing(const std::string& ownGesture, bool value) {
    if (value) {
      editingOwn_.insert(ownGesture);
    } else if (const auto at = editingOwn_.find(ownGesture); at != editingOwn_.end()) {
      editingOwn_.erase(at);
    }
  }

  // `changed` runs after each store; it is removed when the returned subscription goes.
  [[nodiscard]] dispatch::Subscription subscribe(std::function<void()> changed);

 private:
  Camera camera_ = Camera::starting();
  bool practice_ = false;
  std::string seeing_;
  bool accessibility_;
  std::vector<camera::CameraInfo> cameras_;
  bool welcome_ = false;
  bool openAtLogin_;
  std::set<recognition::Pose> editing_;
  std::set<std::string, std::less<>> editingOwn_;
  dispatch::ObserverList<> observers_;
};

}  // namespace gestly::ui
