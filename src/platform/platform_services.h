// The Linux services Gestly runs on, picked once at start-up.
//
// Program calls makePlatformServices() on the main thread after the QApplication exists, owns the pieces
// for the life of the program and lends them to their users (the action runner, the settings store).
#pragma once

#include <memory>

#include "actions/key_poster.h"
#include "actions/url_opener.h"
#include "settings/settings_store.h"

namespace gestly::platform {

struct PlatformServices {
  std::unique_ptr<actions::UrlOpener> urls;
  std::unique_ptr<actions::KeyPoster> keys;
  std::unique_ptr<settings::DictationQuery> dictation;
};

// GIO for URLs and the dictation question. Keys: on a Wayland session, the uinput keyboard only (XTest
// would reach only X clients under Xwayland); on X11, XTest first and uinput as the fallback.
PlatformServices makePlatformServices();

}  // namespace gestly::platform
