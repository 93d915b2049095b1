// gestly-e2e-host: the Gestly program built from the same code, for the end-to-end test only.
//
// Before start-up it installs the fake camera provider and, when GESTLY_E2E_CAMERA_IMAGE names an image,
// plugs in a camera showing that image (with GESTLY_E2E_CAMERA_NODE as its device node, when set). Once
// running it answers the test on the session bus (service "org.gestly.E2E", object "/e2e"): the tray menu's
// items, triggering one of them, the tray symbol, and closing the settings window. Never installed.
#include <cstdlib>
#include <string>

#include "camera/fake_cameras.h"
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
                      "\" ! jpegdec ! videoconvert ! video/x-raw,format=I420 ! imagefreeze is-live=true";
      camera.caps = "video/x-raw,width=640,height=480,framerate=15/1";
      // A stand-in for the camera's device node, which the test opens to play a video call.
      if (const char* node = std::getenv("GESTLY_E2E_CAMERA_NODE")) camera.devicePath = node;
      gestly::camera::fakes::plug(camera);
    }
  };
  return gestly::testing::runTestHost(argc, argv, host);
}
