#include "platform/linux/key_source.h"

KeySource session_key_source(const char* session_type, const char* wayland_display) {
  const bool wayland_session = session_type != nullptr && std::string_view(session_type) == "wayland";
  const bool wayland_display_set = wayland_display != nullptr && *wayland_display != '\0';
  return wayland_session || wayland_display_set ? KeySource::evdev : KeySource::xinput2;
}
