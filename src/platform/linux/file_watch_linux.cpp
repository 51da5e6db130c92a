// The Linux file watch: GIO's file monitor (inotify on the folder, filtered to
// the file's name), delivered through the GLib main context of the thread that
// starts it. A link's target gets a monitor of its own, on its own folder.

#include "platform/file_watch.h"

#include <gio/gio.h>

#include <vector>

#include "platform/files.h"

struct FileWatch {
  struct Monitor {
    GFileMonitor* monitor = nullptr;
    gulong handler = 0;
  };
  std::vector<Monitor> monitors;
  std::function<void()> changed;
};

namespace {

void on_event(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer data) {
  switch (event) {
    // A write in progress (its end comes as CHANGES_DONE_HINT), an attribute
    // or a mount: no new content to read yet.
    case G_FILE_MONITOR_EVENT_CHANGED:
    case G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED:
    case G_FILE_MONITOR_EVENT_PRE_UNMOUNT:
    case G_FILE_MONITOR_EVENT_UNMOUNTED: return;
    default: static_cast<FileWatch*>(data)->changed();
  }
}

Status monitor(FileWatch& watch, const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  GFileMonitor* monitor = g_file_monitor_file(file, G_FILE_MONITOR_NONE, nullptr, &error);
  g_object_unref(file);
  if (monitor == nullptr) {
    const std::string text = error != nullptr ? error->message : "the file cannot be watched";
    g_clear_error(&error);
    return Status::fail(text);
  }
  const gulong handler = g_signal_connect(monitor, "changed", G_CALLBACK(on_event), &watch);
  watch.monitors.push_back({monitor, handler});
  return success();
}

}  // namespace

Result<std::shared_ptr<FileWatch>> start_file_watch(const std::filesystem::path& path, std::function<void()> changed) {
  using Outcome = Result<std::shared_ptr<FileWatch>>;
  auto watch = std::shared_ptr<FileWatch>(new FileWatch, [](FileWatch* w) {
    stop_file_watch(*w);
    delete w;
  });
  watch->changed = std::move(changed);
  if (const Status watched = monitor(*watch, path); !watched) return Outcome::fail(watched.error);
  // A link's own folder sees the link replaced, not its target edited.
  if (const auto found = find_file(path); found && found->path != path)
    if (const Status watched = monitor(*watch, found->path); !watched) return Outcome::fail(watched.error);
  return Outcome::ok(std::move(watch));
}

void stop_file_watch(FileWatch& watch) {
  for (FileWatch::Monitor& m : watch.monitors) {
    g_signal_handler_disconnect(m.monitor, m.handler);
    g_file_monitor_cancel(m.monitor);
    g_object_unref(m.monitor);
  }
  watch.monitors.clear();
}
