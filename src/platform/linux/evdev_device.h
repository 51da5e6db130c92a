#pragma once
// One kernel input device (/dev/input/event*) read as a keyboard: whether a
// device is one, and turning what it reads into key transitions. The system
// calls come through `EvdevSystem` so that tests can feed a pipe and answer
// the capability query themselves.

#include <linux/input.h>
#include <sys/types.h>

#include <bitset>
#include <cstddef>
#include <functional>
#include <span>

#include "platform/keyboard_hook.h"

struct EvdevSystem {
  // Opens a device read-only and non-blocking; a descriptor, or -1 with errno.
  std::function<int(const char* path)> open_device;
  // The EVIOCGBIT query: fills `bits` with the device's codes of event type
  // `type` (0 for the event types themselves). False when the query fails.
  std::function<bool(int fd, unsigned type, std::span<unsigned char> bits)> query_bits;
  // read(2).
  std::function<ssize_t(int fd, void* buffer, std::size_t size)> read_device;
};

// The real calls. The device is never grabbed: every other program still
// gets every key.
EvdevSystem kernel_evdev_system();

// A keyboard reports key events and has the letter keys; a mouse, a power
// button or a remote with only volume keys does not.
bool is_keyboard(const EvdevSystem& system, int fd);

// What one open device has told us.
struct EvdevDevice {
  int fd = -1;
  std::bitset<KEY_CNT> held;  // keys whose press was forwarded and release not yet
  // After SYN_DROPPED the kernel lost events: skip up to and including the
  // next SYN_REPORT.
  bool resyncing = false;
  // The start of a record a read cut short.
  unsigned char partial[sizeof(input_event)] = {};
  std::size_t partial_size = 0;
};

enum class DeviceRead { more, gone };

// Reads what the device has now and forwards presses and releases to `sink`
// (auto-repeats dropped, releases only of keys whose press was forwarded).
// `gone` when the device went away (ENODEV, end of file, a read error); the
// caller then closes it.
DeviceRead read_device_keys(const EvdevSystem& system, EvdevDevice& device, const KeySink& sink);
