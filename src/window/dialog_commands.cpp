/*
 * Answers two page commands that need a desktop dialog: saving a sound's file text and exporting
 * its WAV files to a folder. run_dialog_command refuses a call while dialog_open is set, then
 * hands it to the matching function, which checks its argument and opens a dialog. The rest
 * happens in the dialog's callback, which clears the flag and passes a path, null or an error to
 * the answer. Sharing asks the resident before the dialog, exporting after it, once the folder is
 * known.
 */
#include "window/dialog_commands.h"

#include "settings/file_save.h"
#include "vocabulary/json_text.h"
#include "vocabulary/path_text.h"

namespace {

// How long the resident may take to make a sound's file text.
constexpr std::chrono::milliseconds SOUND_TEXT_TIMEOUT{10'000};

// Returns the argument only when it is a non-empty string; otherwise the error is a full sentence,
// which callers pass to the page as it stands.
Result<std::string> string_argument(const CommandCall& call, const char* name) {
  const auto found = call.args.find(name);
  const std::string quoted = json_text(name);
  if (found == call.args.end())
    return Result<std::string>::fail("Command " + json_text(call.name) + " is missing its argument " + quoted + ".");
  if (!found->is_string() || found->get_ref<const std::string&>().empty())
    return Result<std::string>::fail("Command " + json_text(call.name) + " needs its argument " + quoted +
                                     " to be a sound id.");
  return Result<std::string>::ok(found->get<std::string>());
}

// The file's own name for the sound, for the dialog's suggestion.
std::string name_in_sound_text(const std::string& text, const std::string& fallback) {
  // With exceptions off, malformed text parses to a discarded value, which is no object, so the
  // fallback is used.
  const auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_object())
    if (const auto name = parsed.find("name"); name != parsed.end() && name->is_string() && !name->empty())
      return name->get<std::string>();
  return fallback;
}

void share_sound(WindowShell& shell, const std::shared_ptr<DialogCommands>& commands, const CommandCall& call,
                 AnswerCall answer) {
  const auto id = string_argument(call, "id");
  if (!id) return answer(CommandAnswer::fail(id.error));
  // Asked before the dialog: a sound that cannot be shared opens none, and
  // the file's name gives the dialog its suggestion.
  const auto answered = commands->ask("export_sound_text", {{"id", *id}}, SOUND_TEXT_TIMEOUT);
  if (!answered) return answer(CommandAnswer::fail(answered.error));
  // The answer is a JSON string: this parse removes that outer layer, and name_in_sound_text then
  // parses the content as JSON of its own.
  const auto text = nlohmann::json::parse(*answered, nullptr, false);
  if (!text.is_string()) return answer(CommandAnswer::fail("Plinkmoor answered no sound file for " + *id + "."));

  SaveDialog dialog;
  dialog.title = "Share sound";
  dialog.suggested_name = share_file_name(name_in_sound_text(text.get<std::string>(), *id));
  dialog.filter_name = "Plinkmoor sound";
  dialog.pattern = "*" + std::string(SOUND_FILE_EXTENSION);
  commands->dialog_open = true;
  // The callback may run after this function has returned, so it owns the text, the answer and a
  // share of commands.
  choose_save_path(shell, dialog,
                   [commands, contents = text.get<std::string>(), answer = std::move(answer)](
                       WindowShell&, std::optional<std::filesystem::path> chosen) {
                     commands->dialog_open = false;
                     // Cancelling is a success whose JSON text is null, not a rejection.
                     if (!chosen) return answer(CommandAnswer::ok("null"));
                     if (const Status saved = save_file(*chosen, contents); !saved)
                       return answer(CommandAnswer::fail("The file could not be written: " + saved.error));
                     answer(CommandAnswer::ok(json_text(path_text(*chosen))));
                   });
}

void export_sound_wavs(WindowShell& shell, const std::shared_ptr<DialogCommands>& commands, const CommandCall& call,
                       AnswerCall answer) {
  const auto sound = string_argument(call, "sound");
  if (!sound) return answer(CommandAnswer::fail(sound.error));
  commands->dialog_open = true;
  choose_folder(
      shell, "Export WAV",
      [commands, sound = *sound, answer = std::move(answer)](WindowShell&,
                                                             std::optional<std::filesystem::path> chosen) {
        commands->dialog_open = false;
        if (!chosen) return answer(CommandAnswer::ok("null"));
        const std::string folder = path_text(*chosen);
        // The resident writes the files, so it is sent only the sound and the folder's path.
        const auto exported = commands->ask("export_wav", {{"sound", sound}, {"folder", folder}}, EXPORT_WAV_TIMEOUT);
        if (!exported) return answer(CommandAnswer::fail(exported.error));
        answer(CommandAnswer::ok(json_text(folder)));
      });
}

}  // namespace

void run_dialog_command(WindowShell& shell, const std::shared_ptr<DialogCommands>& commands, const CommandCall& call,
                        AnswerCall answer) {
  // Checked before the name, so an unknown command also gets this text while a dialog is open.
  if (commands->dialog_open) return answer(CommandAnswer::fail("Another dialog is open; close it first."));
  if (call.name == "share_sound") return share_sound(shell, commands, call, std::move(answer));
  if (call.name == "export_sound_wavs") return export_sound_wavs(shell, commands, call, std::move(answer));
  answer(CommandAnswer::fail("Command " + json_text(call.name) + " does not exist."));
}

std::string share_file_name(std::string_view sound_name) {
  std::string name;
  for (const char c : sound_name) {
    // The cast keeps UTF-8 bytes from 0x80 up, which a signed char would make negative and so
    // below 0x20.
    const bool forbidden =
        static_cast<unsigned char>(c) < 0x20 || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos;
    name.push_back(forbidden ? '-' : c);
  }
  // Windows drops trailing dots and spaces, and a name of dots alone is no name.
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  while (!name.empty() && (name.front() == '.' || name.front() == ' ')) name.erase(name.begin());
  // A name such as "..." is stripped to nothing and becomes "sound", while "a/b." has already
  // become "a-b".
  if (name.empty()) name = "sound";
  return name + std::string(SOUND_FILE_EXTENSION);
}
