/*
 * Opens links by key: only an address listed in LINKS is handed to the shell, never the caller's
 * own text.
 */
#include "links.h"

Status open_link(const Shell& shell, std::string_view target) {
  for (const auto& [key, address] : LINKS) {
    if (key != target) continue;
    if (!shell.open_url) return Status::fail("This desktop has no way to open a web browser.");
    return shell.open_url(address);
  }
  return Status::fail(std::string(UNKNOWN_LINK_TEXT));
}

std::function<Status(bool enable)> login_item_switch(const Shell& shell) {
  // Captures a copy of the function, so the switch holds no reference to the shell.
  return [set = shell.set_login_item](bool enable) {
    if (!set) return Status::fail("This desktop has no way to start programs at login.");
    return set(enable);
  };
}
