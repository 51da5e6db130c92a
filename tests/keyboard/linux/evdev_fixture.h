#pragma once
// What the evdev tests share: kernel records to write, a sink that records
// what the hook forwards, and a system whose capability query answers from a
// table the test fills.

#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/linux/evdev_device.h"
#include "vocabulary/key_message.h"

inline input_event key_record(unsigned code, int value) {
  input_event event{};
  event.type = EV_KEY;
  event.code = static_cast<__u16>(code);
  event.value = value;
  return event;
}

inline input_event sync_record(unsigned code = SYN_REPORT) {
  input_event event{};
  event.type = EV_SYN;
  event.code = static_cast<__u16>(code);
  return event;
}

inline void write_records(int fd, const std::vector<input_event>& records) {
  const auto bytes = records.size() * sizeof(input_event);
  ASSERT_EQ(::write(fd, records.data(), bytes), static_cast<ssize_t>(bytes));
}

// The sink's calls carry no context: one recording per process, used from one
// thread at a time.
struct KeyRecording {
  std::vector<KeyMessage> keys;
  int notifications = 0;
};

inline KeyRecording& recording() {
  static KeyRecording instance;
  return instance;
}

inline KeySink recording_sink() {
  recording() = {};
  return KeySink{[]() noexcept { ++recording().notifications; },
                 [](KeyMessage message) noexcept { recording().keys.push_back(message); }, []() noexcept {}};
}

// Capabilities by descriptor: the event types and the key codes a device has.
struct Capabilities {
  std::set<unsigned> types;
  std::set<unsigned> keys;
};

inline std::map<int, Capabilities>& capability_table() {
  static std::map<int, Capabilities> table;
  return table;
}

// The kernel's system calls, but EVIOCGBIT answered from capability_table().
inline EvdevSystem table_system() {
  EvdevSystem system = kernel_evdev_system();
  system.query_bits = [](int fd, unsigned type, std::span<unsigned char> bits) {
    const auto found = capability_table().find(fd);
    if (found == capability_table().end()) return false;
    std::fill(bits.begin(), bits.end(), 0);
    for (const unsigned code : type == 0 ? found->second.types : found->second.keys)
      if (code / 8 < bits.size()) bits[code / 8] |= static_cast<unsigned char>(1U << (code % 8));
    return true;
  };
  return system;
}

inline Capabilities keyboard_capabilities() {
  Capabilities keyboard{{EV_SYN, EV_KEY, EV_MSC, EV_LED, EV_REP}, {}};
  for (unsigned code = KEY_ESC; code <= KEY_KPDOT; ++code) keyboard.keys.insert(code);
  return keyboard;
}

// Capabilities by the device's file name, for devices opened by a listener,
// whose descriptors the test does not know.
inline std::map<std::string, Capabilities>& capabilities_by_name() {
  static std::map<std::string, Capabilities> table;
  return table;
}

inline std::string name_of_descriptor(int fd) {
  char target[4096] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  if (::readlink(link.c_str(), target, sizeof target - 1) < 0) return {};
  const std::string path(target);
  return path.substr(path.find_last_of('/') + 1);
}

// Tests run as root, who may open anything: this open refuses, as the kernel
// would refuse a user, a file without any read permission.
inline int open_as_a_user(const char* path) {
  struct stat status {};
  if (::stat(path, &status) == 0 && (status.st_mode & 0444) == 0) {
    errno = EACCES;
    return -1;
  }
  return ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

// A folder's system: opens as a user would, answers EVIOCGBIT by file name.
inline EvdevSystem folder_system() {
  EvdevSystem system = kernel_evdev_system();
  system.open_device = open_as_a_user;
  system.query_bits = [](int fd, unsigned type, std::span<unsigned char> bits) {
    const auto found = capabilities_by_name().find(name_of_descriptor(fd));
    if (found == capabilities_by_name().end()) return false;
    std::fill(bits.begin(), bits.end(), 0);
    for (const unsigned code : type == 0 ? found->second.types : found->second.keys)
      if (code / 8 < bits.size()) bits[code / 8] |= static_cast<unsigned char>(1U << (code % 8));
    return true;
  };
  return system;
}

inline Capabilities mouse_capabilities() { return {{EV_SYN, EV_KEY, EV_REL}, {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE}}; }
