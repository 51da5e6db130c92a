#pragma once
// Every file written on this machine while it watches, with the process that
// wrote it: fanotify over whole file systems (root only).

#include <sys/types.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

struct FileWrites {
  int fd = -1;
  std::string unavailable;  // why nothing is watched; empty while watching

  FileWrites();
  ~FileWrites();
  FileWrites(const FileWrites&) = delete;
  FileWrites& operator=(const FileWrites&) = delete;

  // The (pid, path) of every write seen since the last call.
  std::vector<std::pair<pid_t, std::string>> take();
};
