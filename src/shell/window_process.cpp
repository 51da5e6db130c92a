/*
 * Sends events and controls to the attached client through one helper, which answers false without
 * a client or a send function. It copies both under the lock and calls after releasing it, so a
 * slow send does not hold up other threads that need the lock.
 */
#include "shell/window_process.h"

#include "state/shared.h"

namespace {

bool send_to_window(WindowProcess& window, std::string text) {
  std::optional<ClientId> client;
  std::function<bool(ClientId, std::string)> send;
  {
    std::lock_guard guard(window.lock);
    client = window.attached;
    send = window.send;
  }
  return client && send && send(*client, std::move(text));
}

}  // namespace

std::optional<ClientId> attached_window(WindowProcess& window) {
  std::lock_guard guard(window.lock);
  return window.attached;
}

void emit_event(WindowProcess& window, std::string_view event, const std::string& payload_json) {
  send_to_window(window, event_text(event, payload_json));
}

void emit_event(Shared& shared, std::string_view event, const std::string& payload_json) {
  if (shared.window) emit_event(*shared.window, event, payload_json);
}

bool send_control(WindowProcess& window, std::string_view control) {
  return send_to_window(window, control_text(control));
}
