#include "shell/window_process.h"

#include "state/shared.h"

std::optional<ClientId> attached_window(WindowProcess& window) {
  std::lock_guard guard(window.lock);
  return window.attached;
}

void emit_event(WindowProcess& window, std::string_view event, const std::string& payload_json) {
  const auto client = attached_window(window);
  if (client && window.server) send_to_client(*window.server, *client, event_text(event, payload_json));
}

void emit_event(Shared& shared, std::string_view event, const std::string& payload_json) {
  if (shared.window) emit_event(*shared.window, event, payload_json);
}

bool send_control(WindowProcess& window, std::string_view control) {
  const auto client = attached_window(window);
  return client && window.server && send_to_client(*window.server, *client, control_text(control));
}
