// Kernel input events: Documentation/input/event-codes.rst. Values of EV_KEY:
// 1 press, 0 release, 2 auto-repeat. SYN_DROPPED means the device's buffer
// overflowed and events were lost.

#include "platform/linux/evdev_device.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/evdev_keys.h"

namespace {

constexpr int KEY_PRESS = 1;
constexpr int KEY_RELEASE = 0;

bool has_bit(std::span<const unsigned char> bits, unsigned code) {
  return code / 8 < bits.size() && (bits[code / 8] >> (code % 8)) & 1U;
}

// The letter row keys: what sets a typing keyboard apart from devices that
// only carry a few keys (power buttons, volume remotes, headsets).
constexpr unsigned LETTER_KEYS[] = {KEY_Q, KEY_W, KEY_E, KEY_R, KEY_T, KEY_Y, KEY_A, KEY_S,    KEY_D,
                                    KEY_Z, KEY_X, KEY_C, KEY_V, KEY_B, KEY_N, KEY_M, KEY_SPACE};

void handle_event(EvdevDevice& device, const input_event& event, const KeySink& sink) {
  if (event.type == EV_SYN) {
    if (event.code == SYN_DROPPED) {
      // Whatever was held may have been released meanwhile; the dispatcher
      // copes with a press it already holds, not with a release never sent.
      device.held.reset();
      device.resyncing = true;
    } else if (event.code == SYN_REPORT) {
      device.resyncing = false;
    }
    return;
  }
  if (event.type != EV_KEY || device.resyncing || event.code >= KEY_CNT) return;
  sink.notified();
  const bool press = event.value == KEY_PRESS;
  if (!press && event.value != KEY_RELEASE) return;  // auto-repeat
  if (press) {
    device.held.set(event.code);
  } else {
    if (!device.held.test(event.code)) return;
    device.held.reset(event.code);
  }
  if (const auto key = pc_scan_code_for_evdev(event.code)) sink.key(KeyMessage{key->scan_code, key->extended, !press});
}

}  // namespace

EvdevSystem kernel_evdev_system() {
  EvdevSystem system;
  system.open_device = [](const char* path) { return ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC); };
  system.query_bits = [](int fd, unsigned type, std::span<unsigned char> bits) {
    std::memset(bits.data(), 0, bits.size());
    return ::ioctl(fd, EVIOCGBIT(type, bits.size()), bits.data()) >= 0;
  };
  system.read_device = [](int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); };
  return system;
}

bool is_keyboard(const EvdevSystem& system, int fd) {
  unsigned char types[(EV_CNT + 7) / 8] = {};
  unsigned char keys[(KEY_CNT + 7) / 8] = {};
  if (!system.query_bits(fd, 0, types) || !has_bit(types, EV_KEY)) return false;
  if (!system.query_bits(fd, EV_KEY, keys)) return false;
  for (const unsigned key : LETTER_KEYS)
    if (!has_bit(keys, key)) return false;
  return true;
}

DeviceRead read_device_keys(const EvdevSystem& system, EvdevDevice& device, const KeySink& sink) {
  constexpr std::size_t RECORD = sizeof(input_event);
  // 64 records a read, the size libevdev reads in.
  unsigned char buffer[RECORD * 64];
  for (;;) {
    std::memcpy(buffer, device.partial, device.partial_size);
    const ssize_t got =
        system.read_device(device.fd, buffer + device.partial_size, sizeof buffer - device.partial_size);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return DeviceRead::more;
      return DeviceRead::gone;  // ENODEV: unplugged
    }
    if (got == 0) return DeviceRead::gone;
    const std::size_t total = device.partial_size + static_cast<std::size_t>(got);
    std::size_t offset = 0;
    for (; offset + RECORD <= total; offset += RECORD) {
      input_event event;
      std::memcpy(&event, buffer + offset, RECORD);
      handle_event(device, event, sink);
    }
    device.partial_size = total - offset;
    std::memcpy(device.partial, buffer + offset, device.partial_size);
  }
}
