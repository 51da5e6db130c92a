/*
 * Matches the target against the LINKS keys and opens the paired address.
 */
#include "shell/links.h"

Status open_link(Shell& shell, std::string_view target) {
  for (const auto& [key, address] : LINKS)
    if (key == target) return open_in_browser(shell, address);
  return Status::fail(std::string(UNKNOWN_LINK_TEXT));
}
