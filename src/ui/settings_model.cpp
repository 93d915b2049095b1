/*
 * Supplies the settings window with its wording and carries its edits to where they belong. The
 * free functions turn states, failures and settings into translated sentences, list entries and
 * URLs, and keep no state. SettingsModel sits between the window and two shared objects: lasting
 * choices are written to the settings store, while passing state such as practice mode goes to the
 * live status. A change reported by either object reaches the window through the one callback set
 * with observe. Work that touches the desktop goes through the optional functions in the services,
 * which are checked before use.
 */
#include "ui/settings_model.h"

#include <QCoreApplication>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <utility>

#include "actions/gesture_action.h"
#include "actions/key_codes.h"
#include "actions/shell.h"
#include "actions/text.h"
#include "actions/url_opener.h"
#include "ui/translation.h"

namespace gestly::ui {

using Kind = LiveStatus::Camera::Kind;

// The switch has no default, so a compiler can warn when an enumerator is added without a name.
// The return after it serves values outside the enumeration.
std::string_view iconName(StatusIcon icon) {
  switch (icon) {
    case StatusIcon::active:
      return "status-active";
    case StatusIcon::paused:
      return "status-paused";
    case StatusIcon::asleep:
      return "status-asleep";
    case StatusIcon::problem:
      return "status-problem";
  }
  return "status-active";
}

StatusBlock statusBlock(const LiveStatus::Camera& camera) {
  switch (camera.kind()) {
    case Kind::watching:
      return {filled(translated("SettingsModel", "Watching with %1"), camera.camera()), StatusIcon::active,
              StatusColour::green};
    case Kind::paused:
      // While paused, a known camera name is shown by itself; the sentence stands in when there is
      // no name to show.
      if (!camera.camera().empty()) return {camera.camera(), StatusIcon::paused, StatusColour::secondary};
      return {translated("SettingsModel", "Watching is off. The camera is off."), StatusIcon::paused,
              StatusColour::secondary};
    case Kind::noGestures:
      return {translated("SettingsModel", "No gestures switched on. The camera is off."), StatusIcon::paused,
              StatusColour::secondary};
    case Kind::screenOff:
      return {translated("SettingsModel", "Screen is off. The camera is off."), StatusIcon::asleep,
              StatusColour::secondary};
    case Kind::denied:
      return {translated("SettingsModel", "No camera access"), StatusIcon::problem, StatusColour::orange};
    case Kind::noCamera:
      return {translated("SettingsModel", "No camera found"), StatusIcon::problem, StatusColour::orange};
    // Leaves the switch to share the final return, which also covers a kind outside the
    // enumeration.
    case Kind::starting:
      break;
  }
  return {translated("SettingsModel", "Starting the camera…"), StatusIcon::active, StatusColour::secondary};
}

// A gesture counts only when it is both switched on and set to press a key; a key action on a
// switched-off gesture does not ask for access.
bool needsAccessibility(const settings::Settings& settings) {
  return std::any_of(recognition::allPoses.begin(), recognition::allPoses.end(), [&](Pose pose) {
    const settings::GestureSetting setting = settings[pose];
    return setting.enabled && setting.action.kind == settings::ActionKind::key;
  });
}

bool showsCameraNotice(const LiveStatus& live) {
  return live.camera().kind() == Kind::denied;
}

bool showsNoCameraNotice(const LiveStatus& live) {
  return live.camera().kind() == Kind::noCamera;
}

// The three conditions are independent, so up to three notices can come back, in the order save
// failure, broken at start, unreadable edit. For the first and last, the optional being set means
// the problem happened, and an empty string inside it means no reason is known, which selects the
// sentence without a placeholder.
std::vector<std::string> fileNotices(const settings::FileStatus& status) {
  std::vector<std::string> notices;
  if (status.saveFailure) {
    notices.push_back(
        status.saveFailure->empty()
            ? translated("SettingsModel",
                         "Your settings could not be saved. Changes last until Gestly quits.")
            : filled(translated("SettingsModel",
                                "Your settings could not be saved: %1. Changes last until Gestly quits."),
                     *status.saveFailure));
  }
  if (status.brokenAtStart) {
    notices.push_back(status.movedTo
                          ? filled(translated("SettingsModel",
                                              "settings.json could not be read, so Gestly started with "
                                              "defaults. The old file was kept as %1."),
                                   status.movedTo->string())
                          : translated("SettingsModel",
                                       "settings.json could not be read, so Gestly started with "
                                       "defaults. The old file could not be moved aside; the next "
                                       "change replaces it."));
  }
  if (status.unreadableEdit) {
    notices.push_back(
        status.unreadableEdit->empty()
            ? translated("SettingsModel",
                         "settings.json was changed outside Gestly and could not be read, so "
                         "Gestly kept its settings. The file stays as it is until the next "
                         "change here.")
            : filled(translated("SettingsModel",
                                "settings.json was changed outside Gestly and could not be read (%1), so "
                                "Gestly kept its settings. The file stays as it is until the next "
                                "change here."),
                     *status.unreadableEdit));
  }
  return notices;
}

std::string ownGestureNoticeText(const settings::OwnGestureNotice& notice) {
  using settings::OwnGestureDamage;
  QString who;
  if (!notice.name.empty()) {
    who = QCoreApplication::translate("SettingsModel", "“%1”").arg(toQString(notice.name));
  } else if (notice.position) {
    // The position counts from zero and the reader from one, so position 0 reads as "number 1". It
    // is used only when the entry has no name.
    who = QCoreApplication::translate("SettingsModel", "number %1").arg(*notice.position + 1);
  }
  // The texts reach translate through a pointer, where Qt's extraction tool cannot see the
  // literal. QT_TRANSLATE_NOOP at each call marks it for that tool, so a new case needs the macro
  // too or its sentence stays untranslated.
  const auto sentence = [&](const char* text) {
    return QCoreApplication::translate("SettingsModel", text).arg(who).toStdString();
  };
  switch (notice.damage) {
    case OwnGestureDamage::notAnObject:
      return sentence(QT_TRANSLATE_NOOP("SettingsModel",
                                        "Your gesture %1 was left out: its entry in settings.json is not "
                                        "readable."));
    case OwnGestureDamage::badId:
      return sentence(QT_TRANSLATE_NOOP("SettingsModel",
                                        "Your gesture %1 was left out: its entry in settings.json has no "
                                        "usable id."));
    case OwnGestureDamage::duplicateId:
      return sentence(QT_TRANSLATE_NOOP("SettingsModel",
                                        "Your gesture %1 was left out: another gesture in settings.json has "
                                        "the same id."));
    case OwnGestureDamage::badName:
      return sentence(QT_TRANSLATE_NOOP("SettingsModel",
                                        "Your gesture %1 was left out: its entry in settings.json has no "
                                        "name."));
    case OwnGestureDamage::badTemplates:
    case OwnGestureDamage::nonFinite:
      return sentence(QT_TRANSLATE_NOOP("SettingsModel",
                                        "Your gesture %1 was left out: its recording in settings.json is "
                                        "damaged. Add it again to use it."));
    case OwnGestureDamage::tooManyTemplates:
      return sentence(QT_TRANSLATE_NOOP("SettingsModel",
                                        "Your gesture %1 was left out: its recording in settings.json is "
                                        "longer than Gestly reads. Add it again to use it."));
    case OwnGestureDamage::tooManyGestures:
      return QCoreApplication::translate("SettingsModel",
                                         "Your gesture %1 was left out: Gestly keeps at most %2 gestures of "
                                         "your own.")
          .arg(who)
          .arg(settings::kMaxOwnGestures)
          .toStdString();
    // Here the whole list is unreadable, so there is no single gesture to name and the general
    // sentence below is used.
    case OwnGestureDamage::notAList:
      break;
  }
  return translated("SettingsModel",
                    "Your own gestures in settings.json could not be read, so all of them were left out.");
}

// Flattens the takes into one list in which each shape keeps the index of its take: two takes of 2
// and 1 shapes give the take numbers 0, 0, 1. An empty take adds nothing, but the later ones keep
// their own index. The index is stored in eight bits, so it tells at most 256 takes apart.
std::vector<settings::OwnTemplate> ownTemplates(
    const std::vector<std::vector<recognition::OwnShape>>& takes) {
  std::vector<settings::OwnTemplate> templates;
  for (std::size_t take = 0; take < takes.size(); ++take) {
    for (const recognition::OwnShape& shape : takes[take]) {
      templates.push_back({shape, static_cast<std::uint8_t>(take)});
    }
  }
  return templates;
}

bool showsAccessibilityNotice(const LiveStatus& live, const settings::Settings& settings) {
  return !live.accessibility() && needsAccessibility(settings);
}

// Rounds first and clamps after: 0.34 becomes 3.4 and then step 3, and a step outside the slider's
// range moves to its nearer end.
int holdTimeStep(double holdTime) {
  // A hand-edited file may hold a value between the tenths; the slider shows the nearest one.
  const long step = std::lround(holdTime * 10.0);
  return static_cast<int>(std::clamp<long>(step, kHoldTimeFirstStep, kHoldTimeLastStep));
}

// The clamp is repeated here because the step comes straight from the caller in setHoldTimeStep; a
// step out of range is stored as the nearest allowed time.
double holdTimeFromStep(int step) {
  // Dividing by ten gives exactly the double of the written decimal (0.3, 0.4, ...), as the file reads it.
  return std::clamp(step, kHoldTimeFirstStep, kHoldTimeLastStep) / 10.0;
}

std::string holdTimeText(double holdTime) {
  // The decimal sign is the user's: "0.6 s", "0,6 s".
  return filled(translated("SettingsModel", "%1 s"), QLocale().toString(holdTime, 'f', 1).toStdString());
}

// The automatic entry is always first and is the one without an id, so the list is never empty.
// The real cameras follow in the order given, which makes camera n entry n + 1.
std::vector<CameraChoice> cameraChoices(const std::vector<camera::CameraInfo>& cameras) {
  std::vector<CameraChoice> choices{{translated("SettingsModel", kAutomaticCamera.data()), std::nullopt}};
  for (const camera::CameraInfo& camera : cameras) choices.push_back({camera.name, camera.id});
  return choices;
}

// Two empty optionals compare equal, so having no camera chosen finds the automatic entry at index
// 0. A stored id that matches no listed camera gives no index, rather than quietly falling back to
// automatic.
std::optional<std::size_t> chosenCamera(const std::vector<CameraChoice>& choices,
                                        const std::optional<std::string>& cameraID) {
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (choices[i].id == cameraID) return i;
  }
  return std::nullopt;
}

namespace {

// The number after `prefix` up to ")", as in "command failed (exit 3)".
std::optional<std::string> numberAfter(std::string_view message, std::string_view prefix) {
  if (!message.starts_with(prefix) || !message.ends_with(')')) return std::nullopt;
  // The last 1 is the closing bracket. For "command failed (exit 3)" the prefix has 21 characters
  // and the message 23, which leaves one, "3". The length cannot wrap below zero as long as the
  // prefix does not itself end in a bracket.
  std::string_view number = message.substr(prefix.size(), message.size() - prefix.size() - 1);
  // Accepts plain digits only, so a sign, a blank or no number at all makes the message count as
  // some other kind of failure.
  if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  return std::string(number);
}

}  // namespace

std::string testSuccessText(const settings::GestureAction& action) {
  switch (action.kind) {
    case settings::ActionKind::url:
      return translated("SettingsModel", "Opened");
    case settings::ActionKind::command:
      return translated("SettingsModel", "Ran, finished without error");
    case settings::ActionKind::key:
      break;
  }
  // A key action may come without a stroke, and reading the empty optional would be undefined, so
  // the plain word is returned first.
  if (!action.key) return translated("SettingsModel", "Pressed");
  return QCoreApplication::translate("SettingsModel", "Pressed %1")
      .arg(QString::fromStdString(actions::strokeText(*action.key)))
      .toStdString();
}

std::string testFailureText(std::string_view message) {
  if (message.empty()) return translated("SettingsModel", "Did not work");
  return plainFailure(message);
}

// Maps the fixed messages of the action code to sentences for the user. Exit codes and signals
// carry a varying part, so they are matched by their beginning; the rest must match in full. A
// reworded message in the actions code that no longer matches falls through to the end and is
// shown untranslated.
std::string plainFailure(std::string_view message) {
  if (const auto code = numberAfter(message, "command failed (exit ")) {
    return QCoreApplication::translate("SettingsModel", "Ran, but ended with an error (code %1)")
        .arg(QString::fromStdString(*code))
        .toStdString();
  }
  if (message.starts_with(actions::kKilledBySignal)) {
    return QCoreApplication::translate("SettingsModel", "The command was stopped from outside (%1)")
        .arg(QString::fromStdString(std::string(message.substr(actions::kKilledBySignal.size()))))
        .toStdString();
  }
  if (message == actions::kTookTooLong) {
    // The limit is passed as the count for %n, which lets a translation choose its plural form.
    // The cast drops a fraction of a second, if there is one.
    const int limit = static_cast<int>(actions::kCommandTimeLimit);
    return QCoreApplication::translate("SettingsModel", "Stopped: the command ran longer than %n seconds",
                                       nullptr, limit)
        .toStdString();
  }
  if (message == actions::kCouldNotStart) return translated("SettingsModel", "Could not start the command");
  if (message == actions::kNoUrlSet) return translated("SettingsModel", "No URL entered");
  if (message == actions::kNotValidUrl)
    return translated("SettingsModel", "Not a complete URL (it needs a scheme such as https://)");
  if (message == actions::kNothingCouldOpen)
    return translated("SettingsModel", "No program on this computer opens this URL");
  if (message == actions::kNoCommandSet) return translated("SettingsModel", "No command entered");
  if (message == actions::kNoKeySet) return translated("SettingsModel", "No key chosen");
  if (message == actions::kNeedsAccess)
    return translated("SettingsModel", "Gestly may not press keys here (see the notice above)");
  // Anything else (a message of the desktop's own) as it came, with a capital first letter.
  std::string text(message);
  // Changes ASCII letters only, by range and not by locale. A text that begins with a multi-byte
  // UTF-8 character is left alone, since altering its first byte would break it.
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// Returns nothing for blank text as well as for a valid URL, so an empty field draws no advice
// here; incompleteText speaks of a missing URL.
std::optional<UrlAdvice> urlAdvice(std::string_view text) {
  text = actions::trimmed(text);
  if (text.empty() || actions::isValidUrl(text)) return std::nullopt;
  const std::string mended = "https://" + std::string(text);
  // The mended text is offered only if putting the scheme in front is enough. A bare host name
  // passes; text that already has "://" or that stays invalid gets the second message and no
  // proposal.
  if (text.find("://") == std::string_view::npos && actions::isValidUrl(mended)) {
    return UrlAdvice{translated("SettingsModel", "Not a complete URL: it needs a scheme such as https://"),
                     mended};
  }
  return UrlAdvice{
      translated("SettingsModel", "Not a URL: spaces and some signs (< > \" { } | \\ ^ `) cannot be in one"),
      std::nullopt};
}

// Speaks only when the gesture is switched on and its action is empty. The kind then selects which
// missing part is named, with key as the final return.
std::optional<std::string> incompleteText(const settings::GestureSetting& setting) {
  if (!setting.enabled || !actions::isEmpty(setting.action)) return std::nullopt;
  switch (setting.action.kind) {
    case settings::ActionKind::url:
      return translated("SettingsModel", "Switched on, but no URL yet: this gesture does nothing.");
    case settings::ActionKind::command:
      return translated("SettingsModel", "Switched on, but no command yet: this gesture does nothing.");
    case settings::ActionKind::key:
      break;
  }
  return translated("SettingsModel", "Switched on, but no key yet: this gesture does nothing.");
}

// Translates the short result words of a run. "failed: command failed (exit 3)" loses its first 8
// characters, the length of "failed: ", and plainFailure turns the rest into the sentence with
// code 3. A word not known here is returned unchanged.
std::string plainResult(std::string_view result) {
  if (result == "opened") return translated("SettingsModel", "Opened");
  if (result == "exit 0") return translated("SettingsModel", "Ran, finished without error");
  if (result == "sent") return translated("SettingsModel", "Key pressed");
  if (result == "named") return translated("SettingsModel", "Seen in practice");
  if (result.starts_with("failed: ")) return plainFailure(result.substr(8));
  return std::string(result);
}

std::string keyCountdownText(const settings::KeyStroke& key, int seconds) {
  // The seconds go in during translation, which also picks the plural form, and the key's text is
  // put in afterwards. A percent sign in the key's text is therefore not taken for the count.
  return QCoreApplication::translate("SettingsModel", "Pressing %1 in %n s: switch to the target window",
                                     nullptr, seconds)
      .arg(toQString(actions::strokeText(key)))
      .toStdString();
}

std::string versionText(std::string_view version) {
  return "Gestly " + std::string(version);
}

std::string fileUrl(const std::filesystem::path& file) {
  // Percent-encode everything outside the unreserved set and the path separator, so a folder name with
  // blanks or '#' cannot cut the address short.
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string url = "file://";
  // The byte must be unsigned: with a signed char, bytes above 0x7F would be negative and the
  // shift below would index outside the hex table. The path is made absolute because a file URL
  // has no working directory to start from.
  for (const unsigned char c : std::filesystem::absolute(file).lexically_normal().string()) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      // High half first, then low half: '#' is 0x23 and becomes "%23", and a two-byte UTF-8 letter
      // becomes two such groups.
      url += hex[c >> 4];
      url += hex[c & 0xF];
    }
  }
  return url;
}

// The '#' is added after the path has been encoded, so it stays a separator while one inside the
// path becomes "%23". The anchor is not encoded and must already be fit for a URL.
std::string helpPageUrl(const std::filesystem::path& page, std::string_view anchor) {
  return fileUrl(page) + "#" + std::string(anchor);
}

SettingsModel::SettingsModel(settings::SettingsStore& store, LiveStatus& live,
                             std::function<void(Pose, TestDone)> test, SettingsServices services)
    : store_(store), live_(live), test_(std::move(test)), services_(std::move(services)) {
  // Both callbacks look up changed_ when they run, not when they are registered, so observe may be
  // called later and changes before that are simply not passed on. They capture this, so they may
  // run only while this object is alive.
  storeSubscription_ = store_.subscribe([this] {
    if (changed_) changed_();
  });
  liveSubscription_ = live_.subscribe([this] {
    if (changed_) changed_();
  });
}

SettingsModel::~SettingsModel() = default;

// There is room for one observer: a second call replaces the first, and an empty function stops
// the notices.
void SettingsModel::observe(std::function<void()> changed) {
  changed_ = std::move(changed);
}

// Works on a copy and hands the whole result back, so however many fields a change touches, the
// store receives them in one setSettings call. The change must act on its argument, not on the
// store, or its work would be overwritten by the copy.
template <typename Edit>
void SettingsModel::edit(Edit change) {
  settings::Settings copy = store_.settings();
  change(copy);
  store_.setSettings(std::move(copy));
}

// Both halves go to the store at each call, so the getter shows changes made elsewhere too. They
// capture this and must not be used after the model is gone.
Binding<settings::GestureSetting> SettingsModel::binding(Pose pose) {
  return {[this, pose] { return store_.settings()[pose]; },
          [this, pose](settings::GestureSetting value) {
            edit([&](settings::Settings& s) {
              s.gestures[std::string(recognition::rawValue(pose))] = std::move(value);
            });
          }};
}

std::vector<std::string> SettingsModel::fileNotices() const {
  // The ui:: prefix is needed: inside the class the plain name finds this method, which hides the
  // free function.
  std::vector<std::string> notices = ui::fileNotices(store_.fileStatus());
  for (const settings::OwnGestureNotice& notice : store_.ownGestureNotices()) {
    notices.push_back(ownGestureNoticeText(notice));
  }
  return notices;
}

Binding<settings::GestureSetting> SettingsModel::ownBinding(const std::string& id) {
  // The id is captured by value, so the caller's string need not outlive the binding. The gesture
  // is looked up anew each time because it may have been removed meanwhile; reading then gives a
  // default setting and writing does nothing.
  return {[this, id] {
            const settings::OwnGestureSetting* gesture = store_.settings().ownGesture(id);
            return gesture != nullptr ? settings::GestureSetting{gesture->enabled, gesture->action}
                                      : settings::GestureSetting{};
          },
          [this, id](settings::GestureSetting value) {
            const settings::OwnGestureSetting* gesture = store_.settings().ownGesture(id);
            if (gesture == nullptr) return;
            // A row writes one field at a time; the other is left alone, so one edit is one save. Each
            // write replaces the store's settings, so what is compared is read before either.
            const bool actionChanged = gesture->action != value.action;
            const bool enabledChanged = gesture->enabled != value.enabled;
            if (actionChanged) store_.setOwnGestureAction(id, std::move(value.action));
            if (enabledChanged) store_.setOwnGestureEnabled(id, value.enabled);
          }};
}

std::vector<KnownGesture> SettingsModel::knownGestures(std::string_view except) const {
  std::vector<KnownGesture> known;
  for (const settings::OwnGestureSetting& gesture : store_.settings().ownGestures) {
    // Leaves out the gesture with the given id; an id that matches none leaves the list complete,
    // in the store's order.
    if (gesture.id != except) known.push_back({gesture.name, gesture.gesture()});
  }
  return known;
}

// Fills in only name, symbol and templates; the other fields keep their defaults. The store
// decides whether to accept the gesture and supplies the id, and no id means it was refused.
std::optional<std::string> SettingsModel::addOwnGesture(
    std::string name, std::string symbol, const std::vector<std::vector<recognition::OwnShape>>& takes) {
  settings::OwnGestureSetting gesture;
  gesture.name = std::move(name);
  gesture.symbol = std::move(symbol);
  gesture.templates = ownTemplates(takes);
  std::optional<std::string> id = store_.addOwnGesture(std::move(gesture));
  if (!id && services_.log) services_.log("could not add an own gesture: the settings refused it");
  return id;
}

// Passes on only the id and new templates, built the same way as in addOwnGesture. False means the
// store did not take them.
bool SettingsModel::recordOwnAgain(std::string_view id,
                                   const std::vector<std::vector<recognition::OwnShape>>& takes) {
  const bool done = store_.replaceOwnTemplates(id, ownTemplates(takes));
  if (!done && services_.log) services_.log("could not record an own gesture again: the settings refused it");
  return done;
}

bool SettingsModel::renameOwnGesture(std::string_view id, std::string name, std::string symbol) {
  return store_.renameOwnGesture(id, std::move(name), std::move(symbol));
}

bool SettingsModel::removeOwnGesture(std::string_view id) {
  return store_.removeOwnGesture(id);
}

void SettingsModel::testOwn(const std::string& id, TestDone done) {
  if (services_.testOwn) services_.testOwn(id, std::move(done));
}

// The welcome flag belongs to the live status, so closing the welcome does not go through edit.
void SettingsModel::getStarted() {
  live_.setWelcome(false);
}

void SettingsModel::setWatching(bool on) {
  edit([on](settings::Settings& s) { s.watching = on; });
}

void SettingsModel::setPractice(bool on) {
  live_.setPractice(on);
}

void SettingsModel::setHoldTimeStep(int step) {
  edit([step](settings::Settings& s) { s.holdTime = holdTimeFromStep(step); });
}

// The index refers to the list as it is rebuilt at this moment, and one past its end is ignored.
// Index 0 stores an empty id, which means automatic.
void SettingsModel::chooseCamera(std::size_t index) {
  const std::vector<CameraChoice> choices = cameraChoices();
  if (index >= choices.size()) return;
  edit([&](settings::Settings& s) { s.cameraID = choices[index].id; });
}

void SettingsModel::setSound(bool on) {
  edit([on](settings::Settings& s) { s.sound = on; });
}

void SettingsModel::setHud(bool on) {
  edit([on](settings::Settings& s) { s.hud = on; });
}

void SettingsModel::setOpenAtLogin(bool on) {
  LoginItem* item = services_.loginItem;
  if (item == nullptr) {
    live_.setOpenAtLogin(false);
    return;
  }
  if (!item->setEnabled(on) && services_.log) {
    services_.log("could not change open at login: the autostart entry could not be written");
  }
  // Reads the state back instead of assuming the request worked, so after a failed write the
  // switch shows what is really in force. Without a login item it is always shown as off.
  live_.setOpenAtLogin(item->isEnabled());
}

// Only forwards the request: done is handed over to the test function, and without one it is not
// called.
void SettingsModel::test(Pose pose, TestDone done) {
  if (test_) test_(pose, std::move(done));
}

void SettingsModel::tick() {
  // A window built without one of the two questions leaves that field to the shell.
  if (services_.accessibility) live_.setAccessibility(services_.accessibility());
  if (services_.cameras) live_.setCameras(services_.cameras());
}

// False covers both a missing opener and one that failed. The help and website methods ignore the
// result, while showLog depends on it to choose its next step.
bool SettingsModel::open(const std::string& url) {
  return services_.openUrl && services_.openUrl(url);
}

std::string welcomePracticeText(bool practice) {
  if (practice) {
    return translated(
        "SettingsModel",
        "Practice mode is on, so nothing runs yet: hold up a hand and Gestly names what it sees. Then "
        "choose an action for a gesture, switch it on, and turn Practice mode off.");
  }
  return translated(
      "SettingsModel",
      "Practice mode is off: a gesture that is switched on runs its action when you hold it. Choose an "
      "action for a gesture below and switch it on.");
}

std::string welcomeIntro(bool trayAvailable) {
  if (trayAvailable) {
    return translated(
        "SettingsModel",
        "Gestly lives in the system tray: its icon is a hand, or a warning sign when something "
        "needs you. It watches your camera for hand gestures and runs the action you choose for "
        "each one.");
  }
  return translated(
      "SettingsModel",
      "Gestly watches your camera for hand gestures and runs the action you choose for each one. This "
      "desktop shows no system tray, so Gestly has no icon: to open this window again, launch Gestly "
      "again from the app menu or a terminal.");
}

// Asks for access directly where the desktop offers a way; otherwise it opens the help page at the
// section on this notice.
void SettingsModel::allowKeyAccess() {
  if (services_.requestKeyAccess) return services_.requestKeyAccess();
  openHelp(kAccessibilityNotice.anchor);
}

void SettingsModel::openHelp(std::string_view anchor) {
  open(helpPageUrl(services_.helpPage, anchor));
}

void SettingsModel::openHelpPage() {
  open(fileUrl(services_.helpPage));
}

// Tries the log itself, then its folder, and stops at the first that opens. An empty result means
// success; a text is the message to show when neither did.
std::optional<std::string> SettingsModel::showLog() {
  if (open(fileUrl(services_.logFile))) return std::nullopt;
  if (open(fileUrl(services_.logFile.parent_path()))) return std::nullopt;
  const std::string path = services_.logFile.string();
  if (services_.copyText) services_.copyText(path);
  if (services_.log) services_.log("could not open the log or its folder; copied its path to the clipboard");
  return filled(
      translated("SettingsModel",
                 "Nothing on this computer opens the log or its folder. Its path is on the clipboard:\n%1"),
      path);
}

void SettingsModel::openWebsite() {
  open(std::string(kWebAddress));
}

}  // namespace gestly::ui
