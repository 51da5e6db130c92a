#pragma once
// The messages the channel carries, each one JSON object:
//   a request          {"id": N, "command": "name", "args": {...}}
//   its answer         {"id": N, "result": value}  or  {"id": N, "error": "text"}
//   an event           {"event": "name", "payload": value}   (resident to window, for the page)
//   a window control   {"control": "show" | "hide" | "exit"}   (resident to window)
// Ids are the asker's own; an answer carries the id it answers.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "vocabulary/page_calls.h"
#include "vocabulary/result.h"

struct ChannelRequest {
  std::uint64_t id = 0;
  std::string command;
  nlohmann::json args = nlohmann::json::object();
};

struct ChannelAnswer {
  std::uint64_t id = 0;
  Result<std::string> answer;  // the result's JSON text, or the error text
};

struct ChannelEvent {
  std::string event;
  std::string payload;  // JSON text
};

struct ChannelControl {
  std::string control;
};

using ChannelMessage = std::variant<ChannelRequest, ChannelAnswer, ChannelEvent, ChannelControl>;

// What a decoded frame says, or why it is no message of the channel.
Result<ChannelMessage> read_channel_message(const nlohmann::json& frame);

// The JSON text of each message; `result_json` and `payload_json` are JSON
// texts the caller made, carried as they are.
std::string request_text(std::uint64_t id, std::string_view command, const nlohmann::json& args);
std::string answer_text(std::uint64_t id, const Result<std::string>& answer);
std::string event_text(std::string_view event, std::string_view payload_json);
std::string control_text(std::string_view control);

// A window event as the window process sends it (`window_event`'s arguments), and back.
nlohmann::json window_event_json(const WindowEvent& event);
Result<WindowEvent> read_window_event(const nlohmann::json& args);
