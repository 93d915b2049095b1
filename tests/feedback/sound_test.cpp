#include "feedback/sound.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "feedback/chime.h"
#include "support.h"

namespace gestly::feedback {
namespace {

using gestly::testing::ScopedEnv;
using gestly::testing::TempDir;
using gestly::testing::waitUntil;

using Child = testing::ChildProcess;

bool pactlShows(const std::string& what) {
  std::string out;
  return gestly::testing::runProgram({"pactl", "list", "short", what}, &out) == 0 && !out.empty();
}

// A private PulseAudio daemon with one null sink, reachable only through a socket in a temporary folder.
// PulseAudio refuses to share a root user's real runtime folders, so HOME and the runtime paths point into
// the folder too. One daemon serves the whole suite: GStreamer shares its connection to a server between
// the sinks of a process, and the chime's sounds live as long as the process.
class PulseAudioTest : public ::testing::Test {
 protected:
  struct Server {
    TempDir dir;
    ScopedEnv home{"HOME", dir.path().string()};
    ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.path().string()};
    ScopedEnv pulseRuntime{"PULSE_RUNTIME_PATH", (dir / "pulse").string()};
    ScopedEnv address{"PULSE_SERVER", "unix:" + (dir / "native").string()};
    std::unique_ptr<Child> daemon = start();

    std::unique_ptr<Child> start() {
      return std::make_unique<Child>(
          std::vector<std::string>{
              "pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--use-pid-file=no",
              "--disable-shm=yes", "--log-target=stderr",
              "--load=module-null-sink sink_name=gestly_null rate=44100 channels=1",
              "--load=module-native-protocol-unix auth-anonymous=1 socket=" + (dir / "native").string()},
          dir / "pulseaudio.log");
    }
  };
  static inline Server* server = nullptr;

  static void SetUpTestSuite() { server = new Server; }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(server->daemon->running()) << "pulseaudio did not start";
    waitForServer();
  }

  static void waitForServer() {
    ASSERT_TRUE(waitUntil([] {
      return gestly::testing::runProgram({"pactl", "info"}) == 0;
    })) << gestly::testing::readFile(server->dir / "pulseaudio.log.err");
  }

  [[nodiscard]] std::filesystem::path capturePath() const {
    return server->dir /
           (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".raw");
  }

  // Records the null sink's monitor as raw 16-bit mono until destroyed.
  std::unique_ptr<Child> record() {
    auto recorder = std::make_unique<Child>(
        std::vector<std::string>{"parec", "--device=gestly_null.monitor", "--format=s16le", "--rate=44100",
                                 "--channels=1", "--latency-msec=10"},
        capturePath());
    EXPECT_TRUE(waitUntil([] { return pactlShows("source-outputs"); })) << "recorder did not connect";
    return recorder;
  }

  // Loudest captured sample, as a fraction of full scale.
  [[nodiscard]] double capturedPeak() const {
    const std::string raw = gestly::testing::readFile(capturePath());
    int peak = 0;
    for (std::size_t at = 0; at + 1 < raw.size(); at += 2) {
      std::int16_t s = 0;
      std::memcpy(&s, raw.data() + at, 2);
      peak = std::max(peak, std::abs(int(s)));
    }
    return peak / 32767.0;
  }
};

TEST_F(PulseAudioTest, ChimeIsHeardOnTheSoundServerAtReducedVolume) {
  auto recorder = record();
  chime::playFired();
  Sound& sound = chime::fired();
  ASSERT_TRUE(waitUntil([&] { return sound.output() != Sound::Output::opening; }));
  ASSERT_EQ(sound.output(), Sound::Output::present);
  EXPECT_EQ(sound.sinkName(), "pulsesink");
  ASSERT_TRUE(waitUntil([&] { return capturedPeak() > 0.2; })) << "peak " << capturedPeak();
  ASSERT_TRUE(waitUntil([&] { return !sound.isPlaying(); })) << "the end of the sound is noticed";
  // The file peaks near 0.41 and is played at 0.6 of full volume.
  EXPECT_NEAR(capturedPeak(), 0.41 * 0.6, 0.04);
  EXPECT_EQ(sound.starts(), 1);
}

TEST_F(PulseAudioTest, SecondFireRestartsTheSoundInsteadOfOverlapping) {
  auto recorder = record();
  chime::playFailed();
  Sound& sound = chime::failed();
  ASSERT_TRUE(waitUntil([&] { return sound.isPlaying(); }));
  chime::playFailed();
  ASSERT_TRUE(waitUntil([&] { return sound.starts() == 2; }));
  ASSERT_TRUE(waitUntil([&] { return !sound.isPlaying(); }));
  // One pipeline plays at a time, so the two never add up beyond a single chime's level.
  EXPECT_LT(capturedPeak(), 0.41 * 0.6 + 0.04);
  EXPECT_GT(capturedPeak(), 0.2);
  // And it can be played again once finished.
  chime::playFailed();
  EXPECT_TRUE(waitUntil([&] { return sound.starts() == 3; }));
}

TEST_F(PulseAudioTest, RestartedSoundServerIsReachedByTheNextPlay) {
  Sound sound(chime::wav(chime::firedNotes), 1.0);
  ASSERT_TRUE(waitUntil([&] { return sound.output() != Sound::Output::opening; }));
  ASSERT_EQ(sound.output(), Sound::Output::present);
  {
    auto recorder = record();
    sound.play();
    ASSERT_TRUE(waitUntil([&] { return capturedPeak() > 0.3; }));
    ASSERT_TRUE(waitUntil([&] { return !sound.isPlaying(); }));
  }
  server->daemon.reset();
  std::filesystem::remove(capturePath());
  server->daemon = server->start();
  waitForServer();
  auto recorder = record();
  sound.stop();
  sound.play();
  EXPECT_TRUE(waitUntil([&] { return capturedPeak() > 0.3; })) << "peak " << capturedPeak();
}

// The server going away while a play is starting: the sound's own thread may still be asking the output
// what it takes when the play is cut short. Each round kills the server a little later into the start.
TEST_F(PulseAudioTest, ServerGoingAwayAsAPlayStartsIsSurvived) {
  for (int round = 0; round < 16; ++round) {
    Sound sound(chime::wav(chime::failedNotes), 1.0);
    ASSERT_TRUE(waitUntil([&] { return sound.output() != Sound::Output::opening; }));
    ASSERT_EQ(sound.output(), Sound::Output::present);
    sound.play();
    std::this_thread::sleep_for(std::chrono::microseconds(400 * round));
    server->daemon.reset();
    EXPECT_TRUE(waitUntil([&] { return !sound.isPlaying(); })) << "round " << round;
    server->daemon = server->start();
    waitForServer();
  }
  // Still in one piece, and the next sound is heard.
  auto recorder = record();
  Sound sound(chime::wav(chime::firedNotes), 1.0);
  ASSERT_TRUE(waitUntil([&] { return sound.output() == Sound::Output::present; }));
  sound.play();
  EXPECT_TRUE(waitUntil([&] { return capturedPeak() > 0.3; })) << "peak " << capturedPeak();
}

TEST(Sound, WithoutSoundServerIsAbsentAndPlayingDoesNothing) {
  TempDir dir;
  ScopedEnv home{"HOME", dir.path().string()};
  ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.path().string()};
  ScopedEnv server{"PULSE_SERVER", "unix:" + (dir / "nobody-listens").string()};
  Sound sound(chime::wav(chime::firedNotes), chime::volume);
  sound.stop();
  sound.play();
  ASSERT_TRUE(waitUntil([&] { return sound.output() != Sound::Output::opening; }));
  EXPECT_EQ(sound.output(), Sound::Output::absent) << "chose " << sound.sinkName();
  EXPECT_EQ(sound.sinkName(), "");
  sound.stop();
  sound.play();
  Sound other(chime::wav({}), 1.0);  // still usable after, and nothing shared broke
  ASSERT_TRUE(waitUntil([&] { return other.output() != Sound::Output::opening; }));
  EXPECT_EQ(sound.starts(), 0);
  EXPECT_FALSE(sound.isPlaying());
}

TEST(Sound, SoundServerThatNeverAnswersDoesNotHoldUpTheCaller) {
  TempDir dir;
  ScopedEnv home{"HOME", dir.path().string()};
  ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.path().string()};
  const std::string path = (dir / "silent").string();
  ScopedEnv server{"PULSE_SERVER", "unix:" + path};
  // A socket that takes connections into its backlog but never reads or replies.
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 8), 0);

  Sound sound(chime::wav(chime::firedNotes), chime::volume);
  for (int i = 0; i < 5; ++i) {
    sound.stop();
    sound.play();
  }
  EXPECT_EQ(sound.output(), Sound::Output::opening) << "still waiting for the server, and so are we not";
  close(listener);  // the waiting connection is refused; the sound gives up on that server
  EXPECT_TRUE(waitUntil([&] { return sound.output() == Sound::Output::absent; }));
  EXPECT_EQ(sound.starts(), 0);
}

}  // namespace
}  // namespace gestly::feedback
