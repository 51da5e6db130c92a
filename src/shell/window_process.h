#pragma once
// The window process as the resident sees it: which channel client is the
// window, and whether one is on its way. The window's rules (window.h) keep
// it; events for the page leave through it from any thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "channel/channel_server.h"
#include "shell/page_restarts.h"

struct Shared;

struct WindowProcess {
  std::mutex lock;                   // guards the two members below, which emit_event reads on any thread
  std::optional<ClientId> attached;  // the window's connection
  // Queues a message's JSON text for a channel client (the channel server's
  // outbox once it serves); false when the client is gone.
  std::function<bool(ClientId, std::string)> send;

  // Main thread only.
  bool starting = false;           // started, not attached yet
  bool visible = false;            // as the window last said
  std::uint64_t hidden_since = 0;  // counts hidings, so that a stale exit timer does nothing
  bool exit_asked = false;         // the resident told it to go: its end is no failure
  std::string failure;             // why the window last could not start; empty once one has
  PageRestarts page_restarts;
  std::chrono::milliseconds exit_delay{30'000};  // hidden this long, the window process exits
  std::filesystem::path program;                 // the window's program (window_program())
};

// Sends an event to the page, if a window is attached; any thread, never blocks.
void emit_event(WindowProcess& window, std::string_view event, const std::string& payload_json);
void emit_event(Shared& shared, std::string_view event, const std::string& payload_json);

// Sends a control ("show", "hide", "exit") to the attached window; false when none is.
bool send_control(WindowProcess& window, std::string_view control);

std::optional<ClientId> attached_window(WindowProcess& window);
