#pragma once
// Linux input (evdev) key codes to the PC scan codes Windows reports for the
// same physical keys. X keycodes are evdev codes + 8.

#include <cstdint>
#include <optional>

struct PcScanCode {
  std::uint32_t scan_code = 0;
  bool extended = false;  // the E0 prefix (LLKHF_EXTENDED)

  bool operator==(const PcScanCode&) const = default;
};

// Empty for keys a PC keyboard does not have.
std::optional<PcScanCode> pc_scan_code_for_evdev(unsigned evdev_code);
