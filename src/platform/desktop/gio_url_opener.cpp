#include "platform/desktop/gio_url_opener.h"

#include <gio/gio.h>
#include <glib-unix.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace gestly::platform {
namespace {

struct Launch {
  std::string url;
  std::function<void(bool)> done;
};

void launched(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
  GError* error = nullptr;
  const bool opened = g_app_info_launch_default_for_uri_finish(result, &error) != FALSE;
  if (error != nullptr) g_error_free(error);
  launch->done(opened);
}

}  // namespace

// The GIO thread and its inbox. Only that thread touches GLib objects after construction: other threads
// leave requests in the inbox under our own lock and wake the thread through an eventfd. Besides keeping
// GLib single-threaded here, this keeps every hand-over visible to the thread sanitizer, which cannot see
// the locks inside GLib.
struct GioUrlOpener::Loop {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  std::mutex mutex;
  std::deque<std::unique_ptr<Launch>> inbox;
  bool stopping = false;
  std::thread thread;

  Loop() {
    thread = std::thread([this] { run(); });
  }

  ~Loop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    poke();
    thread.join();
    if (wake >= 0) ::close(wake);
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  void poke() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wake, &one, sizeof one);
  }

  void run() {
    pthread_setname_np(pthread_self(), "gestly.gio");
    // Thread-default, so GIO's asynchronous calls made here answer here.
    g_main_context_push_thread_default(context);
    GSource* source = g_unix_fd_source_new(wake, G_IO_IN);
    g_source_set_callback(source, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(&Loop::woken)),
                          this, nullptr);
    g_source_attach(source, context);
    g_main_loop_run(loop);
    g_source_destroy(source);
    g_source_unref(source);
    g_main_context_pop_thread_default(context);
  }

  static gboolean woken(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<Loop*>(data);
    std::uint64_t count = 0;
    [[maybe_unused]] const auto n = ::read(fd, &count, sizeof count);
    std::deque<std::unique_ptr<Launch>> batch;
    bool stop = false;
    {
      std::lock_guard lock(self->mutex);
      batch.swap(self->inbox);
      stop = self->stopping;
    }
    if (stop) {
      g_main_loop_quit(self->loop);
      return G_SOURCE_CONTINUE;
    }
    for (auto& launch : batch) {
      // A null launch context: nothing is raised or focused, the handler is only started.
      const std::string& url = launch->url;
      g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, launched, launch.release());
    }
    return G_SOURCE_CONTINUE;
  }
};

GioUrlOpener::GioUrlOpener() : loop_(std::make_unique<Loop>()) {}

GioUrlOpener::~GioUrlOpener() = default;

void GioUrlOpener::open(const std::string& url, std::function<void(bool)> done) {
  if (loop_->wake < 0) {
    done(false);
    return;
  }
  {
    std::lock_guard lock(loop_->mutex);
    loop_->inbox.push_back(std::make_unique<Launch>(Launch{url, std::move(done)}));
  }
  loop_->poke();
}

bool hasHandler(std::string_view url) {
  const std::string text(url);
  char* scheme = g_uri_parse_scheme(text.c_str());
  if (scheme == nullptr) return false;
  GAppInfo* app = g_app_info_get_default_for_uri_scheme(scheme);
  g_free(scheme);
  if (app == nullptr) return false;
  g_object_unref(app);
  return true;
}

}  // namespace gestly::platform
