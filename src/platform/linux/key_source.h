#pragma once
// Which way the Linux hook hears keys. In an X11 session XInput2 hears every
// application and needs no permission. In a Wayland session it hears only
// the X11 (XWayland) windows, so the kernel's input devices are read
// instead, which needs read access to them (the `input` group).

#include <string_view>

enum class KeySource { evdev, xinput2 };

// evdev when XDG_SESSION_TYPE is "wayland" or WAYLAND_DISPLAY is set and not
// empty; XInput2 otherwise. nullptr: the variable is not set.
KeySource session_key_source(const char* session_type, const char* wayland_display);

// What the user is told when the input devices may not be read.
inline constexpr std::string_view SOME_APPS_ONLY_TEXT =
    "Plinkmoor hears only some apps' keys. To hear every app, add yourself to the input group "
    "(sudo usermod -aG input $USER) and sign in again.";
inline constexpr std::string_view NO_APPS_TEXT =
    "Plinkmoor cannot hear keys here. To hear every app, add yourself to the input group "
    "(sudo usermod -aG input $USER) and sign in again.";
