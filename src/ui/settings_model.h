// The decisions of the settings window, kept apart from its widgets so they run without a window: the
// status block, when each notice shows, what every control reads and writes, the two-second tick, the
// login switch and the version line.
//
// The settings view owns one SettingsModel for as long as it lives. The model keeps no state of its own:
// it reads the settings store and the live status it is lent, and writes every change straight back into
// them. Main thread only, like the store and the live status.
#pragma once

#include <QtGlobal>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/clock.h"
#include "dispatch/queue.h"
#include "recognition/own_gesture.h"
#include "recognition/pose.h"
#include "settings/settings.h"
#include "settings/settings_store.h"
#include "ui/binding.h"
#include "ui/live_status.h"
#include "ui/login_item.h"
#include "ui/own_gesture_recording.h"
#include "ui/settings_window.h"

namespace gestly::ui {

using recognition::Pose;

// The status icons, named after the symbols they stand in for.
enum class StatusIcon { active, paused, asleep, problem };
// "status-active", "status-paused", "status-asleep", "status-problem".
std::string_view iconName(StatusIcon icon);

enum class StatusColour { green, secondary, orange };

struct StatusBlock {
  std::string text;
  StatusIcon icon = StatusIcon::active;
  StatusColour colour = StatusColour::secondary;
  friend bool operator==(const StatusBlock&, const StatusBlock&) = default;
};

// The first line of the status section for a camera status.
StatusBlock statusBlock(const LiveStatus::Camera& camera);

// True when a switched-on gesture would press a key, so the key access matters.
bool needsAccessibility(const settings::Settings& settings);

// One warning row of the status section and the help page anchor its button opens; the texts are the
// catalogue's source texts, translated where they are shown.
struct Notice {
  std::string_view message;
  std::string_view button;
  std::string_view anchor;
};
inline constexpr Notice kCameraNotice{
    QT_TRANSLATE_NOOP("SettingsModel", "Gestly needs the camera to see your hand."),
    QT_TRANSLATE_NOOP("SettingsModel", "Open Camera Settings…"), "Privacy_Camera"};
// Key access on Linux: the XTest extension of an X11 session, or /dev/uinput open for writing (Wayland).
inline constexpr Notice kAccessibilityNotice{
    QT_TRANSLATE_NOOP(
        "SettingsModel",
        "Pressing keys for you needs key access: XTest on X11, or write access to /dev/uinput on Wayland."),
    QT_TRANSLATE_NOOP("SettingsModel", "How to Allow Key Access…"), "Privacy_Accessibility"};

// Shown under the status when the watcher found no camera; its button opens the help page's camera
// checklist.
inline constexpr Notice kNoCameraNotice{
    QT_TRANSLATE_NOOP("SettingsModel",
                      "Gestly found no camera. Plug one in, or close the program that is using it."),
    QT_TRANSLATE_NOOP("SettingsModel", "What to Check…"), "No_Camera"};

bool showsCameraNotice(const LiveStatus& live);
bool showsNoCameraNotice(const LiveStatus& live);

// What the settings window says about the settings file, one sentence each, in this order: a failed save,
// a file that could not be read at start-up, an edit on disk that could not be read. Empty when all is well.
std::vector<std::string> fileNotices(const settings::FileStatus& status);
bool showsAccessibilityNotice(const LiveStatus& live, const settings::Settings& settings);

// The hold-time slider moves in tenths of a second from 0.3 to 1.5; its positions are those tenths.
inline constexpr int kHoldTimeFirstStep = 3;
inline constexpr int kHoldTimeLastStep = 15;
int holdTimeStep(double holdTime);
double holdTimeFromStep(int step);
// "0.6 s": one decimal, a blank, the letter s.
std::string holdTimeText(double holdTime);

// The "Camera" menu: "Automatic" (no camera chosen) first, then every camera by name, standing for its id.
struct CameraChoice {
  std::string label;
  std::optional<std::string> id;
  friend bool operator==(const CameraChoice&, const CameraChoice&) = default;
};
inline constexpr std::string_view kAutomaticCamera = QT_TRANSLATE_NOOP("SettingsModel", "Automatic");
std::vector<CameraChoice> cameraChoices(const std::vector<camera::CameraInfo>& cameras);
// The entry that stands for `cameraID`; none when the chosen camera is not in the list (unplugged).
std::optional<std::size_t> chosenCamera(const std::vector<CameraChoice>& choices,
                                        const std::optional<std::string>& cameraID);

// What the row says after a successful test: "Opened", "Ran, finished without error",
// "Pressed Ctrl+Shift+K".
std::string testSuccessText(const settings::GestureAction& action);
// What it says after a failed one: the action's failure message in plain words (plainFailure).
std::string testFailureText(std::string_view message);
// A failure message of the actions ("command failed (exit 1)", "no URL set", ...) as a person reads it:
// "Ran, but ended with an error (code 1)", "No URL entered". The log keeps the short form.
std::string plainFailure(std::string_view message);
// The result of a recent fire, as the bus and the log name it ("opened", "exit 0", "sent", "named",
// "failed: ..."), in plain words for the menu: "Opened", "Ran, finished without error", "Key pressed",
// "Seen in practice", or the failure in plain words.
std::string plainResult(std::string_view result);
// What is wrong with a URL as it is being typed, for the line under the field; absent when it is empty or
// a URL. `fix` is the mended URL when adding "https://" makes one ("example.org").
struct UrlAdvice {
  std::string message;
  std::optional<std::string> fix;
  friend bool operator==(const UrlAdvice&, const UrlAdvice&) = default;
};
std::optional<UrlAdvice> urlAdvice(std::string_view text);
// A switched-on gesture whose action would do nothing (no URL, no command, no key): the row's note, or
// absent when the gesture is off or its action is set.
std::optional<std::string> incompleteText(const settings::GestureSetting& setting);

// What it says while a key test counts down: "Pressing Ctrl+Shift+K in 3 s: switch to the target window".
std::string keyCountdownText(const settings::KeyStroke& key, int seconds);
// Seconds a key test waits before pressing, so the user can bring the target window forward.
inline constexpr int kKeyTestCountdown = 3;

// "Gestly " followed by the version, or "Gestly " alone when there is none.
std::string versionText(std::string_view version);

// The about row's link.
inline constexpr std::string_view kWebDomain = "gestly.app";
inline constexpr std::string_view kWebAddress = "https://gestly.app";

// file:///… for a local file, percent-encoded.
std::string fileUrl(const std::filesystem::path& file);
// file:///…/index.html#anchor for the help page installed with the program.
std::string helpPageUrl(const std::filesystem::path& page, std::string_view anchor);

// What the window needs from the rest of the program besides the store and the live status.
struct SettingsServices {
  std::function<bool()> accessibility;                       // may key strokes be posted now?
  std::function<std::vector<camera::CameraInfo>()> cameras;  // the cameras offered now
  LoginItem* loginItem = nullptr;        // outlives the window; none: the switch does nothing
  std::function<void(std::string)> log;  // one log line
  // In the desktop's default application; false when nothing could open it.
  std::function<bool(const std::string& url)> openUrl;
  std::function<void(const std::string& text)> copyText;  // onto the clipboard
  std::filesystem::path helpPage;                         // the help page's index.html
  std::filesystem::path logFile;                          // what "Show Log" opens
  std::string version;                                    // the program's version, may be empty
  std::function<bool()> trayAvailable;     // does the desktop show Gestly's tray icon? unset: yes
  std::string keyPath;                     // how keys are sent, or what is missing, in a sentence
  std::function<void()> requestKeyAccess;  // asks the desktop for key access; unset where nobody asks
  // For "Add a Gesture…": the camera's hands (unset: the recorder waits for a hand, as with no camera),
  // and the queue and clock the recording's steps run on, which outlive the window (unset: no button).
  HandFeed handFeed;
  dispatch::Queue* recorderQueue = nullptr;
  const dispatch::Clock* recorderClock = nullptr;
  // Runs an own gesture's action now ("Test"); unset: the test never ends.
  std::function<void(const std::string& id, TestDone done)> testOwn;
};

// What the window says about an own gesture that was left out of the file, one sentence.
std::string ownGestureNoticeText(const settings::OwnGestureNotice& notice);
// The settings' form of a recording's takes: each shape with the number of its take.
std::vector<settings::OwnTemplate> ownTemplates(const std::vector<std::vector<recognition::OwnShape>>& takes);

// The welcome's opening lines: where Gestly lives, which without a tray is nowhere to be seen, so they say
// how to get this window back.
std::string welcomeIntro(bool trayAvailable);
// The welcome's line on practice mode, as it is now.
std::string welcomePracticeText(bool practice);

class SettingsModel {
 public:
  // `store`, `live` and the login item are lent and outlive the model. `test` runs a pose's action now.
  SettingsModel(settings::SettingsStore& store, LiveStatus& live, std::function<void(Pose, TestDone)> test,
                SettingsServices services);
  ~SettingsModel();
  SettingsModel(const SettingsModel&) = delete;
  SettingsModel& operator=(const SettingsModel&) = delete;

  [[nodiscard]] const settings::Settings& settings() const { return store_.settings(); }
  [[nodiscard]] const LiveStatus& live() const { return live_; }

  [[nodiscard]] StatusBlock status() const { return statusBlock(live_.camera()); }
  [[nodiscard]] bool needsAccessibility() const { return ui::needsAccessibility(settings()); }
  [[nodiscard]] bool showsCameraNotice() const { return ui::showsCameraNotice(live_); }
  [[nodiscard]] bool showsNoCameraNotice() const { return ui::showsNoCameraNotice(live_); }
  // The file's notices, then one for each own gesture left out of it.
  [[nodiscard]] std::vector<std::string> fileNotices() const;
  [[nodiscard]] bool showsAccessibilityNotice() const {
    return ui::showsAccessibilityNotice(live_, settings());
  }
  [[nodiscard]] std::vector<CameraChoice> cameraChoices() const { return ui::cameraChoices(live_.cameras()); }
  [[nodiscard]] std::string versionText() const { return ui::versionText(services_.version); }
  [[nodiscard]] std::string welcomeIntro() const {
    return ui::welcomeIntro(!services_.trayAvailable || services_.trayAvailable());
  }
  // The key-access notice: the session's key path in the platform's words when known.
  [[nodiscard]] std::string accessibilityNoticeText() const {
    return services_.keyPath.empty() ? std::string(kAccessibilityNotice.message) : services_.keyPath;
  }
  // The key-access notice's button: asks the desktop where it can ask, opens the help page otherwise.
  void allowKeyAccess();

  // The pose's entry in the store: reading gives the stored entry or the default one, writing stores a
  // whole new record with that entry put in under the pose's raw value.
  [[nodiscard]] Binding<settings::GestureSetting> binding(Pose pose);
  // An own gesture's switch and action as a row edits them; a gesture no longer stored reads as off and
  // takes no writes.
  [[nodiscard]] Binding<settings::GestureSetting> ownBinding(const std::string& id);

  // Own gestures. Each returns false (or absent) when the store refuses the change, and logs why.
  [[nodiscard]] bool recordsOwnGestures() const {
    return services_.recorderQueue != nullptr && services_.recorderClock != nullptr;
  }
  [[nodiscard]] const HandFeed& handFeed() const { return services_.handFeed; }
  [[nodiscard]] dispatch::Queue& recorderQueue() const { return *services_.recorderQueue; }
  [[nodiscard]] const dispatch::Clock& recorderClock() const { return *services_.recorderClock; }
  // The own gestures a recording must stay clear of: all of them but `except`.
  [[nodiscard]] std::vector<KnownGesture> knownGestures(std::string_view except = {}) const;
  std::optional<std::string> addOwnGesture(std::string name, std::string symbol,
                                           const std::vector<std::vector<recognition::OwnShape>>& takes);
  bool recordOwnAgain(std::string_view id, const std::vector<std::vector<recognition::OwnShape>>& takes);
  bool renameOwnGesture(std::string_view id, std::string name, std::string symbol);
  bool removeOwnGesture(std::string_view id);
  void testOwn(const std::string& id, TestDone done = {});

  // Called after the store or the live status has changed. One observer; a second call replaces the first.
  void observe(std::function<void()> changed);

  void getStarted();
  // A row's URL or command is being typed (true) or has been stored (false).
  void setEditing(Pose pose, bool editing) { live_.setEditing(pose, editing); }
  void setEditing(const std::string& ownGesture, bool editing) { live_.setEditing(ownGesture, editing); }
  void setWatching(bool on);
  void setPractice(bool on);
  void setHoldTimeStep(int step);
  // Index into cameraChoices().
  void chooseCamera(std::size_t index);
  void setSound(bool on);
  void setHud(bool on);
  // Switches the login item and then shows whatever state it is really in.
  void setOpenAtLogin(bool on);
  // Runs the pose's action now; `done` hears how it ended (never when no runner was given).
  void test(Pose pose, TestDone done = {});

  // Every two seconds while the window shows: the key access and the camera list may have changed.
  void tick();

  void openHelp(std::string_view anchor);
  // The help page from its top.
  void openHelpPage();
  // Opens the log file; when nothing opens text files, its folder; when that fails too, puts the file's
  // path on the clipboard and returns what to tell the user.
  [[nodiscard]] std::optional<std::string> showLog();
  [[nodiscard]] const std::string& version() const { return services_.version; }
  void openWebsite();

 private:
  template <typename Edit>
  void edit(Edit change);
  bool open(const std::string& url);

  settings::SettingsStore& store_;
  LiveStatus& live_;
  std::function<void(Pose, TestDone)> test_;
  SettingsServices services_;
  dispatch::Subscription storeSubscription_;
  dispatch::Subscription liveSubscription_;
  std::function<void()> changed_;
};

}  // namespace gestly::ui
