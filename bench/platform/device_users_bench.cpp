// Main-thread CPU of InotifyDeviceUsers while a child process opens and closes the watched node at a
// given rate (opens per second, the benchmark's argument), over one second of real time per iteration.
// Counters: the main thread's CPU as a share of a core, and the looks through /proc made per second.
// The reference row (rate 0) is the same watch with nobody touching the node.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/qt_main_queue.h"
#include "platform/desktop/device_users.h"

namespace {

double threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "device_users_bench";
  static char* argv[] = {name, nullptr};
  static auto* app = new QCoreApplication(argc, argv);
  return *app;
}

// A child that opens and closes `node` `rate` times a second until it is killed.
pid_t startChurn(const std::filesystem::path& node, int rate) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const timespec pause{0, 1'000'000'000L / rate};
  for (;;) {
    if (FILE* f = std::fopen(node.c_str(), "r")) std::fclose(f);
    nanosleep(&pause, nullptr);
  }
}

void BM_WatchUnderChurn(benchmark::State& state) {
  application();
  const auto dir = std::filesystem::temp_directory_path() / ("gestly-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto node = dir / "video0";
  std::ofstream(node).put('\n');
  gestly::app::QtMainQueue queue;
  gestly::platform::InotifyDeviceUsers users(queue);
  if (!users.watch(node.string())) state.SkipWithError("cannot watch the node");
  const int rate = static_cast<int>(state.range(0));
  const pid_t churn = rate > 0 ? startChurn(node, rate) : -1;
  double cpu = 0;
  double seconds = 0;
  std::size_t looks = 0;
  for (auto _ : state) {
    const double before = threadCpuSeconds();
    const std::size_t looksBefore = users.looks();
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    cpu += threadCpuSeconds() - before;
    looks += users.looks() - looksBefore;
    seconds += 1.0;
  }
  if (churn > 0) {
    ::kill(churn, SIGKILL);
    ::waitpid(churn, nullptr, 0);
  }
  users.stop();
  std::filesystem::remove_all(dir);
  state.counters["main_cpu_percent"] = 100.0 * cpu / seconds;
  state.counters["looks_per_s"] = static_cast<double>(looks) / seconds;
}
BENCHMARK(BM_WatchUnderChurn)
    ->Arg(0)
    ->Arg(10)
    ->Arg(100)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
