// The program's transient state shared between the tray shell and the settings window.
//
// One instance, owned by AppDelegate and lent to the settings window, which observes it and redraws.
// Nothing here is saved. Every assignment to an observable field first tells the observers that the
// object will change (also when the value is the same) and then stores it. Main thread only; no lock.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace gestly::app {

struct CameraEntry {
  std::string id;
  std::string name;
  friend bool operator==(const CameraEntry&, const CameraEntry&) = default;
};

class LiveStatus {
 public:
  // The camera status as `refresh` derives it. Seven cases; only `watching` carries a payload.
  class Camera {
   public:
    enum class Kind { watching, paused, noGestures, screenOff, denied, noCamera, starting };

    static Camera watching(std::string camera) { return Camera(Kind::watching, std::move(camera)); }
    static Camera paused() { return Camera(Kind::paused); }
    static Camera noGestures() { return Camera(Kind::noGestures); }
    static Camera screenOff() { return Camera(Kind::screenOff); }
    static Camera denied() { return Camera(Kind::denied); }
    static Camera noCamera() { return Camera(Kind::noCamera); }
    static Camera starting() { return Camera(Kind::starting); }

    [[nodiscard]] Kind kind() const { return kind_; }
    // The camera's name for `watching`, empty otherwise.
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

  // Called after every assignment to `practice`, once the new value is visible. Not observable.
  std::function<void()> onPracticeChange;

  [[nodiscard]] const Camera& camera() const { return camera_; }
  [[nodiscard]] bool practice() const { return practice_; }
  [[nodiscard]] const std::string& seeing() const { return seeing_; }
  [[nodiscard]] bool accessibility() const { return accessibility_; }
  [[nodiscard]] const std::vector<CameraEntry>& cameras() const { return cameras_; }
  [[nodiscard]] bool welcome() const { return welcome_; }
  [[nodiscard]] bool openAtLogin() const { return openAtLogin_; }

  void setCamera(Camera value);
  void setPractice(bool value);
  void setSeeing(std::string value);
  void setAccessibility(bool value);
  void setCameras(std::vector<CameraEntry> value);
  void setWelcome(bool value);
  void setOpenAtLogin(bool value);

  // `willChange` runs before each store. Returns a token for removeObserver.
  int addObserver(std::function<void()> willChange);
  void removeObserver(int token);

 private:
  void announce();

  Camera camera_ = Camera::starting();
  bool practice_ = false;
  std::string seeing_;
  bool accessibility_;
  std::vector<CameraEntry> cameras_;
  bool welcome_ = false;
  bool openAtLogin_;
  std::map<int, std::function<void()>> observers_;
  int nextToken_ = 1;
};

}  // namespace gestly::app
