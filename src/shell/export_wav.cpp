/*
 * Checks the arguments, then the folder path, then the sound id, and calls export_sound only once
 * all hold; the first failure becomes the answer.
 */
#include "shell/export_wav.h"

#include <optional>
#include <string>

#include "export/export_sounds.h"
#include "state/sound_lookup.h"
#include "synth/catalogue.h"
#include "vocabulary/path_text.h"

namespace {

// Missing, non-string and empty values all come back as nullopt, so the caller has a single case
// to refuse.
std::optional<std::string> string_member(const nlohmann::json& args, const char* name) {
  const auto found = args.find(name);
  // The is_string test has to stay ahead of get_ref, which throws on a value of another type.
  if (found == args.end() || !found->is_string() || found->get_ref<const std::string&>().empty()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

CommandAnswer export_wav_command(Shared& shared, const nlohmann::json& args) {
  const auto sound = string_member(args, "sound");
  const auto folder = string_member(args, "folder");
  if (!sound || !folder)
    return CommandAnswer::fail("Command \"export_wav\" needs a sound id and a folder, each a string.");
  // The folder comes from a dialog, whole; a relative one would land beside
  // wherever the resident happened to start.
  const std::filesystem::path target = text_path(*folder);
  if (!target.is_absolute()) return CommandAnswer::fail("The folder must be a full path: " + *folder);
  const auto found = find_any_sound(shared, *sound);
  if (!found) return CommandAnswer::fail("Unknown sound: " + *sound + ".");
  // Kept in a named local so that it outlives the view export_sound reads.
  const synth::OwnedSound owned = owned_sound_of(*found);
  const auto written = export_sound(synth::sound_view(owned), target);
  if (!written) return CommandAnswer::fail("The folder could not be written: " + written.error);
  return CommandAnswer::ok("null");
}
