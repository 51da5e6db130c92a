/*
 * Translates between the channel's JSON objects and its typed messages. Reading decides the kind
 * of a message by which key is present, and a failure there makes the client or server end the
 * connection. The writing functions build the text by hand, so results and payloads that are
 * already JSON are inserted without being parsed again. Window events are converted separately, as
 * the arguments of a command.
 */
#include "channel/messages.h"

#include "vocabulary/json_text.h"

namespace {

using Read = Result<ChannelMessage>;

struct EventKindName {
  WindowEvent::Kind kind;
  std::string_view name;
};

// Read in both directions: kind to name when writing, name to kind when reading. A kind missing
// here would be written as "other".
constexpr EventKindName EVENT_KINDS[] = {
    {WindowEvent::Kind::close_requested, "close_requested"},
    {WindowEvent::Kind::resized, "resized"},
    {WindowEvent::Kind::focus_changed, "focus_changed"},
    {WindowEvent::Kind::visibility_changed, "visibility_changed"},
    {WindowEvent::Kind::other, "other"},
};

// A missing flag and one that is not a boolean both read as false, without an error.
bool flag(const nlohmann::json& args, const char* name) {
  const auto it = args.find(name);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

// The order of the tests settles mixed messages: control comes before event, and both before
// anything with an id. An object with "control" and "id" is therefore a control, and its id is
// ignored.
Read read_channel_message(const nlohmann::json& frame) {
  if (!frame.is_object()) return Read::fail("a message must be a JSON object");
  if (const auto control = frame.find("control"); control != frame.end()) {
    if (!control->is_string()) return Read::fail("a control must be a text");
    return Read::ok(ChannelControl{control->get<std::string>()});
  }
  if (const auto event = frame.find("event"); event != frame.end()) {
    if (!event->is_string()) return Read::fail("an event's name must be a text");
    const auto payload = frame.find("payload");
    // A missing payload becomes the JSON text null, so the receiver has valid JSON to parse either
    // way.
    return Read::ok(ChannelEvent{event->get<std::string>(), payload == frame.end() ? "null" : json_text(*payload)});
  }
  const auto id = frame.find("id");
  // The parser stores non-negative integers as unsigned, so 7 passes while -1, 7.0 and "7" are
  // refused.
  if (id == frame.end() || !id->is_number_unsigned()) return Read::fail("a message needs a whole-number id");
  const std::uint64_t number = id->get<std::uint64_t>();
  if (const auto command = frame.find("command"); command != frame.end()) {
    if (!command->is_string()) return Read::fail("a command's name must be a text");
    ChannelRequest request{number, command->get<std::string>(), nlohmann::json::object()};
    if (const auto args = frame.find("args"); args != frame.end()) {
      // Missing arguments mean an empty object, but an explicit null is refused here. That is why
      // request_text writes {} for null.
      if (!args->is_object())
        return Read::fail("The arguments of command \"" + request.command + "\" must be a JSON object.");
      request.args = *args;
    }
    return Read::ok(std::move(request));
  }
  // A result wins if an error is present too. It may be any JSON value, and is kept as text.
  if (const auto result = frame.find("result"); result != frame.end())
    return Read::ok(ChannelAnswer{number, Result<std::string>::ok(json_text(*result))});
  if (const auto error = frame.find("error"); error != frame.end()) {
    if (!error->is_string()) return Read::fail("an error must be a text");
    return Read::ok(ChannelAnswer{number, Result<std::string>::fail(error->get<std::string>())});
  }
  return Read::fail("a message must be a request, an answer, an event or a control");
}

std::string request_text(std::uint64_t id, std::string_view command, const nlohmann::json& args) {
  return "{\"id\":" + std::to_string(id) + ",\"command\":" + json_text(std::string(command)) +
         ",\"args\":" + (args.is_null() ? std::string("{}") : json_text(args)) + "}";
}

// A successful answer is inserted as it stands, so it must already be valid JSON; an error is
// plain text and gets encoded. For id 7, an empty success gives {"id":7,"result":null}.
std::string answer_text(std::uint64_t id, const Result<std::string>& answer) {
  const std::string head = "{\"id\":" + std::to_string(id);
  if (answer) return head + ",\"result\":" + (answer->empty() ? std::string("null") : *answer) + "}";
  return head + ",\"error\":" + json_text(answer.error) + "}";
}

// The payload must be JSON already, as it is not escaped; only the event's name is encoded.
std::string event_text(std::string_view event, std::string_view payload_json) {
  return "{\"event\":" + json_text(std::string(event)) +
         ",\"payload\":" + (payload_json.empty() ? std::string("null") : std::string(payload_json)) + "}";
}

std::string control_text(std::string_view control) { return "{\"control\":" + json_text(std::string(control)) + "}"; }

nlohmann::json window_event_json(const WindowEvent& event) {
  std::string_view kind = "other";
  for (const EventKindName& entry : EVENT_KINDS)
    if (entry.kind == event.kind) kind = entry.name;
  return {{"kind", kind}, {"focused", event.focused}, {"minimised", event.minimised}, {"visible", event.visible}};
}

Result<WindowEvent> read_window_event(const nlohmann::json& args) {
  const auto kind = args.find("kind");
  if (kind == args.end() || !kind->is_string())
    return Result<WindowEvent>::fail("Command \"window_event\" needs its argument \"kind\" to be a string.");
  // An unlisted name is an error, not a fallback to "other", which is accepted only when sent by
  // that name.
  for (const EventKindName& entry : EVENT_KINDS)
    if (entry.name == kind->get<std::string>())
      return Result<WindowEvent>::ok(
          {entry.kind, flag(args, "focused"), flag(args, "minimised"), flag(args, "visible")});
  return Result<WindowEvent>::fail("Command \"window_event\" has no event kind " + json_text(*kind) + ".");
}
