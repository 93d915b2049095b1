/*
 * Builds the settings form as one scrolling column of grouped rows and keeps it in step with a
 * SettingsModel that the view owns. The constructor makes the controls without values; render()
 * then copies the model's state into them, and is the one place that does so for the form as a
 * whole. A user's action goes the other way: a control's handler calls the model and then
 * render(), so the form shows what the model holds afterwards. Changes from elsewhere arrive
 * through the model's observer and are gathered into one later render(). Rows for own gestures are
 * made during rendering, because their number changes while the form is open.
 * makeSettingsContent() at the end fills in the services the caller left unset and returns a
 * factory for the view.
 */
#include "ui/settings_view.h"

#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <utility>

#include "log/log.h"
#include "paths/paths.h"
#include "ui/about_box.h"
#include "ui/form_widgets.h"
#include "ui/gesture_row.h"
#include "ui/own_gesture_recorder.h"
#include "ui/wheel_guard.h"

namespace gestly::ui {

namespace {

QString qstring(std::string_view text) {
  // A string_view need not end in a null byte, so the length is passed along instead of letting Qt
  // look for the end.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* label(const QString& text, TextStyle style, QWidget* parent, bool secondary = false) {
  auto* result = new QLabel(text, parent);
  applyTextStyle(result, style, secondary);
  return result;
}

QLabel* wrapped(const QString& text, TextStyle style, QWidget* parent, bool secondary = false) {
  QLabel* result = label(text, style, parent, secondary);
  result->setWordWrap(true);
  return result;
}

// A labelled row with its control on the trailing side.
QWidget* controlRow(QWidget* title, QWidget* control, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 2, 0, 2);
  // The title takes all the spare width, which pushes the control to the trailing edge and lines
  // the controls up from row to row.
  line->addWidget(title, 1);
  line->addWidget(control, 0, Qt::AlignVCenter);
  return row;
}

// The switch carries no text of its own, since its title is a separate label beside it. Without
// the accessible name a screen reader would have nothing to announce.
Switch* toggle(const char* name, const QString& accessibleName, QWidget* parent) {
  auto* result = new Switch(parent);
  result->setObjectName(QString::fromLatin1(name));
  result->setAccessibleName(accessibleName);
  return result;
}

// A section: an optional header above its rounded group, an optional footer below.
QWidget* section(const QString& header, GroupBox* group, const QString& footer, QWidget* parent) {
  auto* block = new QWidget(parent);
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  if (!header.isEmpty()) {
    QLabel* title = label(header, TextStyle::subheadline, block, true);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    title->setContentsMargins(12, 0, 0, 0);
    column->addWidget(title);
  }
  // Adding the group to this layout makes it a child of the block, whatever parent it was created
  // with. Showing or hiding the returned block therefore takes header, group and footer along.
  column->addWidget(group);
  if (!footer.isEmpty()) {
    QLabel* note = wrapped(footer, TextStyle::footnote, block, true);
    note->setContentsMargins(12, 0, 12, 0);
    note->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    column->addWidget(note);
  }
  return block;
}

}  // namespace

// The builders store pointers to the controls that render() writes to, so every one of them has to
// run before the render() at the end. That first call is made directly and not scheduled, so the
// form already holds real values when the constructor returns.
SettingsView::SettingsView(settings::SettingsStore& store, LiveStatus& live,
                           std::function<void(Pose, TestDone)> test, SettingsServices services,
                           QWidget* parent)
    : QWidget(parent),
      model_(std::make_unique<SettingsModel>(store, live, std::move(test), std::move(services))),
      everyTwoSeconds_(new QTimer(this)) {
  setObjectName(QStringLiteral("settingsView"));
  // Short enough for a small screen at a large scale factor: the form scrolls.
  setMinimumSize(560, 300);
  // The minimum and maximum width are both 560, so the user can change only the height.
  setMaximumWidth(560);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  // The form follows the width of the viewport, so wrapped labels break their lines to fit. That
  // is what lets the horizontal scroll bar stay off.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(scroll);

  auto* form = new QWidget(scroll);
  auto* column = new QVBoxLayout(form);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(18);
  welcome_ = buildWelcome();
  column->addWidget(welcome_);
  column->addWidget(buildStatus());
  column->addWidget(buildGestures());
  column->addWidget(buildRecognition());
  column->addWidget(buildGeneral());
  column->addWidget(buildFeedback());
  column->addWidget(buildAbout());
  column->addStretch(1);
  scroll->setWidget(form);
  guardWheel(form);

  // The timer is only set up here; showEvent() starts it and hideEvent() stops it.
  everyTwoSeconds_->setInterval(2000);
  connect(everyTwoSeconds_, &QTimer::timeout, this, [this] { model_->tick(); });
  model_->observe([this] { scheduleRender(); });
  render();
}

// Left to Qt, the child widgets would be deleted by the base class destructor, which runs after
// the members, model_ among them, are gone. Deleting the direct children here takes their whole
// subtrees with them while the model still exists.
SettingsView::~SettingsView() {
  // The controls hold bindings into the model: they go first.
  qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

GestureRow* SettingsView::row(Pose pose) const {
  // The pose's numeric value serves as the index. This holds because buildGestures() appends one
  // row per entry of allPoses, and it needs that list to run in the order of the enum values,
  // starting at zero. A new pose must keep to that.
  return rows_[static_cast<std::size_t>(pose)];
}

// Gives null for an id that has no row at present. The pointer is good only until renderOwnRows()
// next rebuilds the list, so callers should look the row up again and not keep it.
GestureRow* SettingsView::ownRow(std::string_view id) const {
  for (const auto& [rowId, row] : ownRowsById_) {
    if (rowId == id) return row;
  }
  return nullptr;
}

void SettingsView::showEvent(QShowEvent* event) {
  // Starting the timer begins a full interval, so the first tick comes two seconds after the form
  // is shown.
  everyTwoSeconds_->start();
  QWidget::showEvent(event);
}

void SettingsView::hideEvent(QHideEvent* event) {
  everyTwoSeconds_->stop();
  QWidget::hideEvent(event);
}

void SettingsView::scheduleRender() {
  // Draw once the event loop is back, and only once however many announcements came in between (sights
  // arrive with every analysed frame).
  if (renderPending_) return;
  // render() clears this flag as its first step, so a change announced while it is drawing
  // schedules another pass and is not lost. A direct render() in between also clears it; the timer
  // already queued then just draws once more. The view is the timer's context object, so a call
  // still waiting is dropped when the view is destroyed.
  renderPending_ = true;
  QTimer::singleShot(0, this, [this] { render(); });
}

QWidget* SettingsView::buildWelcome() {
  auto* group = new GroupBox(this);
  auto* body = new QWidget(group);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 6, 0, 6);
  column->setSpacing(8);
  column->addWidget(
      label(QCoreApplication::translate("SettingsView", "Welcome to Gestly"), TextStyle::title2, body));
  // The intro is read once, while the form is being built. The practice line below it is kept in a
  // member because render() updates it.
  column->addWidget(wrapped(qstring(model_->welcomeIntro()), TextStyle::body, body));
  column->addWidget(
      wrapped(QCoreApplication::translate("SettingsView",
                                          "The camera light stays on while it watches. Frames are analysed "
                                          "on this computer and never stored or sent anywhere."),
              TextStyle::body, body, true));
  welcomePractice_ =
      wrapped(qstring(welcomePracticeText(model_->live().practice())), TextStyle::body, body, true);
  welcomePractice_->setObjectName(QStringLiteral("welcomePractice"));
  column->addWidget(welcomePractice_);
  column->addSpacing(4);
  auto* start = new QPushButton(QCoreApplication::translate("SettingsView", "Get Started"), body);
  start->setObjectName(QStringLiteral("getStarted"));
  // Inside a QDialog, push buttons are auto-default and Return can press them. Turning that off
  // here and on the form's other buttons keeps Return in a text field from setting one off.
  start->setAutoDefault(false);
  // The prominent, accent-filled button of the form, filled flat: the style's shading would lighten the
  // accent under its text below 4.5:1.
  const QPalette palette = start->palette();
  const QColor accentText = palette.color(QPalette::HighlightedText);
  const QColor accent = readableColour(palette.color(QPalette::Highlight), {accentText});
  // The colours go in through a single arg() call, so each placeholder is replaced in the original
  // pattern, including %1, which appears twice. The hover shade is a darker accent, passed through
  // readableColour() again because the change alters its contrast with the text.
  start->setStyleSheet(
      QStringLiteral("QPushButton { background-color: %1; color: %2; font-weight: bold; border: 1px solid %1;"
                     " border-radius: 4px; padding: 4px 14px; }"
                     "QPushButton:hover { background-color: %3; border-color: %3; }"
                     "QPushButton:focus { border: 2px solid %4; }")
          .arg(accent.name(), accentText.name(), readableColour(accent.darker(112), {accentText}).name(),
               palette.color(QPalette::WindowText).name()));
  connect(start, &QPushButton::clicked, this, [this] {
    model_->getStarted();
    render();
  });
  column->addWidget(start, 0, Qt::AlignLeading);
  group->addRow(body);
  QWidget* block = section({}, group, {}, this);
  block->setObjectName(QStringLiteral("welcome"));
  return block;
}

// Makes a warning row whose text stays fixed; render() only shows or hides it. Without an action
// the button opens the help page at the notice's anchor.
QWidget* SettingsView::notice(const Notice& notice, std::function<void()> action) {
  auto* row = new QWidget(this);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 2, 0, 2);
  const QColor orange = statusColour(StatusColour::orange, this);
  auto* icon = new QLabel(row);
  icon->setPixmap(statusPixmap(StatusIcon::problem, orange, 16, devicePixelRatioF()));
  // The catalogue context must be the one the texts were marked with, "SettingsModel", or no
  // translation is found. A text that is not in the catalogue, such as a key path handed in by the
  // services, comes back unchanged. The copy into a std::string supplies the ending null byte that
  // translate() needs.
  auto* message =
      new QLabel(QCoreApplication::translate("SettingsModel", std::string(notice.message).c_str()), row);
  message->setWordWrap(true);
  QPalette palette = message->palette();
  palette.setColor(QPalette::WindowText, orange);
  message->setPalette(palette);
  auto* button =
      new QPushButton(QCoreApplication::translate("SettingsModel", std::string(notice.button).c_str()), row);
  button->setAutoDefault(false);
  // Notice holds only views, and the click handler lives longer than the argument, so the anchor
  // is copied into a string the handler owns.
  const std::string anchor(notice.anchor);
  if (!action) action = [this, anchor] { model_->openHelp(anchor); };
  connect(button, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
  line->addWidget(icon, 0, Qt::AlignVCenter);
  line->addWidget(message, 1, Qt::AlignVCenter);
  line->addWidget(button, 0, Qt::AlignVCenter);
  return row;
}

// Unlike notice(), this row has no button and its text changes: it holds one label that
// renderFileNotices() fills with any number of sentences. It sets fileNoticeText_, so it must have
// run before the first render().
QWidget* SettingsView::fileNoticeBlock(QWidget* parent) {
  auto* block = new QWidget(parent);
  block->setObjectName(QStringLiteral("fileNotices"));
  auto* line = new QHBoxLayout(block);
  line->setContentsMargins(0, 2, 0, 2);
  auto* icon = new QLabel(block);
  const QColor orange = statusColour(StatusColour::orange, this);
  icon->setPixmap(statusPixmap(StatusIcon::problem, orange, 16, devicePixelRatioF()));
  // The icon stays at the top, beside the first sentence, because the text may run over several
  // lines.
  line->addWidget(icon, 0, Qt::AlignTop);
  fileNoticeText_ = new QLabel(block);
  fileNoticeText_->setObjectName(QStringLiteral("fileNoticeText"));
  fileNoticeText_->setWordWrap(true);
  fileNoticeText_->setTextFormat(Qt::PlainText);  // a path or a reason may hold "<"
  // Selectable, so that the user can copy a path or a reason out of the message.
  fileNoticeText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QPalette palette = fileNoticeText_->palette();
  palette.setColor(QPalette::WindowText, orange);
  fileNoticeText_->setPalette(palette);
  line->addWidget(fileNoticeText_, 1);
  return block;
}

void SettingsView::renderFileNotices() {
  const std::vector<std::string> notices = model_->fileNotices();
  QStringList lines;
  for (const std::string& text : notices) lines << QString::fromStdString(text);
  const QString text = lines.join(QLatin1Char('\n'));
  // Setting the same text again would drop a selection the user is making in it, and this runs
  // with every render. Two notices become two lines in the one label; with none, the text is empty
  // and the row is hidden.
  if (fileNoticeText_->text() != text) fileNoticeText_->setText(text);
  fileNotices_->setVisible(!notices.empty());
}

QWidget* SettingsView::buildStatus() {
  auto* group = new GroupBox(this);

  auto* block = new QWidget(group);
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 2, 0, 2);
  column->setSpacing(4);
  auto* first = new QHBoxLayout;
  first->setSpacing(6);
  statusIcon_ = new QLabel(block);
  statusIcon_->setObjectName(QStringLiteral("statusIcon"));
  statusText_ = label({}, TextStyle::headline, block);
  statusText_->setObjectName(QStringLiteral("statusText"));
  first->addWidget(statusIcon_, 0, Qt::AlignVCenter);
  first->addWidget(statusText_, 1, Qt::AlignVCenter);
  column->addLayout(first);
  seeing_ = label({}, TextStyle::subheadline, block, true);
  seeing_->setObjectName(QStringLiteral("seeingText"));
  column->addWidget(seeing_);
  group->addRow(block);

  watching_ = toggle("watchToggle", QCoreApplication::translate("SettingsView", "Watch for gestures"), group);
  group->addRow(controlRow(
      label(QCoreApplication::translate("SettingsView", "Watch for gestures"), TextStyle::body, group),
      watching_, group));
  // The handler listens to clicked, which only the user's action emits. setChecked() in render()
  // emits toggled but not clicked, so drawing the form does not write back into the model. The
  // other switches of this form depend on the same difference; connecting one to toggled would
  // turn a redraw into a write.
  connect(watching_, &QAbstractButton::clicked, this, [this](bool on) {
    model_->setWatching(on);
    render();
  });
  group->addRow(
      controlRow(label(QCoreApplication::translate("SettingsView", "Pause watching"), TextStyle::body, group),
                 pauseButton(group), group));

  practice_ = toggle("practiceToggle", QCoreApplication::translate("SettingsView", "Practice mode"), group);
  // Title and explanation are stacked in one plain widget, because controlRow() takes a single
  // widget for its title side.
  auto* practiceLabel = new QWidget(group);
  auto* lines = new QVBoxLayout(practiceLabel);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(1);
  lines->addWidget(
      label(QCoreApplication::translate("SettingsView", "Practice mode"), TextStyle::body, practiceLabel));
  lines->addWidget(
      wrapped(QCoreApplication::translate("SettingsView",
                                          "Names every gesture and hand it sees, without running any action"),
              TextStyle::footnote, practiceLabel, true));
  group->addRow(controlRow(practiceLabel, practice_, group));
  connect(practice_, &QAbstractButton::clicked, this, [this](bool on) {
    model_->setPractice(on);
    render();
  });

  // The notices are all made here, whatever the present state, and render() decides which of them
  // show. The order of the addRow() calls is the order they appear in when several apply.
  cameraNotice_ = notice(kCameraNotice);
  cameraNotice_->setObjectName(QStringLiteral("cameraNotice"));
  group->addRow(cameraNotice_);
  noCameraNotice_ = notice(kNoCameraNotice);
  noCameraNotice_->setObjectName(QStringLiteral("noCameraNotice"));
  group->addRow(noCameraNotice_);
  fileNotices_ = fileNoticeBlock(group);
  group->addRow(fileNotices_);
  // The temporary Notice below only views this string, so it has to stay alive until notice()
  // returns. By then the label and the click handler hold their own copies.
  const std::string keyAccess = model_->accessibilityNoticeText();
  accessibilityNotice_ = notice({keyAccess, kAccessibilityNotice.button, kAccessibilityNotice.anchor},
                                [this] { model_->allowKeyAccess(); });
  accessibilityNotice_->setObjectName(QStringLiteral("accessibilityNotice"));
  group->addRow(accessibilityNotice_);
  return section({}, group, {}, this);
}

QWidget* SettingsView::buildGestures() {
  auto* group = new GroupBox(this);
  for (Pose pose : recognition::allPoses) {
    // A row's edit redraws the whole form at once: it may raise or clear the key-access notice.
    Binding<settings::GestureSetting> binding = model_->binding(pose);
    // The capture copies the model's own setter before the assignment replaces it, so write()
    // reaches the store and does not call this wrapper again.
    binding.set = [this, write = binding.set](settings::GestureSetting value) {
      write(std::move(value));
      render();
    };
    auto* row = new GestureRow(
        pose, std::move(binding), [this, pose](TestDone done) { model_->test(pose, std::move(done)); },
        group);
    row->setEditingHook([this, pose](bool editing) { model_->setEditing(pose, editing); });
    // Appending in the order of allPoses is what lets row() find a pose by its index.
    rows_.push_back(row);
    group->addRow(row);
  }
  // Only an empty, hidden container at this point. renderOwnRows() fills it and shows it once
  // there is an own gesture.
  ownRows_ = new QWidget(group);
  ownRows_->setObjectName(QStringLiteral("ownGestures"));
  auto* own = new QVBoxLayout(ownRows_);
  own->setContentsMargins(0, 0, 0, 0);
  ownRows_->hide();
  group->addRow(ownRows_);
  auto* addLine = new QWidget(group);
  auto* line = new QHBoxLayout(addLine);
  line->setContentsMargins(0, 4, 0, 4);
  addGesture_ = new QPushButton(QCoreApplication::translate("SettingsView", "Add a Gesture…"), addLine);
  addGesture_->setObjectName(QStringLiteral("addGesture"));
  addGesture_->setAccessibleName(QCoreApplication::translate("SettingsView", "Add a Gesture…"));
  addGesture_->setToolTip(
      QCoreApplication::translate("SettingsView", "Record a hand pose of your own and give it an action"));
  addGesture_->setAutoDefault(false);
  // Without an argument, record() starts a new gesture; the button in an own gesture's footer
  // passes an id to replace a recording.
  connect(addGesture_, &QPushButton::clicked, this, [this] { record(); });
  line->addWidget(addGesture_);
  line->addStretch(1);
  // A window built without the recorder's queue offers no recording.
  addLine->setVisible(model_->recordsOwnGestures());
  group->addRow(addLine);
  return section(QCoreApplication::translate("SettingsView", "Gestures"), group,
                 QCoreApplication::translate(
                     "SettingsView",
                     "Hold a gesture still to set it off. Nothing else fires until you lower your hand."),
                 this);
}

GestureRow* SettingsView::makeOwnRow(const settings::OwnGestureSetting& gesture, QWidget* parent) {
  // The id is copied because the handlers below outlive this call, while the reference points into
  // settings that may be replaced. They look the gesture up by id when they run, so one removed
  // meanwhile is noticed.
  const std::string id = gesture.id;
  Binding<settings::GestureSetting> binding = model_->ownBinding(id);
  binding.set = [this, write = binding.set](settings::GestureSetting value) {
    write(std::move(value));
    render();
  };
  auto* row = new GestureRow(
      ownSubject(gesture), std::move(binding),
      [this, id](TestDone done) { model_->testOwn(id, std::move(done)); }, parent);
  row->setEditingHook([this, id](bool editing) { model_->setEditing(id, editing); });
  auto* footer = new QWidget(row);
  auto* line = new QHBoxLayout(footer);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  const QString name = qstring(gesture.name);
  // Captures by reference, which works because the helper is called only within this function. The
  // action is moved into the connection, which lives as long as the button. The accessible names
  // include the gesture's name, so that a screen reader can tell one row's "Rename…" from the
  // next; a rename therefore needs a new row.
  const auto button = [&](const QString& text, const QString& accessibleName, const char* objectName,
                          std::function<void()> action) {
    auto* result = new QPushButton(text, footer);
    result->setObjectName(QString::fromLatin1(objectName));
    result->setAccessibleName(accessibleName);
    result->setAutoDefault(false);
    connect(result, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
    line->addWidget(result);
    return result;
  };
  button(QCoreApplication::translate("SettingsView", "Rename…"),
         QCoreApplication::translate("SettingsView", "Rename %1").arg(name), "rename",
         [this, id] { rename(id); });
  button(QCoreApplication::translate("SettingsView", "Record Again…"),
         QCoreApplication::translate("SettingsView", "Record %1 again").arg(name), "recordAgain",
         [this, id] { record(id); })
      ->setVisible(model_->recordsOwnGestures());
  button(QCoreApplication::translate("SettingsView", "Delete…"),
         QCoreApplication::translate("SettingsView", "Delete %1").arg(name), "delete",
         [this, id] { remove(id); });
  line->addStretch(1);
  row->addFooter(footer);
  return row;
}

void SettingsView::renderOwnRows() {
  const std::vector<settings::OwnGestureSetting>& own = model_->settings().ownGestures;
  std::vector<std::string> shown;
  for (const settings::OwnGestureSetting& gesture : own) {
    // Three strings for each gesture, so two gestures give six. Order counts too: gestures that
    // change places also cause a rebuild. A changed switch, action or recording is not part of the
    // comparison and only reaches refresh().
    shown.insert(shown.end(), {gesture.id, gesture.name, gesture.symbol});
  }
  // Made anew only when a gesture comes, goes or is renamed: the form redraws with every analysed frame.
  if (ownList_ == nullptr || shown != shownOwn_) {
    // This and the clearing of the row list must come before the old list is hidden. Hiding can
    // store an edit under way, and the row's binding then calls render() again from within. That
    // inner call has to find the list already up to date, so it does not rebuild a second time,
    // and must not meet rows that are about to go.
    shownOwn_ = std::move(shown);
    ownRowsById_.clear();
    if (ownList_ != nullptr) {
      ownList_->hide();  // ends an edit under way, which is stored
      // Deleted later and not at once, because this render may have been started by a handler of
      // one of these very rows, which still has to return.
      ownList_->deleteLater();
    }
    ownList_ = new QWidget(ownRows_);
    auto* column = new QVBoxLayout(ownList_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    for (const settings::OwnGestureSetting& gesture : own) {
      // A line goes above each row except the first, so three gestures get two lines.
      if (!ownRowsById_.empty()) column->addWidget(hairline(ownList_));
      ownRowsById_.emplace_back(gesture.id, makeOwnRow(gesture, ownList_));
      column->addWidget(ownRowsById_.back().second);
    }
    ownRows_->layout()->addWidget(ownList_);
    // A widget added to a parent that is already visible stays hidden until it is shown
    // explicitly.
    ownList_->setVisible(true);
    ownRows_->setVisible(!own.empty());
  }
  // Runs on every render, including right after a rebuild, since new rows also need their values.
  for (const auto& [id, row] : ownRowsById_) row->refresh();
  // At kMaxOwnGestures the button is disabled, and it comes back with the next render after a
  // gesture is deleted.
  addGesture_->setEnabled(own.size() < settings::kMaxOwnGestures);
}

// Opens the recorder for a new gesture when the id is empty, or to replace the takes of an
// existing one. It returns while the dialog is still open; storing happens in the accepted
// handler, which is why the id is captured by value.
void SettingsView::record(const std::string& again) {
  if (!model_->recordsOwnGestures()) return;
  // The gesture being recorded again is left out of the known ones, or its new takes would be held
  // against its own old ones.
  auto* dialog = new OwnGestureRecorder(model_->handFeed(), model_->recorderQueue(), model_->recorderClock(),
                                        model_->knownGestures(again), window());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  if (const settings::OwnGestureSetting* gesture = model_->settings().ownGesture(again);
      !again.empty() && gesture != nullptr) {
    dialog->setWindowTitle(
        QCoreApplication::translate("SettingsView", "Record “%1” Again").arg(qstring(gesture->name)));
    dialog->preset(qstring(gesture->name), qstring(gesture->symbol));
  }
  // The dialog can still be read here: deletion on close is deferred to the event loop, so it
  // outlasts the accepted signal.
  connect(dialog, &QDialog::accepted, this, [this, dialog, again] {
    const std::optional<RecordedGesture>& recorded = dialog->recorded();
    if (!recorded) return;
    bool stored = false;
    if (again.empty()) {
      stored = model_->addOwnGesture(recorded->name, recorded->symbol, recorded->takes).has_value();
    } else if (const settings::OwnGestureSetting* gesture = model_->settings().ownGesture(again)) {
      // Compared before anything is written, because storing the takes replaces the settings
      // record and the pointer must not be used after that. If the gesture was deleted while the
      // dialog was open, this branch is skipped, stored stays false and the warning appears.
      const bool renamed = gesture->name != recorded->name || gesture->symbol != recorded->symbol;
      // The takes are stored first, and the rename is tried only if that worked. With an unchanged
      // name and symbol, renamed is false and the result depends on the takes alone.
      stored = model_->recordOwnAgain(again, recorded->takes) &&
               (!renamed || model_->renameOwnGesture(again, recorded->name, recorded->symbol));
    }
    // Drawn before the warning, which blocks until it is closed, so the form behind it already
    // shows the stored state.
    render();
    if (!stored) {
      QMessageBox::warning(
          this, QCoreApplication::translate("SettingsView", "Add a Gesture"),
          QCoreApplication::translate("SettingsView",
                                      "Gestly could not keep this recording. Please record it again."));
    }
  });
  dialog->open();
}

void SettingsView::rename(const std::string& id) {
  const settings::OwnGestureSetting* gesture = model_->settings().ownGesture(id);
  if (gesture == nullptr) return;
  auto* dialog = new QInputDialog(window());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setObjectName(QStringLiteral("renameGesture"));
  dialog->setWindowTitle(QCoreApplication::translate("SettingsView", "Rename Gesture"));
  dialog->setLabelText(
      QCoreApplication::translate("SettingsView", "New name for “%1”:").arg(qstring(gesture->name)));
  dialog->setTextValue(qstring(gesture->name));
  dialog->setOkButtonText(QCoreApplication::translate("SettingsView", "Rename"));
  dialog->setCancelButtonText(QCoreApplication::translate("SettingsView", "Cancel"));
  // An own gesture always has a name: OK waits for one.
  auto* field = dialog->findChild<QLineEdit*>();
  auto* buttons = dialog->findChild<QDialogButtonBox*>();
  // If either child is not found, the dialog still works without the disabled OK button, because
  // the handler below turns down an empty name as well. The starting text is the present name, so
  // OK begins enabled.
  if (field != nullptr && buttons != nullptr) {
    field->setAccessibleName(QCoreApplication::translate("SettingsView", "Gesture name"));
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    connect(field, &QLineEdit::textChanged, ok,
            [ok](const QString& text) { ok->setEnabled(!text.trimmed().isEmpty()); });
  }
  connect(dialog, &QInputDialog::textValueSelected, this, [this, id](const QString& text) {
    // Looked up again, as the gesture may have changed or gone while the dialog was open. The name
    // is trimmed first: "  Wave " is stored as "Wave", and if that is already its name, nothing is
    // written.
    const settings::OwnGestureSetting* current = model_->settings().ownGesture(id);
    const std::string name = text.trimmed().toStdString();
    if (current == nullptr || name.empty() || name == current->name) return;
    // The model sets name and symbol together, so the present symbol is handed back to keep it.
    model_->renameOwnGesture(id, name, current->symbol);
    render();
  });
  dialog->open();
}

void SettingsView::remove(const std::string& id) {
  const settings::OwnGestureSetting* gesture = model_->settings().ownGesture(id);
  if (gesture == nullptr) return;
  auto* box = new QMessageBox(
      QMessageBox::Question, QCoreApplication::translate("SettingsView", "Delete Gesture"),
      QCoreApplication::translate("SettingsView", "Delete “%1”? Its recording and its action go with it.")
          .arg(qstring(gesture->name)),
      QMessageBox::NoButton, window());
  box->setObjectName(QStringLiteral("deleteGesture"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  QPushButton* confirm =
      box->addButton(QCoreApplication::translate("SettingsView", "Delete"), QMessageBox::DestructiveRole);
  confirm->setObjectName(QStringLiteral("confirmDelete"));
  QPushButton* cancel =
      box->addButton(QCoreApplication::translate("SettingsView", "Cancel"), QMessageBox::RejectRole);
  // Cancel is both the default and the escape button, so Return and Esc leave the gesture in
  // place. Deleting takes a deliberate choice of the other button.
  box->setDefaultButton(cancel);
  box->setEscapeButton(cancel);
  connect(box, &QMessageBox::buttonClicked, this, [this, id, confirm](QAbstractButton* clicked) {
    // The signal comes for either button, and only the confirming one goes on to delete.
    if (clicked != confirm) return;
    model_->removeOwnGesture(id);
    render();
  });
  box->open();
}

QWidget* SettingsView::buildRecognition() {
  auto* group = new GroupBox(this);

  auto* holdRow = new QWidget(group);
  auto* line = new QHBoxLayout(holdRow);
  line->setContentsMargins(0, 2, 0, 2);
  line->addWidget(label(QCoreApplication::translate("SettingsView", "Hold time"), TextStyle::body, holdRow));
  holdTime_ = new SecondsSlider(holdRow);
  holdTime_->setObjectName(QStringLiteral("holdTimeSlider"));
  holdTime_->setAccessibleName(QCoreApplication::translate("SettingsView", "Hold time"));
  // The slider counts whole tenths of a second: position 3 is 0.3 s, 6 is 0.6 s and 15 is 1.5 s.
  // Single and page steps are both one tenth.
  holdTime_->setRange(kHoldTimeFirstStep, kHoldTimeLastStep);
  holdTime_->setSingleStep(1);
  holdTime_->setPageStep(1);
  line->addWidget(holdTime_, 1);
  holdTimeText_ = label({}, TextStyle::body, holdRow, true);
  holdTimeText_->setObjectName(QStringLiteral("holdTimeText"));
  // A fixed width keeps the slider from changing length as the digits beside it change.
  holdTimeText_->setFixedWidth(40);
  holdTimeText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  line->addWidget(holdTimeText_);
  group->addRow(holdRow);
  // valueChanged also fires when the program moves the slider, unlike the signals used for the
  // switches. render() therefore has to block the slider's signals while it sets the position.
  connect(holdTime_, &QSlider::valueChanged, this, [this](int step) {
    model_->setHoldTimeStep(step);
    render();
  });

  camera_ = new QComboBox(group);
  camera_->setObjectName(QStringLiteral("cameraMenu"));
  camera_->setAccessibleName(QCoreApplication::translate("SettingsView", "Camera"));
  camera_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  camera_->setAccessibleDescription(
      QCoreApplication::translate("SettingsView", "Camera"));  // the bus names it by its current entry
  group->addRow(controlRow(
      label(QCoreApplication::translate("SettingsView", "Camera"), TextStyle::body, group), camera_, group));
  // activated is emitted only when the user picks an entry, even the one already shown, and not
  // when render() sets the index. The index counts the model's choices, with "Automatic" at 0.
  connect(camera_, &QComboBox::activated, this, [this](int index) {
    if (index >= 0) model_->chooseCamera(static_cast<std::size_t>(index));
    render();
  });
  group->addRow(wrapped(
      QCoreApplication::translate("SettingsView",
                                  "Gestly lets go of the camera when another program opens it; a program "
                                  "that gives up at once on a busy camera may need Pause first."),
      TextStyle::footnote, group, true));
  return section(QCoreApplication::translate("SettingsView", "Recognition"), group, {}, this);
}

QWidget* SettingsView::buildGeneral() {
  auto* group = new GroupBox(this);
  openAtLogin_ =
      toggle("openAtLoginToggle", QCoreApplication::translate("SettingsView", "Open Gestly at login"), group);
  group->addRow(controlRow(
      label(QCoreApplication::translate("SettingsView", "Open Gestly at login"), TextStyle::body, group),
      openAtLogin_, group));
  // The following render() sets the switch from the live status and not from the click, so it goes
  // back if the login item did not change.
  connect(openAtLogin_, &QAbstractButton::clicked, this, [this](bool on) {
    model_->setOpenAtLogin(on);
    render();
  });
  return section(QCoreApplication::translate("SettingsView", "General"), group, {}, this);
}

QWidget* SettingsView::buildFeedback() {
  auto* group = new GroupBox(this);
  sound_ = toggle("soundToggle", QCoreApplication::translate("SettingsView", "Play a sound"), group);
  group->addRow(
      controlRow(label(QCoreApplication::translate("SettingsView", "Play a sound"), TextStyle::body, group),
                 sound_, group));
  hud_ = toggle("hudToggle", QCoreApplication::translate("SettingsView", "Show it on screen"), group);
  group->addRow(controlRow(
      label(QCoreApplication::translate("SettingsView", "Show it on screen"), TextStyle::body, group), hud_,
      group));
  connect(sound_, &QAbstractButton::clicked, this, [this](bool on) {
    model_->setSound(on);
    render();
  });
  connect(hud_, &QAbstractButton::clicked, this, [this](bool on) {
    model_->setHud(on);
    render();
  });
  return section(QCoreApplication::translate("SettingsView", "When a gesture fires"), group, {}, this);
}

QWidget* SettingsView::buildAbout() {
  auto* group = new GroupBox(this);
  auto* row = new QWidget(group);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 2, 0, 2);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(
      wrapped(QCoreApplication::translate(
                  "SettingsView", "Frames are analysed on this computer and never stored or sent anywhere."),
              TextStyle::footnote, row, true));
  auto* versionLine = new QHBoxLayout;
  versionLine->setSpacing(4);
  QLabel* version = label(QString::fromStdString(model_->versionText()), TextStyle::footnote, row, true);
  version->setObjectName(QStringLiteral("versionText"));
  // The link's colour is written into it: rich text takes the application's link colour otherwise, which a
  // theme may leave a dark blue on a dark ground.
  const QPalette& palette = row->palette();
  // The link colour is matched against both the window and the base colour, since the text may
  // stand on either.
  const QColor linkColour = readableColour(palette.color(QPalette::Link),
                                           {palette.color(QPalette::Window), palette.color(QPalette::Base)});
  QLabel* link = label(QStringLiteral("<a href=\"%1\" style=\"color: %3\">%2</a>")
                           .arg(qstring(kWebAddress), qstring(kWebDomain), linkColour.name()),
                       TextStyle::footnote, row);
  link->setObjectName(QStringLiteral("websiteLink"));
  link->setTextFormat(Qt::RichText);
  link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  // QLabel emits linkActivated only while it does not open links itself. Keeping this off sends
  // the click through the model and so through the openUrl service.
  link->setOpenExternalLinks(false);
  connect(link, &QLabel::linkActivated, this, [this] { model_->openWebsite(); });
  versionLine->addWidget(version);
  versionLine->addWidget(link);
  versionLine->addStretch(1);
  texts->addLayout(versionLine);
  line->addLayout(texts, 1);
  // Made in the order they stand, left to right, which is the order Tab visits them.
  auto* help = new QPushButton(QCoreApplication::translate("SettingsView", "Help"), row);
  help->setObjectName(QStringLiteral("help"));
  help->setAutoDefault(false);
  connect(help, &QPushButton::clicked, this, [this] { model_->openHelpPage(); });
  auto* about = new QPushButton(QCoreApplication::translate("SettingsView", "About Gestly"), row);
  about->setObjectName(QStringLiteral("about"));
  about->setAutoDefault(false);
  connect(about, &QPushButton::clicked, this, [this] { showAboutBox(window(), model_->version()); });
  auto* showLog = new QPushButton(QCoreApplication::translate("SettingsView", "Show Log"), row);
  showLog->setObjectName(QStringLiteral("showLog"));
  showLog->setAutoDefault(false);
  connect(showLog, &QPushButton::clicked, this, [this] {
    // A message comes back only when neither the log nor its folder could be opened. Otherwise
    // there is nothing to tell and no box appears.
    if (const std::optional<std::string> message = model_->showLog()) {
      QMessageBox::information(this, QCoreApplication::translate("SettingsView", "Show Log"),
                               QString::fromStdString(*message));
    }
  });
  line->addWidget(help, 0, Qt::AlignVCenter);
  line->addWidget(about, 0, Qt::AlignVCenter);
  line->addWidget(showLog, 0, Qt::AlignVCenter);
  group->addRow(row);
  return section({}, group, {}, this);
}

// Copies the model's state into the controls and can be called at any time after construction, as
// often as needed. It runs very often, so steps that are costly or would disturb the user first
// check whether anything has changed. A new control that shows stored state needs its line here.
void SettingsView::render() {
  renderPending_ = false;
  const settings::Settings& settings = model_->settings();
  const LiveStatus& live = model_->live();

  welcome_->setVisible(live.welcome());
  if (const QString practice = qstring(welcomePracticeText(live.practice()));
      welcomePractice_->text() != practice) {
    welcomePractice_->setText(practice);
  }

  // Sights redraw the form with every analysed frame; the icon is drawn only when the status moves.
  if (StatusBlock status = model_->status(); status != shownStatus_) {
    statusIcon_->setPixmap(
        statusPixmap(status.icon, statusColour(status.colour, this), 16, devicePixelRatioF()));
    statusText_->setText(QString::fromStdString(status.text));
    shownStatus_ = std::move(status);
  }
  seeing_->setText(QString::fromStdString(live.seeing()));
  // Hidden while there is nothing to name, so that the empty line takes no room under the status.
  seeing_->setVisible(!live.seeing().empty());
  watching_->setChecked(settings.watching);
  practice_->setChecked(live.practice());
  cameraNotice_->setVisible(model_->showsCameraNotice());
  accessibilityNotice_->setVisible(model_->showsAccessibilityNotice());
  noCameraNotice_->setVisible(model_->showsNoCameraNotice());
  renderFileNotices();

  for (GestureRow* row : rows_) row->refresh();
  renderOwnRows();

  {
    // Without the blocker, moving the slider here would call setHoldTimeStep() and render() again.
    // A stored time between two steps, say 0.64 s, would then be rewritten as a whole tenth merely
    // by drawing the form.
    const QSignalBlocker block(holdTime_);
    holdTime_->setValue(holdTimeStep(settings.holdTime));
  }
  // Taken from the stored value and not from the slider's position, which can only stand on whole
  // tenths.
  holdTimeText_->setText(QString::fromStdString(holdTimeText(settings.holdTime)));

  {
    const QSignalBlocker block(camera_);
    const std::vector<CameraChoice> choices = model_->cameraChoices();
    // The menu is refilled only when its entries differ, since clearing it on every render would
    // disturb a list the user has open. Equal counts are checked first, which keeps the index into
    // choices within range below.
    bool same = camera_->count() == static_cast<int>(choices.size());
    for (int i = 0; same && i < camera_->count(); ++i) {
      const CameraChoice& choice = choices[static_cast<std::size_t>(i)];
      // Label and id are both compared, because two cameras may share a name and differ only in
      // their id. "Automatic" has no id and is kept as an empty string in the entry's data, here
      // and when the menu is filled.
      same = camera_->itemText(i) == QString::fromStdString(choice.label) &&
             camera_->itemData(i).toString() == QString::fromStdString(choice.id.value_or(std::string()));
    }
    if (!same) {
      camera_->clear();
      for (const CameraChoice& choice : choices) {
        camera_->addItem(QString::fromStdString(choice.label),
                         QString::fromStdString(choice.id.value_or("")));
      }
    }
    // A chosen camera that is not plugged in stands for no entry, rather than pretending to be "Automatic".
    const std::optional<std::size_t> chosen = chosenCamera(choices, settings.cameraID);
    // With index -1 the box shows no entry at all. The stored camera id is left alone, so the
    // entry is selected again once that camera is back in the list.
    camera_->setCurrentIndex(chosen ? static_cast<int>(*chosen) : -1);
  }

  openAtLogin_->setChecked(live.openAtLogin());
  sound_->setChecked(settings.sound);
  hud_->setChecked(settings.hud);
}

std::filesystem::path defaultHelpPage() {
  return paths::helpPage();
}

QWidget* SettingsView::pauseButton(QWidget* parent) {
  auto* button = new QPushButton(QCoreApplication::translate("SettingsView", "Pause"), parent);
  button->setObjectName(QStringLiteral("pauseButton"));
  auto* menu = new QMenu(button);
  auto add = [this, menu](const QString& title, auto call) {
    connect(menu->addAction(title), &QAction::triggered, this, [this, call] {
      // The pointer is read when an entry is chosen and not when the menu is built, because
      // setPauseCommands() is called only after the constructor has finished. While it is null the
      // entries do nothing.
      if (pauseCommands_ != nullptr) call(*pauseCommands_);
    });
  };
  // The duration is given in seconds: 15 * 60 is 900, and the hour below is 3600.
  add(QCoreApplication::translate("SettingsView", "For 15 Minutes"),
      [](MenuCommands& commands) { commands.pauseFor(15 * 60); });
  add(QCoreApplication::translate("SettingsView", "For 1 Hour"),
      [](MenuCommands& commands) { commands.pauseFor(60 * 60); });
  add(QCoreApplication::translate("SettingsView", "Until Gestly Restarts"),
      [](MenuCommands& commands) { commands.pauseUntilRestart(); });
  menu->addSeparator();
  add(QCoreApplication::translate("SettingsView", "Resume Watching"),
      [](MenuCommands& commands) { commands.resume(); });
  button->setMenu(menu);
  return button;
}

// The returned factory keeps its own copy of the services, so it does not depend on the caller's
// object and can be called more than once.
SettingsContentFactory makeSettingsContent(SettingsServices services) {
  return [services = std::move(services)](const SettingsWindowParts& parts) -> QWidget* {
    // A fresh copy for each view: the defaults are filled into it and it is then moved into the
    // view, which leaves the factory's own services unchanged for the next call. Only unset
    // entries are replaced, so whatever the caller supplied wins.
    SettingsServices filled = services;
    if (!filled.openUrl) {
      filled.openUrl = [](const std::string& url) {
        return QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
      };
    }
    if (!filled.copyText) {
      filled.copyText = [](const std::string& text) {
        QGuiApplication::clipboard()->setText(QString::fromStdString(text));
      };
    }
    if (!filled.log) filled.log = [](std::string line) { log::Log::write(std::move(line)); };
    if (filled.logFile.empty()) filled.logFile = log::Log::path();
    if (filled.helpPage.empty()) filled.helpPage = defaultHelpPage();
    // If the application has no version set either, this stays empty and the version line reads
    // just "Gestly ".
    if (filled.version.empty()) filled.version = QCoreApplication::applicationVersion().toStdString();
    // Created without a parent, so whoever calls the factory takes over the returned widget. The
    // store and the live status are only lent and must outlive it.
    auto* view = new SettingsView(parts.store, parts.live, parts.test, std::move(filled));
    view->setPauseCommands(parts.menu);
    return view;
  };
}

}  // namespace gestly::ui
