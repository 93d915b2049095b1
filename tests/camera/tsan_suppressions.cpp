// ThreadSanitizer cannot see the synchronisation inside GLib and GStreamer, which are not built with it:
// their reference counts and lock-free paths show up as races between their own threads (an object freed
// on one streaming thread after a reference dropped on another). Reports with a frame in those libraries
// are suppressed; the watcher's own logic is checked without them by camera_watcher_tests.
extern "C" const char* __tsan_default_suppressions();

extern "C" const char* __tsan_default_suppressions() {
  return "race:libglib-2.0.so\n"
         "race:libgobject-2.0.so\n"
         "race:libgstreamer-1.0.so\n"
         "race:libgstbase-1.0.so\n"
         "race:libgstvideo-1.0.so\n"
         "race:libgstapp-1.0.so\n";
}
