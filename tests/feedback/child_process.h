// A helper program a test runs beside itself (a sound server, a recorder, a compositor). It is stopped and
// reaped when the object goes, and it dies with the test process if that process is killed or aborts, so a
// failed run leaves nothing behind.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace gestly::feedback::testing {

class ChildProcess {
 public:
  // Standard output goes to `output` (and standard error beside it, with ".err" appended), or nowhere.
  explicit ChildProcess(std::vector<std::string> args, const std::filesystem::path& output = {}) {
    const std::string out = output.empty() ? "/dev/null" : output.string();
    const std::string err = output.empty() ? "/dev/null" : out + ".err";
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls between fork and exec.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      const int in = open("/dev/null", O_RDONLY);
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || o < 0 || e < 0) _exit(127);
      dup2(in, 0);
      dup2(o, 1);
      dup2(e, 2);
      execvp(argv[0], argv.data());
      _exit(127);
    }
  }
  ~ChildProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // False when the program could not be started; a missing program shows as an early exit instead.
  [[nodiscard]] bool started() const { return pid_ > 0; }
  // True while the program runs.
  [[nodiscard]] bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
};

}  // namespace gestly::feedback::testing
