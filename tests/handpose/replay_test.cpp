// gestly-replay as a user runs it: a real process on real photographs and a real (generated) video.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "support.h"

// POSIX leaves it to the program to declare this variable. Handing it to posix_spawn gives the
// child the test's environment as it stands at that moment.
extern char** environ;

namespace gestly::testing {
namespace {

// The status stays -1 when the program could not be started or was ended by a signal, so it never
// equals an exit code a test expects. The lines hold standard output parsed as one JSON value per
// line, in ordered_json so that the keys keep the order in which they were printed.
struct Run {
  int status = -1;
  std::vector<nlohmann::ordered_json> lines;
  std::string out;
  std::string err;
};

// Runs gestly-replay with standard output and standard error kept apart.
Run replay(const std::vector<std::string>& arguments) {
  // The folder goes away when this function returns, so both output files have to be read into the
  // Run before that.
  TempDir dir;
  const std::string outFile = (dir / "out").string(), errFile = (dir / "err").string();
  std::vector<std::string> args{GESTLY_REPLAY_PATH};
  args.reserve(arguments.size() + 1);
  for (const auto& a : arguments) args.push_back(a);
  // These pointers lead into the strings of args, so args must be complete before the first one is
  // taken: a later push_back could move the strings and leave the pointers dangling.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  // posix_spawn finds the end of the argument list by this null pointer.
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Files are used in place of pipes, so the child can write any amount without blocking while the
  // test waits for it to exit.
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  Run run;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number directly. On failure there is no child to wait for, and
  // the Run goes back with status -1 and no output.
  if (rc != 0) return run;
  int status = 0;
  // Only after the child has ended are its two files complete, so the wait comes before the
  // reading.
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = readFile(outFile);
  run.err = readFile(errFile);
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    // The last argument turns exceptions off: a line that is not JSON becomes a discarded value,
    // which is reported with its text. It is still stored, so the number of entries matches the
    // number of lines.
    run.lines.push_back(nlohmann::ordered_json::parse(line, nullptr, false));
    EXPECT_FALSE(run.lines.back().is_discarded()) << line;
  }
  return run;
}

// Photos of Debian's opencv-doc package.
std::string photo(const std::string& name) {
  return "/usr/share/doc/opencv-doc/opencv4/html/" + name;
}

TEST(Replay, PrintsOneOpenPalmForEachUprightOpenPalmPhoto) {
  const auto run = replay({photo("Back_Projection_Theory0.jpg"), photo("Back_Projection_Theory2.jpg"),
                           photo("Back_Projection1_Source_Image.jpg")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(run.lines.size(), 3u) << run.out;
  for (const auto& line : run.lines) {
    ASSERT_EQ(line["hands"].size(), 1u) << line;
    EXPECT_EQ(line["hands"][0]["pose"], "openPalm") << line;
    EXPECT_EQ(line["hands"][0]["side"], "left") << line;
    EXPECT_FALSE(line["hands"][0].contains("landmarks"));
    // Each photo is an input of its own, so its frame number starts again at 0.
    EXPECT_EQ(line["frame"], 0);
  }
  // Output follows the order of the arguments, so the second line belongs to the second photo and
  // carries that photo's own size.
  EXPECT_EQ(run.lines[1]["width"], 200);
  EXPECT_EQ(run.lines[1]["height"], 172);
}

TEST(Replay, LandmarksAreTheTwentyOneJointsWithYGrowingUp) {
  const auto run = replay({"--landmarks", photo("Back_Projection_Theory2.jpg"), photo("building.jpg")});
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.lines.size(), 2u);
  const auto& joints = run.lines[0]["hands"][0]["landmarks"];
  ASSERT_EQ(joints.size(), 21u);
  // This holds only because ordered_json keeps the printed order; the plain json type sorts its
  // keys and would not start with the wrist.
  EXPECT_EQ(joints.begin().key(), "wrist");
  // In an upright hand the fingertip is above the wrist, so with y growing upwards its value is
  // the larger. Image rows, which count downwards, would reverse the sign.
  EXPECT_GT(joints["middleTip"][1].get<double>(), joints["wrist"][1].get<double>() + 0.3);
  for (const auto& point : joints) {
    ASSERT_EQ(point.size(), 3u);
    EXPECT_GT(point[2].get<double>(), 0.5);
  }
  // A photo without hands still gets its line, with an empty array and not a missing key or null.
  EXPECT_EQ(run.lines[1]["hands"], nlohmann::ordered_json::array());
}

TEST(Replay, FollowsAHandThroughTheFramesOfAVideo) {
  TempDir dir;
  const std::string video = (dir / "palm.avi").string();
  std::string output;
  // One JPEG is repeated as four buffers at 10 frames a second and stored as a video, so the right
  // answer is the same for every frame and the expected times are 0, 0.1, 0.2 and 0.3 seconds.
  ASSERT_EQ(runProgram({"gst-launch-1.0",
                        "-q",
                        "multifilesrc",
                        "location=" + photo("Back_Projection_Theory0.jpg"),
                        "loop=true",
                        "num-buffers=4",
                        "caps=image/jpeg,framerate=10/1",
                        "!",
                        "jpegdec",
                        "!",
                        "videoconvert",
                        "!",
                        "videoscale",
                        "!",
                        "video/x-raw,width=320,height=240",
                        "!",
                        "jpegenc",
                        "!",
                        "avimux",
                        "!",
                        "filesink",
                        "location=" + video},
                       &output),
            0)
      << output;
  const auto run = replay({video});
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.lines.size(), 4u) << run.out;
  for (std::size_t i = 0; i < run.lines.size(); ++i) {
    EXPECT_EQ(run.lines[i]["frame"], i);
    EXPECT_NEAR(run.lines[i]["time"].get<double>(), 0.1 * static_cast<double>(i), 1e-6);
    ASSERT_EQ(run.lines[i]["hands"].size(), 1u);
    EXPECT_EQ(run.lines[i]["hands"][0]["pose"], "openPalm");
  }
}

TEST(Replay, BadFilesAreReportedOnStandardErrorWithAFailingExit) {
  TempDir dir;
  writeFile(dir / "notes.jpg", "not a picture at all\n");
  // The three bad inputs fail in different ways: absent, present but undecodable, and a folder.
  // The good photo comes last to show that none of them ends the run, although the exit status
  // still becomes 1.
  const auto run = replay({(dir / "missing.jpg").string(), (dir / "notes.jpg").string(), dir.path().string(),
                           photo("Back_Projection_Theory0.jpg")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot read " + (dir / "missing.jpg").string() + ": no such file"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("cannot decode " + (dir / "notes.jpg").string() + ": "), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("cannot read " + dir.path().string() + ": not a file"), std::string::npos)
      << run.err;
  // The good file after them is still read.
  ASSERT_EQ(run.lines.size(), 1u) << run.out;
  EXPECT_EQ(run.lines[0]["hands"][0]["pose"], "openPalm");
}

TEST(Replay, RefusesAWrongCommandLineOrMissingModels) {
  // The four command lines are empty, give an unknown model size, use an unknown option, and leave
  // out an option's value. Each must print the usage text and nothing on standard output.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"--palm", "huge", photo("apple.jpg")}, {"--frobnicate", photo("apple.jpg")}, {"--models"}}) {
    const auto run = replay(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("usage: gestly-replay"), std::string::npos);
    EXPECT_EQ(run.out, "");
  }
  TempDir empty;
  // Here the command line itself is correct and only the models are missing, so the status is 1
  // and not the 2 of a usage error.
  const auto run = replay({"--models", empty.path().string(), photo("apple.jpg")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot load model"), std::string::npos) << run.err;
}

// The live rules on a clip of an empty room into which a hand comes, stays and leaves: the still room
// skips the palm detector, yet the hand is found on the first analysed frame that shows it and fires
// when held, and the room is empty again on the first analysed frame after it left.
TEST(Replay, AHandComingIntoAStillRoomIsFoundOnTheFirstAnalysedFrameThatShowsIt) {
  TempDir dir;
  // Each picture stands for 30 frames at 30 a second, which is one second. The hand is the fourth
  // of six pictures, so it is in view from t = 3.0 up to 4.0.
  std::vector<std::string> args{"--analyse", "--repeat", "30", "--fps", "30"};
  int i = 0;
  for (const char* name : {"building.jpg", "building.jpg", "building.jpg", "Back_Projection_Theory0.jpg",
                           "building.jpg", "building.jpg"}) {
    const std::string frame = (dir / ("frame" + std::to_string(i++) + ".png")).string();
    std::string output;
    // The "!" forces the exact size whatever the proportions, so all pictures of the clip share
    // one frame size.
    ASSERT_EQ(runProgram({"convert", photo(name), "-resize", "640x480!", frame}, &output), 0) << output;
    args.push_back(frame);
  }
  const auto run = replay(args);
  ASSERT_EQ(run.status, 0) << run.err;
  std::optional<double> seen, fired, gone;
  for (const auto& line : run.lines) {
    const double t = line["t"].get<double>();
    // The output mixes two kinds of line. One that reports a fired pose is handled here and
    // skipped, because the checks below need the hand count of an analysed frame.
    if (line.contains("fire")) {
      if (!fired) fired = t;
      EXPECT_EQ(line["fire"], "openPalm");
      continue;
    }
    const bool hand = line["hands"].get<int>() > 0;
    if (t < 3.0 || t >= 4.0) {
      EXPECT_FALSE(hand) << "at " << t;
    } else if (!seen) {
      // Only the first analysed frame within the hand's second is checked. Its time is stored even
      // if the check fails, so later frames cannot stand in for it.
      EXPECT_TRUE(hand) << "the first analysed frame with the hand, at " << t;
      seen = t;
    }
    if (t >= 4.0 && !gone) gone = t;
  }
  ASSERT_TRUE(seen && fired && gone) << run.out;
  // The first look at the hand may come a quarter of a second plus one frame after it appears: 3.0
  // + 0.25 + 0.033 = 3.283.
  EXPECT_LT(*seen, 3.0 + 0.25 + 1.0 / 30 + 1e-6);
  // The pose fires after being held for half a second, give or take 0.1: a hand seen at 3.2 must
  // fire between 3.6 and 3.8.
  EXPECT_NEAR(*fired, *seen + 0.5, 0.1 + 1e-6);
  EXPECT_LT(*gone, 4.0 + 0.1 + 1e-6);
}

}  // namespace
}  // namespace gestly::testing
