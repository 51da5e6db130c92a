// The Windows file watch: a change notification on the file's folder (and on
// a link's target's folder), checked without waiting by a timer of the
// starting thread's message loop, so `changed` runs on that thread and no
// thread of its own is needed. A folder that does not exist yet is asked for
// again on each tick.

#include <windows.h>

#include <vector>

#include "platform/file_watch.h"
#include "platform/files.h"

namespace {

constexpr UINT FILE_WATCH_POLL_MS = 500;

struct Folder {
  std::filesystem::path path;
  HANDLE change = INVALID_HANDLE_VALUE;
};

}  // namespace

struct FileWatch {
  std::vector<Folder> folders;
  UINT_PTR timer = 0;
  std::function<void()> changed;
};

namespace {

// Timer procedures carry no context of their own; there is one watch per process.
FileWatch* the_watch = nullptr;

constexpr DWORD WATCHED = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE;

void open_change(Folder& folder) {
  if (folder.change == INVALID_HANDLE_VALUE)
    folder.change = FindFirstChangeNotificationW(folder.path.c_str(), FALSE, WATCHED);
}

void CALLBACK on_timer(HWND, UINT, UINT_PTR, DWORD) {
  if (the_watch == nullptr) return;
  bool any = false;
  for (Folder& folder : the_watch->folders) {
    open_change(folder);
    if (folder.change == INVALID_HANDLE_VALUE) continue;
    if (WaitForSingleObject(folder.change, 0) != WAIT_OBJECT_0) continue;
    any = true;
    if (!FindNextChangeNotification(folder.change)) {
      FindCloseChangeNotification(folder.change);  // the folder went away: asked for again next tick
      folder.change = INVALID_HANDLE_VALUE;
    }
  }
  // Any change in the folder counts; the caller reads the file and compares.
  if (any) the_watch->changed();
}

}  // namespace

Result<std::shared_ptr<FileWatch>> start_file_watch(const std::filesystem::path& path, std::function<void()> changed) {
  using Outcome = Result<std::shared_ptr<FileWatch>>;
  if (the_watch != nullptr) return Outcome::fail("the file watch is already running");
  auto watch = std::shared_ptr<FileWatch>(new FileWatch, [](FileWatch* w) {
    stop_file_watch(*w);
    delete w;
  });
  watch->changed = std::move(changed);
  const auto folder_of = [](const std::filesystem::path& file) {
    return file.parent_path().empty() ? std::filesystem::path(L".") : file.parent_path();
  };
  watch->folders.push_back({folder_of(path)});
  if (const auto found = find_file(path); found && found->path != path)
    watch->folders.push_back({folder_of(found->path)});
  for (Folder& folder : watch->folders) open_change(folder);
  watch->timer = SetTimer(nullptr, 0, FILE_WATCH_POLL_MS, on_timer);
  if (watch->timer == 0) return Outcome::fail(os_error_text(static_cast<int>(GetLastError())));
  the_watch = watch.get();
  return Outcome::ok(std::move(watch));
}

void stop_file_watch(FileWatch& watch) {
  if (the_watch == &watch) the_watch = nullptr;
  if (watch.timer != 0) KillTimer(nullptr, watch.timer);
  watch.timer = 0;
  for (Folder& folder : watch.folders)
    if (folder.change != INVALID_HANDLE_VALUE) FindCloseChangeNotification(folder.change);
  watch.folders.clear();
}
