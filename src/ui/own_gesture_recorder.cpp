/*
 * Shows the dialog in which the user records a hand pose, and leaves the sequence of takes to the
 * OwnGestureRecording it owns. Frames flow from the feed into the recording; the recording
 * notifies, and refresh then redraws the sketch, rewrites both texts and decides whether Save is
 * usable. Edits to the name or symbol end in the same refresh. Showing the dialog subscribes to
 * frames and starts an idle recording, hiding it ends both, and a successful accept copies the
 * result out before the dialog closes.
 */
#include "ui/own_gesture_recorder.h"

#include <QAbstractButton>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <utility>

#include "ui/form_widgets.h"
#include "ui/translation.h"

namespace gestly::ui {

using recognition::Joint;

namespace {

// The bones between the joints: each finger from the wrist out, its metacarpal included, then the
// line across the knuckles.
constexpr std::array<std::pair<Joint, Joint>, 23> kBones{{
    {Joint::wrist, Joint::thumbCMC},      {Joint::thumbCMC, Joint::thumbMP},
    {Joint::thumbMP, Joint::thumbIP},     {Joint::thumbIP, Joint::thumbTip},
    {Joint::wrist, Joint::indexMCP},      {Joint::indexMCP, Joint::indexPIP},
    {Joint::indexPIP, Joint::indexDIP},   {Joint::indexDIP, Joint::indexTip},
    {Joint::wrist, Joint::middleMCP},     {Joint::middleMCP, Joint::middlePIP},
    {Joint::middlePIP, Joint::middleDIP}, {Joint::middleDIP, Joint::middleTip},
    {Joint::wrist, Joint::ringMCP},       {Joint::ringMCP, Joint::ringPIP},
    {Joint::ringPIP, Joint::ringDIP},     {Joint::ringDIP, Joint::ringTip},
    {Joint::wrist, Joint::littleMCP},     {Joint::littleMCP, Joint::littlePIP},
    {Joint::littlePIP, Joint::littleDIP}, {Joint::littleDIP, Joint::littleTip},
    {Joint::indexMCP, Joint::middleMCP},  {Joint::middleMCP, Joint::ringMCP},
    {Joint::ringMCP, Joint::littleMCP},
}};

// Hand emoji that none of the five poses uses, with what a screen reader calls them.
struct Symbol {
  const char* emoji;
  // The untranslated source text. QT_TRANSLATE_NOOP only marks it for extraction, which keeps the
  // table constexpr; the constructor translates it under the same "OwnGestureRecorder" context,
  // and a different context there would miss the translations.
  const char* name;
};
constexpr std::array<Symbol, 8> kSymbols{{
    {"👌", QT_TRANSLATE_NOOP("OwnGestureRecorder", "OK hand")},
    {"🤙", QT_TRANSLATE_NOOP("OwnGestureRecorder", "Call me hand")},
    {"🤞", QT_TRANSLATE_NOOP("OwnGestureRecorder", "Crossed fingers")},
    {"🤟", QT_TRANSLATE_NOOP("OwnGestureRecorder", "Love-you gesture")},
    {"☝️", QT_TRANSLATE_NOOP("OwnGestureRecorder", "Index pointing up")},
    {"🖖", QT_TRANSLATE_NOOP("OwnGestureRecorder", "Vulcan salute")},
    {"✊", QT_TRANSLATE_NOOP("OwnGestureRecorder", "Raised fist")},
    {"🤏", QT_TRANSLATE_NOOP("OwnGestureRecorder", "Pinching hand")},
}};

// The dialog's width when it opens.
constexpr int kWidth = 480;

// A colour emoji face first, as in the gesture rows: the text faces draw some of these in outline.
QFont emojiFont(const QFont& base, int pixels) {
  QFont font = base;
  font.setFamilies({QStringLiteral("Noto Color Emoji"), QStringLiteral("Twemoji"), base.family()});
  font.setPixelSize(pixels);
  return font;
}

// The last grapheme of `text` (an emoji with its modifiers and joiners is one), or `text` when it has one.
QString lastGrapheme(const QString& text) {
  // Walks back one boundary from the end: with 👌 in the field and 🤙 typed after it, the text is
  // "👌🤙" and the result is 🤙, so typing replaces the symbol. For empty text there is no previous
  // boundary, toPreviousBoundary gives -1, and the empty text comes back.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  finder.toEnd();
  const qsizetype end = finder.position();
  const qsizetype start = finder.toPreviousBoundary();
  return start < 0 ? text : text.mid(start, end - start);
}

}  // namespace

HandSketch::HandSketch(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("handSketch"));
  setAccessibleName(tr("Your hand as the camera sees it"));
  setMinimumSize(240, 180);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Keeps its own copy of the frame, because painting happens later: update only schedules a
// repaint, and several frames arriving before it are merged into one painting of the latest.
void HandSketch::draw(const HandFrame& frame) {
  frame_ = frame;
  update();
}

void HandSketch::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPalette& colours = palette();
  // The picture keeps the camera's proportions, centred in the widget.
  const double aspect = frame_.aspect > 0 ? frame_.aspect : 4.0 / 3.0;
  // One pixel is left on each side so that the border is not cut off. The box is then shrunk in
  // one direction only: a 480 by 240 widget leaves 478 by 238, which is wider than 4:3, so the
  // width becomes 238 * 4 / 3, about 317.
  QRectF box = rect().adjusted(1, 1, -1, -1);
  if (box.width() / box.height() > aspect) {
    box.setWidth(box.height() * aspect);
  } else {
    box.setHeight(box.width() / aspect);
  }
  box.moveCenter(QRectF(rect()).center());
  QPainterPath outline;
  outline.addRoundedRect(box, 8, 8);
  painter.fillPath(outline, colours.color(QPalette::Base));
  painter.setPen(QPen(colours.color(QPalette::Mid), 1));
  painter.drawPath(outline);

  // The conditional yields a temporary optional, which this const reference keeps alive to the end
  // of the function. It is empty both when there is no hand and when the hand carries no joints.
  const auto& joints = frame_.hand ? frame_.hand->joints : std::nullopt;
  if (!joints) {
    painter.setPen(secondaryColour(this));
    painter.drawText(box, Qt::AlignCenter, tr("No hand in sight"));
    return;
  }
  // Drawn as a mirror shows it: the hand moves the way the person moves it.
  const auto at = [&](Joint joint) -> std::optional<QPointF> {
    const auto& point = (*joints)[static_cast<std::size_t>(joint)];
    if (!point) return std::nullopt;
    // Joint coordinates are fractions of the picture with y growing upwards, while the widget's y
    // grows downwards. A joint at x 0.25, y 0.9 is drawn at 0.75 of the width and 0.1 of the
    // height.
    return QPointF(box.left() + (1 - point->x) * box.width(), box.top() + (1 - point->y) * box.height());
  };
  // Keeps joints beyond the picture's edge, and the thick strokes near it, inside the rounded
  // frame.
  painter.setClipPath(outline);
  painter.setPen(QPen(colours.color(QPalette::Highlight), 3, Qt::SolidLine, Qt::RoundCap));
  for (const auto& [from, to] : kBones) {
    const auto a = at(from);
    const auto b = at(to);
    // A bone needs both ends, so a missing joint drops the bones that meet there and leaves the
    // rest of the hand drawn.
    if (a && b) painter.drawLine(*a, *b);
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(colours.color(QPalette::Text));
  for (std::size_t j = 0; j < recognition::kJointCount; ++j) {
    // The cast relies on the joints being numbered from 0 to kJointCount - 1, the same numbering
    // that indexes the joints array.
    if (const auto p = at(static_cast<Joint>(j))) painter.drawEllipse(*p, 3.5, 3.5);
  }
}

// Builds all the widgets before connecting anything, because refresh touches the sketch, both
// labels, both fields and two of the buttons. The recording is created here but stays idle until
// the dialog is shown.
OwnGestureRecorder::OwnGestureRecorder(HandFeed feed, dispatch::Queue& queue, const dispatch::Clock& clock,
                                       std::vector<KnownGesture> others, QWidget* parent)
    : QDialog(parent),
      feed_(std::move(feed)),
      recording_(std::make_unique<OwnGestureRecording>(queue, clock, std::move(others))) {
  setObjectName(QStringLiteral("ownGestureRecorder"));
  setWindowTitle(tr("Add a Gesture"));
  auto* column = new QVBoxLayout(this);
  column->setSpacing(10);

  auto* intro =
      new QLabel(tr("Show Gestly a hand pose of your own: three short takes of about a second each. Only the "
                    "positions of your joints are kept, never a picture."),
                 this);
  intro->setWordWrap(true);
  applyTextStyle(intro, TextStyle::subheadline, true);
  column->addWidget(intro);
  sketch_ = new HandSketch(this);
  column->addWidget(sketch_, 1);
  stage_ = new QLabel(this);
  stage_->setObjectName(QStringLiteral("stage"));
  stage_->setWordWrap(true);
  applyTextStyle(stage_, TextStyle::headline);
  column->addWidget(stage_);
  problem_ = new QLabel(this);
  problem_->setObjectName(QStringLiteral("problem"));
  problem_->setWordWrap(true);
  problem_->setTextFormat(Qt::PlainText);  // a gesture's name may hold "<"
  QPalette warning = problem_->palette();
  warning.setColor(QPalette::WindowText, statusColour(StatusColour::orange, this));
  problem_->setPalette(warning);
  problem_->hide();
  column->addWidget(problem_);

  auto* form = new QFormLayout;
  name_ = new QLineEdit(this);
  name_->setAccessibleName(tr("Gesture name"));
  name_->setPlaceholderText(tr("For example: Pinch"));
  form->addRow(tr("Name"), name_);
  auto* symbols = new QHBoxLayout;
  symbols->setSpacing(4);
  for (const Symbol& symbol : kSymbols) {
    auto* choice = new QToolButton(this);
    choice->setText(QString::fromUtf8(symbol.emoji));
    choice->setFont(emojiFont(choice->font(), 22));
    choice->setCheckable(true);
    choice->setAutoRaise(true);
    // The colour emoji face reports advances far wider than its pictures.
    choice->setFixedSize(40, 36);
    choice->setAccessibleName(
        tr("Symbol %1").arg(QCoreApplication::translate("OwnGestureRecorder", symbol.name)));
    choice->setToolTip(QCoreApplication::translate("OwnGestureRecorder", symbol.name));
    choices_.push_back(choice);
    symbols->addWidget(choice);
    // Uses clicked rather than toggled: chooseSymbol calls setChecked on these buttons, which
    // emits toggled but not clicked, so the choice does not call itself again.
    connect(choice, &QToolButton::clicked, this, [this, choice] { chooseSymbol(choice->text()); });
  }
  symbol_ = new QLineEdit(this);
  symbol_->setAccessibleName(tr("Symbol"));
  symbol_->setToolTip(tr("Or type any one character or emoji"));
  symbol_->setFont(emojiFont(symbol_->font(), 18));
  symbol_->setFixedWidth(56);
  symbol_->setAlignment(Qt::AlignCenter);
  symbols->addWidget(symbol_);
  symbols->addStretch(1);
  form->addRow(tr("Symbol"), symbols);
  column->addLayout(form);

  auto* buttons = new QHBoxLayout;
  again_ = new QPushButton(tr("Record Again"), this);
  again_->setAccessibleName(tr("Record Again"));
  // Push buttons in a dialog are auto-default unless told otherwise, and would take over Enter
  // when focused. With this off here and on Cancel, refresh decides between Record Again and Save.
  again_->setAutoDefault(false);
  cancel_ = new QPushButton(tr("Cancel"), this);
  cancel_->setAccessibleName(tr("Cancel"));
  cancel_->setAutoDefault(false);
  save_ = new QPushButton(tr("Save"), this);
  save_->setAccessibleName(tr("Save"));
  save_->setDefault(true);
  buttons->addWidget(again_);
  buttons->addStretch(1);
  buttons->addWidget(cancel_);
  buttons->addWidget(save_);
  column->addLayout(buttons);

  connect(again_, &QPushButton::clicked, this, [this] { recording_->start(); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(save_, &QPushButton::clicked, this, &QDialog::accept);
  connect(name_, &QLineEdit::textChanged, this, [this] { refresh(); });
  // textEdited fires for the user's typing only, not for setText, so the text chooseSymbol writes
  // back does not return here.
  connect(symbol_, &QLineEdit::textEdited, this,
          [this](const QString& text) { chooseSymbol(lastGrapheme(text)); });
  // The recording notifies on each frame as well as on each step, so from here on refresh runs at
  // the camera's rate while the dialog shows.
  changes_ = recording_->observe([this] { refresh(); });
  chooseSymbol(QString::fromUtf8(kSymbols.front().emoji));
  refresh();
  // As wide as the symbols need, the introduction wrapped to that width rather than the other way round.
  const int width = std::max(kWidth, column->minimumSize().width());
  resize(width, column->totalHeightForWidth(width));
}

OwnGestureRecorder::~OwnGestureRecorder() {
  // The feed first: a frame must not reach a recording being taken apart.
  frames_.reset();
  // The observer is dropped while the recording it is subscribed to still exists.
  changes_.reset();
}

// Makes the field and the row of buttons agree on one symbol. Clicking a button that is already
// checked would uncheck it, and the loop checks it again; a symbol that is not in the row leaves
// every button unchecked.
void OwnGestureRecorder::chooseSymbol(const QString& symbol) {
  // Setting an equal text would still move the cursor to the end, so it is skipped.
  if (symbol_->text() != symbol) symbol_->setText(symbol);
  for (QAbstractButton* choice : choices_) choice->setChecked(choice->text() == symbol);
  refresh();
}

void OwnGestureRecorder::preset(const QString& name, const QString& symbol) {
  name_->setText(name);
  chooseSymbol(symbol);
}

void OwnGestureRecorder::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // An existing subscription is kept, so a repeated show event does not deliver frames twice. An
  // empty feed is allowed: the dialog then opens without frames.
  if (!frames_ && feed_) {
    frames_ = feed_([this](const HandFrame& frame) { recording_->feed(frame); });
  }
  // Only an idle recording is started; one already under way or finished keeps its takes.
  if (recording_->stage() == OwnGestureRecording::Stage::idle) recording_->start();
}

void OwnGestureRecorder::hideEvent(QHideEvent* event) {
  // Closed, the dialog neither watches nor counts down; shown again, it starts over.
  frames_.reset();
  recording_->stop();
  QDialog::hideEvent(event);
}

// Derives the widgets from the recording and the two fields, and can be called at any time once
// the constructor has built them. The labels are compared first, so a frame that changes no
// wording does not set the same text again.
void OwnGestureRecorder::refresh() {
  using Stage = OwnGestureRecording::Stage;
  sketch_->draw(recording_->lastFrame());
  const QString stage = toQString(recordingStageText(*recording_));
  if (stage_->text() != stage) stage_->setText(stage);
  const QString problem = toQString(recordingProblemText(*recording_));
  if (problem_->text() != problem) problem_->setText(problem);
  // The two sides are equal exactly when the label is wrong: visible with nothing to say, or
  // hidden with a problem to show. isVisibleTo answers for the label itself even while the dialog
  // is still hidden, where isVisible would be false.
  if (problem_->isVisibleTo(this) == problem.isEmpty()) problem_->setVisible(!problem.isEmpty());
  const bool recorded = recording_->stage() == Stage::done;
  // Asks for the done stage rather than for a gesture, because a colliding recording has a gesture
  // too. A name of spaces alone counts as empty.
  save_->setEnabled(recorded && !name_->text().trimmed().isEmpty() && !symbol_->text().isEmpty());
  // After a failure or a collision, Enter records again.
  const bool again = recording_->stage() == Stage::failed || recording_->stage() == Stage::collision;
  again_->setDefault(again);
  save_->setDefault(!again);
}

void OwnGestureRecorder::accept() {
  // accept can be called without a click on Save, so the condition is checked again; it also
  // guards the dereference of the gesture below.
  if (!save_->isEnabled() || !recording_->gesture()) return;
  // Stored before QDialog::accept, which hides the dialog and emits accepted, so whoever reacts to
  // that finds recorded() filled. hideEvent also stops the recording at that point.
  result_ = RecordedGesture{name_->text().trimmed().toStdString(), symbol_->text().toStdString(),
                            *recording_->gesture(), recording_->takeShapes()};
  QDialog::accept();
}

}  // namespace gestly::ui
