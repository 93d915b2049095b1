// The watch on the camera's device node, with a regular file standing in for /dev/videoN and child
// processes as the other programs that open it.
#include "platform/desktop/device_users.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QProcess>
#include <filesystem>
#include <string>
#include <vector>

#include "app/qt_app.h"
#include "dispatch/manual_queue.h"
#include "dispatch/observers.h"
#include "support.h"

namespace gestly::platform {
namespace {

using app::testing::qtApp;
using app::testing::spinUntil;

// A program that holds the device open until told to close it on its standard input, then waits to be
// told to exit; it says "open" and "closed" as it goes.
class OtherUser {
 public:
  explicit OtherUser(const std::filesystem::path& device) {
    process_.start(QStringLiteral("sh"),
                   {QStringLiteral("-c"),
                    QStringLiteral("exec 3<\"$0\"; echo open; read a; exec 3<&-; echo closed; read b"),
                    QString::fromStdString(device.string())});
    EXPECT_TRUE(process_.waitForStarted());
    EXPECT_TRUE(saw("open"));
  }
  ~OtherUser() {
    process_.closeWriteChannel();
    process_.waitForFinished();
  }
  void close() {
    process_.write("\n");
    EXPECT_TRUE(saw("closed"));
  }

 private:
  bool saw(const char* word) {
    return spinUntil([&] {
      output_ += process_.readAllStandardOutput().toStdString();
      return output_.find(word) != std::string::npos;
    });
  }
  QProcess process_;
  std::string output_;
};

struct DeviceRig {
  DeviceRig() {
    qtApp();
    gestly::testing::writeFile(device, "");
    subscriptions.push_back(users.onWanted.connect([this] { ++wanted; }));
    subscriptions.push_back(users.onFree.connect([this] { ++freed; }));
  }
  // Waits until the watcher has handled the events of everything that happened so far: an open or
  // close is seen by inotify at once, so one more batch after it means it was looked at.
  bool settled(std::size_t batchesBefore) {
    return spinUntil([&] { return users.eventsHandled() > batchesBefore; });
  }
  // Waits until the other holders counted at a look are `count`, letting the queue's time run on in small
  // steps so that the spacing between looks can end: the look is then at most a step before now.
  bool holders(int count) {
    return spinUntil([&] {
      queue.advance(0.01);
      return users.otherHolders() == count;
    });
  }

  gestly::testing::TempDir dir;
  std::filesystem::path device = dir / "video0";
  dispatch::ManualClock clock;
  dispatch::ManualQueue queue{clock};
  InotifyDeviceUsers users{queue};
  int wanted = 0;
  int freed = 0;
  std::vector<dispatch::Subscription> subscriptions;  // last: goes first
};

TEST(DeviceUsers, AnotherProgramsOpenIsWantedAtOnceAndItsCloseIsFreeThreeSecondsLater) {
  DeviceRig rig;
  ASSERT_TRUE(rig.users.watch(rig.device.string()));
  {
    OtherUser call(rig.device);
    ASSERT_TRUE(spinUntil([&] {
      rig.queue.advance(0.2);  // the second look, in case the first came before the opener's descriptor
      return rig.wanted == 1;
    }));
    EXPECT_TRUE(rig.users.wanted());
    EXPECT_EQ(rig.users.otherHolders(), 1);

    call.close();
    ASSERT_TRUE(rig.holders(0));
    rig.queue.advance(2.9);
    EXPECT_EQ(rig.freed, 0);
    EXPECT_TRUE(rig.users.wanted());
    rig.queue.advance(0.1);
    EXPECT_EQ(rig.freed, 1);
    EXPECT_FALSE(rig.users.wanted());
  }
  EXPECT_EQ(rig.wanted, 1);
}

TEST(DeviceUsers, AReopenWithinTheDelayKeepsItWanted) {
  DeviceRig rig;
  ASSERT_TRUE(rig.users.watch(rig.device.string()));
  OtherUser first(rig.device);
  ASSERT_TRUE(spinUntil([&] {
    rig.queue.advance(0.2);
    return rig.wanted == 1;
  }));
  first.close();
  ASSERT_TRUE(rig.holders(0));
  rig.queue.advance(2.0);
  OtherUser second(rig.device);  // the call's program opens the device again while it sets up
  ASSERT_TRUE(rig.holders(1));
  rig.queue.advance(5.0);
  EXPECT_EQ(rig.freed, 0);
  EXPECT_EQ(rig.wanted, 1);
  second.close();
  ASSERT_TRUE(rig.holders(0));
  rig.queue.advance(3.0);
  EXPECT_EQ(rig.freed, 1);
}

TEST(DeviceUsers, OurOwnOpensNeverCount) {
  DeviceRig rig;
  ASSERT_TRUE(rig.users.watch(rig.device.string()));
  for (int i = 0; i < 3; ++i) {
    const std::size_t before = rig.users.eventsHandled();
    const int fd = ::open(rig.device.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(rig.settled(before));
    rig.queue.advance(1.0);
    EXPECT_EQ(rig.users.otherHolders(), 0);
    const std::size_t open = rig.users.eventsHandled();
    ::close(fd);
    ASSERT_TRUE(rig.settled(open));
    rig.queue.advance(5.0);
  }
  EXPECT_EQ(rig.wanted, 0);
  EXPECT_EQ(rig.freed, 0);

  // While we hold it ourselves, another program's open still counts.
  const int fd = ::open(rig.device.c_str(), O_RDONLY | O_CLOEXEC);
  {
    OtherUser call(rig.device);
    ASSERT_TRUE(spinUntil([&] {
      rig.queue.advance(0.2);
      return rig.wanted == 1;
    }));
    EXPECT_EQ(rig.users.otherHolders(), 1);
  }  // the program exits without closing first: its exit closes the device
  ASSERT_TRUE(rig.holders(0));
  rig.queue.advance(3.0);
  EXPECT_EQ(rig.freed, 1);
  ::close(fd);
}

TEST(DeviceUsers, AHolderFromBeforeTheWatchIsWantedAtOnce) {
  DeviceRig rig;
  OtherUser call(rig.device);
  ASSERT_TRUE(rig.users.watch(rig.device.string()));
  EXPECT_EQ(rig.wanted, 1);
}

TEST(DeviceUsers, AMissingNodeCannotBeWatchedAndARemovedOneEndsTheWatch) {
  DeviceRig rig;
  EXPECT_FALSE(rig.users.watch((rig.dir / "video9").string()));
  ASSERT_TRUE(rig.users.watch(rig.device.string()));
  {
    OtherUser call(rig.device);
    ASSERT_TRUE(spinUntil([&] {
      rig.queue.advance(0.2);
      return rig.wanted == 1;
    }));
    call.close();
  }
  std::filesystem::remove(rig.device);  // unplugged
  ASSERT_TRUE(spinUntil([&] { return rig.freed == 1; }));
  EXPECT_FALSE(rig.users.wanted());
}

TEST(DeviceUsers, SymlinkedNodesAreFollowed) {
  DeviceRig rig;
  const auto byId = rig.dir / "usb-Camera-video-index0";
  std::filesystem::create_symlink(rig.device, byId);
  ASSERT_TRUE(rig.users.watch(byId.string()));
  OtherUser call(rig.device);
  ASSERT_TRUE(spinUntil([&] {
    rig.queue.advance(0.2);
    return rig.wanted == 1;
  }));
}

TEST(DeviceUsers, OpensAndClosesInQuickSuccessionAreLookedAtOnceAnInterval) {
  DeviceRig rig;
  ASSERT_TRUE(rig.users.watch(rig.device.string()));
  const std::size_t before = rig.users.looks();
  // Another program opening and closing the node a hundred times, each open seen on its own.
  for (int i = 0; i < 100; ++i) {
    const std::size_t batches = rig.users.eventsHandled();
    QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec 3<\"$0\""),
                                             QString::fromStdString(rig.device.string())});
    ASSERT_TRUE(rig.settled(batches));
  }
  // No time passed on the queue: one look for the first batch, the rest wait for the interval to end.
  EXPECT_EQ(rig.users.looks() - before, 1U);
  // Then one look for all of them, and for each of the two the second look an open calls for.
  rig.queue.advance(10 * InotifyDeviceUsers::lookInterval);
  EXPECT_LE(rig.users.looks() - before, 4U);
  EXPECT_EQ(rig.wanted, 0);
}

}  // namespace
}  // namespace gestly::platform
