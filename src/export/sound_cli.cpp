/*
 * Imports and exports single sound files from the command line. An import is parsed first; then
 * this process either serves the channel and adds to the library itself, or sends the text to the
 * process that already serves it. An export takes the sound from the catalogue or the user's
 * library and saves it as text. run_sound_file_command chooses between these, passes packs on to
 * import_pack_path and turns results into exit codes.
 */
#include "export/sound_cli.h"

#include <chrono>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "channel/channel_client.h"
#include "export/pack_cli.h"
#include "platform/files.h"
#include "platform/local_channel.h"
#include "settings/file_save.h"
#include "sounds/recipe_json.h"
#include "sounds/sound_file.h"
#include "sounds/sound_library.h"
#include "synth/catalogue.h"
#include "vocabulary/config.h"

namespace {

constexpr std::string_view IMPORT = "--import";
constexpr std::string_view EXPORT = "--export-sound";
const std::string USAGE = "Usage: plinkmoor --import FILE|FOLDER|ZIP | plinkmoor --export-sound ID FILE";

Result<std::string> read_sound_text(const std::filesystem::path& path) {
  // One byte over the limit is enough to know it is too large.
  const Result<std::string> text = read_small_file(path, SOUND_FILE_LIMIT + 1);
  if (text) return text;
  // Asked only after the read has failed, to choose the wording of the error.
  const Result<FoundFile> found = find_file(path);
  if (found && found->kind == FileKind::missing)
    return Result<std::string>::fail("There is no file " + path.string() + ".");
  if (found && found->kind == FileKind::regular)
    return Result<std::string>::fail("This file is larger than " + std::to_string(SOUND_FILE_LIMIT / 1024) +
                                     " KiB, too large for a Plinkmoor sound.");
  return Result<std::string>::fail(path.string() + " could not be read: " + text.error);
}

Result<std::string> import_through(ChannelClient& client, const std::string& text) {
  const Result<std::string> answer = call_resident(client, "import_sound", {{"text", text}}, std::chrono::seconds(10));
  if (!answer) return answer;
  // Parsing without exceptions gives a discarded value for malformed text. That is no object, so
  // it meets the same refusal as an answer without a string id.
  const nlohmann::json sound = nlohmann::json::parse(*answer, nullptr, false);
  if (!sound.is_object() || !sound.contains("id") || !sound["id"].is_string())
    return Result<std::string>::fail("Plinkmoor answered the import with something else.");
  return Result<std::string>::ok(sound["id"].get<std::string>());
}

// Call only while this process serves the channel. The stored sounds are loaded before the new one
// is added, and the id answered is the one add_user_sound gives back.
Result<std::string> import_here(const std::string& text, const std::filesystem::path& data_folder) {
  Result<UserSound> sound = parse_sound_file(text);
  if (!sound) return Result<std::string>::fail(sound.error);
  SoundLibrary library;
  library.path = data_folder / "sounds.json";
  load_library(library);
  const Result<UserSound> added = add_user_sound(library, std::move(*sound));
  if (!added) return Result<std::string>::fail(added.error);
  return Result<std::string>::ok(added->id);
}

int export_sound(const std::string& id, const std::filesystem::path& target, const std::filesystem::path& data_folder,
                 std::ostream& out, std::ostream& errors) {
  std::optional<UserSound> sound;
  // Built-in ids come first, and sounds.json is loaded only for an id that is_user_id accepts. An
  // id that fits neither leaves `sound` empty and ends in the one error below.
  if (const auto position = synth::sound_position(id)) {
    const synth::Sound& built_in = synth::catalogue()[*position];
    sound = UserSound{id, std::string(built_in.name), id, synth::recipe_of(built_in)};
  } else if (is_user_id(id)) {
    SoundLibrary library;
    library.path = data_folder / "sounds.json";
    load_library(library);
    sound = find_user_sound(library, id);
  }
  if (!sound) {
    errors << "Unknown sound: " << id << "." << std::endl;
    return 2;
  }
  if (const Status saved = save_file(target, sound_file_text(*sound)); !saved) {
    errors << "Cannot write " << target.string() << ": " << saved.error << std::endl;
    return 2;
  }
  out << target.string() << std::endl;
  return 0;
}

}  // namespace

bool asks_for_sound_file_command(int argc, const char* const* argv) {
  return argc >= 2 && argv[1] != nullptr &&
         (std::string_view(argv[1]) == IMPORT || std::string_view(argv[1]) == EXPORT);
}

std::optional<std::filesystem::path> opened_sound_file(int argc, const char* const* argv) {
  if (argc != 2 || argv[1] == nullptr) return std::nullopt;
  const std::string_view argument = argv[1];
  // A leading dash marks an option, not a file. The extension must match in case, unlike the names
  // is_pack_path tests.
  if (argument.starts_with("-") || !argument.ends_with(SOUND_FILE_EXTENSION)) return std::nullopt;
  return std::filesystem::path(argument);
}

Result<std::string> import_sound_file(const std::filesystem::path& path, const std::filesystem::path& data_folder) {
  const Result<std::string> text = read_sound_text(path);
  if (!text) return text;
  // Checked here too, so a file that is no sound is refused the same way
  // whether Plinkmoor runs or not.
  if (const Result<UserSound> sound = parse_sound_file(*text); !sound) return Result<std::string>::fail(sound.error);
  // The one that serves the channel owns the sounds file; serving it here for
  // the moment of the import keeps a Plinkmoor starting meanwhile from
  // writing it too.
  const Result<Listening> listening = listen_on_channel(config::identifier);
  if (!listening) return Result<std::string>::fail(listening.error);
  // `listening` has to stay in scope until import_here returns, as it stands for the channel being
  // served meanwhile.
  if (!listening->served_elsewhere) return import_here(*text, data_folder);
  std::string why;
  // The serving process may not answer yet, so connecting is tried 50 times with 100 ms between,
  // about five seconds of waiting. Only a failed connection is retried: once connected, the answer
  // is returned whether good or bad, so the text is not sent twice.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (auto client = connect_channel_client(config::identifier, {})) {
      Result<std::string> imported = import_through(**client, *text);
      close_channel_client(**client);
      return imported;
    } else {
      why = client.error;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return Result<std::string>::fail("Plinkmoor is running but did not answer: " + why);
}

int run_sound_file_command(int argc, const char* const* argv, const std::filesystem::path& data_folder,
                           std::ostream& out, std::ostream& errors) {
  // Reads argv[1] unchecked, so asks_for_sound_file_command must have said yes first.
  const std::string_view command = argv[1];
  // Packs are tested before sound files, since both come with the same flag and count: program,
  // flag and path make 3. An export has 4, and a count that fits neither gets the usage line.
  if (command == IMPORT && argc == 3 && is_pack_path(argv[2]))
    return import_pack_path(argv[2], data_folder, out, errors);
  if (command == IMPORT && argc == 3) {
    const Result<std::string> id = import_sound_file(argv[2], data_folder);
    if (!id) {
      errors << id.error << std::endl;
      return 2;
    }
    out << *id << std::endl;
    return 0;
  }
  if (command == EXPORT && argc == 4) return export_sound(argv[2], argv[3], data_folder, out, errors);
  errors << USAGE << std::endl;
  return 2;
}
