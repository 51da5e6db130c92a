#include "shell/shell.h"

std::optional<std::string_view> CommandCall::header(std::string_view name) const {
  const auto it = headers.find(std::string(name));
  if (it == headers.end()) return std::nullopt;
  return std::string_view(it->second);
}

std::optional<std::string_view> missing_handler(const ShellHandlers& handlers) {
  if (!handlers.second_instance) return "second_instance";
  if (!handlers.startup) return "startup";
  if (!handlers.command) return "command";
  if (!handlers.window_event) return "window_event";
  if (!handlers.tray_menu) return "tray_menu";
  if (!handlers.tray_icon) return "tray_icon";
  if (!handlers.page_releasable) return "page_releasable";
  return std::nullopt;
}

std::string page_content_security_policy(std::string_view base, std::string_view command_origin) {
  return std::string(base) + " connect-src " + std::string(command_origin) + ";";
}
