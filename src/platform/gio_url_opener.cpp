/*
 * Opens URLs through GIO on a thread with its own main context, so the caller does not wait. open
 * packs the URL and callback into a heap Launch, startLaunch begins the request on that thread,
 * and launched reports the outcome there. Callbacks therefore run on the loop's thread, not the
 * caller's. hasHandler stands apart and asks GIO directly on the calling thread.
 */
#include "platform/gio_url_opener.h"

#include <gio/gio.h>

#include <thread>
#include <utility>

namespace gestly::platform {
namespace {

struct Launch {
  std::string url;
  std::function<void(bool)> done;
};

void launched(GObject*, GAsyncResult* result, gpointer data) {
  // Takes over the Launch that open allocated, so it is freed once the callback has returned.
  std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
  GError* error = nullptr;
  const bool opened = g_app_info_launch_default_for_uri_finish(result, &error) != FALSE;
  if (error != nullptr) g_error_free(error);
  launch->done(opened);
}

gboolean startLaunch(gpointer data) {
  // A null launch context: nothing to raise or focus, the handler is only started.
  auto* launch = static_cast<Launch*>(data);
  g_app_info_launch_default_for_uri_async(launch->url.c_str(), nullptr, nullptr, launched, launch);
  return G_SOURCE_REMOVE;
}

gboolean quitLoop(gpointer data) {
  g_main_loop_quit(static_cast<GMainLoop*>(data));
  return G_SOURCE_REMOVE;
}

}  // namespace

struct GioUrlOpener::Loop {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  std::thread thread;

  Loop() {
    thread = std::thread([this] {
      pthread_setname_np(pthread_self(), "gestly.gio");
      // Thread-default, so GIO's asynchronous calls made here answer here.
      g_main_context_push_thread_default(context);
      g_main_loop_run(loop);
      g_main_context_pop_thread_default(context);
    });
  }

  ~Loop() {
    // The quit is queued on the context and so runs inside the loop; a direct quit before
    // g_main_loop_run has begun would be lost. The join comes before the unrefs because the thread
    // uses both objects until it ends.
    g_main_context_invoke(context, quitLoop, loop);
    thread.join();
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }
};

GioUrlOpener::GioUrlOpener() : loop_(std::make_unique<Loop>()) {}

GioUrlOpener::~GioUrlOpener() = default;

void GioUrlOpener::open(const std::string& url, std::function<void(bool)> done) {
  auto* launch = new Launch{url, std::move(done)};
  g_main_context_invoke(loop_->context, startLaunch, launch);
}

bool hasHandler(std::string_view url) {
  const std::string text(url);
  char* scheme = g_uri_parse_scheme(text.c_str());
  // Text without a scheme, such as "example", has no handler to look up.
  if (scheme == nullptr) return false;
  GAppInfo* app = g_app_info_get_default_for_uri_scheme(scheme);
  g_free(scheme);
  if (app == nullptr) return false;
  g_object_unref(app);
  return true;
}

}  // namespace gestly::platform
