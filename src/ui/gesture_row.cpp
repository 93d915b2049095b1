#include "ui/gesture_row.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <limits>
#include <utility>

#include "ui/form_widgets.h"
#include "ui/key_recorder.h"
#include "ui/translation.h"

namespace gestly::ui {

using settings::ActionKind;
using settings::GestureAction;
using settings::GestureSetting;

namespace {

QString qstring(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString kindLabel(ActionKind kind) {
  switch (kind) {
    case ActionKind::url:
      return QCoreApplication::translate("GestureRow", "Open URL");
    case ActionKind::command:
      return QCoreApplication::translate("GestureRow", "Run Command");
    case ActionKind::key:
      return QCoreApplication::translate("GestureRow", "Press Key");
  }
  return {};
}

// Puts text into a field only when it differs, so redrawing while the user types keeps the cursor.
void setFieldText(QLineEdit* field, const std::string& text) {
  const QString value = QString::fromStdString(text);
  if (field->text() != value) field->setText(value);
}

QFont monospaced() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setStyleHint(QFont::TypeWriter);
  return font;
}

// A hidden footnote under the action line for a test's outcome, selectable so it can be copied.
QLabel* testOutcomeLabel(const QString& name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);  // a command's message may hold "<"
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  applyTextStyle(label, TextStyle::footnote, true);
  label->hide();
  return label;
}

}  // namespace

RowSubject poseSubject(recognition::Pose pose) {
  return {qstring(recognition::rawValue(pose)), qstring(recognition::emoji(pose)), qstring(poseTitle(pose)),
          qstring(poseDetail(pose)), qstring(recognition::title(pose))};
}

RowSubject ownSubject(const settings::OwnGestureSetting& gesture) {
  const QString name = QString::fromStdString(gesture.name);
  return {QStringLiteral("own-") + QString::fromStdString(gesture.id),
          QString::fromStdString(gesture.symbol),
          name,
          {},
          name};
}

GestureRow::GestureRow(RowSubject subject, Binding<GestureSetting> setting, Test test, QWidget* parent)
    : QWidget(parent),
      subject_(std::move(subject)),
      setting_(std::move(setting)),
      onTest_(std::move(test)),
      countdown_(new QTimer(this)),
      commitTimer_(new QTimer(this)) {
  setObjectName(subject_.objectName);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 4, 0, 4);
  column->setSpacing(10);

  auto* head = new QHBoxLayout;
  head->setSpacing(12);
  auto* pictogram = new QLabel(subject_.symbol, this);
  pictogram->setObjectName(QStringLiteral("symbol"));
  QFont big = pictogram->font();
  // A colour emoji face first: the peace sign's plain code point also exists, drawn in outline, in the
  // common text fonts, and Qt does not switch faces for the variation selector that asks for colour.
  big.setFamilies({QStringLiteral("Noto Color Emoji"), QStringLiteral("Twemoji"), big.family()});
  big.setPixelSize(30);
  pictogram->setFont(big);
  pictogram->setFixedWidth(40);
  pictogram->setAlignment(Qt::AlignCenter);
  head->addWidget(pictogram, 0, Qt::AlignVCenter);
  auto* names = new QVBoxLayout;
  names->setSpacing(2);
  auto* title = new QLabel(subject_.title, this);
  title->setObjectName(QStringLiteral("title"));
  title->setTextFormat(Qt::PlainText);  // an own gesture's name may hold "<"
  applyTextStyle(title, TextStyle::headline);
  names->addWidget(title);
  if (!subject_.detail.isEmpty()) {
    auto* detail = new QLabel(subject_.detail, this);
    applyTextStyle(detail, TextStyle::subheadline, true);
    detail->setWordWrap(true);
    names->addWidget(detail);
  }
  head->addLayout(names, 1);
  const QString& gesture = subject_.title;
  auto* enabled = new Switch(this);
  enabled->setAccessibleName(gesture);
  enabled_ = enabled;
  head->addWidget(enabled_, 0, Qt::AlignVCenter);
  column->addLayout(head);

  actionLine_ = new QHBoxLayout;
  actionLine_->setSpacing(8);
  kind_ = new QComboBox(this);
  // Every control of the row says whose it is: a screen reader meets five of each.
  kind_->setAccessibleName(QCoreApplication::translate("GestureRow", "%1 action").arg(gesture));
  // On Linux the accessibility bus names a combo box by its current entry; the description says whose
  // action it is.
  kind_->setAccessibleDescription(QCoreApplication::translate("GestureRow", "Action of %1").arg(gesture));
  kind_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  for (ActionKind kind : settings::allActionKinds) kind_->addItem(kindLabel(kind), static_cast<int>(kind));
  actionLine_->addWidget(kind_, 0);
  test_ = new QPushButton(QCoreApplication::translate("GestureRow", "Test"), this);
  test_->setObjectName(QStringLiteral("test"));  // its text changes while a test runs
  test_->setToolTip(QCoreApplication::translate("GestureRow", "Run this action now"));
  test_->setAccessibleName(QCoreApplication::translate("GestureRow", "Test %1").arg(gesture));
  test_->setAutoDefault(false);
  actionLine_->addWidget(test_, 0);
  column->addLayout(actionLine_);
  testResult_ = testOutcomeLabel(QStringLiteral("testResult"), this);
  column->addWidget(testResult_);
  testDetails_ = testOutcomeLabel(QStringLiteral("testDetails"), this);
  QFont fixed = monospaced();
  if (testDetails_->font().pointSizeF() > 0) fixed.setPointSizeF(testDetails_->font().pointSizeF());
  testDetails_->setFont(fixed);
  column->addWidget(testDetails_);
  // Under the URL field: what is wrong with it, and the fix when there is one.
  urlHintLine_ = new QWidget(this);
  auto* hintLine = new QHBoxLayout(urlHintLine_);
  hintLine->setContentsMargins(0, 0, 0, 0);
  urlHint_ = testOutcomeLabel(QStringLiteral("urlHint"), urlHintLine_);
  urlHint_->show();
  QPalette warning = urlHint_->palette();
  warning.setColor(QPalette::WindowText, statusColour(StatusColour::orange, this));
  urlHint_->setPalette(warning);
  urlFix_ = new QPushButton(tr("Add https://"), urlHintLine_);
  urlFix_->setAccessibleName(tr("Add https:// to the %1 URL").arg(gesture));
  urlFix_->setObjectName(QStringLiteral("urlFix"));
  urlFix_->setAutoDefault(false);
  hintLine->addWidget(urlHint_, 1);
  hintLine->addWidget(urlFix_, 0);
  urlHintLine_->hide();
  column->addWidget(urlHintLine_);
  incomplete_ = testOutcomeLabel(QStringLiteral("incomplete"), this);
  incomplete_->setPalette(warning);
  column->addWidget(incomplete_);
  connect(urlFix_, &QPushButton::clicked, this, [this] {
    if (url_ == nullptr) return;
    const auto advice = urlAdvice(url_->text().toStdString());
    if (!advice || !advice->fix) return;
    url_->setText(QString::fromStdString(*advice->fix));
    editing_ = true;  // stored at once: the fix is a whole URL
    commitEdit();
  });
  commitTimer_->setSingleShot(true);
  commitTimer_->setInterval(kCommitDelayMs);
  connect(commitTimer_, &QTimer::timeout, this, [this] { commitEdit(); });
  countdown_->setInterval(1000);
  connect(countdown_, &QTimer::timeout, this, [this] { countDown(); });

  connect(enabled_, &QAbstractButton::clicked, this, [this](bool on) {
    GestureSetting value = setting_.get();
    value.enabled = on;
    setting_.set(std::move(value));
    refresh();
  });
  connect(kind_, &QComboBox::activated, this, [this](int index) {
    commitEdit();
    GestureSetting value = setting_.get();
    // Only the kind changes: the URL, the command and the key stay, so switching back shows them again.
    value.action.kind = settings::allActionKinds[static_cast<std::size_t>(index)];
    setting_.set(std::move(value));
    refresh();
  });
  connect(test_, &QPushButton::clicked, this, [this] { startTest(); });
  refresh();
}

void GestureRow::addFooter(QWidget* line) {
  line->setParent(this);
  layout()->addWidget(line);
}

void GestureRow::showTestText(const std::string& text, bool failed, const std::string& details) {
  testDetails_->setText(QString::fromStdString(details));
  testDetails_->setVisible(!details.empty());
  testResult_->setText(QString::fromStdString(text));
  QPalette palette = testResult_->palette();
  palette.setColor(QPalette::WindowText,
                   statusColour(failed ? StatusColour::orange : StatusColour::secondary, this));
  testResult_->setPalette(palette);
  testResult_->show();
}

void GestureRow::edited() {
  if (!editing_) {
    editing_ = true;
    if (onEditing_) onEditing_(true);
  }
  commitTimer_->start();
  showUrlHint();
  incomplete_->hide();
}

void GestureRow::commitEdit() {
  commitTimer_->stop();
  if (!editing_) return;
  editing_ = false;
  GestureSetting value = setting_.get();
  if (url_ != nullptr) value.action.url = url_->text().toStdString();
  if (command_ != nullptr) value.action.command = command_->text().toStdString();
  setting_.set(std::move(value));
  if (onEditing_) onEditing_(false);
  refresh();
}

void GestureRow::hideEvent(QHideEvent* event) {
  // The window closing ends the edit: what was typed is kept.
  commitEdit();
  QWidget::hideEvent(event);
}

void GestureRow::showUrlHint() {
  const auto advice = url_ != nullptr ? urlAdvice(url_->text().toStdString()) : std::nullopt;
  if (!advice) {
    if (urlHintLine_->isVisibleTo(this)) urlHintLine_->hide();
    return;
  }
  urlHint_->setText(QString::fromStdString(advice->message));
  urlFix_->setVisible(advice->fix.has_value());
  urlHintLine_->show();
}

void GestureRow::startTest() {
  // One test at a time: a second click while one runs would start a second copy of a command.
  if (testing_ || !onTest_) return;
  commitEdit();
  testing_ = true;
  test_->setEnabled(false);
  const GestureSetting value = setting_.get();
  testedAction_ = value.action;
  if (value.action.kind == ActionKind::key && value.action.key && keyCountdown_ > 0) {
    test_->setText(QCoreApplication::translate("GestureRow", "Waiting…"));
    secondsLeft_ = keyCountdown_;
    showTestText(keyCountdownText(*value.action.key, secondsLeft_), false);
    countdown_->start();
    return;
  }
  runTest();
}

void GestureRow::countDown() {
  --secondsLeft_;
  const GestureSetting value = setting_.get();
  if (secondsLeft_ > 0 && value.action.kind == ActionKind::key && value.action.key) {
    showTestText(keyCountdownText(*value.action.key, secondsLeft_), false);
    return;
  }
  countdown_->stop();
  runTest();
}

void GestureRow::runTest() {
  test_->setText(QCoreApplication::translate("GestureRow", "Running…"));
  // The action tested is the one stored now; the outcome names it.
  const settings::GestureAction action = setting_.get().action;
  testedAction_ = action;
  onTest_([row = QPointer<GestureRow>(this), action](const std::optional<std::string>& failure,
                                                     const std::string& details) {
    if (row) row->finishTest(action, failure, details);
  });
}

void GestureRow::finishTest(const settings::GestureAction& action, const std::optional<std::string>& failure,
                            const std::string& details) {
  testing_ = false;
  test_->setText(QCoreApplication::translate("GestureRow", "Test"));
  test_->setEnabled(true);
  showTestText(failure ? testFailureText(*failure) : testSuccessText(action), failure.has_value(),
               failure ? details : std::string());
}

void GestureRow::refresh() {
  const GestureSetting value = setting_.get();
  enabled_->setChecked(value.enabled);
  kind_->setCurrentIndex(static_cast<int>(value.action.kind));
  showEditor(value.action.kind);
  // Text being typed is the user's until the edit ends; the store still holds the last whole one.
  if (!editing_) {
    if (url_ != nullptr) setFieldText(url_, value.action.url);
    if (command_ != nullptr) setFieldText(command_, value.action.command);
  }
  if (recorder_ != nullptr) recorder_->refresh();
  showUrlHint();
  const auto incomplete = editing_ ? std::nullopt : incompleteText(value);
  // Redrawn with every analysed frame while the window is open: a label is touched only when it changes,
  // so the form is not laid out again each time.
  if (incomplete) incomplete_->setText(QString::fromStdString(*incomplete));
  if (incomplete_->isVisibleTo(this) != incomplete.has_value())
    incomplete_->setVisible(incomplete.has_value());
  // An outcome speaks of the action that was tested; once the action is another, it says nothing true.
  if (!testing_ && testedAction_ && *testedAction_ != value.action) {
    testedAction_.reset();
    testResult_->hide();
    testDetails_->hide();
  }
}

void GestureRow::removeEditor() {
  if (editor_ == nullptr) return;
  commitEdit();
  // The recorder must let go of the keyboard the moment it leaves the row, not when Qt gets round to
  // deleting it.
  if (recorder_ != nullptr) recorder_->stop();
  editor_->hide();
  actionLine_->removeWidget(editor_);
  editor_->deleteLater();
  editor_ = nullptr;
  url_ = nullptr;
  command_ = nullptr;
  recorder_ = nullptr;
  editorKind_.reset();
}

void GestureRow::showEditor(ActionKind kind) {
  if (editorKind_ == kind) return;
  removeEditor();
  editorKind_ = kind;
  switch (kind) {
    case ActionKind::url: {
      url_ = new QLineEdit(this);
      url_->setAccessibleName(QCoreApplication::translate("GestureRow", "%1 URL").arg(subject_.title));
      url_->setPlaceholderText(QStringLiteral("https://example.org"));
      // A URL is kept whole however long: Qt's default limit would cut a pasted one short without a word.
      url_->setMaxLength(std::numeric_limits<int>::max());
      connect(url_, &QLineEdit::textEdited, this, [this] { edited(); });
      connect(url_, &QLineEdit::editingFinished, this, [this] { commitEdit(); });
      editor_ = url_;
      break;
    }
    case ActionKind::command: {
      command_ = new QLineEdit(this);
      command_->setAccessibleName(
          QCoreApplication::translate("GestureRow", "%1 command").arg(subject_.title));
      command_->setPlaceholderText(QStringLiteral("notify-send \"Hello from Gestly\""));
      command_->setFont(monospaced());
      command_->setMaxLength(std::numeric_limits<int>::max());  // kept whole, like a URL
      connect(command_, &QLineEdit::textEdited, this, [this] { edited(); });
      connect(command_, &QLineEdit::editingFinished, this, [this] { commitEdit(); });
      editor_ = command_;
      break;
    }
    case ActionKind::key: {
      editor_ = new QWidget(this);
      auto* line = new QHBoxLayout(editor_);
      line->setContentsMargins(0, 0, 0, 0);
      Binding<GestureSetting> setting = setting_;
      Binding<GestureAction> action = setting.part(&GestureSetting::action);
      recorder_ = new KeyRecorder(action.part(&GestureAction::key), subject_.keyName, editor_);
      line->addWidget(recorder_);
      line->addWidget(recorder_->escapeChoice());
      line->addStretch(1);
      break;
    }
  }
  actionLine_->insertWidget(1, editor_, 1);
  // Tab follows the line as it stands: the switch, the action menu, the editor, then "Test". A new editor
  // would otherwise come last in the window.
  QWidget* field = recorder_ != nullptr ? static_cast<QWidget*>(recorder_) : editor_;
  setTabOrder(kind_, field);
  setTabOrder(field, test_);
}

}  // namespace gestly::ui
