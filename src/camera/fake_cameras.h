// Fake cameras for tests, benchmarks and tools: an in-process GStreamer device provider ("Video/Source")
// whose devices show a moving test pattern or an image file, so that the real capture code runs on machines
// without a camera.
//
// install() must run before the first GstCapture is created (the device monitor picks providers when it
// starts). plug and unplug may be called from any thread; they post the same device messages a real camera
// stack does. Never linked into the program.
#pragma once

#include <filesystem>
#include <string>

namespace gestly::camera::fakes {

struct FakeCamera {
  std::string serial;  // the camera's id is "serial:" followed by this; kept across unplug and plug
  std::string name;    // the display name
  std::string source;  // a gst-launch description of the source; empty: the camera cannot be opened
  std::string caps;    // what the camera says it offers
  // Announced as the camera's V4L2 device node ("device.path"): a stand-in file that a test can open
  // from another process to play a program wanting the camera. Empty: none, as for a PipeWire camera.
  std::string devicePath = {};
};

// A live, moving test pattern in YUY2 at 640x480, like a common webcam, at `fps` frames a second only.
FakeCamera testPattern(std::string serial, std::string name, int fps = 30,
                       const std::string& pattern = "ball");
// A live YUY2 stream of `width` x `height` repeating one JPEG (or, by its .png name, PNG) file, scaled with
// borders to keep its proportions, at `fps` frames a second.
FakeCamera imageFile(std::string serial, std::string name, const std::filesystem::path& image, int width,
                     int height, int fps = 30);

// The id GstCapture gives a fake camera.
std::string cameraId(const FakeCamera& camera);

void install();
void plug(const FakeCamera& camera);
void unplug(const std::string& serial);
void unplugAll();

// The sources the fake cameras have made so far in this process (one for each time a camera is opened),
// and how many of them still exist: a capture that frees what it built leaves none behind.
int sourcesMade();
int sourcesAlive();

}  // namespace gestly::camera::fakes
