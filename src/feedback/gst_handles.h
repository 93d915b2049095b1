// Owning handles for the GStreamer objects the sound holds: each a unique_ptr whose deleter gives back
// the one reference it owns, so that no exit path has to remember an unref.
//
// Only the sound's GStreamer side includes this. A handle may be released on any thread; one handle is
// used from one thread at a time.
#pragma once

#include <gst/gst.h>

#include <memory>

namespace gestly::feedback {

struct GstObjectUnref {
  void operator()(gpointer object) const noexcept { gst_object_unref(object); }
};
// Caps, buffers and messages share the mini-object's reference count.
struct GstMiniObjectUnref {
  template <typename T>
  void operator()(T* object) const noexcept {
    gst_mini_object_unref(reinterpret_cast<GstMiniObject*>(object));
  }
};
struct GstIteratorFree {
  void operator()(GstIterator* iterator) const noexcept { gst_iterator_free(iterator); }
};

using GstElementPtr = std::unique_ptr<GstElement, GstObjectUnref>;
using GstBusPtr = std::unique_ptr<GstBus, GstObjectUnref>;
using GstPluginFeaturePtr = std::unique_ptr<GstPluginFeature, GstObjectUnref>;
using GstCapsPtr = std::unique_ptr<GstCaps, GstMiniObjectUnref>;
using GstBufferPtr = std::unique_ptr<GstBuffer, GstMiniObjectUnref>;
using GstMessagePtr = std::unique_ptr<GstMessage, GstMiniObjectUnref>;
using GstIteratorPtr = std::unique_ptr<GstIterator, GstIteratorFree>;

// Takes ownership of a newly made element, whose reference may still be floating.
inline GstElementPtr adoptFloating(GstElement* element) {
  if (element != nullptr) gst_object_ref_sink(element);
  return GstElementPtr(element);
}

}  // namespace gestly::feedback
