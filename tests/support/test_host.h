// The common part of the program's test hosts (gestly-e2e-host, gestly-soak-host): the Gestly program,
// started through Program exactly as gestly starts, with the fake camera provider put in before start-up
// and a probe answering the test on the session bus. The probe lives on the program's main (Qt) thread
// from start-up until the program has been taken down. Never installed.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <functional>

namespace gestly::testing {

struct TestHost {
  QString service;  // the probe's bus name, e.g. "org.gestly.E2E"
  QString object;   // its object path, e.g. "/e2e"
  // Called after the fake camera provider is installed and before start-up: plugs the host's cameras.
  std::function<void()> plugCameras;
  // The host's own members, asked for those the probe does not know; returns false when it does not know
  // them either. The probe knows "Menu" (one row per item: title, then "checkable", "checked" and
  // "enabled" as 0 or 1, tab-separated; "---" for a separator), "Trigger" <title> (true when an item of
  // that title was triggered), "Symbol" (the tray symbol's name), "Click" <object name> (true when a
  // button of that name in the shown settings window was clicked), "Choices" <object name> (the entries
  // of that menu in the shown settings window) and "CloseSettings" (true when a shown settings window
  // closed).
  std::function<bool(const QDBusMessage&, const QDBusConnection&)> moreMembers;
};

// Runs the program through Program as gestly's main does; returns the exit status.
int runTestHost(int argc, char** argv, const TestHost& host);

}  // namespace gestly::testing
