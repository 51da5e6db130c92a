/*
 * Renders sounds to WAV files for the command line. run_export parses the arguments, then
 * export_sounds picks the matching sounds, the catalogue's before the user's, and hands them one
 * by one to export_sound, which saves a file per rendered variant. Failures come back as text,
 * which run_export prints before answering 2. Files written before a failure stay in the folder.
 */
#include "export/export_sounds.h"

#include <algorithm>

#include <string_view>

#include "export/wav_file.h"
#include "platform/files.h"
#include "settings/file_save.h"
#include "synth/bank.h"
#include "synth/catalogue.h"

namespace {

constexpr std::string_view EXPORT_ARGUMENT = "--export-wav";
constexpr std::string_view SOUND_ARGUMENT = "--sound";
const char* const USAGE = "Usage: plinkmoor --export-wav DIR [--sound ID]";

}  // namespace

bool asks_for_export(int argc, const char* const* argv) {
  return argc >= 2 && argv[1] != nullptr && std::string_view(argv[1]) == EXPORT_ARGUMENT;
}

Result<ExportRequest> parse_export(int argc, const char* const* argv) {
  using Parsed = Result<ExportRequest>;
  ExportRequest request;
  bool have_folder = false;
  // Starts at 2: argv[1] is the flag itself, which asks_for_export tests and this does not.
  for (int i = 2; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == SOUND_ARGUMENT) {
      // Refuses a missing ID and a second --sound alike. The ++i below consumes the ID, so the
      // loop does not take it for the folder.
      if (i + 1 >= argc || request.sound) return Parsed::fail(USAGE);
      request.sound = argv[++i];
    } else if (!have_folder && !argument.empty()) {
      request.folder = std::filesystem::path(argv[i]);
      have_folder = true;
    } else {
      return Parsed::fail(USAGE);
    }
  }
  if (!have_folder) return Parsed::fail(USAGE);
  // An ID that is_user_id accepts passes without a lookup, since the user's sounds are not at hand
  // here; export_sounds looks for it among them.
  if (request.sound && !synth::sound_position(*request.sound) && !is_user_id(*request.sound))
    return Parsed::fail("Unknown sound: " + *request.sound + ".");
  return Parsed::ok(std::move(request));
}

std::string variant_file_name(std::string_view sound, bool up, std::string_view kind, int place) {
  return std::string(sound) + "-" + (up ? "up" : "down") + "-" + std::string(kind) + "-" + std::to_string(place) +
         ".wav";
}

Result<std::size_t> export_sound(const synth::Sound& sound, const std::filesystem::path& folder) {
  using Written = Result<std::size_t>;
  if (const Status made = create_folders(folder); !made)
    return Written::fail("Cannot create " + folder.string() + ": " + made.error);
  synth::BankRenderer renderer;
  const synth::RenderedBank bank = synth::render_variants(renderer, sound, EXPORT_RATE);
  int place = 0;
  const synth::BankPart* previous = nullptr;
  for (const synth::BankPart& part : bank.parts) {
    // Counts within a run of the same phase and kind: down key, down key, up key get 1, 2, 1.
    // Parts of one phase and kind must therefore stand together in the bank, or names would repeat
    // and a later file would take an earlier one's place.
    place = previous && previous->phase == part.phase && previous->kind == part.kind ? place + 1 : 1;
    previous = &part;
    const std::filesystem::path path =
        folder / variant_file_name(sound.id, part.phase == synth::Phase::up, key_kind_name(part.kind), place);
    if (const Status saved = save_file(path, mono_float_wav(part.samples, EXPORT_RATE)); !saved)
      return Written::fail("Cannot write " + path.string() + ": " + saved.error);
  }
  return Written::ok(bank.parts.size());
}

Status export_sounds(const ExportRequest& request, const std::vector<UserSound>& user_sounds, std::ostream& out) {
  const auto asked = [&](std::string_view id) { return !request.sound || id == *request.sound; };
  // True at once when no sound was asked for, which is what lets the failure below read
  // *request.sound. Checked before the folder is made, so an unknown ID leaves no new folder
  // behind.
  const bool known =
      !request.sound || synth::sound_position(*request.sound) ||
      std::any_of(user_sounds.begin(), user_sounds.end(), [&](const UserSound& s) { return asked(s.id); });
  if (!known) return Status::fail("Unknown sound: " + *request.sound + ".");
  if (const Status made = create_folders(request.folder); !made)
    return Status::fail("Cannot create " + request.folder.string() + ": " + made.error);
  const auto write = [&](const synth::Sound& sound) {
    const auto written = export_sound(sound, request.folder);
    if (!written) return Status::fail(written.error);
    out << sound.id << ": " << *written << " files" << std::endl;
    return success();
  };
  for (const synth::Sound& sound : synth::catalogue())
    if (asked(sound.id))
      if (const Status done = write(sound); !done) return done;
  for (const UserSound& user : user_sounds) {
    if (!asked(user.id)) continue;
    // Held in a named local so that it is still alive while write uses the Sound made from it.
    const synth::OwnedSound owned = owned_sound_of(user);
    if (const Status done = write(synth::sound_view(owned)); !done) return done;
  }
  return success();
}

int run_export(int argc, const char* const* argv, const std::vector<UserSound>& user_sounds, std::ostream& out,
               std::ostream& errors) {
  const auto request = parse_export(argc, argv);
  if (!request) {
    errors << request.error << std::endl;
    return 2;
  }
  if (const Status exported = export_sounds(*request, user_sounds, out); !exported) {
    errors << exported.error << std::endl;
    return 2;
  }
  return 0;
}
