// Registers the one X server and QApplication of a widget test binary.
#include "ui_fixture.h"

namespace {
::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new gestly::ui::testing::QtEnvironment);
}  // namespace
