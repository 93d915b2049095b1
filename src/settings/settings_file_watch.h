// Follows the settings file on disk, so that an edit made by hand while the program runs is taken in
// instead of being overwritten silently by the next change.
//
// Created by the program after the store, and destroyed before it. Owns one thread that waits on inotify
// for the file's folder (saves replace the file by renaming a new one over it, so the folder is watched,
// not the file) and posts SettingsStore::reloadFromDisk to the main queue; a burst of events gives one
// reload. The store tells its own writes apart from edits by their content. Everything but the waiting
// runs on the main thread; the main queue is lent and must outlive the watch.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "dispatch/outlet.h"
#include "settings/settings_store.h"

namespace gestly::settings {

class SettingsFileWatch {
 public:
  // Starts watching store.file()'s folder. When the folder cannot be watched, logs why and watches nothing.
  SettingsFileWatch(SettingsStore& store, dispatch::Queue& mainQueue);
  // Stops and joins the thread; a reload already posted does nothing after this.
  ~SettingsFileWatch();
  SettingsFileWatch(const SettingsFileWatch&) = delete;
  SettingsFileWatch& operator=(const SettingsFileWatch&) = delete;

  [[nodiscard]] bool watching() const { return thread_.joinable(); }

 private:
  void run();
  void post();

  SettingsStore& store_;
  dispatch::Outlet outlet_;  // a reload still waiting there does nothing once the watch has gone
  const std::string name_;   // the file's name inside the folder
  int inotify_ = -1;
  int wake_ = -1;  // an eventfd that ends the wait
  std::shared_ptr<std::atomic<bool>> posted_ = std::make_shared<std::atomic<bool>>(false);
  std::thread thread_;
};

}  // namespace gestly::settings
