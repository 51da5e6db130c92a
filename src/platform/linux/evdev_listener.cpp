/*
 * Keeps a map of open keyboards in step with a folder of device nodes and passes their keys to a
 * sink. Opening sets an inotify watch and scans the folder once; each serving round then polls the
 * watch and the keyboards together, reads keys first and applies folder changes last. Entries
 * denied for lack of permission are remembered by name until they open, fail otherwise or
 * disappear. Nothing here locks the shared listener, so its calls must not overlap.
 */
#include "platform/linux/evdev_listener.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>

#include "platform/files.h"

namespace {

bool is_event_entry(std::string_view name) { return name.starts_with("event"); }

void close_keyboard(EvdevListener& listener, const std::string& name) {
  const auto found = listener.keyboards.find(name);
  if (found == listener.keyboards.end()) return;
  ::close(found->second.fd);
  listener.keyboards.erase(found);
}

// Opens the entry when it is a keyboard not yet open. Called again for every
// change of the entry, so a node whose access udev grants late is picked up.
void try_entry(EvdevListener& listener, const std::string& name) {
  if (!is_event_entry(name) || listener.keyboards.contains(name)) return;
  const std::string path = listener.folder + "/" + name;
  const int fd = listener.system.open_device(path.c_str());
  if (fd < 0) {
    // Only a permission error marks the entry as refused; any other failure clears an older mark,
    // so evdev_permission_denied does not blame access rights for it.
    if (errno == EACCES || errno == EPERM)
      listener.refused.insert(name);
    else
      listener.refused.erase(name);
    return;
  }
  listener.refused.erase(name);
  if (!is_keyboard(listener.system, fd)) {
    ::close(fd);
    return;
  }
  EvdevDevice device;
  device.fd = fd;
  listener.keyboards.emplace(name, device);
}

void forget_entry(EvdevListener& listener, const std::string& name) {
  close_keyboard(listener, name);
  listener.refused.erase(name);
}

void scan_folder(EvdevListener& listener) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(listener.folder, error))
    try_entry(listener, entry.path().filename().string());
}

void read_watch(EvdevListener& listener) {
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(listener.watch_fd, buffer, sizeof buffer);
    if (got <= 0) return;  // EAGAIN: all read
    for (ssize_t offset = 0; offset < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      // Records vary in length: a 16-byte header followed by len bytes of padded name, so a record
      // with len 16 moves the offset by 32.
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      // An overflow record carries no name, so it must be handled before the len check. The rescan
      // finds the entries whose events were lost, and try_entry skips keyboards already open.
      if (event->mask & IN_Q_OVERFLOW) {
        scan_folder(listener);
        continue;
      }
      if (event->len == 0) continue;
      const std::string name(event->name);
      if (event->mask & (IN_DELETE | IN_MOVED_FROM))
        forget_entry(listener, name);
      else
        try_entry(listener, name);
    }
  }
}

}  // namespace

Status open_evdev_listener(EvdevListener& listener) {
  listener.watch_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (listener.watch_fd < 0) return Status::fail(os_error_text(errno));
  // Watched before the scan, so a keyboard plugged in between is not missed.
  if (::inotify_add_watch(listener.watch_fd, listener.folder.c_str(),
                          IN_CREATE | IN_ATTRIB | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM) < 0) {
    // Saved first, because the close calls during cleanup may overwrite errno.
    const int code = errno;
    close_evdev_listener(listener);
    return Status::fail(os_error_text(code));
  }
  scan_folder(listener);
  return success();
}

bool evdev_permission_denied(const EvdevListener& listener) {
  return listener.keyboards.empty() && !listener.refused.empty();
}

void serve_evdev_once(EvdevListener& listener, const KeySink& sink, int timeout_ms) {
  auto& polled = listener.polled;
  polled.clear();
  polled.push_back({listener.watch_fd, POLLIN, 0});
  for (const auto& [name, device] : listener.keyboards) polled.push_back({device.fd, POLLIN, 0});
  // A timeout, an interrupting signal and a poll error all end the round with nothing read.
  if (::poll(polled.data(), polled.size(), timeout_ms) <= 0) return;

  std::vector<std::string> gone;
  std::size_t index = 1;  // the keyboards follow the watch, in map order
  for (auto& [name, device] : listener.keyboards) {
    // poll reports POLLHUP and POLLERR unasked, so testing for any bit also leads an unplugged
    // device to the read that finds it gone.
    if (polled[index++].revents == 0) continue;
    if (read_device_keys(listener.system, device, sink) == DeviceRead::gone) gone.push_back(name);
  }
  // Closing waits until the loop is over, since erasing inside it would invalidate its iterator.
  // The watch comes last because it can add or remove keyboards, which would break the match
  // between map order and polled.
  for (const auto& name : gone) close_keyboard(listener, name);
  if (polled.front().revents != 0) read_watch(listener);
}

void close_evdev_listener(EvdevListener& listener) {
  for (auto& [name, device] : listener.keyboards) ::close(device.fd);
  listener.keyboards.clear();
  listener.refused.clear();
  if (listener.watch_fd >= 0) ::close(listener.watch_fd);
  // With the map empty and this at -1, a second call closes nothing twice.
  listener.watch_fd = -1;
}
