/*
 * Registers a GStreamer device provider inside the process and feeds it cameras made from launch
 * descriptions. The list of plugged cameras outlives the providers: one that starts announces the
 * whole list, and later plugs and unplugs are passed on to the providers then running. One mutex
 * guards both the list and the record of announced devices. Opening a camera builds a bin from its
 * description, and two atomic counters follow those bins until they are freed.
 */
#include "camera/fake_cameras.h"

// GLib's and GStreamer's cast and type macros are C casts.
#pragma GCC diagnostic ignored "-Wold-style-cast"

#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <exception>
#include <map>
#include <mutex>
#include <vector>

#include "camera/jpeg_decoding.h"

namespace gestly::camera::fakes {
namespace {

// The parent must stay the first member, since GObject casts between the two pointers. GObject
// allocates the instance zeroed and runs no C++ constructor, so the description is a plain C
// string, owned here and freed in finalizeDevice.
struct FakeDevice {
  GstDevice parent;
  gchar* source;
};
struct FakeDeviceClass {
  GstDeviceClass parentClass;
};

struct FakeProvider {
  GstDeviceProvider parent;
};
struct FakeProviderClass {
  GstDeviceProviderClass parentClass;
};

GType fakeDeviceType();
GType fakeProviderType();

// Plugged cameras, and for each started provider the device object it announced for each serial.
std::mutex mutex;
std::vector<FakeCamera> plugged;
// A provider has an entry from its start to its stop, even with no camera plugged, and the entry
// is what marks it as running. The device pointers are borrowed: the provider holds the
// references.
std::map<GstDeviceProvider*, std::map<std::string, GstDevice*>> announced;
// The sources the fake cameras have made, and those of them not yet freed.
std::atomic<int> made{0};
std::atomic<int> alive{0};

GstElement* createElement(GstDevice* device, const gchar* name) noexcept {
  auto* self = reinterpret_cast<FakeDevice*>(device);
  // An empty description is how a test asks for a camera that cannot be opened.
  if (self->source == nullptr || self->source[0] == '\0') return nullptr;
  GError* error = nullptr;
  // TRUE exposes the unlinked pad of the last element on the bin, so the bin can be linked like a
  // single source. The returned bin, not the error, decides success.
  GstElement* bin = gst_parse_bin_from_description(self->source, TRUE, &error);
  g_clear_error(&error);
  if (bin == nullptr) return nullptr;
  if (name != nullptr) gst_object_set_name(GST_OBJECT(bin), name);
  ++made;
  ++alive;
  // The count drops when the bin itself goes away, on whichever thread releases the last
  // reference. A bin that is leaked therefore keeps sourcesAlive above zero.
  g_object_weak_ref(
      G_OBJECT(bin), [](gpointer, GObject*) noexcept { --alive; }, nullptr);
  return bin;
}

void finalizeDevice(GObject* object) noexcept {
  g_free(reinterpret_cast<FakeDevice*>(object)->source);
  // Without the call to the parent's finalize, what GstDevice itself holds would leak. Looking the
  // parent up from the object's own class works only while no type derives from this one.
  G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

// Returns a floating reference, which the caller must hand to a provider or sink. The device keeps
// its own hold on the caps and properties, so the local ones are released here. Caps that do not
// parse come back null, hence the check.
GstDevice* newDevice(const FakeCamera& camera) {
  GstCaps* caps = gst_caps_from_string(camera.caps.c_str());
  GstStructure* props =
      gst_structure_new("gestly-fake-camera", "device.serial", G_TYPE_STRING, camera.serial.c_str(), nullptr);
  if (!camera.devicePath.empty())
    gst_structure_set(props, "device.path", G_TYPE_STRING, camera.devicePath.c_str(), nullptr);
  auto* device = reinterpret_cast<FakeDevice*>(
      g_object_new(fakeDeviceType(), "display-name", camera.name.c_str(), "device-class", "Video/Source",
                   "caps", caps, "properties", props, nullptr));
  device->source = g_strdup(camera.source.c_str());
  if (caps != nullptr) gst_caps_unref(caps);
  gst_structure_free(props);
  return GST_DEVICE(device);
}

// Called with `mutex` held.
void announce(GstDeviceProvider* provider, const FakeCamera& camera) {
  GstDevice* device = newDevice(camera);
  announced[provider][camera.serial] = device;
  gst_device_provider_device_add(provider, device);
}

// The provider's callbacks are called from C: what they throw is reported and stops there.
void reportFault(const char* callback) noexcept {
  // Rethrows the exception being handled to learn its type, so this may only be called from inside
  // a catch block.
  try {
    throw;
  } catch (const std::exception& e) {
    g_warning("fake camera provider: %s failed: %s", callback, e.what());
  } catch (...) {
    g_warning("fake camera provider: %s failed", callback);
  }
}

gboolean startProvider(GstDeviceProvider* provider) noexcept {
  try {
    std::lock_guard lock(mutex);
    // Creates the entry even when nothing is plugged; without it, plug would not find this
    // provider later.
    announced[provider];
    for (const auto& camera : plugged) announce(provider, camera);
    return TRUE;
  } catch (...) {
    reportFault("start");
    return FALSE;
  }
}

void stopProvider(GstDeviceProvider* provider) noexcept {
  try {
    std::lock_guard lock(mutex);
    for (auto& [serial, device] : announced[provider]) gst_device_provider_device_remove(provider, device);
    announced.erase(provider);
  } catch (...) {
    reportFault("stop");
  }
}

// Answers a one-off query with fresh device objects that are not recorded in `announced`. The
// caller owns the list and its references, so each floating reference is sunk. Devices gathered
// before a failure are still returned.
GList* probeProvider(GstDeviceProvider*) noexcept {
  GList* devices = nullptr;
  try {
    std::lock_guard lock(mutex);
    for (const auto& camera : plugged) {
      devices = g_list_append(devices, gst_object_ref_sink(newDevice(camera)));
    }
  } catch (...) {
    reportFault("probe");
  }
  return devices;
}

GType fakeDeviceType() {
  // A type name can be registered only once per process; the static local ensures that, also when
  // threads race to the first call.
  static const GType type = [] {
    GTypeInfo info{};
    info.class_size = sizeof(FakeDeviceClass);
    info.class_init = [](gpointer klass, gpointer) {
      G_OBJECT_CLASS(klass)->finalize = finalizeDevice;
      GST_DEVICE_CLASS(klass)->create_element = createElement;
    };
    info.instance_size = sizeof(FakeDevice);
    return g_type_register_static(GST_TYPE_DEVICE, "GestlyFakeCamera", &info, GTypeFlags{});
  }();
  return type;
}

GType fakeProviderType() {
  static const GType type = [] {
    GTypeInfo info{};
    info.class_size = sizeof(FakeProviderClass);
    info.class_init = [](gpointer klass, gpointer) {
      auto* providerClass = GST_DEVICE_PROVIDER_CLASS(klass);
      providerClass->start = startProvider;
      providerClass->stop = stopProvider;
      providerClass->probe = probeProvider;
      gst_device_provider_class_set_static_metadata(providerClass, "Gestly fake cameras", "Video/Source",
                                                    "Cameras for tests", "Gestly");
    };
    info.instance_size = sizeof(FakeProvider);
    return g_type_register_static(GST_TYPE_DEVICE_PROVIDER, "GestlyFakeCameraProvider", &info, GTypeFlags{});
  }();
  return type;
}

// Wraps a path for a launch description, so that spaces do not split it. Quotes and backslashes
// are escaped: a"b becomes "a\"b".
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

FakeCamera testPattern(std::string serial, std::string name, int fps, const std::string& pattern) {
  // The same caps are announced and forced on the source, so the camera delivers exactly what it
  // claims.
  const std::string caps =
      "video/x-raw,format=YUY2,width=640,height=480,framerate=" + std::to_string(fps) + "/1";
  return {std::move(serial),
          std::move(name),
          "videotestsrc is-live=true pattern=" + pattern + " ! capsfilter caps=" + caps,
          caps,
          {}};
}

FakeCamera imageFile(std::string serial, std::string name, const std::filesystem::path& image, int width,
                     int height, int fps) {
  const std::string size = "width=" + std::to_string(width) + ",height=" + std::to_string(height);
  // Scaled with borders to the camera's size, so the picture keeps its proportions. The decoder is named
  // outright: decodebin's late pads do not link inside a bin made from a description.
  auto extension = image.extension().string();
  // Lowercased so that .PNG also selects the PNG decoder; every other extension is taken as JPEG.
  // The unsigned char matters because tolower is undefined for negative values.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::string decoder =
      extension == ".png" ? "pngdec" : std::string("jpegdec idct-method=") + kJpegIdctMethod;
  // The frame rate appears only in the announced caps: the capsfilter sits before imagefreeze,
  // where there is still just one picture to pass on.
  return {std::move(serial),
          std::move(name),
          "filesrc location=" + quoted(image.string()) + " ! " + decoder +
              " ! videoconvert ! videoscale add-borders=true ! capsfilter "
              "caps=video/x-raw,format=YUY2,pixel-aspect-ratio=1/1," +
              size + " ! imagefreeze is-live=true",
          "video/x-raw,format=YUY2," + size + ",framerate=" + std::to_string(fps) + "/1",
          {}};
}

std::string cameraId(const FakeCamera& camera) {
  return "serial:" + camera.serial;
}

void install() {
  // Repeated calls do nothing more, as the static is initialised once.
  static const bool done = [] {
    gst_init(nullptr, nullptr);
    return gst_device_provider_register(nullptr, "gestlyfakecameras", GST_RANK_PRIMARY, fakeProviderType());
  }();
  (void)done;
}

void plug(const FakeCamera& camera) {
  // The list and the running providers are updated under one lock, so a provider starting at the
  // same moment announces the camera once, not twice or never.
  std::lock_guard lock(mutex);
  plugged.push_back(camera);
  for (auto& [provider, devices] : announced) announce(provider, camera);
}

void unplug(const std::string& serial) {
  std::lock_guard lock(mutex);
  std::erase_if(plugged, [&](const FakeCamera& camera) { return camera.serial == serial; });
  for (auto& [provider, devices] : announced) {
    if (auto found = devices.find(serial); found != devices.end()) {
      GstDevice* device = found->second;
      // Forgotten before it is removed, because the removal may free the device and leave the
      // stored pointer dangling. An unknown serial changes nothing.
      devices.erase(found);
      gst_device_provider_device_remove(provider, device);
    }
  }
}

int sourcesMade() {
  return made.load();
}

int sourcesAlive() {
  return alive.load();
}

void unplugAll() {
  std::vector<std::string> serials;
  {
    // The serials are copied and the lock released first: unplug takes the same mutex, which is
    // not recursive, and would deadlock.
    std::lock_guard lock(mutex);
    for (const auto& camera : plugged) serials.push_back(camera.serial);
  }
  for (const auto& serial : serials) unplug(serial);
}

}  // namespace gestly::camera::fakes
