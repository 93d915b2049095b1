// gestly-e2e-host: the Gestly program built from the same code, for the end-to-end test only.
//
// Before start-up it installs the fake camera provider and, when GESTLY_E2E_CAMERA_IMAGE names an image,
// plugs in a camera showing that image (with GESTLY_E2E_CAMERA_NODE as its device node, when set); when
// GESTLY_E2E_SLOW_CAMERA names a number of seconds, a test-pattern camera whose every start takes that
// long to deliver its first frame, as a slow webcam does after being switched off. When GESTLY_E2E_SLOW_START
// names a number of seconds, start-up runs an event loop of its own for that long (as a slow bus or plugin
// registry would), after printing "starting slowly". Once
// running it answers the test on the session bus (service "org.gestly.E2E", object "/e2e"): the tray menu's
// items, triggering one of them, the tray symbol, and closing the settings window. Never installed.
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "camera/fake_cameras.h"
#include "camera/jpeg_decoding.h"
#include "test_host.h"

int main(int argc, char** argv) {
  gestly::testing::TestHost host;
  host.service = QStringLiteral("org.gestly.E2E");
  host.object = QStringLiteral("/e2e");
  host.plugCameras = [] {
    if (const char* image = std::getenv("GESTLY_E2E_CAMERA_IMAGE"); image != nullptr && image[0] != '\0') {
      // A JPEG of 640x480 repeated at 15 frames a second. jpegdec is linked directly: a decodebin inside
      // the device's bin links its pad too late for the capture pipeline.
      gestly::camera::fakes::FakeCamera camera;
      camera.serial = "e2e-camera";
      camera.name = "E2E Camera";
      camera.source = std::string("filesrc location=\"") + image +
                      "\" ! jpegdec idct-method=" + gestly::camera::kJpegIdctMethod +
                      " ! videoconvert ! video/x-raw,format=I420 ! imagefreeze is-live=true";
      camera.caps = "video/x-raw,width=640,height=480,framerate=15/1";
      // A stand-in for the camera's device node, which the test opens to play a video call.
      if (const char* node = std::getenv("GESTLY_E2E_CAMERA_NODE")) camera.devicePath = node;
      gestly::camera::fakes::plug(camera);
    }
    if (const char* seconds = std::getenv("GESTLY_E2E_SLOW_CAMERA");
        seconds != nullptr && seconds[0] != '\0') {
      // A live source stamps its first frame this far into the running time and holds it until then.
      auto camera = gestly::camera::fakes::testPattern("slow-camera", "Slow Camera", 15);
      camera.source = "videotestsrc is-live=true timestamp-offset=" + std::string(seconds) + "000000000 ! " +
                      camera.source.substr(camera.source.find("capsfilter"));
      gestly::camera::fakes::plug(camera);
    }
    if (const char* seconds = std::getenv("GESTLY_E2E_SLOW_START");
        seconds != nullptr && seconds[0] != '\0') {
      std::fprintf(stderr, "starting slowly\n");
      QEventLoop wait;
      QTimer::singleShot(std::atoi(seconds) * 1000, &wait, &QEventLoop::quit);
      wait.exec();
    }
  };
  return gestly::testing::runTestHost(argc, argv, host);
}
