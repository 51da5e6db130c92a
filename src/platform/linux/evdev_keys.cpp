#include "platform/linux/evdev_keys.h"

#include <linux/input-event-codes.h>

std::optional<PcScanCode> pc_scan_code_for_evdev(unsigned evdev_code) {
  // Evdev numbers the main block after PC scan code set 1, Escape (1) to the
  // keypad's full stop (83); of those only NumLock differs, because Windows
  // reports it with E0 (and Pause, below, as a plain 0x45).
  if (evdev_code == KEY_NUMLOCK) return PcScanCode{0x45, true};
  if (evdev_code >= KEY_ESC && evdev_code <= KEY_KPDOT) return PcScanCode{evdev_code, false};
  if (evdev_code >= KEY_F13 && evdev_code <= KEY_F23) return PcScanCode{0x64 + (evdev_code - KEY_F13), false};
  switch (evdev_code) {
    case KEY_102ND: return PcScanCode{0x56, false};
    case KEY_F11: return PcScanCode{0x57, false};
    case KEY_F12: return PcScanCode{0x58, false};
    case KEY_KPEQUAL: return PcScanCode{0x59, false};
    case KEY_PAUSE: return PcScanCode{0x45, false};
    case KEY_F24: return PcScanCode{0x76, false};
    // Japanese and Korean keys.
    case KEY_KATAKANAHIRAGANA: return PcScanCode{0x70, false};
    case KEY_HANJA: return PcScanCode{0x71, false};
    case KEY_HANGEUL: return PcScanCode{0x72, false};
    case KEY_RO: return PcScanCode{0x73, false};
    case KEY_HIRAGANA: return PcScanCode{0x77, false};
    case KEY_KATAKANA: return PcScanCode{0x78, false};
    case KEY_HENKAN: return PcScanCode{0x79, false};
    case KEY_MUHENKAN: return PcScanCode{0x7B, false};
    case KEY_YEN: return PcScanCode{0x7D, false};
    case KEY_KPCOMMA: return PcScanCode{0x7E, false};
    // The E0 keys: the right-hand modifiers, the navigation block, keypad
    // Enter and Divide, the Windows keys and the menu key.
    case KEY_KPENTER: return PcScanCode{0x1C, true};
    case KEY_RIGHTCTRL: return PcScanCode{0x1D, true};
    case KEY_KPSLASH: return PcScanCode{0x35, true};
    case KEY_SYSRQ: return PcScanCode{0x37, true};
    case KEY_RIGHTALT: return PcScanCode{0x38, true};
    case KEY_HOME: return PcScanCode{0x47, true};
    case KEY_UP: return PcScanCode{0x48, true};
    case KEY_PAGEUP: return PcScanCode{0x49, true};
    case KEY_LEFT: return PcScanCode{0x4B, true};
    case KEY_RIGHT: return PcScanCode{0x4D, true};
    case KEY_END: return PcScanCode{0x4F, true};
    case KEY_DOWN: return PcScanCode{0x50, true};
    case KEY_PAGEDOWN: return PcScanCode{0x51, true};
    case KEY_INSERT: return PcScanCode{0x52, true};
    case KEY_DELETE: return PcScanCode{0x53, true};
    case KEY_LEFTMETA: return PcScanCode{0x5B, true};
    case KEY_RIGHTMETA: return PcScanCode{0x5C, true};
    case KEY_COMPOSE: return PcScanCode{0x5D, true};
    // Media, browser and power keys, which Windows also reports with E0.
    case KEY_PREVIOUSSONG: return PcScanCode{0x10, true};
    case KEY_NEXTSONG: return PcScanCode{0x19, true};
    case KEY_MUTE: return PcScanCode{0x20, true};
    case KEY_CALC: return PcScanCode{0x21, true};
    case KEY_PLAYPAUSE: return PcScanCode{0x22, true};
    case KEY_STOPCD: return PcScanCode{0x24, true};
    case KEY_EJECTCD: return PcScanCode{0x2C, true};
    case KEY_VOLUMEDOWN: return PcScanCode{0x2E, true};
    case KEY_VOLUMEUP: return PcScanCode{0x30, true};
    case KEY_HOMEPAGE: return PcScanCode{0x32, true};
    case KEY_POWER: return PcScanCode{0x5E, true};
    case KEY_SLEEP: return PcScanCode{0x5F, true};
    case KEY_WAKEUP: return PcScanCode{0x63, true};
    case KEY_SEARCH: return PcScanCode{0x65, true};
    case KEY_BOOKMARKS: return PcScanCode{0x66, true};
    case KEY_REFRESH: return PcScanCode{0x67, true};
    case KEY_STOP: return PcScanCode{0x68, true};
    case KEY_FORWARD: return PcScanCode{0x69, true};
    case KEY_BACK: return PcScanCode{0x6A, true};
    case KEY_COMPUTER: return PcScanCode{0x6B, true};
    case KEY_MAIL: return PcScanCode{0x6C, true};
    case KEY_CONFIG: return PcScanCode{0x6D, true};
    default: return std::nullopt;
  }
}
