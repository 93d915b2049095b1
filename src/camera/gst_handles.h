// Owning handles for the GStreamer and GLib objects the camera's GStreamer side holds: each one a
// unique_ptr whose deleter gives back the one reference (or the allocation) it owns, so that no exit path
// has to remember an unref.
//
// Only the GStreamer side of the camera area includes this. A handle is as thread-safe as the object's
// own reference counting: it may be released on any thread, but one handle is used from one thread at a
// time.
#pragma once

#include <gst/gst.h>

#include <memory>

namespace gestly::camera {

struct GstObjectUnref {
  void operator()(gpointer object) const noexcept { gst_object_unref(object); }
};
// Caps, messages, samples, events and buffers share the mini-object's reference count.
struct GstMiniObjectUnref {
  template <typename T>
  void operator()(T* object) const noexcept {
    gst_mini_object_unref(reinterpret_cast<GstMiniObject*>(object));
  }
};
struct GstStructureFree {
  void operator()(GstStructure* structure) const noexcept { gst_structure_free(structure); }
};
struct GErrorFree {
  void operator()(GError* error) const noexcept { g_error_free(error); }
};
struct GFree {
  void operator()(gpointer memory) const noexcept { g_free(memory); }
};
// A list of devices, each holding a reference, as the device monitor hands it out.
struct GstDeviceListFree {
  void operator()(GList* list) const noexcept { g_list_free_full(list, gst_object_unref); }
};

using GstObjectPtr = std::unique_ptr<GstObject, GstObjectUnref>;
using GstElementPtr = std::unique_ptr<GstElement, GstObjectUnref>;
using GstBusPtr = std::unique_ptr<GstBus, GstObjectUnref>;
using GstPadPtr = std::unique_ptr<GstPad, GstObjectUnref>;
using GstDevicePtr = std::unique_ptr<GstDevice, GstObjectUnref>;
using GstDeviceMonitorPtr = std::unique_ptr<GstDeviceMonitor, GstObjectUnref>;
using GstCapsPtr = std::unique_ptr<GstCaps, GstMiniObjectUnref>;
using GstMessagePtr = std::unique_ptr<GstMessage, GstMiniObjectUnref>;
using GstSamplePtr = std::unique_ptr<GstSample, GstMiniObjectUnref>;
using GstStructurePtr = std::unique_ptr<GstStructure, GstStructureFree>;
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
using GCharPtr = std::unique_ptr<gchar, GFree>;
using GstDeviceListPtr = std::unique_ptr<GList, GstDeviceListFree>;

// Takes ownership of a newly made element, whose reference may still be floating.
template <typename T>
std::unique_ptr<T, GstObjectUnref> adoptFloating(T* object) {
  if (object != nullptr) gst_object_ref_sink(object);
  return std::unique_ptr<T, GstObjectUnref>(object);
}

}  // namespace gestly::camera
