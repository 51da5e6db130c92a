#pragma once
// Tells when a file may have changed on disk, one implementation per OS. The
// notices arrive through the event loop of the thread that starts the watch
// (the default GLib main context on Linux, the thread's message queue on
// Windows); in the program that is the main thread.

#include <filesystem>
#include <functional>
#include <memory>

#include "vocabulary/result.h"

struct FileWatch;

// Watches the file at `path` through its folder, so a file replaced by a
// rename, created or removed is seen as well as one written in place; when
// `path` is a link, the file it leads to is watched too. `changed` runs on the
// starting thread after each change; a change may be reported more than once,
// so the caller reads the file again and compares. The folder may not exist
// yet.
Result<std::shared_ptr<FileWatch>> start_file_watch(const std::filesystem::path& path, std::function<void()> changed);

// Stops the notices; `changed` is not called after this returns.
void stop_file_watch(FileWatch& watch);
