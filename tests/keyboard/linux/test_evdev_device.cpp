#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "keyboard/linux/evdev_fixture.h"

namespace {

// A device read from the read end of a non-blocking pipe.
struct PipeDevice {
  int ends[2] = {-1, -1};
  EvdevDevice device;

  PipeDevice() {
    EXPECT_EQ(::pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
    device.fd = ends[0];
  }
  ~PipeDevice() {
    for (const int end : ends)
      if (end >= 0) ::close(end);
  }
  int writer() const { return ends[1]; }
};

const KeyMessage A_DOWN{0x1E, false, false}, A_UP{0x1E, false, true};
const KeyMessage RIGHT_CTRL_DOWN{0x1D, true, false}, RIGHT_CTRL_UP{0x1D, true, true};

TEST(EvdevDevice, ForwardsPressesAndReleasesAndDropsRepeats) {
  PipeDevice pipe;
  const KeySink sink = recording_sink();
  write_records(pipe.writer(), {key_record(KEY_A, 1), sync_record(), key_record(KEY_A, 2), sync_record(),
                                key_record(KEY_A, 2), key_record(KEY_RIGHTCTRL, 1), key_record(KEY_A, 0), sync_record(),
                                key_record(KEY_RIGHTCTRL, 0), sync_record()});
  EXPECT_EQ(read_device_keys(table_system(), pipe.device, sink), DeviceRead::more);
  EXPECT_EQ(recording().keys, (std::vector<KeyMessage>{A_DOWN, RIGHT_CTRL_DOWN, A_UP, RIGHT_CTRL_UP}));
  // Every key event is counted, repeats included, as on the other hooks.
  EXPECT_EQ(recording().notifications, 6);
}

TEST(EvdevDevice, ForwardsOnlyReleasesOfPressesItForwarded) {
  PipeDevice pipe;
  const KeySink sink = recording_sink();
  // A key held while the device was opened: its release alone comes.
  write_records(pipe.writer(), {key_record(KEY_A, 0), sync_record(), key_record(KEY_A, 1), key_record(KEY_A, 0)});
  read_device_keys(table_system(), pipe.device, sink);
  EXPECT_EQ(recording().keys, (std::vector<KeyMessage>{A_DOWN, A_UP}));
}

TEST(EvdevDevice, AfterDroppedEventsSkipsToTheNextReportAndForgetsHeldKeys) {
  PipeDevice pipe;
  const KeySink sink = recording_sink();
  write_records(pipe.writer(), {key_record(KEY_A, 1), sync_record(), sync_record(SYN_DROPPED),
                                // What remains of the overflowed frame is incomplete: skipped.
                                key_record(KEY_RIGHTCTRL, 1), sync_record(),
                                // The release of a key held before the loss is no longer ours to send.
                                key_record(KEY_A, 0), sync_record(), key_record(KEY_RIGHTCTRL, 0), sync_record(),
                                key_record(KEY_A, 1), sync_record()});
  read_device_keys(table_system(), pipe.device, sink);
  EXPECT_EQ(recording().keys, (std::vector<KeyMessage>{A_DOWN, A_DOWN}));
  EXPECT_TRUE(pipe.device.held.test(KEY_A));
  EXPECT_FALSE(pipe.device.held.test(KEY_RIGHTCTRL));
}

TEST(EvdevDevice, JoinsARecordThatArrivesInPieces) {
  PipeDevice pipe;
  const KeySink sink = recording_sink();
  const input_event records[] = {key_record(KEY_A, 1), key_record(KEY_A, 0)};
  const auto* bytes = reinterpret_cast<const unsigned char*>(records);
  // Split inside the first record, then inside the second.
  const std::size_t cuts[] = {0, 5, sizeof(input_event) + 3, sizeof records};
  std::vector<std::size_t> seen;
  for (std::size_t i = 0; i + 1 < std::size(cuts); ++i) {
    ASSERT_EQ(::write(pipe.writer(), bytes + cuts[i], cuts[i + 1] - cuts[i]),
              static_cast<ssize_t>(cuts[i + 1] - cuts[i]));
    EXPECT_EQ(read_device_keys(table_system(), pipe.device, sink), DeviceRead::more);
    seen.push_back(recording().keys.size());
  }
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(recording().keys, (std::vector<KeyMessage>{A_DOWN, A_UP}));
}

// A keyboard unplugged mid-stream: the kernel answers ENODEV after the last
// events it had. Those still count; then the device is gone.
TEST(EvdevDevice, ADeviceThatVanishesIsGoneAfterItsLastKeys) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends), 0);
  write_records(ends[1], {key_record(KEY_A, 1), sync_record()});
  static int reads;
  reads = 0;
  EvdevSystem unplugging = table_system();
  unplugging.read_device = [](int fd, void* buffer, std::size_t size) -> ssize_t {
    if (++reads > 1) {
      errno = ENODEV;
      return -1;
    }
    return ::read(fd, buffer, size);
  };
  EvdevDevice device;
  device.fd = ends[0];
  const KeySink sink = recording_sink();
  EXPECT_EQ(read_device_keys(unplugging, device, sink), DeviceRead::gone);
  EXPECT_EQ(recording().keys, (std::vector<KeyMessage>{A_DOWN}));

  // A stream that ends (the writer closed) is gone as well.
  EvdevDevice ended;
  ended.fd = ends[0];
  ::close(ends[1]);
  EXPECT_EQ(read_device_keys(table_system(), ended, sink), DeviceRead::gone);
  ::close(ends[0]);
}

// Only typing keyboards are opened for good.
TEST(EvdevDevice, KnowsAKeyboardByItsCapabilities) {
  struct Case {
    std::string name;
    Capabilities capabilities;
    bool keyboard;
  };
  Capabilities letters_without_key_type = keyboard_capabilities();
  letters_without_key_type.types.erase(EV_KEY);
  const Case cases[] = {
      {"keyboard", keyboard_capabilities(), true},
      {"mouse", {{EV_SYN, EV_KEY, EV_REL}, {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE}}, false},
      {"power button", {{EV_SYN, EV_KEY}, {KEY_POWER}}, false},
      {"media remote", {{EV_SYN, EV_KEY}, {KEY_VOLUMEUP, KEY_VOLUMEDOWN, KEY_MUTE}}, false},
      {"key codes but no key events", letters_without_key_type, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    capability_table() = {{7, c.capabilities}};
    EXPECT_EQ(is_keyboard(table_system(), 7), c.keyboard);
  }
  capability_table() = {};
  EXPECT_FALSE(is_keyboard(table_system(), 7)) << "a failing query is no keyboard";
}

}  // namespace
