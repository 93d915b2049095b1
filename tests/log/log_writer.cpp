// A tiny program that logs its arguments, one line each, as Gestly would: the log decides its file once per
// process, so each scenario of the log tests runs in a process of its own.
//
// Arguments are messages, except these steps: "@flush" waits for the queue; "@delete" flushes and removes the
// log file; "@unblock" flushes, then replaces the plain file at $XDG_STATE_HOME by a folder; "@repeat:N:TEXT"
// logs one message of TEXT N times over (longer than a command line may carry). Prints the log's path on
// stdout.
#include <filesystem>
#include <iostream>
#include <string>

#include "log/log.h"

int main(int argc, char** argv) {
  using gestly::log::Log;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "@flush") {
      Log::flush();
    } else if (arg == "@delete") {
      Log::flush();
      std::filesystem::remove(Log::path());
    } else if (arg == "@unblock") {
      Log::flush();
      const std::filesystem::path state = Log::path().parent_path().parent_path();
      std::filesystem::remove(state);
      std::filesystem::create_directories(state);
    } else if (arg.rfind("@repeat:", 0) == 0) {
      const std::size_t colon = arg.find(':', 8);
      const std::size_t times = std::stoul(arg.substr(8, colon - 8));
      std::string message;
      for (std::size_t n = 0; n < times; ++n) message += arg.substr(colon + 1);
      Log::write(message);
    } else {
      Log::write(arg);
    }
  }
  Log::flush();
  std::cout << Log::path().string();
  return 0;
}
