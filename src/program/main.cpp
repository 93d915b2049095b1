#include "platform/control/control_client.h"
#include "program/program.h"

int main(int argc, char** argv) {
  // `gestly --pause 15m` and its siblings talk to the running Gestly and exit; they need no display. A
  // mistyped option ends here too, before anything starts.
  if (int s = gestly::platform::runControlCommand(argc, argv, gestly::program::version()); s >= 0) return s;
  return gestly::program::run(argc, argv);
}
