/*
 * Composes the about text as plain lines, apart from any widget, and shows it in a message box.
 * The display function cuts that text at its first newline, so the version line becomes the main
 * text and all the rest the informative text.
 */
#include "ui/about_box.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QString>

#include "paths/paths.h"
#include "ui/settings_model.h"
#include "ui/translation.h"

namespace gestly::ui {

std::string aboutText(std::string_view version, const std::filesystem::path& models) {
  std::string text = versionText(version) + "\n";
  text += translated("AboutBox", "Hand-gesture shortcuts from the webcam for the Linux desktop.") + "\n";
  text +=
      filled(translated(
                 "AboutBox",
                 "The hand models are MediaPipe Hands by Google LLC, from the npm package @mediapipe/hands, "
                 "under the Apache License 2.0. Its text is in %1."),
             (models / "LICENSE").string()) +
      "\n";
  text += translated("AboutBox", "Frames are analysed on this computer and never stored or sent anywhere.");
  return text;
}

void showAboutBox(QWidget* parent, std::string_view version) {
  auto* box = new QMessageBox(parent);
  // open() returns while the box is still showing, so the box has to outlive this function: it
  // sits on the heap and Qt deletes it on closing.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setObjectName(QStringLiteral("aboutBox"));
  box->setWindowTitle(QCoreApplication::translate("AboutBox", "About Gestly"));
  box->setIcon(QMessageBox::Information);
  // Plain text keeps characters such as < or & in the licence path from being taken as markup.
  box->setTextFormat(Qt::PlainText);
  const std::string text = aboutText(version, paths::modelsFolder());
  const auto firstLine = text.find('\n');
  box->setText(QString::fromStdString(text.substr(0, firstLine)));
  box->setInformativeText(QString::fromStdString(text.substr(firstLine + 1)));
  box->setStandardButtons(QMessageBox::Ok);
  box->setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
  box->open();
}

}  // namespace gestly::ui
