/*
 * Collects file writes through one non-blocking fanotify descriptor, which the constructor marks
 * and the destructor closes. Events queue in the kernel until take() drains them into pairs of
 * process and path. When setup fails, unavailable holds the reason.
 */
#include "shell/linux/file_writes.h"

#include <fcntl.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

FileWrites::FileWrites() {
  fd = ::fanotify_init(FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY);
  if (fd < 0) {
    unavailable = std::string("fanotify_init: ") + std::strerror(errno);
    return;
  }
  // Every file system a program may write to without asking: the root one and
  // the usual memory ones (a mark on one already marked only adds to it).
  for (const char* place : {"/", "/tmp", "/dev/shm", "/run", "/var/tmp"}) {
    // A place that is missing or cannot be marked is passed over; only a failure on / ends the
    // setup.
    const int marked =
        ::fanotify_mark(fd, FAN_MARK_ADD | FAN_MARK_FILESYSTEM, FAN_MODIFY | FAN_CLOSE_WRITE, AT_FDCWD, place);
    if (marked != 0 && std::string(place) == "/") {
      unavailable = std::string("fanotify_mark /: ") + std::strerror(errno);
      return;
    }
  }
}

FileWrites::~FileWrites() {
  if (fd >= 0) ::close(fd);
}

std::vector<std::pair<pid_t, std::string>> FileWrites::take() {
  std::vector<std::pair<pid_t, std::string>> seen;
  if (fd < 0) return seen;
  alignas(fanotify_event_metadata) char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // With FAN_NONBLOCK an empty queue makes read fail at once, which ends the drain.
    if (got <= 0) return seen;
    auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
    for (ssize_t left = got; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
      // A queue overflow event carries FAN_NOFD, so there is no file to name or close.
      if (event->fd < 0) continue;
      std::error_code error;
      // The event's open descriptor names the file through its /proc link; it must be closed
      // afterwards or descriptors pile up.
      const auto path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(event->fd), error);
      seen.emplace_back(event->pid, error ? "(unknown)" : path.string());
      ::close(event->fd);
    }
  }
}
