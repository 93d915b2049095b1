// The control client as its own program, the way `gestly --status` runs it, for the command-line tests.
#include "platform/control/control_client.h"

int main(int argc, char** argv) {
  const int status = gestly::platform::runControlCommand(argc, argv, "9.9.9");
  return status < 0 ? 3 : status;  // 3: not a control command, the program would have started
}
