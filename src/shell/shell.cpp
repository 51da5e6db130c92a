/*
 * Checks in declaration order, so with several handlers unset the first is named.
 */
#include "shell/shell.h"

std::optional<std::string_view> missing_handler(const ShellHandlers& handlers) {
  if (!handlers.startup) return "startup";
  if (!handlers.tray_menu) return "tray_menu";
  if (!handlers.tray_icon) return "tray_icon";
  return std::nullopt;
}
